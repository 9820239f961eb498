// The cursor-move planner: the fewest bytes from one cell to another with
// the strings each kind of terminal has, from a known or an unknown place.
#include <gtest/gtest.h>

#include <string>

#include "caps_fixture.h"
#include "terminal/cursor_moves.h"
#include "testkit.h"

namespace {

using namespace caps_fixture;

// Cursor addressing missing: home and single steps only.
terminal_caps steps_only_caps()
{
    // Neither cuu1 nor cub1 is set, so a target above the cursor can only be reached through home,
    // and one to its left only through cr or home.
    terminal_caps caps;
    caps.home = "\x1b[H";
    caps.cr = "\r";
    caps.cud1 = "\n";
    caps.cuf1 = "\x1b[C";
    finish_caps(caps);
    return caps;
}

// The case table holds pointers to functions without arguments, so the in-place change made by
// expanded_by_tparm is wrapped here.
terminal_caps xterm_by_tparm()
{
    terminal_caps caps = xterm_caps();
    expanded_by_tparm(caps);
    return caps;
}

struct move_case {
    const char* what;
    terminal_caps (*caps)();
    int fr, fc, tr, tc; // 0-based; fr -1: the cursor is unknown
    const char* bytes;  // as printable() spells them
};

TEST(CursorMoves, TheFewestBytesToTheCell)
{
    // Positions are 0-based and the sent ones 1-based: row 9, column 19 goes out as 10;20. From
    // column 40 to 2, \e[3G takes 4 bytes and \e[38D takes 5. Without hpa, \r\e[2C also takes 5,
    // so the vt100 row pins down which of two equally short moves is chosen.
    const move_case cases[] = {
        {"unknown: addressed", xterm_caps, -1, -1, 9, 19, "\\e[10;20H"},
        {"unknown: the column left to its default", xterm_caps, -1, -1, 4, 0, "\\e[5H"},
        {"unknown: home", xterm_caps, -1, -1, 0, 0, "\\e[H"},
        {"already there", xterm_caps, 9, 40, 9, 40, ""},
        {"down one", xterm_caps, 9, 40, 10, 40, "\\n"},
        {"down two by line feeds", xterm_caps, 0, 0, 2, 0, "\\n\\n"},
        {"to the first column", xterm_caps, 9, 40, 9, 0, "\\r"},
        {"left one", xterm_caps, 9, 40, 9, 39, "\\b"},
        {"right two, counted", xterm_caps, 9, 40, 9, 42, "\\e[2C"},
        {"far left: to the column", xterm_caps, 9, 40, 9, 2, "\\e[3G"},
        {"far up: to the row", xterm_caps, 20, 5, 3, 5, "\\e[4d"},
        {"no column or row moves: back and on", vt100_caps, 9, 40, 9, 2, "\\r\\e[2C"},
        {"formatted by the expand function", xterm_by_tparm, -1, -1, 9, 19, "\\e[10;20H"},
        {"counted steps by the expand function", xterm_by_tparm, 9, 40, 9, 42, "\\e[2C"},
        {"no addressing: from home", steps_only_caps, -1, -1, 2, 3, "\\e[H\\n\\n\\e[C\\e[C\\e[C"},
        {"no addressing: on from where it is", steps_only_caps, 2, 0, 2, 2, "\\e[C\\e[C"},
    };
    testkit::each_case(cases, [](const move_case& c) {
        std::string out;
        plan_cursor_move(out, c.caps(), c.fr, c.fc, c.tr, c.tc);
        EXPECT_EQ(printable(out), c.bytes);
    });
}

// The planner's kept ways give the moves worked out afresh, asked once and
// again: from every row and a spread of columns (the margin too) and from
// nowhere known, to every cell.
TEST(CursorMoves, KeptWaysGiveTheSameMoves)
{
    terminal_caps (*const kinds[])() = {xterm_caps, vt100_caps,     tmux_caps,      linux_caps,
                                        ansi_caps,  xterm_by_tparm, steps_only_caps};
    for (auto caps_of : kinds) {
        const terminal_caps caps = caps_of();
        const cursor_planner planner;
        for (int pass = 0; pass < 2; ++pass)
            for (int fr = -1; fr < SCREEN_ROWS; ++fr)
                for (int fc : {0, 1, 7, 40, 78, 79, SCREEN_COLS}) {
                    const int from_col = fr < 0 ? -1 : fc;
                    for (int tr = 0; tr < SCREEN_ROWS; tr += fr < 0 ? 1 : 3)
                        for (int tc = 0; tc < SCREEN_COLS; tc += 1 + tc % 5) {
                            std::string want, got;
                            plan_cursor_move(want, caps, fr, from_col, tr, tc);
                            planner.move(got, caps, fr, from_col, tr, tc);
                            ASSERT_EQ(printable(got), printable(want))
                                << fr << "," << from_col << " to " << tr << "," << tc;
                            ASSERT_EQ(planner.cost(caps, fr, from_col, tr, tc), want.size());
                            ASSERT_EQ(cursor_move_cost(caps, fr, from_col, tr, tc), want.size());
                        }
                }
    }
}

TEST(CursorMoves, StepsRepeatedOrCounted)
{
    const terminal_caps xterm = xterm_caps();
    std::string out;
    // Each call gets the single-step string and the counted form of the same motion. Three line
    // feeds take 3 bytes against 4 for \e[3B, while two \e[C below take 6 against 4 for \e[2C.
    EXPECT_TRUE(cheapest_steps(out, xterm, xterm.cud1, xterm.cud, 3));
    EXPECT_EQ(printable(out), "\\n\\n\\n") << "three line feeds are shorter than the count";
    out.clear();
    EXPECT_TRUE(cheapest_steps(out, xterm, xterm.cuf1, xterm.cuf, 2));
    EXPECT_EQ(printable(out), "\\e[2C");
    out.clear();
    EXPECT_TRUE(cheapest_steps(out, xterm, xterm.cud1, xterm.cud, 9, 8));
    EXPECT_EQ(printable(out), "\\e[9B") << "more single steps than allowed";

    const terminal_caps vt100 = vt100_caps(); // no rows deleted, one by one or counted
    // Text already in the buffer shows that a failed call neither clears it nor leaves part of a
    // move behind.
    out = "kept";
    EXPECT_FALSE(cheapest_steps(out, vt100, vt100.dl1, vt100.dl, 2));
    EXPECT_EQ(out, "kept");
}

} // namespace
