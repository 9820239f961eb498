// The screen writer: exact bytes for the common changes, and for many random
// frames a model terminal fed with the output must end up showing the screen.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console.h"
#include "terminal_cp437.h"
#include "terminal_output.h"
#include "terminal_render.h"

namespace {

// An xterm's strings (TERM=xterm-256color).
terminal_caps xterm_caps()
{
    // Callers get their own copy, so a test may alter single strings without touching the next
    // test's terminal.
    terminal_caps caps;
    caps.colours = colour_mode::sixteen;
    // With bce an erased cell takes the background in force, which lets the writer replace
    // coloured blanks by a clear or an erase.
    caps.bce = true;
    // Colours 0..7 give 30..37 and 8..15 give 90..97, since 82 + 8 = 90 and 82 + 15 = 97.
    for (int i = 0; i < 16; ++i)
        caps.fg[i] = "\x1b[" + std::to_string(i < 8 ? 30 + i : 82 + i) + "m";
    for (int i = 0; i < 8; ++i)
        caps.bg[i] = "\x1b[" + std::to_string(40 + i) + "m";
    // The reset also selects a character set first. The model terminal skips that three-byte part
    // and acts on the SGR reset.
    caps.sgr0 = "\x1b(B\x1b[m";
    caps.bold = "\x1b[1m";
    caps.blink = "\x1b[5m";
    caps.reverse = "\x1b[7m";
    caps.cr = "\r";
    // The line feed goes down one row and keeps the column, so a move down to the start of a line
    // needs a carriage return or a move left as well.
    caps.cud1 = "\n";
    caps.cuu1 = "\x1b[A";
    caps.cuf1 = "\x1b[C";
    caps.cub1 = "\b";
    caps.home = "\x1b[H";
    caps.clear = "\x1b[H\x1b[2J";
    // Row comes first, then column; %i makes both count from 1 in the bytes sent, so row 9, column
    // 19 inside the program becomes 10;20.
    caps.cup = make_param_cap("\x1b[%i%p1%d;%p2%dH");
    caps.cud = make_param_cap("\x1b[%p1%dB");
    caps.cuu = make_param_cap("\x1b[%p1%dA");
    caps.cuf = make_param_cap("\x1b[%p1%dC");
    caps.cub = make_param_cap("\x1b[%p1%dD");
    caps.hpa = make_param_cap("\x1b[%i%p1%dG");
    caps.vpa = make_param_cap("\x1b[%i%p1%dd");
    caps.ech = make_param_cap("\x1b[%p1%dX");
    // Has to follow the assignments above, because combined_sgr is worked out from the strings. A
    // test that changes a string or the colour mode afterwards calls it again.
    finish_caps(caps);
    return caps;
}

// CGA keeps blue in bit 0 and red in bit 2, ANSI the other way round, so those two bits change
// places while green and brightness stay. CGA 3 (011) becomes 6 (110), and CGA 9 (1001) becomes 12
// (1100).
TEST(TerminalOutput, CgaColoursToAnsi)
{
    // ANSI: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(cga_to_ansi_color(c), expected[c]) << "CGA colour " << c;
}

TEST(TerminalOutput, PenPerColourMode)
{
    struct look {
        unsigned char attr;
        colour_mode mode;
        terminal_pen pen;
    };
    // A pen lists foreground, background, bold, blink, reverse. The attribute has the foreground
    // in its low four bits, the background in the next three and blinking in the top bit. 0x8B is
    // blinking, background 0, foreground 11; 11 maps to ANSI 14, which eight_bold shows as 6 plus
    // bold. In mono both colours are -1, the terminal's own.
    const look cases[] = {
        {0x1F, colour_mode::sixteen, {15, 4, false, false, false}},    // white on blue
        {0x71, colour_mode::sixteen, {4, 7, false, false, false}},     // blue on light grey
        {0xF1, colour_mode::sixteen, {4, 7, false, true, false}},      // blinking; bg 15 shows as 7
        {0x1F, colour_mode::eight_bold, {7, 4, true, false, false}},   // bright text as bold
        {0x8B, colour_mode::eight_bold, {6, 0, true, true, false}},    // blinking light cyan
        // Monochrome attributes, as monochrome_screen gives them.
        {0x70, colour_mode::mono, {-1, -1, false, false, true}},       // reversed
        {0xF0, colour_mode::mono, {-1, -1, false, true, true}},        // reversed, blinking
        {0x0F, colour_mode::mono, {-1, -1, true, false, false}},       // bright text bold
        {0x07, colour_mode::mono, {-1, -1, false, false, false}},      // plain text
    };
    // The attribute is cast to int for the message, as an unsigned char would be printed as a
    // character.
    for (const look& c : cases)
        EXPECT_EQ(pen_of(c.attr, c.mode), c.pen) << std::hex << int(c.attr);
}

// A string in the plain ANSI form is taken apart once, so the writer can build the bytes itself;
// the other forms must be told apart reliably, because sending them as if they were ANSI would
// move the cursor to a wrong place.
TEST(TerminalOutput, ParamCapsInAnsiFormAreRecognised)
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
        {"\x1b[%p1%dX\x1b[K", false, false, 1, 0},   // more after the final byte
        {"\x1b[%i%p2%d;%p1%dH", false, true, 0, 0},   // parameters swapped
        {"", false, false, 0, 0},
    };
    for (const form& f : cases) {
        param_cap cap = make_param_cap(f.text);
        EXPECT_EQ(cap.ansi, f.ansi) << f.text + 1;
        // The parts matter just for recognised strings. For the others the table's remaining
        // columns are not compared, so their values there promise nothing.
        if (f.ansi) {
            EXPECT_EQ(cap.one_based, f.one_based) << f.text + 1;
            EXPECT_EQ(cap.params, f.params) << f.text + 1;
            EXPECT_EQ(cap.final_byte, f.final_byte) << f.text + 1;
        }
    }
}

TEST(TerminalOutput, PaddingIsRemoved)
{
    // Each pair is the input and what must remain. A delay is a number, possibly with a fraction
    // and the marks * or /, inside $<...>; it goes wherever it stands, and the text around it is
    // kept. An unclosed or non-numeric one is ordinary text.
    const char* cases[][2] = {
        {"\x1b[H\x1b[2J$<50>", "\x1b[H\x1b[2J"},
        {"\x1b[%i%p1%d;%p2%dH$<5>", "\x1b[%i%p1%d;%p2%dH"},
        {"$<2*/>\x1b[m\017", "\x1b[m\017"},
        {"$<1.5>x$<3>", "x"},
        {"$5 $<x> $<2", "$5 $<x> $<2"}, // not delays
    };
    for (const auto& c : cases)
        EXPECT_EQ(without_padding(c[0]), c[1]);
    // A null pointer counts as an empty string.
    EXPECT_EQ(without_padding(nullptr), "");
}

// One combined sequence such as 0;97;44 can be built only if each string in use is a plain SGR
// number, so a single odd string must turn the combination off.
TEST(TerminalOutput, OneSgrOnlyWhenEveryStringHasTheAnsiForm)
{
    terminal_caps caps = xterm_caps();
    EXPECT_TRUE(caps.combined_sgr);
    // This colour selects by index with three numbers instead of the single 91, so it does not fit
    // the expected form.
    caps.fg[9] = "\x1b[38;5;9m";
    finish_caps(caps);
    EXPECT_FALSE(caps.combined_sgr);
    caps = xterm_caps();
    // Here the reset has lost its SGR part and leaves just the character set selection.
    caps.sgr0 = "\x1b(B";
    finish_caps(caps);
    EXPECT_FALSE(caps.combined_sgr);
    caps = xterm_caps();
    caps.colours = colour_mode::eight_bold; // fg 8..15 unused then
    caps.fg[9] = "";
    finish_caps(caps);
    EXPECT_TRUE(caps.combined_sgr);
}

// ---- exact bytes -------------------------------------------------------------

const char* const items[5] = {"EDIT SQUADRON ROSTER ", "EDIT SUPPLY INVENTORY", "CHANGE SQUADRONS     ",
                              "SAVE CHANGES         ", "QUIT                 "};

// Gives a known background to draw on. Cells are indexed from 0, but the cursor counts from 1, so
// 1,1 is the top left corner.
void fill(screen_state& s, unsigned char attr)
{
    for (auto& row : s.cells)
        for (auto& cell : row)
            cell = {' ', attr};
    s.cursor_x = s.cursor_y = 1;
}

// x and y count from 1 like the cursor, hence the - 1 on both. The text must fit in the row, since
// nothing wraps or cuts it, and the cursor stays where it was.
void put(screen_state& s, int x, int y, const char* text, unsigned char attr)
{
    for (std::size_t i = 0; text[i] != '\0'; ++i)
        s.cells[y - 1][x - 1 + static_cast<int>(i)] = {static_cast<unsigned char>(text[i]), attr};
}

// The main menu with item `current` highlighted, the cursor after the last item.
screen_state menu(int current)
{
    screen_state s{};
    // Bright white on light grey covers most of the screen, which makes it the colour a full
    // repaint clears in.
    fill(s, 0x7F);
    for (int i = 0; i < 5; ++i)
        put(s, 20, 10 + i, items[i], i == current ? 0x1F : 0x71);
    // Each item is 21 characters wide and starts in column 20, so the column after it is 41; row
    // 14 is that of the last item.
    s.cursor_x = 41;
    s.cursor_y = 14;
    return s;
}

// Makes control bytes visible, so expected strings can be compared as text and a failure message
// does not act on the terminal that displays it.
std::string printable(const std::string& bytes)
{
    std::string out;
    for (char ch : bytes) {
        if (ch == '\x1b')
            out += "\\e";
        else if (ch == '\n')
            out += "\\n";
        else if (ch == '\r')
            out += "\\r";
        else if (ch == '\b')
            out += "\\b";
        else
            out += ch;
    }
    return out;
}

TEST(TerminalOutput, HighlightMovesTakeTheShortestBytes)
{
    struct move {
        int from, to;
        const char* bytes;
    };
    // In 0 -> 1 the first frame ended with a blue on grey item, so the old bar needs no colour
    // change. Its 21 characters end in column 41, the line feed keeps that column, and 21 to the
    // left is column 20 again. After the new bar, three line feeds go from row 11 to row 14, still
    // in column 41.
    const move cases[] = {
        // Down: the old bar already in the colours left by the last frame,
        // a line feed and back to column 20, the new bar, down to the cursor
        // by line feeds.
        {0, 1, "\\e[10;20HEDIT SQUADRON ROSTER \\n\\e[21D\\e[97;44mEDIT SUPPLY INVENTORY\\n\\n\\n"},
        // Up from the last item: trailing blanks erased rather than written
        // where that and the way on are shorter.
        {4, 3, "\\e[13;20HSAVE CHANGES\\e[9X\\n\\e[12D\\e[34;47mQUIT\\e[17X\\e[17C"},
        // Wrap to the first item: two bars far apart.
        {4, 0, "\\e[10;20HEDIT SQUADRON ROSTER \\e[14;20H\\e[34;47mQUIT\\e[17X\\e[17C"},
    };
    const terminal_caps caps = xterm_caps();
    for (const move& m : cases) {
        // A new writer for each move, since it remembers the screen, the colours and the cursor
        // from its previous frame and the expected bytes depend on them.
        screen_writer w(caps);
        std::string out;
        w.draw(out, menu(m.from));
        // The colours left set by the first frame are those of the last item.
        out.clear();
        w.draw(out, menu(m.to));
        EXPECT_EQ(printable(out), m.bytes) << m.from << " -> " << m.to;
        // Two bars of 21 cells change, which is 42 cells, so a move may cost at most two bytes per
        // changed cell.
        EXPECT_LE(out.size(), 2u * 42u) << m.from << " -> " << m.to;
        out.clear();
        w.draw(out, menu(m.to));
        EXPECT_EQ(out, "") << "an unchanged frame sends nothing";
    }
}

TEST(TerminalOutput, FirstFrameClearsInTheMostCommonColour)
{
    const terminal_caps caps = xterm_caps();
    screen_writer w(caps);
    std::string out;
    screen_state s{};
    fill(s, 0x1F);
    put(s, 3, 1, "AB D", 0x1F);
    // After the clear the cursor is home. Two blanks, the four characters of the text and two more
    // blanks bring it to column 9; as plain blanks each gap costs two bytes, where a move right by
    // two would cost four.
    s.cursor_x = 9;
    w.draw(out, s);
    // Unknown colours at first: reset along with the colours. Blanks already
    // cleared are written through where that is shorter than a move.
    EXPECT_EQ(printable(out), "\\e[0;97;44m\\e[H\\e[2J  AB D  ");
}

TEST(TerminalOutput, LargerTerminalIsClearedInItsOwnColours)
{
    const terminal_caps caps = xterm_caps();
    screen_writer w(caps);
    // The size is given before the first draw, so that the first clear already knows of the area
    // outside the 80x25 screen.
    w.resize(30, 100);
    std::string out;
    screen_state s{};
    fill(s, 0x1F);
    w.draw(out, s);
    // Each row of the screen erased in blue; the rest keeps the default colours.
    std::string expected = "\\e[0m\\e[H\\e[2J\\e[97;44m\\e[80X";
    // Erasing characters does not move the cursor, so it is still in column 1 and a bare line feed
    // reaches the next row's start.
    for (int r = 2; r <= 25; ++r)
        expected += "\\n\\e[80X";
    expected += "\\e[H";
    EXPECT_EQ(printable(out), expected);
}

// The notice resets the colours before clearing, so it is readable whatever the last frame left
// set. It also overwrites the screen, so the writer must give up what it remembered; otherwise the
// same menu drawn again would send nothing.
TEST(TerminalOutput, NoticeUsesTheTerminalsColoursAndForcesARepaint)
{
    const terminal_caps caps = xterm_caps();
    screen_writer w(caps);
    std::string out;
    w.draw(out, menu(0));
    out.clear();
    w.show_lines(out, {"WINGDESK needs", "a terminal"});
    EXPECT_EQ(printable(out), "\\e[0m\\e[H\\e[2JWINGDESK needs\\n\\ra terminal");
    out.clear();
    w.draw(out, menu(0));
    // rfind from position 0 finds the text only at the very start. The colours carry no leading 0
    // here, unlike in a writer's first frame, because the notice has left them at the defaults.
    EXPECT_EQ(printable(out).rfind("\\e[97;47m\\e[H\\e[2J", 0), 0u) << printable(out);
}

// ---- a model terminal ----------------------------------------------------------

// Enough of an xterm for the writer's output: cursor moves, erasing, SGR,
// UTF-8 text, auto-wrap with the deferred wrap at the right margin.
struct model_terminal {
    // Each cell keeps the pen it was drawn with, so a later comparison sees wrong colours as well
    // as wrong characters.
    struct mcell {
        char32_t ch = ' ';
        terminal_pen pen;
    };
    int rows, cols;
    std::vector<mcell> cells;
    int row = 0, col = 0;
    // Set after printing in the last column: the cursor stays there, and the next character goes
    // to the following row first. A cursor move in between cancels it.
    bool wrap_pending = false;
    terminal_pen pen;
    bool bce = true; // erasing fills with the current background
    // Once set, this and scrolled stay set, so a check after feeding a whole frame catches
    // something that happened in the middle of it.
    bool unknown_sequence = false;
    bool scrolled = false;

    model_terminal(int r, int c) : rows(r), cols(c), cells(static_cast<std::size_t>(r * c)) {}
    mcell& at(int r, int c) { return cells[static_cast<std::size_t>(r * cols + c)]; }

    // Cursor moves stop at the edges instead of wrapping. Those of csi() go through here, which is
    // also what cancels their pending wrap.
    void clamp()
    {
        row = row < 0 ? 0 : (row >= rows ? rows - 1 : row);
        col = col < 0 ? 0 : (col >= cols ? cols - 1 : col);
        wrap_pending = false;
    }
    void line_feed()
    {
        // On the bottom row the contents move up: the first row is dropped, resize() adds a
        // default one at the end, and the cursor row stays.
        if (row == rows - 1) {
            scrolled = true;
            cells.erase(cells.begin(), cells.begin() + cols);
            cells.resize(static_cast<std::size_t>(rows * cols));
        } else {
            ++row;
        }
    }
    // An erased cell keeps nothing of the current pen but its background, and that only with bce.
    // Reverse is dropped too, so reversed blanks cannot be made by erasing.
    void erase(mcell& c)
    {
        c.ch = ' ';
        c.pen = terminal_pen{};
        c.pen.bg = bce ? pen.bg : -1;
    }
    void sgr(const std::vector<int>& ps)
    {
        if (ps.empty())
            pen = terminal_pen{};
        // The numbers act in order, so 0;97;44 first resets and then sets foreground 15 (97 - 82)
        // and background 4. A number outside the handled ranges is flagged rather than ignored.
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
        // A parameter that is absent or 0 takes the default, so a bare H goes to the top left
        // corner and a bare C moves by one.
        auto p = [&](std::size_t i, int dflt) { return i < ps.size() && ps[i] > 0 ? ps[i] : dflt; };
        switch (final_byte) {
        case 'H': row = p(0, 1) - 1; col = p(1, 1) - 1; clamp(); break;
        case 'A': row -= p(0, 1); clamp(); break;
        case 'B': row += p(0, 1); clamp(); break;
        case 'C': col += p(0, 1); clamp(); break;
        case 'D': col -= p(0, 1); clamp(); break;
        case 'G': col = p(0, 1) - 1; clamp(); break;
        case 'd': row = p(0, 1) - 1; clamp(); break;
        case 'X':
            // Stops at the right margin and leaves the cursor in place; the writer has to move on
            // by itself afterwards.
            for (int i = 0; i < p(0, 1) && col + i < cols; ++i)
                erase(at(row, col + i));
            wrap_pending = false;
            break;
        case 'J':
            // Clearing the whole screen is the one form accepted. It does not move the cursor, so
            // the writer must send it home separately.
            if (p(0, 0) != 2)
                unknown_sequence = true;
            for (mcell& c : cells)
                erase(c);
            break;
        case 'm': sgr(ps); break;
        default: unknown_sequence = true;
        }
    }
    void print(char32_t ch)
    {
        // The delayed wrap happens here, before the character is stored. In 80 columns a character
        // in column 79 leaves the cursor there; the next goes to column 0 of the row below, and on
        // the bottom row that scrolls. The bottom right cell can therefore be filled without
        // scrolling as long as no character follows directly.
        if (wrap_pending) {
            col = 0;
            line_feed();
            wrap_pending = false;
        }
        at(row, col) = {ch, pen};
        if (col == cols - 1)
            wrap_pending = true;
        else
            ++col;
    }
    void feed(const std::string& bytes)
    {
        for (std::size_t i = 0; i < bytes.size();) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1b) {
                if (i + 1 < bytes.size() && bytes[i + 1] == '(') { // charset: ignored
                    // Skips the escape, the bracket and the letter naming the set.
                    i += 3;
                    continue;
                }
                if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
                    unknown_sequence = true;
                    return;
                }
                i += 2;
                std::vector<int> ps;
                // -1 means that no digit has been read yet, which keeps an empty parameter apart
                // from a written 0. An empty one before a semicolon is stored as 0, while a bare
                // \e[m gives an empty list.
                int n = -1;
                while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) {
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
                // The column is kept, but a wrap still pending is dropped, so the next character
                // overwrites the last column of the new row.
                wrap_pending = false;
                ++i;
            } else if (b == '\b') {
                if (col > 0)
                    --col;
                wrap_pending = false;
                ++i;
            } else if (b < 0x20) {
                unknown_sequence = true;
                ++i;
            } else {
                // The first byte gives the length of the UTF-8 sequence, and the mask keeps its
                // payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes. E2 98 BA starts
                // with 2, then becomes 0x98, then 0x263A.
                int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                char32_t cp = len == 1 ? b : (b & (0x7F >> len));
                for (int k = 1; k < len; ++k)
                    cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0x3F);
                print(cp);
                i += static_cast<std::size_t>(len);
            }
        }
    }
};

// Where the model shows something else than the screen: "" when it matches.
std::string mismatch(model_terminal& t, const screen_state& screen, colour_mode mode, bool skip_last_cell)
{
    // In mono the expected attributes are those monochrome_screen derives from the whole screen,
    // so they are computed on a copy before any cell is compared.
    screen_state s = screen;
    if (mode == colour_mode::mono)
        monochrome_screen(screen, s);
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c) {
            // Where writing the bottom right cell would scroll, the writer may leave it out of
            // date, so it is not held to it.
            if (skip_last_cell && r == t.rows - 1 && c == t.cols - 1)
                continue;
            const screen_cell want = s.cells[r][c];
            const model_terminal::mcell& got = t.at(r, c);
            const terminal_pen p = pen_of(want.attr, mode);
            const char32_t glyph = cp437_glyph(want.ch);
            // On a blank the foreground, bold and blinking cannot be seen. Leaving them out allows
            // the writer to print blanks in a left-over text colour, or to erase them.
            bool same = got.ch == glyph && got.pen.bg == p.bg && got.pen.reverse == p.reverse;
            if (glyph != ' ') // the text's own colour and attributes show only on a glyph
                same = same && got.pen == p;
            if (!same)
                return "cell " + std::to_string(r + 1) + "," + std::to_string(c + 1);
        }
    // The screen counts the cursor from 1 and the model from 0. A wrong final position fails even
    // when every cell is right.
    if (t.row != s.cursor_y - 1 || t.col != s.cursor_x - 1)
        return "cursor at " + std::to_string(t.row + 1) + "," + std::to_string(t.col + 1);
    return "";
}

// Random screens built as programs build theirs: a colour filled in, boxes,
// texts in several colours including CP437 graphics, the cursor somewhere.
void scribble(screen_state& s, std::mt19937& rng, bool fresh)
{
    // Gives 0..n-1 for n above 0. A plain remainder of the generator's output keeps the screens
    // the same with every standard library, which the distribution classes do not promise.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const unsigned char attrs[] = {0x07, 0x1F, 0x71, 0x2F, 0x72, 0x0A, 0x1B, 0x8B, 0xF1, 0x70, 0x4E};
    auto attr = [&] { return attrs[pick(sizeof attrs)]; };
    // Without a fresh fill the boxes land on the previous screen, so most frames differ from the
    // last in part and exercise the writer's partial updates.
    if (fresh)
        fill(s, attr());
    for (int k = pick(6); k > 0; --k) {
        // The corner is picked first and the size from the room left, so a box stays on the
        // screen: from row 24 of 0..24 the height can only be 1.
        const int y = pick(SCREEN_ROWS), x = pick(SCREEN_COLS);
        const int h = 1 + pick(SCREEN_ROWS - y), w = 1 + pick(SCREEN_COLS - x);
        const unsigned char a = attr();
        // Kind 0 is blank, 1 takes any of the 256 characters, and 2 letters with about one blank
        // in four, which leaves short gaps to write through or jump over.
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

// combined, bce and ansi_params are properties taken away from the xterm strings, so that each
// fallback of the writer gets used although the strings themselves stay the same.
struct variant {
    const char* name;
    colour_mode mode;
    bool combined;
    bool bce;
    bool ansi_params;
    int rows, cols;
    bool last_cell_scrolls;
};

void expand_as_ansi(std::string& out, const std::string& text, int a, int b)
{
    // Stands in for tparm: the forms used here are the xterm's.
    const param_cap cap = make_param_cap(text);
    // The numbers come in counted from 0, and %i asks for 1 more: 9 and 19 become 10;20. For a
    // string with one parameter b is ignored.
    const int add = cap.one_based ? 1 : 0;
    out += "\x1b[" + std::to_string(a + add);
    if (cap.params == 2)
        out += ";" + std::to_string(b + add);
    out += cap.final_byte;
}

// Without colours the menu's bar is its one reversed item. When the screen's
// background changes, cells whose colours stay as they were change their
// look, and must be drawn again.
TEST(TerminalOutput, MonochromeHighlightFollowsTheScreensBackground)
{
    terminal_caps caps = xterm_caps();
    caps.colours = colour_mode::mono;
    caps.bce = false;
    finish_caps(caps);
    screen_writer w(caps);
    model_terminal t(SCREEN_ROWS, SCREEN_COLS);
    t.bce = false;
    // The model lives on between frames, so each call checks what the partial update made of the
    // previous picture. The size is returned for the limit on a highlight move.
    auto frame = [&](const screen_state& s) {
        std::string out;
        w.draw(out, s);
        t.feed(out);
        EXPECT_FALSE(t.unknown_sequence) << printable(out);
        EXPECT_EQ(mismatch(t, s, colour_mode::mono, false), "") << printable(out);
        return out.size();
    };
    // Gives one letter per menu item: R for fully reversed, - for not at all, ? for a mixture,
    // which would mean a bar drawn in part. The loops cover rows 10 to 14 and columns 20 to 40,
    // counted here from 0.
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
    // The items' own attributes are left alone. A writer comparing just attributes would skip them
    // and leave the old bar standing.
    for (auto& row : blue.cells)
        for (screen_cell& cell : row)
            if (cell.attr == 0x7F)
                cell.attr = 0x1F;
    frame(blue);
    EXPECT_EQ(reversed(), "R-RRR");
    frame(menu(1));
    EXPECT_EQ(reversed(), "-R---");
}

TEST(TerminalOutput, ModelTerminalShowsEveryFrame)
{
    const variant variants[] = {
        {"xterm", colour_mode::sixteen, true, true, true, 25, 80, false},
        {"separate strings", colour_mode::sixteen, false, true, true, 25, 80, false},
        {"expanded by tparm", colour_mode::sixteen, true, true, false, 25, 80, false},
        {"no bce", colour_mode::sixteen, true, false, true, 25, 80, false},
        {"8 colours", colour_mode::eight_bold, true, true, true, 25, 80, false},
        {"monochrome", colour_mode::mono, true, false, true, 25, 80, false},
        {"larger", colour_mode::sixteen, true, true, true, 40, 132, false},
        {"wider only", colour_mode::sixteen, true, true, true, 25, 81, false},
        {"margin scrolls", colour_mode::sixteen, true, true, true, 25, 80, true},
    };
    for (const variant& v : variants) {
        terminal_caps caps = xterm_caps();
        caps.colours = v.mode;
        caps.bce = v.bce;
        caps.last_cell_scrolls = v.last_cell_scrolls;
        finish_caps(caps);
        // Comes after finish_caps, which would set the flag again. It can only take the
        // combination away, not claim it for strings that do not allow it.
        caps.combined_sgr = v.combined && caps.combined_sgr;
        if (!v.ansi_params) {
            // With the flag cleared the writer must call caps.expand for these moves instead of
            // building the bytes itself.
            for (param_cap* p : {&caps.cup, &caps.cud, &caps.cuu, &caps.cuf, &caps.cub, &caps.hpa, &caps.vpa,
                                 &caps.ech})
                p->ansi = false;
            caps.expand = expand_as_ansi;
        }
        screen_writer w(caps);
        w.resize(v.rows, v.cols);
        model_terminal t(v.rows, v.cols);
        // The model has to erase the way the capabilities claim, or right output would look wrong.
        t.bce = v.bce;
        // The fixed seed gives every variant the same 400 screens, so a failing frame number can
        // be reproduced and compared between variants.
        std::mt19937 rng(12345);
        screen_state s{};
        fill(s, 0x07);
        for (int frame = 0; frame < 400; ++frame) {
            scribble(s, rng, frame % 25 == 0);
            std::string out;
            // Happens at frames 50, 147, 244 and 341, none of them freshly filled, so the repaint
            // must restore a screen built up over many frames.
            if (frame % 97 == 50) { // a notice in between: everything anew afterwards
                w.show_lines(out, {"a notice", "of two lines"});
                t.feed(out);
                out.clear();
            }
            w.draw(out, s);
            t.feed(out);
            ASSERT_FALSE(t.unknown_sequence) << v.name << " frame " << frame << ": " << printable(out);
            ASSERT_FALSE(t.scrolled) << v.name << " frame " << frame;
            // ASSERT stops at the first bad frame, because the following ones build on the same
            // model and would fail as a consequence.
            ASSERT_EQ(mismatch(t, s, v.mode, v.last_cell_scrolls), "")
                << v.name << " frame " << frame << ": " << printable(out);
        }
    }
}

} // namespace
