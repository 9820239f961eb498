// What the terminal backend takes from a terminal type's description: the
// colour mode, bold for the bright colours on eight-colour terminals, bce,
// the alternate screen, and every string without its padding; and what the
// roster grid's page key costs drawn with each type's strings. The
// descriptions are kept with the tests as terminfo source and compiled into
// a private database, so the machine's own database does not matter.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "piloted.h"
#include "save_kit.h"
#include "temp_dir.h"
#include "terminal/frame_diff.h"
#include "terminal/terminfo.h"
#include "terminal/terminfo_source.h"

namespace {

namespace fs = std::filesystem;

class TerminfoProfile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db = make_temp_dir();
        ASSERT_FALSE(db.empty());
        for (const auto& entry : fs::directory_iterator(TERMINFO_SOURCES)) {
            const std::string cmd =
                std::string(TIC_BIN) + " -x -o '" + db + "' '" + entry.path().string() + "' 2>/dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
        const char* before = std::getenv("TERMINFO");
        had_terminfo = before != nullptr;
        if (had_terminfo)
            old_terminfo = before;
        setenv("TERMINFO", db.c_str(), 1);
        setenv("TERMINFO_DIRS", db.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        if (had_terminfo)
            setenv("TERMINFO", old_terminfo.c_str(), 1);
        else
            unsetenv("TERMINFO");
        unsetenv("TERMINFO_DIRS");
        std::error_code ec;
        fs::remove_all(db, ec);
    }

    // The profile of a type from the private database.
    static ::testing::AssertionResult load(const char* type, terminal_profile& out)
    {
        const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const bool ok = terminfo_load(fd, type);
        if (ok) {
            out = terminfo_profile();
            terminfo_unload();
        }
        close(fd);
        if (!ok)
            return ::testing::AssertionFailure() << type << " not in the private database";
        return ::testing::AssertionSuccess();
    }

    static inline std::string db;
    static inline bool had_terminfo = false;
    static inline std::string old_terminfo;
};

bool padded(const std::string& s) { return s.find("$<") != std::string::npos; }

// Every string of the profile that goes out to the terminal.
std::vector<std::string> strings_of(const terminal_profile& p)
{
    const terminal_caps& c = p.caps;
    std::vector<std::string> v = {p.smcup,    p.rmcup,    p.csr,       p.bel,      p.normal_modes, p.nel,
                                  c.sgr0,     c.bold,     c.blink,     c.reverse,  c.cr,           c.cud1,
                                  c.cuu1,     c.cuf1,     c.cub1,      c.home,     c.clear,        c.cup.text,
                                  c.cud.text, c.cuu.text, c.cuf.text,  c.cub.text, c.hpa.text,     c.vpa.text,
                                  c.ech.text, c.csr.text, c.indn.text, c.rin.text, c.dl.text,      c.il.text,
                                  c.ich.text, c.ind,      c.ri,        c.dl1,      c.il1,          c.ich1,
                                  c.smir,     c.rmir,     c.rep,       c.el,       p.mode_reset};
    for (const std::string& s : c.fg)
        v.push_back(s);
    for (const std::string& s : c.bg)
        v.push_back(s);
    return v;
}

struct profile_case {
    const char* type;
    colour_mode colours;
    bool bce;
    bool alternate_screen;
    const char* clear; // the clear string as sent, padding gone
};

const char* mode_name(colour_mode m)
{
    switch (m) {
    case colour_mode::sixteen:
        return "sixteen";
    case colour_mode::eight_bold:
        return "eight_bold";
    case colour_mode::mono:
        return "mono";
    }
    return "?";
}

} // namespace

TEST_F(TerminfoProfile, EachTypeAsItsDescriptionSays)
{
    const profile_case cases[] = {
        {"xterm-256color", colour_mode::sixteen, true, true, "\x1b[H\x1b[2J"},
        {"xterm", colour_mode::eight_bold, true, true, "\x1b[H\x1b[2J"},
        {"xterm-16color", colour_mode::sixteen, true, true, "\x1b[H\x1b[2J"},
        {"xterm-mono", colour_mode::mono, false, true, "\x1b[H\x1b[2J"},
        {"linux", colour_mode::eight_bold, true, false, "\x1b[H\x1b[J"},
        {"screen", colour_mode::eight_bold, false, true, "\x1b[H\x1b[J"},
        {"screen-256color", colour_mode::sixteen, false, true, "\x1b[H\x1b[J"},
        {"tmux-256color", colour_mode::sixteen, false, true, "\x1b[H\x1b[J"},
        {"vt100", colour_mode::mono, false, false, "\x1b[H\x1b[J"},
        {"vt220", colour_mode::mono, false, false, "\x1b[H\x1b[J"},
        {"rxvt-unicode-256color", colour_mode::sixteen, true, true, "\x1b[H\x1b[2J"},
        {"ansi", colour_mode::eight_bold, false, false, "\x1b[H\x1b[J"},
        {"putty", colour_mode::eight_bold, true, true, "\x1b[H\x1b[J"},
    };
    for (const profile_case& c : cases) {
        SCOPED_TRACE(c.type);
        terminal_profile p;
        ASSERT_TRUE(load(c.type, p));
        EXPECT_TRUE(p.cursor_addressing);
        EXPECT_STREQ(mode_name(p.caps.colours), mode_name(c.colours));
        EXPECT_EQ(p.caps.bce, c.bce);
        EXPECT_EQ(p.alternate_screen(), c.alternate_screen);
        EXPECT_EQ(p.caps.clear, c.clear);
        for (const std::string& s : strings_of(p))
            EXPECT_FALSE(padded(s)) << "padding left in \"" << s << "\"";
        // Bright text on eight colours is bold over the dark colour: the
        // eight setters and bold are there, no bright setters.
        if (c.colours == colour_mode::eight_bold) {
            EXPECT_FALSE(p.caps.bold.empty());
            EXPECT_FALSE(p.caps.fg[7].empty());
            EXPECT_TRUE(p.caps.fg[8].empty());
        }
        if (c.colours == colour_mode::sixteen) {
            EXPECT_FALSE(p.caps.fg[15].empty());
        }
        if (c.colours == colour_mode::mono) {
            EXPECT_TRUE(p.caps.fg[0].empty() && p.caps.bg[0].empty());
        }
    }
}

// The padding of a slow terminal's strings goes, the sequence stays: vt100's
// cursor addressing and bold carry delays in the description.
// A system without the database (a bare root) or without the type gets the
// built-in description, which must give what tic's compile of the same
// source gives.
TEST_F(TerminfoProfile, BuiltInTypesGiveWhatTheDatabaseGives)
{
    for (const char* type : {"xterm-256color", "linux", "vt100"}) {
        SCOPED_TRACE(type);
        terminal_profile from_db;
        ASSERT_TRUE(load(type, from_db));
        ASSERT_TRUE(terminfo_load_builtin(type));
        const terminal_profile built_in = terminfo_profile();
        terminfo_unload();
        EXPECT_EQ(strings_of(built_in), strings_of(from_db));
        EXPECT_STREQ(mode_name(built_in.caps.colours), mode_name(from_db.caps.colours));
        EXPECT_EQ(built_in.caps.bce, from_db.caps.bce);
        EXPECT_EQ(built_in.caps.auto_margins, from_db.caps.auto_margins);
        EXPECT_EQ(built_in.caps.last_cell_scrolls, from_db.caps.last_cell_scrolls);
        if (built_in.size_rows >= 0) { // else ncurses has filled in a size of its own
            EXPECT_EQ(built_in.size_rows, from_db.size_rows);
        }
    }
    EXPECT_FALSE(terminfo_load_builtin("tmux-256color"));
}

TEST(TerminfoSource, EscapesCommentsAndCancelledCapabilities)
{
    terminfo_entry e;
    ASSERT_TRUE(parse_terminfo_source("# a comment, with commas\n"
                                      "t|a test type,\n"
                                      "\tam, cols#80, it#0x10, xenl@, kf1@, ich=\\E[%p1%d@,\n"
                                      "\tcup=\\E[%i%p1%d;%p2%dH, sep=a\\,b, ctl=^G^?, oct=\\001\\0\\s,\n"
                                      "\tbs=\\\\, caret=\\^, nl=\\n\\r,\n",
                                      e));
    EXPECT_EQ(e.flags, (std::set<std::string>{"am"}));
    EXPECT_EQ(e.numbers, (std::map<std::string, int>{{"cols", 80}, {"it", 16}}));
    const std::map<std::string, std::string> strings = {{"cup", "\x1b[%i%p1%d;%p2%dH"},
                                                        {"sep", "a,b"},
                                                        {"ctl", "\x07\x7f"},
                                                        {"oct", "\x01\x80 "},
                                                        {"bs", "\\"},
                                                        {"caret", "^"},
                                                        {"nl", "\n\r"},
                                                        {"ich", "\x1b[%p1%d@"}};
    EXPECT_EQ(e.strings, strings);
    EXPECT_FALSE(parse_terminfo_source("names only|no capabilities,\n", e));
}

TEST_F(TerminfoProfile, PaddingStrippedFromParameterisedStrings)
{
    terminal_profile p;
    ASSERT_TRUE(load("vt100", p));
    EXPECT_EQ(p.caps.cup.text, "\x1b[%i%p1%d;%p2%dH");
    EXPECT_TRUE(p.caps.cup.ansi);
    EXPECT_EQ(p.caps.bold, "\x1b[1m");
    EXPECT_EQ(p.bel, "\a");
}

// The ways each type has to move rows and to paint its last cell, as the
// screen writer takes them: a scrolling region and what scrolls within it,
// rows deleted and inserted, characters inserted, the repeat capability.
TEST_F(TerminfoProfile, ScrollingAndInsertingAsEachTypeHasThem)
{
    struct kind {
        const char* type;
        bool region, feed_count, lines, insert, repeat, last_cell_scrolls;
    };
    const kind kinds[] = {
        {"xterm-256color", true, true, true, true, true, false},
        {"tmux-256color", true, true, true, true, false, false},
        {"linux", true, false, true, true, false, false},
        {"vt100", true, false, false, false, false, false},
        {"ansi", false, true, true, true, true, true},
    };
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.type);
        terminal_profile p;
        ASSERT_TRUE(load(k.type, p));
        const terminal_caps& c = p.caps;
        EXPECT_EQ(c.csr.ansi && c.csr.params == 2 && c.csr.final_byte == 'r', k.region);
        EXPECT_EQ(!c.indn.text.empty() && !c.rin.text.empty(), k.feed_count);
        EXPECT_EQ(!c.dl.text.empty() && !c.il.text.empty(), k.lines);
        EXPECT_EQ(!c.ich.text.empty() || !c.ich1.empty(), k.insert);
        EXPECT_EQ(c.rep_ansi, k.repeat);
        EXPECT_EQ(c.last_cell_scrolls, k.last_cell_scrolls);
        if (k.region) {
            EXPECT_EQ(c.ind, "\n");
            EXPECT_EQ(c.ri, "\x1bM");
        }
    }
}

// Wrapping switched on with the screen where the type says how; relied on
// only there: tmux and screen wrap but cannot be told to.
TEST_F(TerminfoProfile, WrappingSwitchedOnWhereTheTypeCan)
{
    const struct {
        const char* type;
        const char* modes_on;
        bool relied_on;
    } cases[] = {
        {"xterm-256color", "\x1b[?7h", true}, {"linux", "\x1b[?7h", true},    {"vt100", "\x1b[?7h", true},
        {"tmux-256color", "", false},         {"screen-256color", "", false}, {"ansi", "", false},
    };
    // The mouse's modes, which join the same list, apart.
    ::setenv("WINGDESK_MOUSE", "off", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        terminal_profile p;
        ASSERT_TRUE(load(c.type, p));
        EXPECT_EQ(p.modes_on, c.modes_on);
        EXPECT_EQ(p.modes_off, "") << "wrapping is left on";
        EXPECT_EQ(p.caps.auto_margins, c.relied_on);
    }
    ::unsetenv("WINGDESK_MOUSE");
}

// The mouse's modes in the one list of modes, after wrapping's: switched
// on with the screen where the type reports the mouse, off on every way
// out, and never for the Linux console or with WINGDESK_MOUSE=off.
TEST_F(TerminfoProfile, MouseModesJoinTheListOfModes)
{
    const struct {
        const char* type;
        const char* mouse; // WINGDESK_MOUSE, or null
        const char* modes_on;
        const char* modes_off;
    } cases[] = {
        {"xterm-256color", nullptr, "\x1b[?7h\x1b[?1000h\x1b[?1006h", "\x1b[?1006l\x1b[?1000l"},
        {"tmux-256color", nullptr, "\x1b[?1000h\x1b[?1006h", "\x1b[?1006l\x1b[?1000l"},
        {"xterm-256color", "off", "\x1b[?7h", ""},
        {"linux", nullptr, "\x1b[?7h", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + (c.mouse != nullptr ? c.mouse : "-"));
        if (c.mouse != nullptr)
            ::setenv("WINGDESK_MOUSE", c.mouse, 1);
        else
            ::unsetenv("WINGDESK_MOUSE");
        terminal_profile p;
        ASSERT_TRUE(load(c.type, p));
        EXPECT_EQ(p.modes_on, c.modes_on);
        EXPECT_EQ(p.modes_off, c.modes_off);
    }
    ::unsetenv("WINGDESK_MOUSE");
}

// What a repaint undoes, as each type's description shows its modes: DEC
// private modes where its strings use them, ISO 2022 sets where its sgr0
// or rmacs shifts or designates, insert mode by rmir or the ANSI form.
TEST_F(TerminfoProfile, ARepaintUndoesTheModesEachTypeHas)
{
    const std::string dec = "\x1b[?5l\x1b[?6l", iso = "\x1b(B\x0f";
    const struct {
        const char* type;
        std::string reset;
    } cases[] = {
        {"xterm-256color", "\x1b[?12l\x1b[?25h\x1b[4l" + dec + iso},
        {"linux", "\x1b[?25h\x1b[?0c\x1b[4l" + dec + iso},
        {"rxvt-unicode-256color", "\x1b[?12l\x1b[?25h\x1b[4l" + dec + iso},
        {"screen", "\x1b[34h\x1b[?25h\x1b[4l" + dec + iso},
        {"vt100", "\x1b[4l" + iso}, // no flash, no cursor modes
        {"ansi", "\x1b[4l"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        terminal_profile p;
        ASSERT_TRUE(load(c.type, p));
        EXPECT_EQ(p.mode_reset, c.reset);
        EXPECT_EQ(p.mode_reset.find("\x1b"
                                    "c"),
                  std::string::npos)
            << "never a full reset";
    }
}

// The demo squadron's roster grid paged down after the highlight went down
// the view and scrolled it by a row, drawn by the screen writer from the
// grid's first frame on with each type's strings: the page key's bytes. The
// rows that come in are deleted and inserted in their own colours where the
// type has bce, and the colours go out in one SGR where every setter is an
// ESC [ ... m.
TEST_F(TerminfoProfile, GridPageDownBytesPerType)
{
    scratch_dir dir;
    save_kit::write_files(save_kit::demo_files());
    PILOT roster[NUM_PILOT_RECORDS];
    file_stream* fp = file_open("squad0.sqf", "rb");
    ASSERT_NE(fp, nullptr);
    load_pilots(fp, roster);
    file_close(fp);

    testkit::scripted_keyboard kb;
    kb.keys({{testkit::TAB, false}});
    for (int i = 0; i < 20; ++i)
        kb.keys({testkit::ext(scan::DOWN)});
    kb.keys({testkit::ext(scan::PGDN), {testkit::ESC, false}});
    std::vector<std::size_t> shown_at; // frames shown before each key read
    kb.before_each([&](std::size_t) { shown_at.push_back(kb.shown().size()); });
    edit_pilot_roster(roster);
    ASSERT_TRUE(kb.all_used());
    // Tab one read, every extended key two: PgDn's frames are those shown
    // after its first read up to the read of Esc.
    const std::size_t page_read = 1 + 2 * 20, esc_read = page_read + 2;
    ASSERT_GT(shown_at.size(), esc_read);
    const std::vector<screen_state> frames = kb.shown();

    struct bound {
        const char* type;
        std::size_t most;
    };
    // The fewest bytes found for the change (by the benchmark's search over
    // each type's strings): 11 rows scrolled, 9 let in, the highlight. tmux
    // and screen cannot switch wrapping on: a carriage return and a line
    // feed instead of a wrap between the rows let in.
    const bound bounds[] = {
        {"xterm-256color", 650},        {"foot", 650},  {"tmux-256color", 763}, {"screen-256color", 763},
        {"rxvt-unicode-256color", 650}, {"kitty", 671}, {"linux", 650},         {"vt100", 657},
    };
    for (const bound& b : bounds) {
        SCOPED_TRACE(b.type);
        terminal_profile p;
        ASSERT_TRUE(load(b.type, p));
        p.caps.glyphs = glyph_set::for_codeset("UTF-8");
        screen_writer w(p.caps);
        w.forget();
        w.pen_reset();
        std::size_t page = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            std::string out;
            w.draw(out, frames[i]);
            if (i >= shown_at[page_read] && i < shown_at[esc_read])
                page += out.size();
        }
        EXPECT_GT(page, 0u);
        EXPECT_LE(page, b.most);
    }
}
