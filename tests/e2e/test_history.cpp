// The campaign history through the real program: the edits in memory kept
// as a recovered entry when the program is ended by SIGHUP, by SIGTERM or
// by its terminal going away, byte for byte as a save would have written
// them; the line the next run gives about them as it moves them into the
// history; the restore's question.
#include <gtest/gtest.h>

#include <csignal>

#include "e2e_support.h"

using namespace e2e;

namespace {

class History : public demo_test {
protected:
    std::vector<std::pair<std::string, std::string>> env() const
    {
        return {{"WINGDESK_HISTORY", root + "/history"}, {"WINGDESK_PRINTER", printer}};
    }
    std::unique_ptr<pty_session> run(const std::vector<std::string>& args = {})
    {
        options o;
        o.argv = {WINGDESK_BIN};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.cwd = dir;
        o.env = env();
        return std::make_unique<pty_session>(o);
    }
    plain_result command(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv = {WINGDESK_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_plain(argv, dir, 5000, env());
    }
    // The event of entry id as the listing gives it ("" when it is not
    // listed).
    std::string event_of(const std::string& id) const
    {
        const plain_result r = command({"--history"});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string out = "\n" + r.out;
        const std::size_t at = out.find("\n" + id + " ");
        if (at == std::string::npos)
            return "";
        const std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
        const std::size_t event_at = line.find("  ", line.find(':')) + 2;
        return line.substr(event_at, line.find(' ', event_at) - event_at);
    }
};

TEST_F(History, EditsEndedFromOutsideAreKeptAsTheSaveWouldWriteThem)
{
    const auto before = snapshot_dir();
    // What a save of the edits writes.
    std::vector<std::pair<std::string, bytes>> edited;
    {
        auto s = run();
        ASSERT_TRUE(load_and_edit(*s));
        ASSERT_TRUE(choose_save(*s));
        ASSERT_TRUE(await_highlight(*s, program_menu(MAIN_ITEMS), 0));
        edited = snapshot_dir();
        ASSERT_TRUE(quit(*s, "n"));
    }
    ASSERT_NE(edited, before);

    const struct {
        const char* what;
        int sig; // 0: the terminal closed
    } ways[] = {{"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}, {"the terminal closed", 0}};
    for (const auto& w : ways) {
        SCOPED_TRACE(w.what);
        for (const auto& [name, data] : before)
            write(name, data);
        {
            auto s = run();
            ASSERT_TRUE(load_and_edit(*s));
            if (w.sig != 0)
                kill(s->pid(), w.sig);
            else
                s->hang_up();
            ASSERT_TRUE(s->wait_exit());
            if (w.sig != 0)
                EXPECT_EQ(s->term_signal(), w.sig);
            else
                EXPECT_TRUE(s->term_signal() == SIGHUP || s->exit_status() == 128 + SIGHUP);
        }
        EXPECT_EQ(snapshot_dir(), before) << "nothing was written into the game folder";

        // The next run moves the edits into the history and says so at its
        // start, before its screen, naming the entry and its restore.
        std::string said_id;
        {
            auto s = run();
            ASSERT_TRUE(await_chooser(*s));
            const std::string out = s->output();
            const std::string line = "wingdesk: unsaved edits of squadron 0 from ";
            const std::size_t at = out.find(line);
            ASSERT_NE(at, std::string::npos) << out;
            EXPECT_LT(at, out.find('\x1b')) << "said before the screen is drawn";
            const std::size_t id_at = out.find(" are kept as entry ", at);
            ASSERT_NE(id_at, std::string::npos) << out;
            said_id = out.substr(id_at + 19, out.find(':', id_at) - id_at - 19);
            EXPECT_EQ(out.substr(out.find(':', id_at), 21 + said_id.size()),
                      ": wingdesk --restore=" + said_id);
            ASSERT_TRUE(load_squadron(*s, 0));
            ASSERT_TRUE(quit(*s, "n"));
        }
        EXPECT_EQ(event_of(said_id), "recovered");
        EXPECT_EQ(command({"--history"}).err, "") << "said once, by the run that moved it in";
        // The entry holds exactly the edits: restored, the files are those
        // the save wrote.
        const plain_result r = command({"--restore=" + said_id, "--yes"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(snapshot_dir(), edited);
    }
}

TEST_F(History, ARestoreOnATerminalAsksFirst)
{
    {
        auto s = run();
        ASSERT_TRUE(load_and_edit(*s));
        ASSERT_TRUE(choose_save(*s));
        ASSERT_TRUE(await_highlight(*s, program_menu(MAIN_ITEMS), 0));
        ASSERT_TRUE(quit(*s, "n"));
    }
    const auto saved = snapshot_dir();
    // With no terminal to ask on, only --yes restores.
    const plain_result r = command({"--restore=0.1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("wingdesk: --restore asks first; with no terminal add --yes"), std::string::npos)
        << r.err;
    EXPECT_EQ(snapshot_dir(), saved);
    for (const auto& [answer, status] : {std::pair<std::string, int>{"n\r", 1}, {"y\r", 0}}) {
        SCOPED_TRACE(answer);
        auto s = run({"--restore=0.1"});
        ASSERT_TRUE(s->wait_for_text("Restore squadron 0 to entry 0.1? [y/N]"));
        s->send(answer);
        ASSERT_TRUE(s->wait_exit());
        EXPECT_EQ(s->exit_status(), status);
        if (status == 1)
            EXPECT_EQ(snapshot_dir(), saved);
        else
            EXPECT_NE(snapshot_dir(), saved);
    }
}

} // namespace
