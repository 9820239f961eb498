// The terminal backend's pure parts: the monochrome rule, the final screen
// text, the notice for a terminal that is too small.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console.h"
#include "terminal_render.h"

namespace {

TEST(TerminalRender, MonochromeReversesHighlightColours)
{
    struct look {
        int fg, bg;
        bool reverse;
    };
    const look cases[] = {
        {1, 7, true},   // menu item: blue on light grey
        {15, 1, false}, // menu highlight: white on blue
        {15, 2, false}, // editing screen: white on green
        {2, 7, true},   // highlighted cell: green on light grey
        {11, 1, false}, // chooser: light cyan on blue
        {10, 0, false}, // legend: light green on black
        {7, 0, false},  // plain text
        {0, 7, true},   // black on light grey
    };
    for (const look& c : cases)
        EXPECT_EQ(mono_reverse(static_cast<unsigned char>(c.bg << 4 | c.fg)), c.reverse)
            << c.fg << " on " << c.bg;
    EXPECT_TRUE(mono_reverse(0x80 | 0x71)); // blinking keeps the rule
}

screen_state blank_screen()
{
    screen_state s{};
    for (auto& row : s.cells)
        for (auto& cell : row)
            cell = {' ', 0x07};
    s.cursor_x = s.cursor_y = 1;
    return s;
}

void put(screen_state& s, int x, int y, const char* text)
{
    for (std::size_t i = 0; text[i] != '\0'; ++i)
        s.cells[y - 1][x - 1 + static_cast<int>(i)].ch = static_cast<unsigned char>(text[i]);
}

TEST(TerminalRender, FinalTextOfBlankScreenIsEmpty)
{
    screen_state s = blank_screen();
    EXPECT_EQ(final_screen_text(s), "");
    s.cells[10][5].ch = 0; // a zero byte shows blank too
    EXPECT_EQ(final_screen_text(s), "");
}

TEST(TerminalRender, FinalTextKeepsRowsUpToLastNonBlank)
{
    screen_state s = blank_screen();
    put(s, 1, 1, "SQUAD FILES MISSING");
    put(s, 3, 3, "line \x8e\x01");
    s.cells[24][79].ch = ' ';
    EXPECT_EQ(final_screen_text(s), "SQUAD FILES MISSING\n\n  line Ä☺\n");
}

TEST(TerminalRender, FinalTextShowsEveryByteAsItsGlyph)
{
    screen_state s = blank_screen();
    put(s, 80, 25, "\x1b");
    std::string text = final_screen_text(s);
    EXPECT_EQ(text, std::string(24, '\n') + std::string(79, ' ') + "←\n");
    for (char c : text)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "raw control byte";
}

TEST(TerminalRender, SizeNoticeWrapsToWidth)
{
    std::string joined;
    for (const std::string& line : size_notice_lines(200, 10))
        joined += line;
    EXPECT_EQ(joined, "WINGDESK needs a terminal of at least 80x25. This one is 200x10. "
                      "Please enlarge the window.");

    for (int width : {1, 5, 20, 40, 79}) {
        auto lines = size_notice_lines(width, 24);
        std::string words;
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), static_cast<std::size_t>(width)) << "width " << width;
            EXPECT_FALSE(line.empty());
            words += line;
        }
        if (width >= 8) { // no word is cut
            EXPECT_NE(words.find("enlarge"), std::string::npos) << "width " << width;
        }
    }
    auto lines = size_notice_lines(40, 24);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "WINGDESK needs a terminal of at least");
    EXPECT_EQ(lines[1], "80x25. This one is 40x24. Please enlarge");
    EXPECT_EQ(lines[2], "the window.");
}

} // namespace
