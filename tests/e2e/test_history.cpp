// The campaign history through the real program: the edits in memory kept
// as a recovered entry when the program is ended by SIGHUP, by SIGTERM or
// by its terminal going away, byte for byte as a save would have written
// them; the line the next run gives about them as it moves them into the
// history; such edits against a second program's trim of the history; the
// restore's question.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "e2e_support.h"
#include "history.h"
#include "history_fixture.h"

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
    // A run that loads squadron 0, edits it, saves the edits and quits.
    ::testing::AssertionResult edit_and_save()
    {
        auto s = run();
        ::testing::AssertionResult r = load_and_edit(*s);
        if (r)
            r = choose_save(*s);
        if (r)
            r = await_highlight(*s, program_menu(MAIN_ITEMS), 0);
        return r ? quit(*s, "n") : r;
    }
    // The history's file, as the program names it from the folder it runs in.
    std::uint64_t folder() const { return history_folder_id(std::filesystem::canonical(dir).string()); }
    std::string history_path() const
    {
        char name[40];
        std::snprintf(name, sizeof name, "%016llx.history", static_cast<unsigned long long>(folder()));
        return root + "/history/" + name;
    }
    history_scan history() const
    {
        std::ifstream in(history_path(), std::ios::binary);
        const bytes data(std::istreambuf_iterator<char>(in), {});
        return history_parse(data.data(), data.size(), folder());
    }
    void write_history(const std::vector<history_entry>& entries) const
    {
        std::filesystem::create_directories(root + "/history");
        std::filesystem::permissions(root + "/history", std::filesystem::perms::owner_all);
        const bytes data = stored_history(entries, folder());
        std::ofstream(history_path(), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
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
    // The files a run leaves that loads squadron 0, edits it and saves.
    std::vector<std::pair<std::string, bytes>> save_the_edits()
    {
        EXPECT_TRUE(edit_and_save());
        return snapshot_dir();
    }
};

TEST_F(History, EditsEndedFromOutsideAreKeptAsTheSaveWouldWriteThem)
{
    const auto before = snapshot_dir();
    // What a save of the edits writes.
    const auto edited = save_the_edits();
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
            s->send(key::enter);
            ASSERT_TRUE(s->wait_for_text("RESTORE THEM? (Y/N)")) << s->dump();
            s->send("n");
            ASSERT_TRUE(await_main_menu(*s));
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

// The load after edits were kept offers them on row 21 before the main
// menu: Y puts them into memory for SAVE CHANGES, N leaves the files as
// they are; either way the offer comes once. A mission flown since the
// edits were kept is named in the question.
TEST_F(History, TheNextLoadOffersTheKeptEdits)
{
    const auto before = snapshot_dir();
    const auto edited = save_the_edits();
    ASSERT_NE(edited, before);
    const struct {
        const char* answer;
        bool mission; // the files changed after the edits were kept
    } cases[] = {{"n", false}, {"y", false}, {"y", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.mission ? ", a mission flown since" : ""));
        for (const auto& [name, data] : before)
            write(name, data);
        {
            auto s = run();
            ASSERT_TRUE(load_and_edit(*s));
            kill(s->pid(), SIGHUP);
            ASSERT_TRUE(s->wait_exit());
        }
        auto flown = before;
        if (c.mission) {
            for (auto& [name, data] : flown) {
                if (name == "squad0.sqf")
                    data[61 + 39] ^= 0x01; // the first pilot's missions
            }
            for (const auto& [name, data] : flown)
                write(name, data);
        }
        auto s = run();
        ASSERT_TRUE(await_chooser(*s));
        s->send(key::enter);
        const std::string tail =
            c.mission ? " (FILES CHANGED SINCE) - RESTORE THEM? (Y/N)" : " WERE KEPT - RESTORE THEM? (Y/N)";
        ASSERT_TRUE(s->wait_for_text("RESTORE THEM? (Y/N)")) << s->dump();
        const std::string row = flat(*s).substr(20 * 80, 80);
        const std::size_t at = row.find("UNSAVED EDITS FROM ");
        ASSERT_NE(at, std::string::npos) << row;
        // "YYYY-MM-DD HH:MM", then the rest, ending in the last column or
        // standing from column 10.
        EXPECT_EQ(row.substr(at + 19 + 16, tail.size()), tail) << row;
        EXPECT_EQ(row[at + 19 + 4], '-');
        EXPECT_EQ(row[at + 19 + 13], ':');
        EXPECT_EQ(at, c.mission ? 80 - (19 + 16 + tail.size()) : 9u);
        EXPECT_TRUE(shows(s->at(static_cast<int>(at) + 1, 21), BLUE, LIGHT_GREY));
        EXPECT_EQ(snapshot_dir(), flown) << "asking writes nothing";
        s->send(c.answer);
        ASSERT_TRUE(await_main_menu(*s));
        if (c.answer[0] == 'y') {
            EXPECT_EQ(snapshot_dir(), flown) << "the edits are in memory, unsaved";
            ASSERT_TRUE(choose_save(*s));
            ASSERT_TRUE(await_highlight(*s, program_menu(MAIN_ITEMS), 0));
            EXPECT_EQ(flat(*s).find("OVERWRITE?"), std::string::npos);
            EXPECT_EQ(snapshot_dir(), edited);
        }
        ASSERT_TRUE(quit(*s, "n"));
        if (c.answer[0] == 'n') {
            EXPECT_EQ(snapshot_dir(), flown);
        }
        // Asked once: the next load finds its own entry newest.
        auto again = run();
        ASSERT_TRUE(load_squadron(*again, 0));
        EXPECT_EQ(flat(*again).find("RESTORE THEM?"), std::string::npos);
        ASSERT_TRUE(quit(*again, "n"));
    }
}

// A second program trims the history (a restore on a history at the
// number kept writes it anew) and is stopped by the fault plan just before
// it puts the history written anew in the old one's place, having read the
// old one; the editor with unsaved edits is ended then, and the second
// program goes on. The edits are in the history afterwards, once, under an
// id of their own.
TEST_F(History, EditsEndedDuringAnotherProgramsTrimAreKept)
{
    const auto before = snapshot_dir();
    // The load's entry and the save's, from a clean load, edit and save.
    ASSERT_TRUE(edit_and_save());
    const history_scan clean = history();
    ASSERT_EQ(clean.entries.size(), 2u);
    const history_entry loaded = clean.entries[0], saved = clean.entries[1];
    std::vector<history_entry> full;
    for (int i = 1; i <= HISTORY_KEEP; ++i) {
        history_entry e = loaded;
        e.serial = static_cast<std::uint32_t>(i);
        full.push_back(e);
    }
    const std::string restore = "--restore=0." + std::to_string(HISTORY_KEEP);
    const auto set_up = [&] {
        std::filesystem::remove_all(root + "/history");
        write_history(full);
        for (const auto& [name, data] : before)
            write(name, data);
    };

    // Which of the restore's file calls puts the history written anew in place.
    set_up();
    const std::string log = root + "/calls.log";
    const plain_result logged =
        run_plain({WINGDESK_FAULTS_BIN, restore, "--yes"}, dir, 10000,
                  {{"WINGDESK_HISTORY", root + "/history"}, {"WINGDESK_TEST_CALL_LOG", log}});
    ASSERT_EQ(logged.status, 0) << logged.err;
    long rename_call = 0;
    {
        std::ifstream in(log);
        std::string line;
        while (rename_call == 0 && std::getline(in, line)) {
            long n = 0;
            char call[16] = {}, file[4096] = {};
            if (std::sscanf(line.c_str(), "%ld %15s %4095s", &n, call, file) == 3 &&
                std::string(call) == "rename" && std::string(file) == history_path())
                rename_call = n;
        }
    }
    ASSERT_GT(rename_call, 0) << "the restore trims the history";

    for (const int sig : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(sig);
        set_up();
        auto editor = run();
        ASSERT_TRUE(load_and_edit(*editor));
        options o;
        o.argv = {WINGDESK_FAULTS_BIN, restore, "--yes"};
        o.cwd = dir;
        o.env = env();
        o.env.push_back(
            {"WINGDESK_TEST_SIGNAL_AT", std::to_string(rename_call) + ":" + std::to_string(SIGSTOP)});
        pty_session trim(o);
        siginfo_t info{};
        const auto t0 = clock::now();
        while (info.si_pid != trim.pid() && clock::now() - t0 < std::chrono::seconds(5)) {
            ASSERT_EQ(waitid(P_PID, static_cast<id_t>(trim.pid()), &info, WSTOPPED | WNOHANG), 0);
            trim.pump(2);
        }
        ASSERT_EQ(info.si_pid, trim.pid()) << "the trim is held at its rename";
        ASSERT_EQ(kill(editor->pid(), sig), 0);
        ASSERT_TRUE(editor->wait_exit());
        EXPECT_EQ(editor->term_signal(), sig);
        ASSERT_EQ(kill(trim.pid(), SIGCONT), 0);
        ASSERT_TRUE(trim.wait_exit());
        EXPECT_EQ(trim.exit_status(), 0) << trim.output();

        const plain_result listed = command({"--history"});
        EXPECT_NE(listed.err.find("wingdesk: unsaved edits of squadron 0 from "), std::string::npos)
            << listed.err;
        const history_scan scan = history();
        int kept = 0;
        std::map<std::uint32_t, int> ids;
        for (const history_entry& e : scan.entries) {
            kept += e.event == history_event::recovered && e.bytes == saved.bytes;
            ++ids[e.serial];
        }
        EXPECT_EQ(kept, 1) << "the edits are kept, once";
        for (const auto& [serial, n] : ids)
            EXPECT_EQ(n, 1) << "id 0." << serial << " given " << n << " times";
        EXPECT_EQ(scan.damaged, 0);
    }
}

TEST_F(History, ARestoreOnATerminalAsksFirst)
{
    ASSERT_TRUE(edit_and_save());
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

// --history --ids gives the listing's ids alone, one a line, for the DIR
// named or the current folder; a folder without history gives none and
// says nothing (a shell's completion reads it).
TEST_F(History, TheIdsAreTheListingsFirstColumn)
{
    plain_result r = command({"--history", "--ids"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");

    ASSERT_NO_FATAL_FAILURE(load_then_change());
    ASSERT_EQ(command({"--restore=0.1", "--yes"}).status, 0);
    const plain_result listed = command({"--history"});
    std::string want;
    for (std::size_t at = 0; at < listed.out.size(); at = listed.out.find('\n', at) + 1)
        want += listed.out.substr(at, listed.out.find(' ', at) - at) + "\n";
    EXPECT_EQ(want, "0.1\n0.2\n0.3\n");
    r = command({"--history", "--ids"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
    r = run_plain({WINGDESK_BIN, "--ids", "--history", dir}, root, 5000, env());
    EXPECT_EQ(r.out, want) << "for the DIR named";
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
