// The frame differ's runs of one look drawn in few bytes: the screen
// cleared in its commonest blank, a run of blanks erased, a run of one
// character repeated.
#include <string>

#include "caps.h"
#include "cursor_moves.h"
#include "frame_diff.h"
#include "frame_looks.h"

using namespace frame_looks;

bool screen_writer::erasable(const terminal_pen& p) const
{
    // Erased cells take the background colour only (and that only with bce);
    // bold and blinking do not show on a blank, reverse video does.
    return !p.reverse && (caps_.bce || p.bg < 0);
}

int screen_writer::dominant_blank_attr(const screen_state& s, int& count) const
{
    int counts[256] = {};
    for (const auto& row : s.cells)
        for (const screen_cell& cell : row)
            if (blank(cell.ch))
                ++counts[cell.attr];
    int best = 0x07;
    for (int a = 0; a < 256; ++a)
        if (counts[a] > counts[best])
            best = a;
    count = counts[best];
    return best;
}

void screen_writer::clear(std::string& out, const screen_state& s)
{
    if (caps_.clear.empty()) {
        forget();
        return;
    }
    int count = 0;
    const int attr = dominant_blank_attr(s, count);
    const terminal_pen p = pen(static_cast<unsigned char>(attr));
    unsigned char fill = static_cast<unsigned char>(attr);
    // The clear paints the whole terminal: in the screen's own colour only
    // when the terminal is no larger than the screen.
    if (rows_ == SCREEN_ROWS && cols_ == SCREEN_COLS && count > 0 && erasable(p)) {
        if (!v_.pen_known || !shows_blank_as(v_.pen, p)) {
            // Set for the first text drawn after the clear where that is on
            // this background, which then needs no change of its own; else
            // for the commonest text on it.
            int text = -1;
            for (int k = 0; k < SCREEN_CELLS && text < 0; ++k) {
                const screen_cell cell = s.cells[k / SCREEN_COLS][k % SCREEN_COLS];
                if (blank(cell.ch) && blank_look(cell.attr) == blank_look(fill))
                    continue;
                if (blank(cell.ch) || blank_look(cell.attr) != blank_look(fill))
                    break;
                text = cell.attr;
            }
            if (text < 0) {
                int texts[256] = {};
                for (const auto& row : s.cells)
                    for (const screen_cell& cell : row)
                        if (!blank(cell.ch) && blank_look(cell.attr) == blank_look(fill))
                            ++texts[cell.attr];
                text = fill;
                for (int a = 0; a < 256; ++a)
                    if (texts[a] > texts[text])
                        text = a;
            }
            const terminal_pen q = pen(static_cast<unsigned char>(text));
            set_pen(out, shows_blank_as(q, p) ? q : p);
        }
        v_.known = true;
    } else {
        set_pen(out, terminal_pen{});
        fill = 0x07;
        v_.known = pen(fill) == terminal_pen{}; // monochrome: plain is default
    }
    out += caps_.clear;
    for (auto& row : v_.cells)
        for (screen_cell& cell : row)
            cell = {' ', fill};
    for (std::uint64_t& h : v_.hashes)
        h = 0;
    for (bool& known : v_.row_known)
        known = true;
    v_.corner_stale = false;
    v_.row = v_.col = 0;
    v_.wrap_pending = false;
}

// The repeat capability for n times the character; false when the terminal
// has none that can carry it.
bool screen_writer::repeat_bytes(std::string& out, unsigned char ch, int n) const
{
    if (caps_.rep.empty() || n < 2)
        return false;
    char g[4];
    const std::size_t len = glyph(g, ch);
    if (caps_.rep_ansi) {
        out.append(g, len);
        out += "\x1b[";
        append_decimal(out, n - 1);
        out += 'b';
        return true;
    }
    if (len != 1 || caps_.expand == nullptr)
        return false; // a character parameter carries one byte
    caps_.expand(out, caps_.rep, static_cast<unsigned char>(g[0]), n);
    return true;
}

bool screen_writer::try_erase(std::string& out, const screen_state& s, int r, int& c)
{
    const screen_cell first = s.cells[r][c];
    if (!blank(first.ch))
        return false;
    const terminal_pen p = pen(first.attr);
    if (!erasable(p))
        return false;
    int end = c;
    while (end < SCREEN_COLS && same_look(s.cells[r][end], first))
        ++end;
    int last = end - 1;
    while (last > c && !changed(s, r, last))
        --last;
    // Erasing characters, or the rest of the row where the run reaches its
    // end (beyond the screen only in the terminal's own colours).
    std::string erase;
    int erased = last; // the last cell the erase reaches
    if (cap_usable(caps_, caps_.ech))
        cap_expand(erase, caps_, caps_.ech, last - c + 1);
    if (!caps_.el.empty() && end == SCREEN_COLS && (cols_ == SCREEN_COLS || p.bg < 0) &&
        (erase.empty() || caps_.el.size() < erase.size())) {
        erase = caps_.el;
        erased = SCREEN_COLS - 1;
    }
    if (erase.empty())
        return false;
    const int n = last - c + 1;
    // Erasing leaves the cursor at the start of the run, writing blanks at
    // its end: count the way on to the next changed cell, or to the cursor's
    // place when none is left.
    int next_r = r;
    int next_c = last + 1;
    for (;;) {
        if (next_c == 0 && row_unchanged(s, next_r))
            next_c = SCREEN_COLS;
        while (next_c < SCREEN_COLS && !changed(s, next_r, next_c))
            ++next_c;
        if (next_c < SCREEN_COLS || ++next_r == SCREEN_ROWS)
            break;
        next_c = 0;
    }
    if (next_r == SCREEN_ROWS)
        cursor_cell(s, next_r, next_c);
    const std::size_t after_erase = moves_.cost(caps_, r, c, next_r, next_c);
    const std::size_t after_write = c + n < cols_ ? moves_.cost(caps_, r, c + n, next_r, next_c)
                                                  : moves_.cost(caps_, -1, -1, next_r, next_c);
    std::size_t write = static_cast<std::size_t>(n);
    std::string written;
    if (repeat_bytes(written, ' ', n) && written.size() < write)
        write = written.size();
    if (erase.size() + after_erase >= write + after_write)
        return false;
    move_to(out, &s, r, c);
    pen_for(out, s, r, c);
    out += erase;
    for (int i = c; i <= erased; ++i)
        v_.cells[r][i] = s.cells[r][i];
    v_.hashes[r] = 0;
    c = erased + 1;
    return true;
}

// A run of one character in one look written as the character and a repeat
// count where that is shorter. The run ends with the row: not every terminal
// wraps a repeat at its margin (libvterm stops it there).
bool screen_writer::try_repeat(std::string& out, const screen_state& s, int& r, int& c)
{
    if (caps_.rep.empty())
        return false;
    const screen_cell first = s.cells[r][c];
    const int start = r * SCREEN_COLS + c;
    int limit = (r + 1) * SCREEN_COLS;
    if (caps_.last_cell_scrolls && r == rows_ - 1 && cols_ == SCREEN_COLS)
        --limit; // writing the bottom-right cell would scroll the screen
    auto at = [&](int i) { return s.cells[i / SCREEN_COLS][i % SCREEN_COLS]; };
    // The run stays in the row.
    const screen_cell* row = s.cells[r];
    const int row_start = r * SCREEN_COLS;
    int end = c + 1;
    while (row_start + end < limit && same_look(row[end], first))
        ++end;
    if (end - c < 3)
        return false;
    end += row_start;
    int last = end - 1;
    while (last > start && !changed(s, r, last - row_start))
        --last;
    if (last % SCREEN_COLS == cols_ - 2 && last > start)
        --last; // its last cell written as it is keeps the cursor known (see below)
    const int n = last - start + 1;
    std::string rep;
    if (n < 3 || !repeat_bytes(rep, first.ch, n))
        return false;
    char g[4];
    if (rep.size() >= static_cast<std::size_t>(n) * glyph(g, first.ch))
        return false;
    move_to(out, &s, r, c, true);
    pen_for(out, s, r, c);
    out += rep;
    for (int i = start; i <= last; ++i)
        v_.cells[i / SCREEN_COLS][i % SCREEN_COLS] = at(i);
    v_.hashes[r] = 0;
    v_.row = last / SCREEN_COLS;
    v_.col = last % SCREEN_COLS + 1;
    v_.wrap_pending = false;
    // At the margin where the cursor is depends on the terminal; one column
    // before it, libvterm takes the next character for a wrap.
    if (v_.col >= cols_ - 1)
        v_.row = v_.col = -1;
    r = (last + 1) / SCREEN_COLS;
    c = (last + 1) % SCREEN_COLS;
    return true;
}
