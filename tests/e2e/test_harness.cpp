// The pseudo-terminal harness itself, checked on a shell script whose output
// is known, so a failing end-to-end test points at the program.
#include <gtest/gtest.h>

#include "pty_session.h"

using namespace e2e;

namespace {

options shell(const std::string& script, int rows = 25, int cols = 80)
{
    options o;
    o.argv = {"/bin/sh", "-c", script};
    o.rows = rows;
    o.cols = cols;
    return o;
}

} // namespace

TEST(Harness, ReadsTextColoursAndAttributes)
{
    // The doubled backslashes leave the octal escapes for the shell's printf to decode. A to Ä
    // fill columns 5 to 8 of row 3, the two bytes \303\204 making one cell, so column 9 is the
    // first one untouched.
    pty_session s(
        shell("printf '\\033[2J\\033[3;5H\\033[1;34;47mAB\\033[0;5;94;42mC\\303\\204\\033[0m\\n'; exit 3"));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 3);
    EXPECT_EQ(s.text(3, 5, 8), "ABCÄ");
    cell a = s.at(5, 3);
    EXPECT_EQ(a.fg, ansi_of_dos(1));
    EXPECT_EQ(a.bg, ansi_of_dos(7));
    EXPECT_TRUE(a.bold);
    // The second sequence starts with 0, which drops A's bold; 94 is bright blue, palette index
    // 12, DOS colour 9.
    cell c = s.at(7, 3);
    EXPECT_EQ(c.fg, ansi_of_dos(9));
    EXPECT_EQ(c.bg, ansi_of_dos(2));
    EXPECT_TRUE(c.blink);
    EXPECT_FALSE(c.bold);
    EXPECT_EQ(s.at(9, 3).fg, default_colour);
    EXPECT_TRUE(s.pen_is_default());
}

TEST(Harness, TracksAlternateScreenAndCursorVisibility)
{
    // Each read holds the script in one state until a key comes; otherwise both changes could
    // arrive in one chunk and wait_for, which checks between chunks, would miss the first.
    pty_session s(shell("printf '\\033[?1049h\\033[?25lX'; read x; printf '\\033[?25h\\033[?1049l'; read y"));
    ASSERT_TRUE(s.wait_for([&] { return s.altscreen() && !s.cursor_visible() && s.contains("X"); }));
    s.send("\r");
    ASSERT_TRUE(s.wait_for([&] { return !s.altscreen() && s.cursor_visible(); }));
    EXPECT_FALSE(s.contains("X"));
    s.send("\r");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 0);
}

TEST(Harness, ResizeReachesTheProgram)
{
    pty_session s(shell("trap 'stty size' WINCH; stty size; while :; do sleep 0.05; done", 24, 80));
    // Seeing the first size proves the trap is set; a WINCH before that would be ignored and the
    // wait below would time out.
    ASSERT_TRUE(s.wait_for_text("24 80"));
    s.resize(25, 90);
    EXPECT_TRUE(s.wait_for_text("25 90"));
}

TEST(Harness, FileSizeLimitMakesWritesFail)
{
    options o = shell("head -c 5000 /dev/zero > big; echo status=$?; wc -c < big; rm -f big");
    o.cwd = ::testing::TempDir();
    // With SIGXFSZ ignored, head gets a write error and exits 1 after 1500 of its 5000 bytes.
    o.file_size_limit = 1500;
    pty_session s(o);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_TRUE(s.contains("status=1")) << s.dump();
    EXPECT_TRUE(s.contains("1500")) << s.dump();
}

TEST(Harness, RunsWithoutATerminal)
{
    plain_result r = run_plain({"/bin/sh", "-c", "test -t 0 || echo notty >&2; exit 1"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "notty\n");
}

TEST(Harness, Cp437Glyphs)
{
    EXPECT_EQ(cp437(0x8E), U'Ä');
    EXPECT_EQ(cp437(0xB0), U'░');
    // Control codes map to their screen glyphs, so 27 is an arrow, not ESC.
    EXPECT_EQ(cp437(27), U'←');
    EXPECT_EQ(cp437('A'), U'A');
    EXPECT_EQ(cp437(0xFF), U'\u00A0');
}
