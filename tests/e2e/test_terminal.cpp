// What the program does to the terminal: restoring it on every way out, the
// missing-files message left readable, a terminal that is too small, and no
// terminal at all.
#include <gtest/gtest.h>
#include <signal.h>

#include <termios.h>
#include <vector>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e_support.h"

using namespace e2e;

namespace {

class Terminal : public demo_test {
protected:
    // The program in a process group of its own, as a job-control shell
    // runs it, so that SIGTSTP stops it.
    std::unique_ptr<pty_session> start_as_job()
    {
        options o;
        o.argv = {WINGDESK_BIN};
        o.cwd = dir;
        o.env = {{"WINGDESK_PRINTER", printer}};
        o.own_process_group = true;
        return std::make_unique<pty_session>(o);
    }

    // Each signal sent to a program with a squadron loaded: the terminal
    // restored, and the end by that very signal.
    void expect_restored_by_each(const std::vector<int>& sigs)
    {
        for (int sig : sigs) {
            SCOPED_TRACE(strsignal(sig));
            auto s = start();
            ASSERT_TRUE(load_squadron(*s, 0));
            ASSERT_EQ(kill(s->pid(), sig), 0);
            ASSERT_TRUE(s->wait_exit()) << "the program did not end on the signal";
            EXPECT_TRUE(restored(*s));
            EXPECT_EQ(s->term_signal(), sig);
        }
    }
};

// The state letter of a process as ps gives it ('T' when stopped); '?' when
// gone. ps, not /proc, which macOS and most BSDs do not have.
char process_state(pid_t pid)
{
    const std::string command = "ps -o stat= -p " + std::to_string(pid) + " 2>/dev/null";
    FILE* ps = popen(command.c_str(), "r");
    if (ps == nullptr)
        return '?';
    int c = ' ';
    while (c == ' ')
        c = std::fgetc(ps);
    pclose(ps);
    return c == EOF || c == '\n' ? '?' : static_cast<char>(c);
}

} // namespace

TEST_F(Terminal, RestoredAfterQuit)
{
    auto s = start();
    ASSERT_TRUE(load_squadron(*s, 0));
    ASSERT_FALSE(s->encoding_of(named_key::up).empty());
    ASSERT_TRUE(s->altscreen()) << "the program draws on the alternate screen";
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->exit_status(), 0);
    EXPECT_TRUE(restored(*s));
    EXPECT_EQ(flat(*s).find_first_not_of(' '), std::string::npos) << "the screen after QUIT is blank:\n"
                                                                  << s->dump();
}

// The chooser's first screen, with its loading note, reaches the terminal
// before the chooser's menu replaces it: a terminal fed the output up to the
// note shows that screen, and the menu's heading comes after it.
TEST_F(Terminal, LoadingNoteReachesTheTerminalBeforeTheChooser)
{
    auto s = start();
    ASSERT_TRUE(await_chooser(*s));
    const std::string& out = s->output();
    const std::string note = "(HOLD ON - I'm loading information on your active squadrons)";
    const std::size_t at = out.find(note);
    ASSERT_NE(at, std::string::npos) << "the note never reached the terminal";
    EXPECT_LT(at, out.find("CHOOSE"));
    const std::vector<std::string> shown = replay(std::string_view(out).substr(0, at + note.size()));
    EXPECT_EQ(shown[1].substr(0, 9 + std::string(TITLE2).size()), "         " + std::string(TITLE2));
    EXPECT_EQ(shown[11], "         " + note);
    s->send(key::enter);
    ASSERT_TRUE(await_main_menu(*s));
    ASSERT_TRUE(quit(*s, "n"));
}

// The last screen on the terminal types with and without an alternate
// screen: after QUIT a cleared screen with the cursor at the top left; after
// the chooser's failure the two-line message on rows 4 and 5 once, the
// cursor on row 7 where the shell's prompt comes.
class LastScreen : public demo_test, public ::testing::WithParamInterface<const char*> {};

TEST_P(LastScreen, QuitLeavesAClearedScreen)
{
    // Colours differ by type: the flow goes by the texts alone, Esc for QUIT.
    auto s = start_as(GetParam());
    ASSERT_TRUE(s->wait_for_text(CHOOSER_HEADING)) << s->dump();
    s->send(key::enter);
    ASSERT_TRUE(s->wait_for_text(MAIN_ITEMS[4])) << s->dump();
    s->send(key::esc);
    ASSERT_TRUE(s->wait_for_text_at(10, 20, SAVE_QUESTION)) << s->dump();
    s->send("n");
    ASSERT_TRUE(s->wait_exit()) << s->dump();
    EXPECT_EQ(s->exit_status(), 0);
    EXPECT_EQ(flat(*s).find_first_not_of(' '), std::string::npos) << "the screen after QUIT:\n" << s->dump();
    // In the terminal's own default colours, not in grey on black: a
    // console set to other colours keeps them.
    const std::vector<cell> cells = s->snapshot();
    EXPECT_EQ(std::count_if(cells.begin(), cells.end(),
                            [](const cell& c) { return c.fg != default_colour || c.bg != default_colour; }),
              0);
    EXPECT_EQ(s->cursor_x(), 1);
    EXPECT_EQ(s->cursor_y(), 1);
    EXPECT_TRUE(s->pen_is_default());
    EXPECT_FALSE(s->altscreen());
}

TEST_P(LastScreen, MissingFilesMessageThenItsReasonFromRow7)
{
    std::remove(path("squad5.sqf").c_str());
    auto s = start_as(GetParam());
    ASSERT_TRUE(s->wait_exit()) << s->dump();
    std::vector<std::string> want(6, "");
    want[3] = "SOME OF YOUR FALCON 3 SQUAD FILES ARE MISSING or";
    want[4] = "you have not created any squadrons yet!";
    for (int y = 1; y <= 6; ++y)
        EXPECT_EQ(s->line(y), want[y - 1]) << "row " << y << " of:\n" << s->dump();
    // The reason on the standard error starts on row 7, where the message
    // left the cursor, and is all that follows it.
    const std::string reason =
        "wingdesk: squad5.sqf is missing in " + std::filesystem::canonical(dir).string();
    EXPECT_EQ(flat(*s).substr(6 * 80), reason + std::string(19 * 80 - reason.size(), ' ')) << s->dump();
    EXPECT_EQ(s->cursor_x(), 1);
    EXPECT_EQ(s->cursor_y(), 7 + static_cast<int>(reason.size() / 80) + 1);
    EXPECT_TRUE(s->pen_is_default());
}

INSTANTIATE_TEST_SUITE_P(Types, LastScreen,
                         ::testing::Values("xterm-256color", "linux", "vt220", "ansi", "screen",
                                           "tmux-256color", "xterm-mono"),
                         [](const auto& param_info) {
                             std::string name = param_info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Every signal from outside whose default action ends the process, and
// every crash (not SIGPWR on NetBSD, which ignores it by default).
TEST_F(Terminal, RestoredWhenKilledBySignal)
{
    expect_restored_by_each({
        SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE,
#if defined(SIGPWR) && !defined(__NetBSD__)
            SIGPWR,
#endif
            SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT,
#ifdef SIGEMT
            SIGEMT,
#endif
    });
}

// The real-time signals, the last ones too (which qemu's user mode cannot
// deliver: the cross builds' runs leave this test out).
TEST_F(Terminal, RestoredWhenKilledByRealTimeSignal)
{
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    expect_restored_by_each({SIGRTMIN, SIGRTMIN + 1, SIGRTMAX - 1, SIGRTMAX});
#else
    GTEST_SKIP() << "no real-time signals";
#endif
}

// A file size limit fails a write; its signal does not end the program.
TEST_F(Terminal, FileSizeSignalIgnored)
{
    auto s = start();
    ASSERT_TRUE(load_squadron(*s, 0));
    ASSERT_EQ(kill(s->pid(), SIGXFSZ), 0);
    ASSERT_TRUE(s->settle(100));
    EXPECT_FALSE(s->exited());
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->exit_status(), 0);
}

// SIGTSTP from outside: the terminal as it was while stopped; on SIGCONT
// the screen exactly as it was, and the keys act again.
TEST_F(Terminal, StopAndContinue)
{
    auto s = start_as_job();
    ASSERT_TRUE(load_squadron(*s, 0));
    const menu_look main = program_menu(MAIN_ITEMS);
    s->send(key::down);
    ASSERT_TRUE(await_highlight(*s, main, 1));
    ASSERT_TRUE(s->settle(80));
    const std::vector<cell> before = s->snapshot();
    const int x = s->cursor_x(), y = s->cursor_y();
    const pid_t job = s->foreground_group();
    ASSERT_GT(job, 0);
    ASSERT_NE(job, s->pid()) << "the program runs as a job of its own";

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("stop " + std::to_string(round));
        ASSERT_EQ(kill(job, SIGTSTP), 0);
        ASSERT_TRUE(s->wait_for([&] { return process_state(job) == 'T' && !s->altscreen(); }))
            << "state " << process_state(job);
        ASSERT_TRUE(s->settle(50));
        EXPECT_TRUE(restored(*s));

        ASSERT_EQ(kill(job, SIGCONT), 0);
        ASSERT_TRUE(s->wait_for([&] { return s->altscreen() && changed_cells(before, s->snapshot()) == 0; }))
            << s->dump();
        ASSERT_TRUE(s->settle(80));
        EXPECT_EQ(changed_cells(before, s->snapshot()), 0) << s->dump();
        EXPECT_EQ(s->cursor_x(), x);
        EXPECT_EQ(s->cursor_y(), y);
        EXPECT_FALSE(cooked_as_before(*s)) << "raw mode again";
    }
    s->send(key::down);
    ASSERT_TRUE(await_highlight(*s, main, 2)) << "keys act after the stop";
    s->send(key::up);
    ASSERT_TRUE(await_highlight(*s, main, 1));
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->exit_status(), 0);
    EXPECT_TRUE(restored(*s));
}

// Run as the session's own leader, the program's process group is orphaned
// and the stop is ignored: the program goes on with its screen intact.
TEST_F(Terminal, StopIgnoredByAnOrphanedGroupLeavesTheScreenWorking)
{
    auto s = start();
    ASSERT_TRUE(load_squadron(*s, 0));
    const menu_look main = program_menu(MAIN_ITEMS);
    ASSERT_TRUE(s->settle(80));
    const std::vector<cell> before = s->snapshot();
    ASSERT_EQ(kill(s->pid(), SIGTSTP), 0);
    ASSERT_TRUE(s->settle(150));
    EXPECT_TRUE(s->altscreen());
    EXPECT_EQ(changed_cells(before, s->snapshot()), 0) << s->dump();
    EXPECT_FALSE(cooked_as_before(*s));
    s->send(key::down);
    ASSERT_TRUE(await_highlight(*s, main, 1));
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->exit_status(), 0);
    EXPECT_TRUE(restored(*s));
}

// A terminal type the screen cannot be drawn on: one line on standard error
// (which is the terminal here), exit status 1, the terminal left as it was.
TEST_F(Terminal, UnusableTerminalTypeRefused)
{
    for (const char* type : {"dumb", "no-such-terminal-type", ""}) {
        SCOPED_TRACE(std::string("TERM=") + type);
        options o;
        o.argv = {WINGDESK_BIN};
        o.cwd = dir;
        o.env = {{"TERM", type}};
        pty_session s(o);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_status(), 1);
        const std::string& out = s.output();
        EXPECT_EQ(out, "wingdesk: cannot use the terminal type \"" + std::string(type) + "\"\r\n");
        EXPECT_TRUE(cooked_as_before(s));
        EXPECT_FALSE(s.altscreen());
    }
}

// The chooser's failures end the program with the two-line message, which
// must still be readable once the terminal is back on its normal screen.
enum class damage { no_squad5, no_names, squad0_number_31, empty_squad3 };
struct missing_case {
    const char* name;
    damage what;
    const char* file;   // the first file that failed
    const char* reason; // after "FILE" and " in DIR", or with " is missing in" before DIR when ""
};

class MissingFiles : public demo_test, public ::testing::WithParamInterface<missing_case> {};

TEST_P(MissingFiles, MessageStaysOnTheNormalScreen)
{
    switch (GetParam().what) {
    case damage::no_squad5:
        std::remove(path("squad5.sqf").c_str());
        break;
    case damage::no_names:
        std::remove(path("sqdnames.stf").c_str());
        break;
    case damage::squad0_number_31: {
        bytes f = read("squad0.sqf");
        f[0] = 31;
        write("squad0.sqf", f);
        break;
    }
    case damage::empty_squad3:
        write("squad3.sqf", {});
        break;
    }
    auto s = start();
    ASSERT_TRUE(s->wait_exit()) << s->dump();
    EXPECT_EQ(s->term_signal(), 0);
    EXPECT_TRUE(restored(*s));
    int row = 0;
    for (int y = 1; y < s->rows(); ++y)
        if (s->line(y) == "SOME OF YOUR FALCON 3 SQUAD FILES ARE MISSING or")
            row = y;
    ASSERT_GT(row, 0) << "message not on the normal screen:\n" << s->dump();
    EXPECT_EQ(s->line(row + 1), "you have not created any squadrons yet!");
    // Then, on the standard error once the terminal is restored, why.
    const missing_case& c = GetParam();
    const std::string dir_path = std::filesystem::canonical(dir).string();
    const std::string reason = *c.reason == '\0'
                                   ? "wingdesk: " + std::string(c.file) + " is missing in " + dir_path
                                   : "wingdesk: " + std::string(c.file) + " in " + dir_path + c.reason;
    const std::string& out = s->output();
    ASSERT_GE(out.size(), reason.size() + 2);
    EXPECT_EQ(out.substr(out.size() - reason.size() - 2), reason + "\r\n");
    EXPECT_EQ(out.find("wingdesk: "), out.size() - reason.size() - 2) << "the reason comes last, once";
}

INSTANTIATE_TEST_SUITE_P(
    Chooser, MissingFiles,
    ::testing::Values(missing_case{"squad5_sqf_missing", damage::no_squad5, "squad5.sqf", ""},
                      missing_case{"sqdnames_stf_missing", damage::no_names, "sqdnames.stf", ""},
                      missing_case{"squad0_name_number_31", damage::squad0_number_31, "squad0.sqf",
                                   " names squadron 31, above 30"},
                      missing_case{"squad3_sqf_empty", damage::empty_squad3, "squad3.sqf",
                                   " cannot be read: the file is too short"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Terminal, TooSmallShowsNoticeUntilEnlarged)
{
    auto s = start(24, 80);
    ASSERT_TRUE(s->wait_for([&] { return flat(*s).find("80x25") != std::string::npos; })) << s->dump();
    EXPECT_NE(flat(*s).find("80x24"), std::string::npos) << "the notice names the size it has";
    EXPECT_FALSE(s->contains(CHOOSER_HEADING));

    s->resize(25, 80);
    ASSERT_TRUE(load_squadron(*s, 0)) << "works once the terminal is large enough";
    const menu_look main = program_menu(MAIN_ITEMS);
    s->send(key::down);
    ASSERT_TRUE(await_highlight(*s, main, 1));

    // Too narrow in the middle of a menu, then larger than needed.
    s->resize(25, 79);
    ASSERT_TRUE(s->wait_for([&] { return flat(*s).find("79x25") != std::string::npos; })) << s->dump();
    s->resize(30, 100);
    ASSERT_TRUE(await_main_menu(*s));
    ASSERT_TRUE(await_highlight(*s, main, 1)) << "the menu comes back as it was";
    EXPECT_EQ(s->text(1, 27, 52), TITLE2) << "at the top left";
    EXPECT_EQ(s->text(10, 20, 40), MAIN_ITEMS[0]);
    s->send(key::down);
    ASSERT_TRUE(await_highlight(*s, main, 2));
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->exit_status(), 0);
}

// A resize, too small and back or larger and back, repaints every kind of
// screen exactly as it was, the cursor included.
TEST_F(Terminal, ResizeRepaintsEachScreenAsItWas)
{
    struct path {
        const char* screen;
        std::vector<std::pair<std::string, std::string>> steps; // keys, then a text to wait for
    };
    const std::vector<path> paths = {
        {"chooser", {}},
        {"main menu", {{"\r", "QUIT"}}},
        {"roster grid", {{"\r", "QUIT"}, {"\r", "FLIGHT DUTY ROSTER CONTROL"}, {"\r", "LAST NAME"}}},
        {"typing in the grid",
         {{"\r", "QUIT"},
          {"\r", "FLIGHT DUTY ROSTER CONTROL"},
          {"\r", "LAST NAME"},
          {"\t\r", "TYPE NEW VALUE"},
          {"ab", "ab"}}},
        {"supply screen",
         {{"\r", "QUIT"}, {"\x1b[B\r", "SUPPLY REQUISITION"}, {"\x1b[B\r", "SUPPLY STATUS"}}},
    };
    for (const path& p : paths) {
        SCOPED_TRACE(p.screen);
        auto s = start();
        ASSERT_TRUE(await_chooser(*s));
        for (const auto& [keys, wait] : p.steps) {
            s->send(keys);
            ASSERT_TRUE(s->wait_for_text(wait)) << s->dump();
            ASSERT_TRUE(s->settle(80));
        }
        const std::vector<cell> before = s->snapshot();
        const int x = s->cursor_x(), y = s->cursor_y();
        for (const auto& [rows, cols] : {std::pair{24, 80}, std::pair{30, 100}}) {
            s->resize(rows, cols);
            ASSERT_TRUE(s->settle(150));
            s->resize(25, 80);
            ASSERT_TRUE(s->wait_for([&] { return changed_cells(before, s->snapshot()) == 0; }))
                << "after " << rows << "x" << cols << ":\n"
                << s->dump();
            EXPECT_EQ(s->cursor_x(), x);
            EXPECT_EQ(s->cursor_y(), y);
        }
    }
}

// The mouse: reporting asked for in the SGR form with the screen, a click
// acting as the keys it stands for, asked for again by Ctrl-L and after a
// stop, and given back on every way out (restored() checks it after the
// end, each signal and the stop).
TEST_F(Terminal, MouseReportingOnWithTheScreenOffOnEveryWayOut)
{
    const std::string on = "\x1b[?1000h\x1b[?1006h", off = "\x1b[?1006l\x1b[?1000l";
    auto s = start_as_job();
    ASSERT_TRUE(load_squadron(*s, 0));
    EXPECT_TRUE(s->mouse_reporting());
    EXPECT_NE(s->output().find(on), std::string::npos);
    EXPECT_EQ(s->output().find("\x1b[?1015h"), std::string::npos) << "the urxvt form is never asked for";

    // A click on an item moves the highlight; a second chooses it; the
    // wheel does nothing on a menu.
    const menu_look main = program_menu(MAIN_ITEMS);
    s->click(22, 11);
    ASSERT_TRUE(await_highlight(*s, main, 1));
    s->wheel(22, 11, false);
    ASSERT_TRUE(s->settle(80));
    ASSERT_TRUE(await_highlight(*s, main, 1));
    s->click(20, 10);
    ASSERT_TRUE(await_highlight(*s, main, 0));
    s->click(20, 10);
    ASSERT_TRUE(await_menu(*s, program_menu(ROSTER_ITEMS), "FLIGHT DUTY ROSTER CONTROL"));

    std::size_t from = s->output().size();
    s->send("\x0c");
    ASSERT_TRUE(s->wait_for([&] { return s->output().find(on, from) != std::string::npos; }))
        << "Ctrl-L asks for the mouse again";

    const pid_t job = s->foreground_group();
    ASSERT_EQ(kill(job, SIGTSTP), 0);
    ASSERT_TRUE(s->wait_for([&] { return process_state(job) == 'T' && !s->altscreen(); }));
    ASSERT_TRUE(s->settle(50));
    EXPECT_FALSE(s->mouse_reporting()) << "the shell's terminal has its own selection while stopped";
    from = s->output().size();
    ASSERT_EQ(kill(job, SIGCONT), 0);
    ASSERT_TRUE(s->wait_for([&] { return s->altscreen() && s->mouse_reporting(); }));
    EXPECT_NE(s->output().find(on, from), std::string::npos);

    s->send(key::esc);
    ASSERT_TRUE(await_main_menu(*s));
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->exit_status(), 0);
    EXPECT_TRUE(restored(*s));
    EXPECT_NE(s->output().rfind(off), std::string::npos);
    EXPECT_GT(s->output().rfind(off), s->output().rfind(on));
}

// Where the mouse is left to the terminal: WINGDESK_MOUSE=off, the Linux
// console, a terminal whose description knows no mouse.
TEST_F(Terminal, MouseLeftAloneWhereItMustBe)
{
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
    } cases[] = {
        {"WINGDESK_MOUSE=off", {{"WINGDESK_MOUSE", "off"}}},
        {"the Linux console", {{"TERM", "linux"}}},
        {"vt220", {{"TERM", "vt220"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        options o;
        o.argv = {WINGDESK_BIN};
        o.cwd = dir;
        o.env = c.env;
        o.env.emplace_back("WINGDESK_PRINTER", printer);
        pty_session s(o);
        ASSERT_TRUE(await_chooser(s));
        EXPECT_FALSE(s.mouse_reporting());
        EXPECT_EQ(s.output().find("\x1b[?1000h"), std::string::npos);
        ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.output().find("\x1b[?1000"), std::string::npos) << "nothing to switch off either";
    }
}

TEST_F(Terminal, StandardInputNotATerminal)
{
    age_files();
    const auto files = snapshot_dir();
    plain_result r = run_plain({WINGDESK_BIN}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line on standard error: " << r.err;
    EXPECT_EQ(snapshot_dir(), files);
    for (const auto& f : files)
        EXPECT_FALSE(modified(f.first)) << f.first;
}

TEST_F(Terminal, StandardOutputRedirectedScreenStillOnTheTerminal)
{
    options o;
    o.argv = {"/bin/sh", "-c", "exec \"$0\" > ../stdout.txt", WINGDESK_BIN};
    o.cwd = dir;
    pty_session s(o);
    ASSERT_TRUE(load_squadron(s, 0));
    ASSERT_TRUE(quit(s, "n"));
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_TRUE(restored(s));
}
