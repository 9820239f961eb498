// The campaign history through the real program: the edits in memory kept
// as a recovered entry when the program is ended by SIGHUP, by SIGTERM or
// by its terminal going away, byte for byte as a save would have written
// them; the line the next run gives about them; the restore's question.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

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
    // A load of squadron 0 (entry 0.1), then another program changes the
    // first pilot's fatigue.
    void load_then_change()
    {
        {
            auto s = run();
            ASSERT_TRUE(load_squadron(*s, 0));
            ASSERT_TRUE(quit(*s, "n"));
        }
        bytes roster = read("squad0.sqf");
        roster[61 + 37] = static_cast<unsigned char>(roster[61 + 37] + 1);
        write("squad0.sqf", roster);
    }
    // The id of the history's last entry and its event.
    std::pair<std::string, std::string> last_entry() const
    {
        const plain_result r = command({"--history"});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::size_t from = r.out.rfind('\n', r.out.size() - 2);
        const std::string line = r.out.substr(from == std::string::npos ? 0 : from + 1);
        const std::string id = line.substr(0, line.find(' '));
        const std::size_t event_at = line.find("  ", line.find(':')) + 2;
        return {id, line.substr(event_at, line.find(' ', event_at) - event_at)};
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
        const auto [id, event] = last_entry();
        EXPECT_EQ(event, "recovered");

        // The next run that loads the squadron says so at its end.
        {
            auto s = run();
            ASSERT_TRUE(load_squadron(*s, 0));
            ASSERT_TRUE(quit(*s, "n"));
            EXPECT_NE(s->output().find("wingdesk: unsaved edits of squadron 0 from "), std::string::npos);
            EXPECT_NE(s->output().find(" were kept: wingdesk --history"), std::string::npos);
        }
        // The entry holds exactly the edits: restored, the files are those
        // the save wrote.
        const plain_result r = command({"--restore=" + id, "--yes"});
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

// A restore names the entry that undoes it: the state before, kept as a
// "loaded" entry, or the squadron's newest entry already holding it.
TEST_F(History, ARestoreSaysWhichEntryUndoesIt)
{
    const auto loaded = snapshot_dir();
    ASSERT_NO_FATAL_FAILURE(load_then_change());
    const auto changed = snapshot_dir();

    plain_result r = command({"--restore=0.1", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nsquadron 0 restored to entry 0.1; wingdesk --restore=0.2 undoes it\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(snapshot_dir(), loaded);

    // The state before is the restored entry 0.3: no new entry holds it.
    r = command({"--restore=0.2", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nsquadron 0 restored to entry 0.2; wingdesk --restore=0.3 undoes it\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(snapshot_dir(), changed);
}

// Output that cannot be written, to a full disk or to a pipe already
// closed, ends every command with status 1 and one line, never by a
// signal; a restore that cannot say what it would do does nothing.
TEST_F(History, CommandsThatCannotBeWrittenFail)
{
    ASSERT_NO_FATAL_FAILURE(load_then_change());
    const auto files = snapshot_dir();
    const std::vector<std::vector<std::string>> commands = {
        {"--history"}, {"--diff"}, {"--diff=0.1", "--json"}, {"--restore=0.1", "--yes"}};
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> full = {"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full", WINGDESK_BIN};
        full.insert(full.end(), args.begin(), args.end());
        if (std::filesystem::exists("/dev/full")) {
            const plain_result r = run_plain(full, dir, 5000, env());
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        }
        std::vector<std::string> closed = {
            "/bin/sh", "-c", "{ sleep 0.3; \"$0\" \"$@\"; echo $? > status; } | true", WINGDESK_BIN};
        closed.insert(closed.end(), args.begin(), args.end());
        const plain_result r = run_plain(closed, dir, 5000, env());
        std::ifstream status(dir + "/status");
        std::string line;
        std::getline(status, line);
        EXPECT_EQ(line, "1") << "a closed pipe";
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        std::filesystem::remove(dir + "/status");
        EXPECT_EQ(snapshot_dir(), files) << "nothing restored";
    }
}

// The squadron's name in the listing is in the locale's character set, as
// the dump writes it: a CP437 letter in UTF-8.
TEST_F(History, TheListingWritesNamesInTheLocalesCharacterSet)
{
    bytes names = read("sqdnames.stf");
    const bytes roster = read("squad0.sqf");
    names[names[2u * roster[0]]] = 0x8E; // A with diaeresis
    write("sqdnames.stf", names);
    {
        auto s = run();
        ASSERT_TRUE(load_squadron(*s, 0));
        ASSERT_TRUE(quit(*s, "n"));
    }
    std::vector<std::pair<std::string, std::string>> utf8 = env();
    utf8.emplace_back("LC_ALL", "C.UTF-8");
    const plain_result r = run_plain({WINGDESK_BIN, "--history"}, dir, 5000, utf8);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" loaded    \xc3\x84"), std::string::npos) << r.out;

    // So are the pilots' names in what changed: the first pilot renamed
    // MUELLER with a CP437 U-umlaut, and the files restored to the load,
    // which keeps them as they were first.
    bytes renamed = roster;
    const char muller[] = "M\x9aLLER";
    std::copy(muller, muller + sizeof muller, renamed.begin() + 61 + 2); // the first record's name
    write("squad0.sqf", renamed);
    const std::string shown = "M\xc3\x9cLLER";
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--restore=0.1", "--yes"}, std::vector<std::string>{"--history"}}) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> argv = {WINGDESK_BIN};
        argv.insert(argv.end(), command.begin(), command.end());
        const plain_result c = run_plain(argv, dir, 5000, utf8);
        EXPECT_EQ(c.status, 0) << c.err;
        EXPECT_NE(c.out.find(shown), std::string::npos) << c.out;
        EXPECT_EQ(c.out.find('\x9a'), std::string::npos) << "no CP437 byte: " << c.out;
    }
}

} // namespace
