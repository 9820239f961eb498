// How the frame differ sees cells: what of a cell shows on the terminal,
// when two cells look the same, which pen draws a blank as another would,
// which cells of a frame changed.
// Internal to the frame differ (frame_diff.cpp, pens.cpp, scrolls.cpp,
// erases.cpp).
#pragma once

#include <cstring>

#include "console.h"
#include "frame_diff.h"

namespace frame_looks {

constexpr int SCREEN_CELLS = SCREEN_ROWS * SCREEN_COLS;

inline bool blank(unsigned char ch) { return ch == ' ' || ch == 0; }

// What a blank shows of its attribute: the background, which is also what
// makes a monochrome cell reversed.
inline int blank_look(unsigned char attr) { return attr & 0x70; }

// Two cells look the same on the terminal.
inline bool same_look(screen_cell a, screen_cell b)
{
    if (blank(a.ch) && blank(b.ch))
        return blank_look(a.attr) == blank_look(b.attr);
    return a.ch == b.ch && a.attr == b.attr;
}

// The pen `cur` draws a blank as the pen `want` would: the same
// background; in reverse video the same text colour, which shows as the
// background.
inline bool shows_blank_as(const terminal_pen& cur, const terminal_pen& want)
{
    if (want.reverse)
        return cur.reverse && cur.fg == want.fg && cur.bold == want.bold;
    return !cur.reverse && cur.bg == want.bg;
}

// The console's cursor as a 0-based cell of the screen.
inline void cursor_cell(const screen_state& s, int& r, int& c)
{
    r = s.cursor_y < 1 ? 0 : (s.cursor_y > SCREEN_ROWS ? SCREEN_ROWS : s.cursor_y) - 1;
    c = s.cursor_x < 1 ? 0 : (s.cursor_x > SCREEN_COLS ? SCREEN_COLS : s.cursor_x) - 1;
}

} // namespace frame_looks

// The frame's cell (r, c) is not what the terminal shows, as far as the
// writer knows; asked cell after cell by the walk, the erases and the
// scrolls, so it is inline.
inline bool screen_writer::changed(const screen_state& s, int r, int c) const
{
    using namespace frame_looks;
    return !v_.known || !v_.row_known[r] || !same_look(s.cells[r][c], v_.cells[r][c]) ||
           (v_.corner_stale && r == SCREEN_ROWS - 1 && c == SCREEN_COLS - 1);
}

// Row r of the frame is what the terminal shows, cell for cell as it was
// drawn: the quick test before the cells are compared by their looks.
inline bool screen_writer::row_unchanged(const screen_state& s, int r) const
{
    return v_.known && v_.row_known[r] && !(v_.corner_stale && r == SCREEN_ROWS - 1) &&
           std::memcmp(s.cells[r], v_.cells[r], sizeof s.cells[r]) == 0;
}
