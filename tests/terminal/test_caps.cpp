// The terminal's strings: the forms the parameterised ones take, padding,
// and when colours and attributes go out as one SGR.
#include <gtest/gtest.h>

#include <string>

#include "caps_fixture.h"
#include "terminal/caps.h"

namespace {

using caps_fixture::xterm_caps;

// The parsed form decides how a move is formatted: with `one_based` set by %i, the first row turns
// the 0-based cell 9,19 into ESC [ 10 ; 20 H. A string that fails the check has to go through the
// `expand` function instead.
TEST(TerminalCaps, ParamCapsInAnsiFormAreRecognised)
{
    struct form {
        const char* text;
        bool ansi;
        bool one_based;
        int params;
        char final_byte;
    };
    const form cases[] = {
        {"\x1b[%i%p1%d;%p2%dH", true, true, 2, 'H'},
        {"\x1b[%p1%dC", true, false, 1, 'C'},
        {"\x1b[%i%p1%dd", true, true, 1, 'd'},
        {"\x1b&a%p2%dc%p1%dY", false, false, 0, 0}, // another order: left to tparm
        {"\x1b[%p1%dX\x1b[K", false, false, 1, 0},  // more after the final byte
        {"\x1b[%i%p2%d;%p1%dH", false, true, 0, 0}, // parameters swapped
        {"", false, false, 0, 0},
    };
    for (const form& f : cases) {
        param_cap cap = make_param_cap(f.text);
        EXPECT_EQ(cap.ansi, f.ansi) << f.text + 1;
        // The other fields are compared only for strings in the ANSI form, so their values in the
        // remaining rows are placeholders, not expectations.
        if (f.ansi) {
            EXPECT_EQ(cap.one_based, f.one_based) << f.text + 1;
            EXPECT_EQ(cap.params, f.params) << f.text + 1;
            EXPECT_EQ(cap.final_byte, f.final_byte) << f.text + 1;
        }
    }
}

TEST(TerminalCaps, PaddingIsRemoved)
{
    // Each pair is input and expected result. A delay may have a fraction or the * and / flags,
    // and may stand anywhere in the string; `$<x>` has no number and `$<2` no closing bracket, so
    // both stay as text.
    const char* cases[][2] = {
        {"\x1b[H\x1b[2J$<50>", "\x1b[H\x1b[2J"}, {"\x1b[%i%p1%d;%p2%dH$<5>", "\x1b[%i%p1%d;%p2%dH"},
        {"$<2*/>\x1b[m\017", "\x1b[m\017"},      {"$<1.5>x$<3>", "x"},
        {"$5 $<x> $<2", "$5 $<x> $<2"}, // not delays
    };
    for (const auto& c : cases)
        EXPECT_EQ(without_padding(c[0]), c[1]);
    // A null pointer, which terminfo lookups give for an absent string, counts as an empty one.
    EXPECT_EQ(without_padding(nullptr), "");
}

// `finish_caps` derives `combined_sgr` and the parameter lists from the strings, so it has to run
// again after each change to them.
TEST(TerminalCaps, OneSgrOnlyWhenEveryStringHasTheAnsiForm)
{
    terminal_caps caps = xterm_caps();
    EXPECT_TRUE(caps.combined_sgr);
    // Bright colours start at 90 for index 8, so index 9 gives 82 + 9 = 91.
    EXPECT_EQ(caps.fg_params[9], "91");
    EXPECT_EQ(caps.bg_params[2], "42");
    // Colours by the 256-colour palette (rxvt-unicode's) combine as well.
    for (int i = 0; i < 16; ++i)
        caps.fg[i] = "\x1b[38;5;" + std::to_string(i) + "m";
    for (int i = 0; i < 8; ++i)
        caps.bg[i] = "\x1b[48;5;" + std::to_string(i) + "m";
    finish_caps(caps);
    EXPECT_TRUE(caps.combined_sgr);
    EXPECT_EQ(caps.fg_params[9], "38;5;9");
    EXPECT_EQ(caps.bg_params[2], "48;5;2");
    // It ends in m like an SGR but opens with ESC ], so the final byte alone cannot decide.
    caps.fg[9] = "\x1b]4;9m"; // not an SGR
    finish_caps(caps);
    EXPECT_FALSE(caps.combined_sgr);
    // Starting afresh matters: the bad `fg[9]` would keep the flag false and hide the case under
    // test.
    caps = xterm_caps();
    caps.bg[3] = "\x1b[43m\x1b[1m"; // two of them
    finish_caps(caps);
    EXPECT_FALSE(caps.combined_sgr);
    caps = xterm_caps();
    // The reset must contain an SGR too; the charset switch before it in the xterm's own string
    // does no harm.
    caps.sgr0 = "\x1b(B";
    finish_caps(caps);
    EXPECT_FALSE(caps.combined_sgr);
    caps = xterm_caps();
    caps.colours = colour_mode::eight_bold; // fg 8..15 unused then
    caps.fg[9] = "";
    finish_caps(caps);
    EXPECT_TRUE(caps.combined_sgr);
}

} // namespace

TEST(TerminalCaps, MouseReportingOnlyWhereTheTerminalHasIt)
{
    const std::string on = "\x1b[?1000h\x1b[?1006h", off = "\x1b[?1006l\x1b[?1000l";
    // The rows fix the precedence: "off" and the Linux console override a description, a
    // description suffices for an unknown name, and a name counts only whole or up to a hyphen, so
    // "xtermish" fails.
    const struct {
        const char* what;
        bool described; // XM or kmous in the description
        const char* type;
        const char* setting; // WINGDESK_MOUSE
        bool reports;
    } cases[] = {
        {"described", true, "vt420", nullptr, true},
        {"xterm by name", false, "xterm-256color", nullptr, true},
        {"kin by name", false, "xterm-kitty", nullptr, true},
        {"tmux", false, "tmux-256color", nullptr, true},
        {"screen", false, "screen", nullptr, true},
        {"foot", false, "foot", nullptr, true},
        {"rxvt-unicode", false, "rxvt-unicode-256color", nullptr, true},
        {"a name that only begins like one", false, "xtermish", nullptr, false},
        {"vt220", false, "vt220", nullptr, false},
        {"no type", false, nullptr, nullptr, false},
        {"the Linux console, though described", true, "linux", nullptr, false},
        {"the Linux console with colours", true, "linux-16color", nullptr, false},
        {"switched off", true, "xterm-256color", "off", false},
        {"any other setting", true, "xterm-256color", "on", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const mouse_modes m = mouse_modes_for(c.described, c.type, c.setting);
        // Without reporting both strings are empty, so there is nothing to switch on or to undo.
        EXPECT_EQ(m.on, c.reports ? on : "");
        EXPECT_EQ(m.off, c.reports ? off : "");
    }
}
