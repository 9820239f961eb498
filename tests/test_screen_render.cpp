// The screen's renderings that the backends share: monochrome, the final
// screen text, the notice for a display that is too small and what the
// display does while it is.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "screen_render.h"

namespace {

// Baseline for every test here: spaces in light grey on black (0x07) and the cursor at column 1,
// row 1. The cursor matters as much as the cells, since the final text also depends on its row.
screen_state blank_screen()
{
    screen_state s{};
    for (auto& row : s.cells)
        for (auto& cell : row)
            cell = {' ', 0x07};
    s.cursor_x = s.cursor_y = 1;
    return s;
}

// Columns and rows are 1-based as on the screen, hence the -1 on both indexes. Only characters
// change, so text and colour can be laid down in either order. Nothing is clipped: the text must
// end by column 80. The cast keeps bytes above 0x7F from turning negative where char is signed.
void put(screen_state& s, int x, int y, const char* text)
{
    for (std::size_t i = 0; text[i] != '\0'; ++i)
        s.cells[y - 1][x - 1 + static_cast<int>(i)].ch = static_cast<unsigned char>(text[i]);
}

// Colours width cells from column x and leaves their characters alone. The caller keeps x + width
// - 1 within the row.
void paint(screen_state& s, int x, int y, int width, unsigned char attr)
{
    for (int i = 0; i < width; ++i)
        s.cells[y - 1][x - 1 + i].attr = attr;
}

void fill(screen_state& s, unsigned char attr)
{
    for (int y = 1; y <= SCREEN_ROWS; ++y)
        paint(s, 1, y, SCREEN_COLS, attr);
}

// The program's screens on a terminal without colours: whatever the colours,
// the highlight is the reversed cell and the rest of the screen is plain.
TEST(TerminalRender, MonochromeReversesWhatStandsOffTheScreensBackground)
{
    // A cell to look at after the conversion, and the attribute expected there.
    struct probe {
        int x, y;
        unsigned char mono;
    };
    struct look {
        const char* name;
        unsigned char fill;
        struct {
            int x, y, width;
            // Attribute byte: foreground in the low four bits (bit 3 is brightness), background in
            // bits 4 to 6, blinking in bit 7. So 0x1F is bright white on blue and 0xF1 is blinking
            // blue on light grey.
            unsigned char attr;
        } areas[6];
        std::vector<probe> probes;
    };
    // The menu traced: 0x7F fills most of the 2000 cells, so background 7 dominates. The bar 0x1F
    // has background 1 and becomes 0x70, reversed. 0x71 shares background 7 and becomes plain
    // 0x07, while 0x7F keeps its brightness as 0x0F. Blinking carries over in both directions:
    // 0xF1 gives 0x87 and 0x97 gives 0xF0.
    const look cases[] = {
        {"menu: blue on light grey, the bar white on blue",
         0x7F,
         {{20, 10, 21, 0x1F}, {20, 11, 21, 0x71}, {20, 12, 21, 0x71}, {20, 13, 21, 0x71}, {20, 14, 21, 0x71}},
         {{20, 10, 0x70}, {40, 10, 0x70}, {20, 11, 0x07}, {40, 14, 0x07}, {1, 1, 0x0F}}},
        {"chooser: light cyan on blue, the bar blue on light grey",
         0x1F,
         {{20, 5, 30, 0x1B}, {20, 6, 30, 0x71}, {20, 7, 30, 0x1B}},
         {{20, 5, 0x0F}, {20, 6, 0x70}, {49, 6, 0x70}, {20, 7, 0x0F}, {1, 25, 0x0F}}},
        {"editing screen: white on green, the cell green on light grey, the legend on black",
         0x2F,
         {{10, 8, 12, 0x72}, {1, 25, 80, 0x0A}},
         {{10, 8, 0x70}, {21, 8, 0x70}, {22, 8, 0x0F}, {1, 25, 0x70}, {1, 1, 0x0F}}},
        {"blinking kept", 0x7F, {{1, 1, 4, 0xF1}, {1, 2, 4, 0x97}}, {{1, 1, 0x87}, {1, 2, 0xF0}}},
        {"black screen with a blue block",
         0x07,
         {{1, 13, 80, 0x1F}, {1, 14, 80, 0x1F}, {1, 15, 80, 0x1F}, {1, 16, 80, 0x1F}, {1, 17, 80, 0x1F}},
         {{1, 1, 0x07}, {1, 13, 0x70}}},
    };
    for (const look& c : cases) {
        screen_state s = blank_screen();
        fill(s, c.fill);
        // Slots a case leaves out are zero-initialised, so a width of 0 marks an unused one.
        for (const auto& a : c.areas)
            if (a.width > 0)
                paint(s, a.x, a.y, a.width, a.attr);
        screen_state mono{};
        monochrome_screen(s, mono);
        // Compared as int so that a mismatch prints as a number, not as a character.
        for (const probe& p : c.probes)
            EXPECT_EQ(int{mono.cells[p.y - 1][p.x - 1].attr}, int{p.mono})
                << c.name << ": column " << p.x << ", row " << p.y;
        // mono started zeroed, so these hold only if the conversion copies the cursor and the
        // characters along with the new attributes.
        EXPECT_EQ(mono.cursor_x, s.cursor_x);
        EXPECT_EQ(mono.cells[0][0].ch, s.cells[0][0].ch);
    }
    // Equal counts: the lower colour.
    screen_state half = blank_screen();
    // Rows 14 to 25 are 960 cells and the 40 of row 13 make 1000 of 2000, an exact tie between
    // black and blue. The one cell painted after it tips the count to 1001 against 999.
    for (int y = 14; y <= SCREEN_ROWS; ++y)
        paint(half, 1, y, SCREEN_COLS, 0x1F);
    paint(half, 1, 13, 40, 0x1F); // 12 rows and a half of each
    EXPECT_EQ(dominant_background(half), 0);
    paint(half, 41, 13, 1, 0x1F);
    EXPECT_EQ(dominant_background(half), 1);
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
    // Blank row 2 stays as an empty line because text follows it, and the two spaces before column
    // 3 are kept, but trailing spaces and the rows below go. Bytes 0x8E and 0x01 come out as their
    // code page 437 glyphs in UTF-8.
    EXPECT_EQ(final_screen_text(s), "SQUAD FILES MISSING\n\n  line Ä☺\n");
}

// What follows the text (the shell's prompt) starts on the cursor's row:
// the missing-files message on rows 4 and 5 with the cursor on row 7 leaves
// one blank row; a cursor above the last text row cuts nothing.
TEST(TerminalRender, FinalTextReachesTheCursorRow)
{
    screen_state s = blank_screen();
    put(s, 1, 4, "SOME OF YOUR FALCON 3 SQUAD FILES ARE MISSING or");
    put(s, 1, 5, "you have not created any squadrons yet!");
    s.cursor_x = 1;
    // The number of line ends is the larger of the last text row and the cursor row less one: here
    // max(5, 6) = 6. With the cursor on row 2 it is max(5, 1) = 5, and on a blank screen with the
    // cursor on row 3 it is 2.
    s.cursor_y = 7;
    EXPECT_EQ(final_screen_text(s), "\n\n\nSOME OF YOUR FALCON 3 SQUAD FILES ARE MISSING or\nyou have not "
                                    "created any squadrons yet!\n\n");
    s.cursor_y = 2;
    EXPECT_EQ(
        final_screen_text(s),
        "\n\n\nSOME OF YOUR FALCON 3 SQUAD FILES ARE MISSING or\nyou have not created any squadrons yet!\n");
    screen_state blank = blank_screen();
    blank.cursor_y = 3;
    EXPECT_EQ(final_screen_text(blank), "\n\n");
}

TEST(TerminalRender, FinalTextShowsEveryByteAsItsGlyph)
{
    screen_state s = blank_screen();
    put(s, 80, 25, "\x1b");
    std::string text = final_screen_text(s);
    EXPECT_EQ(text, std::string(24, '\n') + std::string(79, ' ') + "←\n");
    // The cast is needed because the arrow's UTF-8 bytes are all above 0x7F and would compare as
    // negative in a signed char.
    for (char c : text)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "raw control byte";
}

TEST(TerminalRender, SizeNoticeWrapsToWidth)
{
    std::string joined;
    // Lines are joined without a separator, and a wrap drops the space it breaks at, so the full
    // sentence comes back only if it was not wrapped at 200 columns.
    for (const std::string& line : size_notice_lines(200, 10, false))
        joined += line;
    EXPECT_EQ(joined, "WINGDESK needs a terminal of at least 80x25. This one is 200x10. "
                      "Please enlarge the window.");

    // Widths 1 and 5 are shorter than some words, so those words have to be split to keep within
    // the limit.
    for (int width : {1, 5, 20, 40, 79}) {
        auto lines = size_notice_lines(width, 24, true);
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
    auto lines = size_notice_lines(40, 24, false);
    // Stops the test before the indexing below could run past a shorter result.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "WINGDESK needs a terminal of at least");
    // Exactly 40 characters, so a line may fill the whole width. The line before it stops at 37
    // because " 80x25." would take it to 44.
    EXPECT_EQ(lines[1], "80x25. This one is 40x24. Please enlarge");
    EXPECT_EQ(lines[2], "the window.");

    lines = size_notice_lines(40, 24, true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "the window, or press Q to quit.");
}

TEST(TerminalRender, SizeVerdictBySizeAndWork)
{
    struct size_case {
        int cols, rows;
        bool work_in_memory;
        size_verdict verdict;
    };
    // 80x25 itself is enough, and falling short in either direction is too small however large the
    // other is. Work in memory changes the answer only for a display that is too small: quitting
    // is then not offered.
    const size_case cases[] = {
        {80, 25, false, size_verdict::draw},         {80, 25, true, size_verdict::draw},
        {200, 60, true, size_verdict::draw},         {79, 25, false, size_verdict::wait_or_quit},
        {80, 24, false, size_verdict::wait_or_quit}, {200, 10, true, size_verdict::wait},
        {10, 200, true, size_verdict::wait},         {0, 0, false, size_verdict::wait_or_quit},
    };
    for (const size_case& c : cases)
        EXPECT_EQ(size_verdict_for(c.cols, c.rows, c.work_in_memory), c.verdict)
            << c.cols << "x" << c.rows << (c.work_in_memory ? " with work in memory" : "");
}

// DOS keys as a backend's decoder hands them out.
struct typed_keys {
    std::vector<int> keys;
    std::size_t next = 0;
    bool has_key() const { return next < keys.size(); }
    // Has no check for the end, so has_key() must be true before each call.
    int next_key() { return keys[next++]; }
};

TEST(TerminalRender, SizeNoticeQuitKeys)
{
    struct keys_case {
        std::vector<int> keys;
        bool quits;
    };
    // An extended key arrives as two values, 0 and then its scan code, which have to be taken as a
    // pair. In the last case the pair is passed over, 'a' is ignored and the 'q' after them still
    // quits.
    const keys_case cases[] = {
        {{'q'}, true},
        {{'Q'}, true},
        {{key_code::ESC}, true},
        {{3}, true}, // Ctrl-C
        {{'x', key_code::ENTER}, false},
        {{}, false},
        {{0, scan::PGDN}, false}, // PgDn's scan code is the byte of Q
        {{0, scan::PGDN, 'a', 'q'}, true},
    };
    for (const keys_case& c : cases) {
        typed_keys typed{c.keys};
        EXPECT_EQ(size_notice_quit_in(typed), c.quits) << "keys " << testing::PrintToString(c.keys);
        // Keys that do not quit are consumed too: x and Enter are both gone after the call.
        EXPECT_FALSE(typed.has_key()) << "left in the decoder";
    }
}

TEST(TerminalRender, SizeNoticeFarewellNamesTheDisplay)
{
    EXPECT_EQ(size_notice_farewell("terminal", 70, 20),
              "wingdesk: the terminal is 70x20, smaller than 80x25\n");
    EXPECT_EQ(size_notice_farewell("window", 80, 24), "wingdesk: the window is 80x24, smaller than 80x25\n");
}

} // namespace
