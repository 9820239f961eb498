// What today's terminals bring to the DOS screen: a window smaller than
// 80x25 asked to grow and given its size back, the size notice's keys,
// NO_COLOR, Ctrl-L after another program wrote over the screen, and
// wrapping left off by another program.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "e2e_support.h"

using namespace e2e;

namespace {

std::string size_control(int rows, int cols)
{
    return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(cols) + "t";
}

std::size_t count_of(const std::string& haystack, const std::string& needle)
{
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

const std::string NOTICE_QUIT = "press Q to quit";

class SmallTerminal : public demo_test {
protected:
    // Started at rows x cols; a terminal that allows the window-size
    // control grows when asked. Returns once the request is out.
    ::testing::AssertionResult start_and_grow(std::unique_ptr<pty_session>& s, int rows, int cols)
    {
        s = start(rows, cols);
        const std::string request = size_control(std::max(rows, 25), std::max(cols, 80));
        if (!s->wait_for([&] { return s->output().find(request) != std::string::npos; }, 2000))
            return ::testing::AssertionFailure()
                   << "no request for " << request.substr(1) << " in the output";
        s->resize(std::max(rows, 25), std::max(cols, 80));
        return ::testing::AssertionSuccess();
    }
};

} // namespace

// Smaller than 80x25 at the start: one request for at least 80x25, never
// smaller than the window is; a terminal that grows at once never sees the
// notice; its own size comes back at the end. A large enough terminal is
// asked nothing.
TEST_F(SmallTerminal, AskedOnceToGrowAndGivenItsSizeBack)
{
    struct size_case {
        int rows, cols;
        bool asks;
    };
    for (const size_case& c : {size_case{24, 80, true}, size_case{20, 100, true}, size_case{30, 79, true},
                               size_case{25, 80, false}, size_case{40, 132, false}}) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        std::unique_ptr<pty_session> s;
        if (c.asks)
            ASSERT_TRUE(start_and_grow(s, c.rows, c.cols));
        else
            s = start(c.rows, c.cols);
        ASSERT_TRUE(load_squadron(*s, 0));
        ASSERT_TRUE(quit(*s, "n"));
        EXPECT_EQ(s->exit_status(), 0);
        EXPECT_TRUE(restored(*s));

        const std::string& out = s->output();
        EXPECT_EQ(out.find("enlarge"), std::string::npos) << "the notice was shown";
        if (!c.asks) {
            EXPECT_EQ(out.find("\x1b[8;"), std::string::npos);
            continue;
        }
        const std::string request = size_control(std::max(c.rows, 25), std::max(c.cols, 80));
        const std::string back = size_control(c.rows, c.cols);
        EXPECT_EQ(count_of(out, request), 1u);
        EXPECT_EQ(count_of(out, back), 1u);
        EXPECT_GT(out.find(back), out.find(request));
    }
}

// The old size comes back however the program ends (by a signal, after the
// missing-files message, after QUIT), but only to a window still of the
// size asked for: one that never grew (left at the notice) or that the user
// resized meanwhile stays as it is.
TEST_F(SmallTerminal, SizeGivenBackOnEveryWayOut)
{
    const std::string back = size_control(24, 80);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        std::unique_ptr<pty_session> s;
        ASSERT_TRUE(start_and_grow(s, 24, 80));
        ASSERT_TRUE(await_chooser(*s));
        ASSERT_EQ(kill(s->pid(), sig), 0);
        ASSERT_TRUE(s->wait_exit());
        EXPECT_EQ(count_of(s->output(), back), 1u);
        EXPECT_TRUE(restored(*s));
    }
    {
        SCOPED_TRACE("left at the notice");
        auto s = start(24, 80);
        ASSERT_TRUE(s->wait_for([&] { return flat(*s).find(NOTICE_QUIT) != std::string::npos; }))
            << s->dump();
        s->send("q");
        ASSERT_TRUE(s->wait_exit());
        EXPECT_EQ(count_of(s->output(), back), 0u);
    }
    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "resized by the user, then a signal" : "resized by the user, then QUIT");
        std::unique_ptr<pty_session> s;
        ASSERT_TRUE(start_and_grow(s, 24, 80));
        ASSERT_TRUE(load_squadron(*s, 0));
        s->resize(30, 100);
        ASSERT_TRUE(s->settle(150));
        if (by_signal) {
            ASSERT_EQ(kill(s->pid(), SIGTERM), 0);
            ASSERT_TRUE(s->wait_exit());
        } else {
            ASSERT_TRUE(quit(*s, "n"));
        }
        EXPECT_EQ(count_of(s->output(), back), 0u);
        EXPECT_TRUE(restored(*s));
    }
    {
        SCOPED_TRACE("missing files");
        std::remove(path("squad5.sqf").c_str());
        std::unique_ptr<pty_session> s;
        ASSERT_TRUE(start_and_grow(s, 24, 80));
        ASSERT_TRUE(s->wait_exit()) << s->dump();
        EXPECT_EQ(count_of(s->output(), back), 1u);
        EXPECT_TRUE(s->contains("SOME OF YOUR FALCON 3 SQUAD FILES ARE MISSING or")) << s->dump();
    }
}

// Before a squadron is loaded nothing can be lost: q, Q, Esc or Ctrl-C at
// the notice end the program with status 1 and one line, the terminal as it
// was. Other keys, an arrow's Esc included, change nothing.
TEST_F(SmallTerminal, NoticeKeysEndTheProgramBeforeASquadronIsLoaded)
{
    for (const std::string quit_key : {"q", "Q", "\x1b", "\x03"}) {
        SCOPED_TRACE("key " + std::to_string(static_cast<unsigned char>(quit_key[0])));
        auto s = start(24, 80);
        ASSERT_TRUE(s->wait_for([&] { return flat(*s).find(NOTICE_QUIT) != std::string::npos; }))
            << s->dump();
        for (std::string_view other : {key::up, key::enter, std::string_view("x"), key::f1})
            s->send(other);
        ASSERT_TRUE(s->settle(150));
        ASSERT_FALSE(s->exited()) << "ended by a key that is no quit key";
        s->send(quit_key);
        ASSERT_TRUE(s->wait_exit());
        EXPECT_EQ(s->exit_status(), 1);
        EXPECT_TRUE(restored(*s));
        EXPECT_TRUE(s->contains("wingdesk: the terminal is 80x24, smaller than 80x25")) << s->dump();
    }
}

// Once a squadron is loaded its edits are only in memory: the notice waits
// whatever is typed, and the program goes on when the window is large again.
TEST_F(SmallTerminal, NoticeWaitsOnceASquadronIsLoaded)
{
    auto s = start();
    ASSERT_TRUE(load_squadron(*s, 0));
    s->resize(24, 80);
    ASSERT_TRUE(s->wait_for_text("enlarge")) << s->dump();
    EXPECT_FALSE(s->contains(NOTICE_QUIT)) << s->dump();
    s->send("q");
    s->send("\x03");
    s->send(key::esc);
    ASSERT_TRUE(s->settle(200));
    ASSERT_FALSE(s->exited());
    s->resize(25, 80);
    ASSERT_TRUE(await_main_menu(*s));
    EXPECT_EQ(highlighted_item(*s, program_menu(MAIN_ITEMS)), 0)
        << "the keys typed at the notice were dropped";
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->exit_status(), 0);
}

// NO_COLOR set and not empty: the monochrome rendering, the highlighted
// item in reverse video; empty, the colours as always.
TEST_F(SmallTerminal, NoColorGivesTheMonochromeScreen)
{
    for (const bool set_and_not_empty : {true, false}) {
        SCOPED_TRACE(set_and_not_empty ? "NO_COLOR=1" : "NO_COLOR=");
        options o;
        o.argv = {WINGDESK_BIN};
        o.cwd = dir;
        o.env = {{"WINGDESK_PRINTER", printer}, {"NO_COLOR", set_and_not_empty ? "1" : ""}};
        pty_session s(o);
        ASSERT_TRUE(await_chooser(s));
        const menu_look chooser = chooser_menu(chooser_names());
        const cell title = s.at(30, 1);
        const cell highlighted = s.at(20, chooser.first_row());
        if (set_and_not_empty) {
            EXPECT_EQ(title.bg, default_colour);
            EXPECT_EQ(title.fg, default_colour);
            EXPECT_FALSE(title.reverse);
            EXPECT_TRUE(highlighted.reverse);
        } else {
            EXPECT_TRUE(shows(title, WHITE, BLUE));
            EXPECT_TRUE(shows(highlighted, BLUE, LIGHT_GREY));
        }
    }
}

namespace {

// The program under a shell whose background job writes over the screen
// once ../damage exists: it clears it, writes DAMAGE in red, then the modes
// (in printf's syntax).
options damaged_later(const std::string& dir, const std::string& printer, const std::string& modes)
{
    options o;
    o.argv = {"/bin/sh", "-c",
              "(while [ ! -e ../damage ]; do sleep 0.02; done; printf '\\033[H\\033[2J\\033[31mDAMAGE\\n" +
                  modes + "') & exec \"$0\"",
              WINGDESK_BIN};
    o.cwd = dir;
    o.env = {{"WINGDESK_PRINTER", printer}};
    return o;
}

} // namespace

// Another program's output over the screen (a background job here): Ctrl-L
// draws the whole screen anew, and the program goes on as if nothing came.
TEST_F(SmallTerminal, CtrlLRepaintsTheDamagedScreen)
{
    pty_session s(damaged_later(dir, printer, ""));
    ASSERT_TRUE(load_squadron(s, 0));
    const menu_look main = program_menu(MAIN_ITEMS);
    s.send(key::down);
    ASSERT_TRUE(await_highlight(s, main, 1));
    ASSERT_TRUE(s.settle(80));
    const std::vector<cell> before = s.snapshot();
    const int x = s.cursor_x(), y = s.cursor_y();

    std::ofstream(root + "/damage").put('\n');
    ASSERT_TRUE(s.wait_for_text("DAMAGE")) << s.dump();
    ASSERT_GT(changed_cells(before, s.snapshot()), 100);
    s.send("\x0c");
    ASSERT_TRUE(s.wait_for([&] { return changed_cells(before, s.snapshot()) == 0; })) << s.dump();
    EXPECT_EQ(s.cursor_x(), x);
    EXPECT_EQ(s.cursor_y(), y);
    EXPECT_EQ(highlighted_item(s, main), 1) << "Ctrl-L moved nothing";

    s.send(key::down);
    ASSERT_TRUE(await_highlight(s, main, 2));
    ASSERT_TRUE(quit(s, "n"));
    EXPECT_EQ(s.exit_status(), 0);
}

// Modes another program may leave behind with its output: Ctrl-L undoes
// each of them as it repaints, and the screen then works as before.
TEST_F(SmallTerminal, CtrlLUndoesTheModesAnotherProgramLeft)
{
    const struct {
        const char* name;
        const char* modes; // printed after the damage, in printf's syntax
        bool (*undone)(const pty_session&);
    } cases[] = {
        {"cursor hidden", "\\033[?25l", [](const pty_session& s) { return s.cursor_visible(); }},
        {"line drawing shifted in", "\\033)0\\016", nullptr},
        {"insert mode", "\\033[4h", nullptr},
        {"reverse screen", "\\033[?5h", [](const pty_session& s) { return !s.screen_reversed(); }},
        {"origin mode in a region", "\\033[5;12r\\033[?6h", nullptr},
    };
    // Each case on its own: a failed one does not end the others.
    const auto run = [&](const auto& c) {
        std::filesystem::remove(root + "/damage");
        pty_session s(damaged_later(dir, printer, c.modes));
        ASSERT_TRUE(load_squadron(s, 0));
        const menu_look main = program_menu(MAIN_ITEMS);
        ASSERT_TRUE(s.settle(80));
        const std::vector<cell> before = s.snapshot();
        std::vector<std::string> lines;
        for (int y = 1; y <= s.rows(); ++y)
            lines.push_back(s.line(y));

        std::ofstream(root + "/damage").put('\n');
        ASSERT_TRUE(s.wait_for_text("DAMAGE")) << s.dump();
        ASSERT_TRUE(s.settle(80));
        s.send("\x0c");
        ASSERT_TRUE(s.wait_for([&] { return changed_cells(before, s.snapshot()) == 0; })) << s.dump();
        if (c.undone != nullptr) {
            EXPECT_TRUE(c.undone(s));
        }
        // Two rows down the menu: only the highlight moves, every text stays.
        s.send(key::down);
        ASSERT_TRUE(await_highlight(s, main, 1)) << s.dump();
        s.send(key::down);
        ASSERT_TRUE(await_highlight(s, main, 2)) << s.dump();
        ASSERT_TRUE(s.settle(80));
        EXPECT_TRUE(menu_items_shown(s, main)) << s.dump();
        for (int y = 1; y <= s.rows(); ++y) {
            EXPECT_EQ(s.line(y), lines[static_cast<std::size_t>(y - 1)]) << "row " << y << " of:\n"
                                                                         << s.dump();
        }
        ASSERT_TRUE(quit(s, "n"));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
    }
}

namespace {

// The kept terminal descriptions, compiled into a database of the tests' own
// so that every type is known whatever the machine has.
class WrappingLeftOff : public demo_test, public ::testing::WithParamInterface<const char*> {
protected:
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/wingdesk-terminfo-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        db = tmpl;
        for (const auto& entry : std::filesystem::directory_iterator(TERMINFO_SOURCES)) {
            const std::string cmd =
                std::string(TIC_BIN) + " -x -o '" + db + "' '" + entry.path().string() + "' 2>/dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        std::filesystem::remove_all(db, ec);
    }
    static std::string db;
};
std::string WrappingLeftOff::db;

} // namespace

// Another program left automatic margins off (CSI ? 7 l) before the program
// started: every screen of a session through the menus, the grid, its
// scrolls and pages, the vanity and supply screens shows what a full repaint
// (Ctrl-L) of it shows, and that repaint alone on a fresh terminal shows the
// same text. Where the type can switch wrapping on, the program does; where
// it cannot (tmux, screen), it never lets the cursor wrap.
TEST_P(WrappingLeftOff, EveryScreenAsAFullRepaintShowsIt)
{
    options o;
    o.argv = {"/bin/sh", "-c", "printf '\\033[?7l'; exec \"$0\"", WINGDESK_BIN};
    o.cwd = dir;
    o.env = {{"WINGDESK_PRINTER", printer}, {"TERM", GetParam()}, {"TERMINFO", db}};
    pty_session s(o);
    int screens = 0;
    // The screen now, then Ctrl-L: nothing changes, and the repaint's bytes
    // alone draw the same text.
    const auto as_repainted = [&]() -> ::testing::AssertionResult {
        s.settle(40);
        const std::vector<cell> shown = s.snapshot();
        const std::size_t from = s.bytes_out();
        s.send("\x0c");
        if (!s.wait_for([&] { return s.bytes_out() > from; }, 3000))
            return ::testing::AssertionFailure() << "no repaint";
        s.settle(40);
        if (const int n = changed_cells(shown, s.snapshot()); n != 0)
            return ::testing::AssertionFailure()
                   << n << " cells differ from the repaint of screen " << screens << ":\n"
                   << s.dump();
        const std::vector<std::string> fresh = replay(std::string_view(s.output()).substr(from));
        for (int y = 1; y <= s.rows(); ++y)
            if (fresh[static_cast<std::size_t>(y - 1)] != s.line(y))
                return ::testing::AssertionFailure()
                       << "row " << y << " of screen " << screens << " as the repaint alone draws it: \""
                       << fresh[static_cast<std::size_t>(y - 1)] << "\"\n"
                       << s.dump();
        ++screens;
        return ::testing::AssertionSuccess();
    };
    const std::string grid = "TAB OR CURSOR CONTROL TO MOVE";
    struct step {
        std::string_view keys;
        int times;
        const char* shows; // the text the step's screen has; nullptr: any change
    };
    const step session[] = {
        {key::enter, 1, MAIN_ITEMS[4].c_str()},
        {key::down, 1, nullptr},
        {key::up, 1, nullptr},
        {key::enter, 1, "FLIGHT DUTY ROSTER CONTROL"},
        {key::enter, 1, grid.c_str()},
        {key::tab, 1, nullptr},
        {key::down, 22, nullptr}, // down the view and past its last row
        {key::pgdn, 1, nullptr},
        {key::pgup, 1, nullptr},
        {key::tab, 7, nullptr},
        {key::enter, 1, "CONFIRMED KILLS:"},
        {key::esc, 1, grid.c_str()},
        {key::esc, 1, "FLIGHT DUTY ROSTER CONTROL"},
        {key::esc, 1, MAIN_ITEMS[4].c_str()},
        {key::down, 1, nullptr},
        {key::enter, 1, "SUPPLY REQUISITION & INVENTORY CONTROL"},
        {key::down, 1, nullptr},
        {key::enter, 1, "FUEL REMAINING: "},
        {key::esc, 1, "SUPPLY REQUISITION & INVENTORY CONTROL"},
        {key::esc, 1, MAIN_ITEMS[4].c_str()},
    };
    ASSERT_TRUE(s.wait_for_text(CHOOSER_HEADING)) << s.dump();
    ASSERT_TRUE(as_repainted());
    for (const step& st : session)
        for (int i = 0; i < st.times; ++i) {
            const std::size_t from = s.bytes_out();
            s.send(st.keys);
            ASSERT_TRUE(s.wait_for([&] {
                return s.bytes_out() > from && (!st.shows || s.contains(st.shows));
            })) << "after "
                << screens << " screens:\n"
                << s.dump();
            ASSERT_TRUE(as_repainted());
        }
    s.send(key::esc);
    ASSERT_TRUE(s.wait_for_text(SAVE_QUESTION)) << s.dump();
    s.send("n");
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_EQ(s.exit_status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, WrappingLeftOff,
                         ::testing::Values("xterm-256color", "foot", "tmux-256color", "screen-256color",
                                           "rxvt-unicode-256color", "kitty", "linux", "vt100"),
                         [](const auto& param_info) {
                             std::string name = param_info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
