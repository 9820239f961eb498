// The frame differ: exact bytes for the common changes, and for many random
// frames a model terminal fed with the output must end up showing the screen.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "caps_fixture.h"
#include "console.h"
#include "cp437.h"
#include "screen_render.h"
#include "terminal/frame_diff.h"

namespace {

using namespace caps_fixture;

TEST(FrameDiff, CgaColoursToAnsi)
{
    // ANSI: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(cga_to_ansi_color(c), expected[c]) << "CGA colour " << c;
}

TEST(FrameDiff, PenPerColourMode)
{
    struct look {
        unsigned char attr;
        colour_mode mode;
        terminal_pen pen;
    };
    const look cases[] = {
        {0x1F, colour_mode::sixteen, {15, 4, false, false, false}},  // white on blue
        {0x71, colour_mode::sixteen, {4, 7, false, false, false}},   // blue on light grey
        {0xF1, colour_mode::sixteen, {4, 7, false, true, false}},    // blinking; bg 15 shows as 7
        {0x1F, colour_mode::eight_bold, {7, 4, true, false, false}}, // bright text as bold
        {0x8B, colour_mode::eight_bold, {6, 0, true, true, false}},  // blinking light cyan
        // Monochrome attributes, as monochrome_screen gives them.
        {0x70, colour_mode::mono, {-1, -1, false, false, true}},  // reversed
        {0xF0, colour_mode::mono, {-1, -1, false, true, true}},   // reversed, blinking
        {0x0F, colour_mode::mono, {-1, -1, true, false, false}},  // bright text bold
        {0x07, colour_mode::mono, {-1, -1, false, false, false}}, // plain text
    };
    for (const look& c : cases)
        EXPECT_EQ(pen_of(c.attr, c.mode), c.pen) << std::hex << int(c.attr);
}

// ---- exact bytes -------------------------------------------------------------

const char* const items[5] = {"EDIT SQUADRON ROSTER ", "EDIT SUPPLY INVENTORY", "CHANGE SQUADRONS     ",
                              "SAVE CHANGES         ", "QUIT                 "};

void fill(screen_state& s, unsigned char attr)
{
    for (auto& row : s.cells)
        for (auto& cell : row)
            cell = {' ', attr};
    s.cursor_x = s.cursor_y = 1;
}

void put(screen_state& s, int x, int y, const char* text, unsigned char attr)
{
    for (std::size_t i = 0; text[i] != '\0'; ++i)
        s.cells[y - 1][x - 1 + static_cast<int>(i)] = {static_cast<unsigned char>(text[i]), attr};
}

// The main menu with item `current` highlighted, the cursor after the last item.
screen_state menu(int current)
{
    screen_state s{};
    fill(s, 0x7F);
    for (int i = 0; i < 5; ++i)
        put(s, 20, 10 + i, items[i], i == current ? 0x1F : 0x71);
    s.cursor_x = 41;
    s.cursor_y = 14;
    return s;
}

TEST(FrameDiff, HighlightMovesTakeTheShortestBytes)
{
    struct move {
        int from, to;
        const char* bytes;
    };
    const move cases[] = {
        // Down: the old bar already in the colours left by the last frame,
        // a line feed and back to column 20, the new bar, down to the cursor
        // by line feeds.
        {0, 1, "\\e[10;20HEDIT SQUADRON ROSTER \\n\\e[21D\\e[97;44mEDIT SUPPLY INVENTORY\\n\\n\\n"},
        // Up from the last item: trailing blanks erased rather than written
        // where that and the way on are shorter, repeated where that is
        // shorter still.
        {4, 3, "\\e[13;20HSAVE CHANGES\\e[9X\\n\\e[12D\\e[34;47mQUIT \\e[16b"},
        // Wrap to the first item: two bars far apart.
        {4, 0, "\\e[10;20HEDIT SQUADRON ROSTER \\e[14;20H\\e[34;47mQUIT \\e[16b"},
    };
    const terminal_caps caps = xterm_caps();
    for (const move& m : cases) {
        screen_writer w(caps);
        std::string out;
        w.draw(out, menu(m.from));
        // The colours left set by the first frame are those of the last item.
        out.clear();
        w.draw(out, menu(m.to));
        EXPECT_EQ(printable(out), m.bytes) << m.from << " -> " << m.to;
        EXPECT_LE(out.size(), 2u * 42u) << m.from << " -> " << m.to;
        out.clear();
        w.draw(out, menu(m.to));
        EXPECT_EQ(out, "") << "an unchanged frame sends nothing";
    }
}

TEST(FrameDiff, FirstFrameClearsInTheMostCommonColour)
{
    const terminal_caps caps = xterm_caps();
    screen_writer w(caps);
    std::string out;
    screen_state s{};
    fill(s, 0x1F);
    put(s, 3, 1, "AB D", 0x1F);
    s.cursor_x = 9;
    w.draw(out, s);
    // Unknown colours at first: reset along with the colours. Blanks already
    // cleared are written through where that is shorter than a move.
    EXPECT_EQ(printable(out), "\\e[0;97;44m\\e[H\\e[2J  AB D  ");
}

TEST(FrameDiff, LargerTerminalIsClearedInItsOwnColours)
{
    const terminal_caps caps = xterm_caps();
    screen_writer w(caps);
    w.resize(30, 100);
    std::string out;
    screen_state s{};
    fill(s, 0x1F);
    w.draw(out, s);
    // Each row of the screen erased in blue; the rest keeps the default colours.
    std::string expected = "\\e[m\\e[H\\e[2J\\e[97;44m\\e[80X";
    for (int r = 2; r <= 25; ++r)
        expected += "\\n\\e[80X";
    expected += "\\e[H";
    EXPECT_EQ(printable(out), expected);
}

TEST(FrameDiff, NoticeUsesTheTerminalsColoursAndForcesARepaint)
{
    const terminal_caps caps = xterm_caps();
    screen_writer w(caps);
    std::string out;
    w.draw(out, menu(0));
    out.clear();
    w.show_lines(out, {"WINGDESK needs", "a terminal"});
    EXPECT_EQ(printable(out), "\\e[m\\e[H\\e[2JWINGDESK needs\\n\\ra terminal");
    out.clear();
    w.draw(out, menu(0));
    EXPECT_EQ(printable(out).rfind("\\e[34;47m\\e[H\\e[2J", 0), 0u) << printable(out);
}

// ---- a model terminal ----------------------------------------------------------

// Enough of an xterm for the writer's output: cursor moves, erasing, SGR,
// UTF-8 text, the scrolling region with line feeds and reverse line feeds at
// its margins, scrolling, deleting and inserting rows and characters, insert
// mode, repeating the last character, auto-wrap at the right margin (deferred
// as in an xterm, or at once as on a terminal without xenl).
struct model_terminal {
    struct mcell {
        char32_t ch = ' ';
        terminal_pen pen;
        bool operator==(const mcell&) const = default;
    };
    int rows, cols;
    std::vector<mcell> cells;
    int row = 0, col = 0;
    int top = 0, bot;
    bool wrap_pending = false;
    bool insert_mode = false;
    char32_t last_printed = 0;
    terminal_pen pen;
    bool bce = true;  // erasing fills with the current background
    bool xenl = true; // the wrap waits for the next character
    bool utf8 = true; // false: one byte a character, as in Latin-1
    bool unknown_sequence = false;
    bool scrolled = false; // text ran off the bottom of the screen

    model_terminal(int r, int c) : rows(r), cols(c), cells(static_cast<std::size_t>(r * c)), bot(r - 1) {}
    mcell& at(int r, int c) { return cells[static_cast<std::size_t>(r * cols + c)]; }

    void clamp()
    {
        row = row < 0 ? 0 : (row >= rows ? rows - 1 : row);
        col = col < 0 ? 0 : (col >= cols ? cols - 1 : col);
        wrap_pending = false;
    }
    mcell erased() const
    {
        mcell c;
        c.pen.bg = bce ? pen.bg : -1;
        return c;
    }
    // Rows from..to moved up by n (down for n < 0), the rows let in erased.
    void scroll_rows(int from, int to, int n)
    {
        if (from > to)
            return;
        std::vector<mcell> old(cells);
        for (int r = from; r <= to; ++r) {
            const int src = r + n;
            for (int c = 0; c < cols; ++c)
                at(r, c) =
                    src >= from && src <= to ? old[static_cast<std::size_t>(src * cols + c)] : erased();
        }
    }
    void line_feed()
    {
        if (row == bot) {
            if (top == 0 && bot == rows - 1)
                scrolled = true;
            scroll_rows(top, bot, 1);
        } else if (row < rows - 1) {
            ++row;
        }
    }
    void reverse_line_feed()
    {
        if (row == top)
            scroll_rows(top, bot, -1);
        else if (row > 0)
            --row;
    }
    void sgr(const std::vector<int>& ps)
    {
        if (ps.empty())
            pen = terminal_pen{};
        for (int p : ps) {
            if (p == 0)
                pen = terminal_pen{};
            else if (p == 1)
                pen.bold = true;
            else if (p == 5)
                pen.blink = true;
            else if (p == 7)
                pen.reverse = true;
            else if (p >= 30 && p <= 37)
                pen.fg = static_cast<signed char>(p - 30);
            else if (p >= 90 && p <= 97)
                pen.fg = static_cast<signed char>(p - 82);
            else if (p >= 40 && p <= 47)
                pen.bg = static_cast<signed char>(p - 40);
            else
                unknown_sequence = true;
        }
    }
    void csi(const std::vector<int>& ps, char final_byte)
    {
        auto p = [&](std::size_t i, int dflt) { return i < ps.size() && ps[i] > 0 ? ps[i] : dflt; };
        const bool in_region = row >= top && row <= bot;
        switch (final_byte) {
        case 'H':
            row = p(0, 1) - 1;
            col = p(1, 1) - 1;
            clamp();
            break;
        case 'A':
            row -= p(0, 1);
            clamp();
            break;
        case 'B':
            row += p(0, 1);
            clamp();
            break;
        case 'C':
            col += p(0, 1);
            clamp();
            break;
        case 'D':
            col -= p(0, 1);
            clamp();
            break;
        case 'G':
            col = p(0, 1) - 1;
            clamp();
            break;
        case 'd':
            row = p(0, 1) - 1;
            clamp();
            break;
        case 'X':
            for (int i = 0; i < p(0, 1) && col + i < cols; ++i)
                at(row, col + i) = erased();
            wrap_pending = false;
            break;
        case 'K':
            if (p(0, 0) != 0)
                unknown_sequence = true;
            for (int c = col; c < cols; ++c)
                at(row, c) = erased();
            wrap_pending = false;
            break;
        case 'J':
            if (p(0, 0) != 2)
                unknown_sequence = true;
            for (mcell& c : cells)
                c = erased();
            break;
        case 'm':
            sgr(ps);
            break;
        case 'r':
            if (p(0, 1) < p(1, rows) && p(1, rows) <= rows) {
                top = p(0, 1) - 1;
                bot = p(1, rows) - 1;
            }
            row = col = 0;
            wrap_pending = false;
            break;
        case 'S':
            scroll_rows(top, bot, p(0, 1));
            break;
        case 'T':
            scroll_rows(top, bot, -p(0, 1));
            break;
        case 'M':
        case 'L':
            if (in_region)
                scroll_rows(row, bot, final_byte == 'M' ? p(0, 1) : -p(0, 1));
            col = 0;
            wrap_pending = false;
            break;
        case '@':
            for (int i = 0; i < p(0, 1); ++i)
                insert_blank();
            wrap_pending = false;
            break;
        case 'h':
        case 'l':
            if (p(0, 0) != 4)
                unknown_sequence = true;
            insert_mode = final_byte == 'h';
            break;
        case 'b':
            if (last_printed == 0)
                unknown_sequence = true;
            for (int i = 0; i < p(0, 1); ++i)
                print(last_printed);
            if (col == cols - 1) // as libvterm: the next character after it wraps
                wrap_pending = true;
            break;
        default:
            unknown_sequence = true;
        }
    }
    void insert_blank()
    {
        for (int c = cols - 1; c > col; --c)
            at(row, c) = at(row, c - 1);
        at(row, col) = erased();
    }
    void print(char32_t ch)
    {
        if (wrap_pending) {
            col = 0;
            line_feed();
            wrap_pending = false;
        }
        if (insert_mode)
            insert_blank();
        at(row, col) = {ch, pen};
        last_printed = ch;
        if (col < cols - 1) {
            ++col;
        } else if (xenl) {
            wrap_pending = true;
        } else {
            col = 0;
            line_feed();
        }
    }
    void feed(const std::string& bytes)
    {
        for (std::size_t i = 0; i < bytes.size();) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1b) {
                if (i + 1 < bytes.size() && bytes[i + 1] == '(') { // charset: ignored
                    i += 3;
                    continue;
                }
                if (i + 1 < bytes.size() && bytes[i + 1] == 'M') {
                    reverse_line_feed();
                    wrap_pending = false;
                    i += 2;
                    continue;
                }
                if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
                    unknown_sequence = true;
                    return;
                }
                i += 2;
                std::vector<int> ps;
                int n = -1;
                while (i < bytes.size() &&
                       (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) {
                    if (bytes[i] == ';') {
                        ps.push_back(n < 0 ? 0 : n);
                        n = -1;
                    } else {
                        n = (n < 0 ? 0 : n * 10) + (bytes[i] - '0');
                    }
                    ++i;
                }
                if (n >= 0)
                    ps.push_back(n);
                csi(ps, bytes[i++]);
            } else if (b == '\r') {
                col = 0;
                wrap_pending = false;
                ++i;
            } else if (b == '\n') {
                line_feed();
                wrap_pending = false;
                ++i;
            } else if (b == '\b') {
                if (col > 0)
                    --col;
                wrap_pending = false;
                ++i;
            } else if (b < 0x20 || b == 0x7F) {
                unknown_sequence = true;
                ++i;
            } else if (!utf8) { // a single-byte set: Latin-1's code points
                print(b);
                ++i;
            } else {
                int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                char32_t cp = len == 1 ? b : (b & (0x7F >> len));
                for (int k = 1; k < len; ++k)
                    cp = (cp << 6) |
                         (static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0x3F);
                print(cp);
                i += static_cast<std::size_t>(len);
            }
        }
    }
};

// Where the model shows something else than the screen: "" when it matches.
std::string mismatch(model_terminal& t, const screen_state& screen, colour_mode mode, bool skip_last_cell,
                     const glyph_set& glyphs = glyph_set{})
{
    screen_state s = screen;
    if (mode == colour_mode::mono)
        monochrome_screen(screen, s);
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c) {
            if (skip_last_cell && r == t.rows - 1 && c == t.cols - 1)
                continue;
            const screen_cell want = s.cells[r][c];
            const model_terminal::mcell& got = t.at(r, c);
            const terminal_pen p = pen_of(want.attr, mode);
            char bytes[4];
            glyphs.encode(want.ch, bytes);
            const char32_t glyph =
                glyphs.utf8() ? cp437_glyph(want.ch) : static_cast<unsigned char>(bytes[0]);
            bool same = got.ch == glyph && got.pen.bg == p.bg && got.pen.reverse == p.reverse;
            if (glyph != ' ') // the text's colour and attributes show only on a glyph
                same = same && got.pen == p;
            else if (p.reverse) // reversed, the text colour is the background
                same = same && got.pen.fg == p.fg && got.pen.bold == p.bold;
            if (!same)
                return "cell " + std::to_string(r + 1) + "," + std::to_string(c + 1) + " want " +
                       std::to_string(want.ch) + "/" + std::to_string(want.attr) + " got " +
                       std::to_string(got.ch) + " fg " + std::to_string(got.pen.fg) + " bg " +
                       std::to_string(got.pen.bg);
        }
    // Beyond the screen the terminal keeps its own colours.
    for (int r = 0; r < t.rows; ++r)
        for (int c = r < SCREEN_ROWS ? SCREEN_COLS : 0; c < t.cols; ++c)
            if (!(t.at(r, c) == model_terminal::mcell{}))
                return "beyond the screen, cell " + std::to_string(r + 1) + "," + std::to_string(c + 1);
    if (t.row != s.cursor_y - 1 || t.col != s.cursor_x - 1)
        return "cursor at " + std::to_string(t.row + 1) + "," + std::to_string(t.col + 1);
    return "";
}

// Random screens built as programs build theirs: a colour filled in, boxes,
// texts in several colours including CP437 graphics, the cursor somewhere.
void scribble(screen_state& s, std::mt19937& rng, bool fresh)
{
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const unsigned char attrs[] = {0x07, 0x1F, 0x71, 0x2F, 0x72, 0x0A, 0x1B, 0x8B, 0xF1, 0x70, 0x4E};
    auto attr = [&] { return attrs[pick(sizeof attrs)]; };
    if (fresh)
        fill(s, attr());
    for (int k = pick(6); k > 0; --k) {
        const int y = pick(SCREEN_ROWS), x = pick(SCREEN_COLS);
        const int h = 1 + pick(SCREEN_ROWS - y), w = 1 + pick(SCREEN_COLS - x);
        const unsigned char a = attr();
        const int kind = pick(3);
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c) {
                unsigned char ch = ' ';
                if (kind == 1)
                    ch = static_cast<unsigned char>(pick(256));
                else if (kind == 2 && pick(4) != 0)
                    ch = static_cast<unsigned char>('A' + pick(26));
                s.cells[r][c] = {ch, a};
            }
    }
    s.cursor_x = 1 + pick(SCREEN_COLS);
    s.cursor_y = 1 + pick(SCREEN_ROWS);
}

// Blanks that differ in their text colour alone look the same: a frame that
// changes nothing else sends nothing, and what changes after it is drawn as
// the terminal shows it.
TEST(FrameDiff, FramesAlikeInLookSendNothing)
{
    const terminal_caps caps = xterm_caps();
    screen_writer w(caps);
    model_terminal t(SCREEN_ROWS, SCREEN_COLS);
    t.bce = caps.bce;
    screen_state s = menu(0);
    std::string out;
    w.draw(out, s);
    t.feed(out);
    for (auto& row : s.cells)
        for (screen_cell& cell : row)
            if (cell.ch == ' ')
                cell.attr = static_cast<unsigned char>((cell.attr & 0xF0) | ((cell.attr + 5) & 0x0F));
    for (int again = 0; again < 2; ++again) {
        out.clear();
        w.draw(out, s);
        EXPECT_EQ(printable(out), "") << "a frame of the same looks, drawn " << again + 1 << " times";
    }
    s = menu(2);
    s.cells[0][0] = {'X', 0x4E};
    out.clear();
    w.draw(out, s);
    t.feed(out);
    EXPECT_EQ(mismatch(t, s, caps.colours, false), "") << printable(out);
    s.cursor_x = 5;
    out.clear();
    w.draw(out, s);
    t.feed(out);
    EXPECT_EQ(mismatch(t, s, caps.colours, false), "") << printable(out);
    EXPECT_LE(out.size(), 6u) << "the cursor moved alone: " << printable(out);
}

// Without colours the menu's bar is its one reversed item. When the screen's
// background changes, cells whose colours stay as they were change their
// look, and must be drawn again.
TEST(FrameDiff, MonochromeHighlightFollowsTheScreensBackground)
{
    terminal_caps caps = xterm_caps();
    caps.colours = colour_mode::mono;
    caps.bce = false;
    finish_caps(caps);
    screen_writer w(caps);
    model_terminal t(SCREEN_ROWS, SCREEN_COLS);
    t.bce = false;
    auto frame = [&](const screen_state& s) {
        std::string out;
        w.draw(out, s);
        t.feed(out);
        EXPECT_FALSE(t.unknown_sequence) << printable(out);
        EXPECT_EQ(mismatch(t, s, colour_mode::mono, false), "") << printable(out);
        return out.size();
    };
    auto reversed = [&] {
        std::string looks;
        for (int i = 0; i < 5; ++i) {
            bool all = true, none = true;
            for (int c = 19; c < 40; ++c) {
                all = all && t.at(9 + i, c).pen.reverse;
                none = none && !t.at(9 + i, c).pen.reverse;
            }
            looks += all ? 'R' : none ? '-' : '?';
        }
        return looks + (t.at(0, 0).pen.reverse ? " screen reversed" : "");
    };
    frame(menu(0));
    EXPECT_EQ(reversed(), "R----");
    EXPECT_LE(frame(menu(1)), 2u * 42u) << "a highlight move";
    EXPECT_EQ(reversed(), "-R---");

    // The same menu on a blue screen: the bar is now the screen's colour and
    // the grey items stand off it.
    screen_state blue = menu(1);
    for (auto& row : blue.cells)
        for (screen_cell& cell : row)
            if (cell.attr == 0x7F)
                cell.attr = 0x1F;
    frame(blue);
    EXPECT_EQ(reversed(), "R-RRR");
    frame(menu(1));
    EXPECT_EQ(reversed(), "-R---");
}

// A roster grid: 20 of 30 pilots on rows 3 to 22 from pilot `first`, the
// highlighted cell on row `current` (1-based), white on green with the cell
// green on light grey.
screen_state grid(int first, int current)
{
    static const char* const names[] = {
        "ADAMS", "BAKER", "CLARK", "DAVIS", "EVANS",  "FOSTER", "GREEN",  "HILL", "IRWIN", "JONES",
        "KING",  "LEWIS", "MOORE", "NASH",  "OWENS",  "PRICE",  "QUINN",  "REED", "SMITH", "TAYLOR",
        "UPTON", "VANCE", "WARD",  "YOUNG", "ZIMMER", "ALLEN",  "BROOKS", "COLE", "DUNN",  "ELLIS"};
    screen_state s{};
    fill(s, 0x2F);
    put(s, 30, 1, "FLIGHT DUTY ROSTER", 0x2F);
    put(s, 2, 2, "NAME       CALLSIGN   RANK  MISSIONS", 0x2F);
    for (int i = 0; i < 20; ++i) {
        const int pilot = first + i;
        char row[81];
        std::snprintf(row, sizeof row, "%-10s %-10s LCDR  %3d  %3d%%  %3d%%  ACTIVE   %2d", names[pilot],
                      names[29 - pilot], 10 + pilot, 50 + pilot, 90 - pilot, pilot);
        put(s, 1, 3 + i, "\xBA", 0x2F);
        put(s, 2, 3 + i, row, 0x2F);
        put(s, 80, 3 + i, "\xBA", 0x2F);
    }
    for (int c = 13; c < 23; ++c)
        s.cells[current - 1][c - 1].attr = 0x72;
    put(s, 1, 25, "TAB OR CURSOR CONTROL TO MOVE, ESC TO EXIT", 0x0A);
    s.cursor_x = 13;
    s.cursor_y = current;
    return s;
}

// The grid's view moving by a row or a page scrolls the rows already shown
// into place and draws only the rows let in and the highlight: on every
// terminal that can scroll a part of its screen, and exactly.
TEST(FrameDiff, GridScrollsTheRowsShown)
{
    struct kind {
        const char* name;
        terminal_caps (*caps)();
        const char* scroll; // how the rows move on Down at the view's last row
    };
    const kind kinds[] = {
        // Deleting and inserting a row is shortest; with bce, in the pen of
        // the row that comes in, whose blanks then need nothing more.
        {"xterm", xterm_caps, "\\e[97;42m\\e[3H\\e[M\\e[22H\\e[L"},
        {"tmux", tmux_caps, "\\e[3H\\e[M\\e[22H\\e[L"},
        {"kitty", kitty_caps, "\\e[3H\\e[M\\e[22H\\e[L"},
        {"linux", linux_caps, "\\e[37;42m\\e[3H\\e[M\\e[22H\\e[L"},
        {"vt100", vt100_caps, "\\e[m\\e[3;22r\\e[22H\\n\\e[r"}, // a region and a line feed at its bottom
        {"ansi", ansi_caps, "\\e[3H\\e[M\\e[22H\\e[L"},
    };
    for (const kind& k : kinds) {
        const terminal_caps caps = k.caps();
        screen_writer w(caps);
        model_terminal t(SCREEN_ROWS, SCREEN_COLS);
        t.bce = caps.bce;
        t.xenl = !caps.last_cell_scrolls;
        auto frame = [&](const screen_state& s) {
            std::string out;
            w.draw(out, s);
            t.feed(out);
            EXPECT_FALSE(t.unknown_sequence) << k.name << ": " << printable(out);
            EXPECT_EQ(mismatch(t, s, caps.colours, false), "") << k.name << ": " << printable(out);
            return out;
        };
        frame(grid(0, 22));
        // Down at the last row: one row scrolled up, the new row and the
        // highlight drawn (the full rows would be some 1500 bytes).
        const std::string down = frame(grid(1, 22));
        EXPECT_EQ(printable(down).rfind(k.scroll, 0), 0u) << k.name << ": " << printable(down);
        EXPECT_LE(down.size(), 150u) << k.name << ": " << printable(down);
        const std::string up = frame(grid(0, 3)); // Up at the first row
        EXPECT_LE(up.size(), 150u) << k.name << ": " << printable(up);
        const std::string page = frame(grid(10, 3)); // PgDn: ten rows
        EXPECT_LE(page.size(), 850u) << k.name << ": " << printable(page);
        const std::string back = frame(grid(0, 3)); // PgUp
        EXPECT_LE(back.size(), 850u) << k.name << ": " << printable(back);
    }
    // The whole of an xterm's Down at the last row.
    const terminal_caps caps = xterm_caps();
    screen_writer w(caps);
    std::string out;
    w.draw(out, grid(0, 22));
    out.clear();
    w.draw(out, grid(1, 22));
    EXPECT_EQ(printable(out),
              "\\e[97;42m\\e[3H\\e[M\\e[22H\\e[L\\e[21;13HKING\\e[6X\\n\\r║UPTON\\e[6C\\e[32;47mJONES     "
              "\\e[C\\e[97;42mLCDR   30   70%   70%  ACTIVE   20\\e[22C║\\e[22;13H");
}

// The bottom-right cell of a terminal whose last write there scrolls: written
// one cell to its left and pushed into the corner by inserting the cell that
// belongs there, by whatever insert capability the terminal has.
TEST(FrameDiff, LastCellIsPaintedWithoutScrolling)
{
    struct way {
        const char* name;
        void (*adjust)(terminal_caps&);
        const char* bytes;
    };
    const way ways[] = {
        {"insert characters", [](terminal_caps&) {}, "\\e[25;79HX\\b\\e[1@Y"},
        {"insert a character", [](terminal_caps& c) { c.ich1 = "\x1b[@"; }, "\\e[25;79HX\\b\\e[@Y"},
        {"insert mode",
         [](terminal_caps& c) {
             c.ich = {};
             c.smir = "\x1b[4h";
             c.rmir = "\x1b[4l";
         },
         "\\e[25;79HX\\b\\e[4hY\\e[4l"},
        {"no way: left as it was", [](terminal_caps& c) { c.ich = {}; }, "\\e[25;79HY"},
    };
    for (const way& wy : ways) {
        terminal_caps caps = ansi_caps();
        wy.adjust(caps);
        screen_writer w(caps);
        model_terminal t(SCREEN_ROWS, SCREEN_COLS);
        t.bce = false;
        t.xenl = false;
        screen_state s{};
        fill(s, 0x07);
        std::string out;
        w.draw(out, s);
        t.feed(out);
        put(s, 79, 25, "YX", 0x07);
        s.cursor_x = 80;
        s.cursor_y = 25;
        out.clear();
        w.draw(out, s);
        t.feed(out);
        EXPECT_EQ(printable(out), wy.bytes) << wy.name;
        EXPECT_FALSE(t.scrolled) << wy.name;
        EXPECT_FALSE(t.unknown_sequence) << wy.name;
        EXPECT_EQ(
            mismatch(t, s, caps.colours, caps.ich.text.empty() && caps.ich1.empty() && caps.smir.empty()), "")
            << wy.name;
    }
}

// Blanks show only their background: a change of their text colour alone
// sends nothing, and no colour is set for them where the pen already shows
// their background.
TEST(FrameDiff, BlanksTakeAnyPenWithTheirBackground)
{
    const terminal_caps caps = xterm_caps();
    screen_writer w(caps);
    std::string out;
    screen_state s{};
    fill(s, 0x17);
    w.draw(out, s);
    fill(s, 0x1F); // white instead of light grey on the same blue
    out.clear();
    w.draw(out, s);
    EXPECT_EQ(out, "");

    // A row of text in two colours on blue, its blanks in a third: one
    // colour per text, none for the blanks between.
    put(s, 1, 5, "AB   ", 0x1E);
    put(s, 6, 5, "  CD ", 0x14);
    put(s, 11, 5, "      EF", 0x1E);
    s.cells[4][5].attr = s.cells[4][6].attr = 0x17;
    out.clear();
    w.draw(out, s);
    EXPECT_EQ(printable(out), "\\e[5H\\e[93mAB\\e[5C\\e[31mCD\\e[7C\\e[93mEF\\e[H");
}

// A row written to its last column goes on at the next row with no cursor
// move: the wrap that xterm-like terminals defer, or the one without xenl.
TEST(FrameDiff, FullRowsRunOnIntoTheNext)
{
    for (terminal_caps (*kind)() : {tmux_caps, ansi_caps}) {
        const terminal_caps caps = kind();
        screen_writer w(caps);
        model_terminal t(SCREEN_ROWS, SCREEN_COLS);
        t.bce = caps.bce;
        t.xenl = !caps.last_cell_scrolls;
        screen_state s{};
        fill(s, 0x07);
        std::string a, b; // no runs to repeat
        for (int i = 0; i < SCREEN_COLS; ++i) {
            a += static_cast<char>('A' + i % 2);
            b += static_cast<char>('C' + i % 2);
        }
        std::string out;
        w.draw(out, s);
        t.feed(out);
        put(s, 1, 5, a.c_str(), 0x07);
        put(s, 1, 6, b.c_str(), 0x07);
        put(s, 1, 7, "E", 0x07);
        out.clear();
        w.draw(out, s);
        t.feed(out);
        EXPECT_NE(out.find(a + b + "E"), std::string::npos) << printable(out);
        EXPECT_EQ(mismatch(t, s, caps.colours, false), "") << printable(out);
    }
}

// A terminal without a counted erase (vt100) erases the rest of a row
// instead of writing its blanks.
TEST(FrameDiff, RestOfARowErased)
{
    const terminal_caps caps = vt100_caps();
    screen_writer w(caps);
    model_terminal t(SCREEN_ROWS, SCREEN_COLS);
    t.bce = false;
    screen_state s{};
    fill(s, 0x07);
    put(s, 1, 5, "A CLEARED ROW OF TEXT", 0x07);
    std::string out;
    w.draw(out, s);
    t.feed(out);
    put(s, 1, 5, "A                    ", 0x07);
    out.clear();
    w.draw(out, s);
    t.feed(out);
    EXPECT_EQ(printable(out), "\\e[5;3H\\e[K\\e[H");
    EXPECT_EQ(mismatch(t, s, caps.colours, false), "");
}

// Runs of one character repeated: a terminal without bce gets each row of
// the screen's colour as a blank and a count.
TEST(FrameDiff, RunsOfOneCharacterAreRepeated)
{
    const terminal_caps caps = kitty_caps();
    screen_writer w(caps);
    model_terminal t(SCREEN_ROWS, SCREEN_COLS);
    t.bce = false;
    std::string out;
    w.draw(out, menu(0));
    t.feed(out);
    EXPECT_EQ(mismatch(t, menu(0), caps.colours, false), "") << printable(out);
    EXPECT_EQ(printable(out).rfind("\\e[m\\e[H\\e[2J\\e[97;47m \\e[79b\\e[2H \\e[79b\\e[3H", 0), 0u)
        << printable(out);
    EXPECT_NE(printable(out).find("\\e[10H \\e[18b\\e[44mEDIT SQUADRON ROSTER \\e[34;47m \\e[39b\\e[11H"),
              std::string::npos)
        << printable(out);
    EXPECT_LE(out.size(), 420u) << printable(out);
    // Without the repeat capability the same screen is 2000 characters.
    terminal_caps plain = caps;
    plain.rep.clear();
    screen_writer wp(plain);
    out.clear();
    wp.draw(out, menu(0));
    EXPECT_GT(out.size(), 2000u);
}

// Rows top..bot of the screen moved by k rows, the rows let in new text, as
// the roster grid scrolls (by one row, by ten) and a highlight is redrawn.
void scroll_band(screen_state& s, std::mt19937& rng)
{
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int top = 2, bot = 21;
    if (pick(2) == 0) {
        top = pick(SCREEN_ROWS - 2);
        bot = top + 2 + pick(SCREEN_ROWS - top - 2);
    }
    const int k = pick(3) == 0 ? 1 + pick(bot - top) : pick(2) == 0 ? 1 : (bot - top > 10 ? 10 : 1);
    const bool up = pick(2) == 0;
    const screen_state old = s;
    for (int r = top; r <= bot; ++r) {
        const int src = up ? r + k : r - k;
        if (src >= top && src <= bot) {
            std::memcpy(s.cells[r], old.cells[src], sizeof s.cells[r]);
            continue;
        }
        const unsigned char attr = pick(2) == 0 ? 0x2F : 0x1F;
        for (int c = 0; c < SCREEN_COLS; ++c)
            s.cells[r][c] = {static_cast<unsigned char>(c == 0 || c == SCREEN_COLS - 1 ? 0xBA
                                                        : pick(3) == 0                 ? ' '
                                                                                       : 'A' + pick(26)),
                             attr};
    }
    if (pick(2) == 0) { // the highlight moves within the band
        const int r = top + pick(bot - top + 1), x = 1 + pick(60);
        for (int c = x; c < x + 12; ++c)
            s.cells[r][c].attr = 0x72;
    }
    s.cursor_x = 1 + pick(SCREEN_COLS);
    s.cursor_y = 1 + pick(SCREEN_ROWS);
}

// Many frames, random and scrolled, drawn on each kind of terminal: the model
// fed with the output shows every frame exactly, whichever way it was drawn,
// and never scrolls the whole screen. One test per kind, so that they run
// side by side.
struct variant {
    const char* name;
    terminal_caps (*caps)();
    void (*adjust)(terminal_caps&); // may be nullptr
    int rows, cols;
    bool skip_last_cell = false; // the terminal cannot paint it
    const char* codeset = "UTF-8";
};

const variant variants[] = {
    {"xterm", xterm_caps, nullptr, 25, 80},
    {"separate strings", xterm_caps, [](terminal_caps& c) { c.combined_sgr = false; }, 25, 80},
    {"expanded by tparm", xterm_caps, expanded_by_tparm, 25, 80},
    {"no scrolling", xterm_caps,
     [](terminal_caps& c) {
         c.csr = c.dl = c.il = {};
         c.dl1 = c.il1 = "";
     },
     25, 80},
    {"no automatic margins", xterm_caps, [](terminal_caps& c) { c.auto_margins = false; }, 25, 80},
    {"tmux", tmux_caps, nullptr, 25, 80},
    {"kitty", kitty_caps, nullptr, 25, 80},
    {"linux", linux_caps, nullptr, 25, 80},
    {"vt100", vt100_caps, nullptr, 25, 80},
    {"ansi", ansi_caps, nullptr, 25, 80},
    {"ansi expanded by tparm", ansi_caps, expanded_by_tparm, 25, 80},
    {"ansi without insert", ansi_caps,
     [](terminal_caps& c) {
         c.ich = {};
         c.ich1 = "";
     },
     25, 80, true},
    {"8 colours", xterm_caps, [](terminal_caps& c) { c.colours = colour_mode::eight_bold; }, 25, 80},
    {"monochrome", xterm_caps,
     [](terminal_caps& c) {
         c.colours = colour_mode::mono;
         c.bce = false;
     },
     25, 80},
    {"larger", xterm_caps, nullptr, 40, 132},
    {"larger kitty", kitty_caps, nullptr, 40, 132},
    {"larger ansi", ansi_caps, nullptr, 30, 90},
    {"wider only", xterm_caps, nullptr, 25, 81},
    {"taller only", tmux_caps, nullptr, 26, 80},
    {"Latin-1", xterm_caps, nullptr, 25, 80, false, "ISO-8859-1"},
    {"C locale", kitty_caps, nullptr, 25, 80, false, "ANSI_X3.4-1968"},
};

// The kind by its name, in the test's name and its failures.
void PrintTo(const variant& v, std::ostream* os) { *os << v.name; }

class ModelTerminal : public ::testing::TestWithParam<variant> {};

TEST_P(ModelTerminal, ShowsEveryFrame)
{
    const variant& v = GetParam();
    terminal_caps caps = v.caps();
    if (v.adjust != nullptr)
        v.adjust(caps);
    caps.glyphs = glyph_set::for_codeset(v.codeset);
    screen_writer w(caps);
    w.resize(v.rows, v.cols);
    model_terminal t(v.rows, v.cols);
    t.bce = caps.bce;
    t.xenl = !caps.last_cell_scrolls;
    t.utf8 = caps.glyphs.utf8();
    std::mt19937 rng(12345);
    screen_state s{};
    fill(s, 0x07);
    // The same frames drawn without scrolling.
    terminal_caps plain = caps;
    plain.csr = plain.dl = plain.il = {};
    plain.dl1 = plain.il1 = "";
    screen_writer w_plain(plain);
    w_plain.resize(v.rows, v.cols);
    std::size_t bytes = 0, bytes_plain = 0;
    for (int frame = 0; frame < 400; ++frame) {
        if (frame % 3 == 1)
            scroll_band(s, rng);
        else
            scribble(s, rng, frame % 25 == 0);
        std::string out;
        if (frame % 97 == 50) { // a notice in between: everything anew afterwards
            w.show_lines(out, {"a notice", "of two lines"});
            t.feed(out);
            out.clear();
        }
        w.draw(out, s);
        t.feed(out);
        ASSERT_FALSE(t.unknown_sequence) << v.name << " frame " << frame << ": " << printable(out);
        ASSERT_FALSE(t.scrolled) << v.name << " frame " << frame << ": " << printable(out);
        ASSERT_EQ(mismatch(t, s, caps.colours, v.skip_last_cell, caps.glyphs), "")
            << v.name << " frame " << frame << ": " << printable(out);
        bytes += out.size();
        out.clear();
        if (frame % 97 == 50) {
            w_plain.show_lines(out, {"a notice", "of two lines"});
            out.clear();
        }
        w_plain.draw(out, s);
        bytes_plain += out.size();
    }
    // The scrolled frames cost less where the terminal can scroll.
    if (caps.csr.text.empty() && caps.dl.text.empty() && caps.dl1.empty())
        EXPECT_EQ(bytes, bytes_plain) << v.name;
    else
        EXPECT_LT(bytes * 10, bytes_plain * 9) << v.name;
}

// The kind's name as a test's name: letters and digits, the rest '_'.
std::string variant_name(const ::testing::TestParamInfo<variant>& info)
{
    std::string name = info.param.name;
    for (char& ch : name)
        if (std::isalnum(static_cast<unsigned char>(ch)) == 0)
            ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(FrameDiff, ModelTerminal, ::testing::ValuesIn(variants), variant_name);

} // namespace
