/*
 * Turns the in-memory screen into monochrome attributes or plain text, and settles what a display
 * too small for it shows instead. The monochrome form takes two passes: the first counts the
 * backgrounds of the whole screen, the second judges each cell against the winner. No function
 * here keeps state between calls.
 */
#include "screen_render.h"

#include <cstdio>

#include "cp437.h"

int dominant_background(const screen_state& screen)
{
    int counts[8] = {};
    for (const auto& row : screen.cells)
        for (const screen_cell& cell : row)
            ++counts[(cell.attr >> 4) & 7];
    int best = 0;
    for (int bg = 1; bg < 8; ++bg)
        if (counts[bg] > counts[best])
            best = bg;
    return best;
}

// With dominant 1, 0x1F becomes 0x0F, 0x17 becomes 0x07, and the blinking 0xB0 on background 3
// becomes 0xF0.
unsigned char monochrome_attr(unsigned char attr, int dominant)
{
    const unsigned char blink = attr & 0x80;
    if (((attr >> 4) & 7) != dominant)
        return static_cast<unsigned char>(blink | 0x70);
    return static_cast<unsigned char>(blink | ((attr & 8) != 0 ? 0x0F : 0x07));
}

void monochrome_screen(const screen_state& in, screen_state& out)
{
    out = in;
    // Counted before any cell is rewritten, since the new attributes would change the counts if
    // both arguments were one screen.
    const int dominant = dominant_background(in);
    for (auto& row : out.cells)
        for (screen_cell& cell : row)
            cell.attr = monochrome_attr(cell.attr, dominant);
}

namespace {

bool blank(unsigned char ch) { return ch == 0 || ch == ' ' || ch == 0xFF; }

} // namespace

std::string final_screen_text(const screen_state& screen, const glyph_set& glyphs)
{
    // Rows count from 0 here but cursor_y from 1: with the cursor on row 10 this ends as at least
    // 8, and nine line ends lead to row 10. Left at -1, it yields an empty text.
    int last_row = -1;
    int width[SCREEN_ROWS] = {};
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = SCREEN_COLS; c > 0; --c)
            if (!blank(screen.cells[r][c - 1].ch)) {
                width[r] = c;
                last_row = r;
                break;
            }
    }
    // Down to the cursor's row as well, so that what follows the text starts
    // on the cursor's row.
    if (screen.cursor_y - 2 > last_row)
        last_row = screen.cursor_y - 2;
    std::string text;
    for (int r = 0; r <= last_row; ++r) {
        for (int c = 0; c < width[r]; ++c) {
            char bytes[4];
            text.append(bytes, glyphs.encode(screen.cells[r][c].ch, bytes));
        }
        text += '\n';
    }
    return text;
}

size_verdict size_verdict_for(int cols, int rows, bool work_in_memory)
{
    if (cols >= SCREEN_COLS && rows >= SCREEN_ROWS)
        return size_verdict::draw;
    return work_in_memory ? size_verdict::wait : size_verdict::wait_or_quit;
}

std::vector<std::string> size_notice_lines(int cols, int rows, bool can_quit)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "WINGDESK needs a terminal of at least %dx%d. This one is %dx%d. "
                  "Please enlarge the window%s",
                  SCREEN_COLS, SCREEN_ROWS, cols, rows, can_quit ? ", or press Q to quit." : ".");
    // A width of 0 would make the splitting loop below erase nothing and never end.
    if (cols < 1)
        cols = 1;
    const std::size_t width = static_cast<std::size_t>(cols);
    std::vector<std::string> lines;
    std::string line;
    std::string words = text;
    std::size_t pos = 0;
    while (pos < words.size()) {
        std::size_t end = words.find(' ', pos);
        if (end == std::string::npos)
            end = words.size();
        std::string word = words.substr(pos, end - pos);
        pos = end + 1;
        while (word.size() > width) { // a word wider than the terminal
            if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            }
            // At width 3, "WINGDESK" gives the lines "WIN" and "GDE"; the remaining "SK" goes on
            // as an ordinary word.
            lines.push_back(word.substr(0, width));
            word.erase(0, width);
        }
        if (word.empty())
            continue;
        if (line.empty())
            line = word;
        else if (line.size() + 1 + word.size() <= width)
            line += ' ' + word;
        else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

bool size_notice_quit_key(int key)
{
    constexpr int CTRL_C = 3;
    return key == 'q' || key == 'Q' || key == key_code::ESC || key == CTRL_C;
}

std::string size_notice_farewell(const char* display, int cols, int rows)
{
    char line[96];
    // At most 95 characters are kept, the line end among them, so display has to be short.
    std::snprintf(line, sizeof line, "wingdesk: the %s is %dx%d, smaller than %dx%d\n", display, cols, rows,
                  SCREEN_COLS, SCREEN_ROWS);
    return line;
}
