// The frame differ's walk over the frame: the changed cells in order, each
// run handed to an erase or a repeat where that is shorter (erases.cpp), the
// cursor moved the cheapest way, the bottom-right corner painted without a
// scroll; the whole frame either drawn over what the terminal shows, with
// rows scrolled into place first (scrolls.cpp), or on a cleared screen,
// whichever is shorter. Pens: pens.cpp.
#include "frame_diff.h"

#include <cstring>
#include <string>
#include <utility>

#include "cursor_moves.h"
#include "frame_looks.h"
#include "screen_render.h"

using namespace frame_looks;

screen_writer::screen_writer(terminal_caps caps) : caps_(std::move(caps))
{
    char bytes[4];
    for (int a = 0; a < 256; ++a) {
        pens_[a] = pen_of(static_cast<unsigned char>(a), caps_.colours);
        glyph_bytes_[a] = static_cast<unsigned char>(glyph(bytes, static_cast<unsigned char>(a)));
    }
    forget();
    v_.pen_known = false;
}

void screen_writer::resize(int rows, int cols)
{
    rows_ = rows;
    cols_ = cols;
    forget();
}

void screen_writer::forget()
{
    v_.known = false;
    v_.corner_stale = false;
    v_.row = v_.col = -1;
    v_.wrap_pending = false;
}

void screen_writer::pen_reset()
{
    v_.pen = terminal_pen{};
    v_.pen_known = true;
}

std::size_t screen_writer::glyph(char* bytes, unsigned char ch) const
{
    return caps_.glyphs.encode(ch, bytes);
}

void screen_writer::put(std::string& out, int r, int c, screen_cell cell)
{
    char utf8[4];
    out.append(utf8, glyph(utf8, cell.ch));
    v_.cells[r][c] = cell;
    v_.hashes[r] = 0;
    v_.row = r;
    v_.col = c + 1;
    v_.wrap_pending = false;
    if (v_.col < cols_)
        return;
    if (caps_.auto_margins && cols_ == SCREEN_COLS && r + 1 < SCREEN_ROWS) {
        // The next character goes to the start of the next row: the cursor
        // is there already, or (xenl) waits at the margin for it.
        v_.row = r + 1;
        v_.col = 0;
        v_.wrap_pending = !caps_.last_cell_scrolls;
    } else if (!caps_.last_cell_scrolls) {
        // Wrapping not relied on (it may be off): the cursor stays in the
        // last column, or (xenl) waits at the margin, which moves take as
        // the last column too.
        v_.col = cols_ - 1;
    } else {
        v_.row = v_.col = -1; // where the cursor is depends on the terminal
    }
}

void screen_writer::plan_move(std::string& out, int r, int c) const
{
    // From a wrap still to come the cursor is at the margin: moves start afresh.
    moves_.move(out, caps_, v_.wrap_pending ? -1 : v_.row, v_.wrap_pending ? -1 : v_.col, r, c);
}

std::size_t screen_writer::move_cost(int r, int c) const
{
    return moves_.cost(caps_, v_.wrap_pending ? -1 : v_.row, v_.wrap_pending ? -1 : v_.col, r, c);
}

// The cursor to (r, c) for what comes next; `writes`: a character, which a
// wrap still to come takes to the next row by itself.
void screen_writer::move_to(std::string& out, const screen_state* s, int r, int c, bool writes)
{
    if (v_.row == r && v_.col == c && (writes || !v_.wrap_pending))
        return;
    // A short gap of cells already right in the current colours: writing
    // them again may be cheaper than any cursor move; so may the rest of the
    // row before a character at the start of the next, where the margin
    // wraps.
    const bool wraps =
        writes && c == 0 && v_.row == r - 1 && !v_.wrap_pending && caps_.auto_margins && cols_ == SCREEN_COLS;
    const int gap_row = wraps ? r - 1 : r, gap_end = wraps ? SCREEN_COLS : c;
    if (s != nullptr && v_.known && v_.pen_known && v_.row == gap_row && v_.col >= 0 && v_.col < gap_end &&
        gap_end - v_.col <= 8) {
        std::size_t cost = 0;
        bool through = true;
        char utf8[4];
        for (int i = v_.col; i < gap_end && through; ++i) {
            const screen_cell cell = s->cells[gap_row][i];
            const terminal_pen p = pen(cell.attr);
            through = !changed(*s, gap_row, i) && (blank(cell.ch) ? shows_blank_as(v_.pen, p) : p == v_.pen);
            cost += glyph(utf8, cell.ch);
        }
        if (through && cost <= move_cost(r, c)) {
            for (int i = v_.col; i < gap_end; ++i)
                put(out, gap_row, i, s->cells[gap_row][i]);
            return;
        }
    }
    plan_move(out, r, c);
    v_.row = r;
    v_.col = c;
    v_.wrap_pending = false;
}

bool screen_writer::corner_erasable(const screen_state& s) const
{
    const screen_cell last = s.cells[SCREEN_ROWS - 1][SCREEN_COLS - 1];
    return blank(last.ch) && cap_usable(caps_, caps_.ech) && erasable(pen(last.attr));
}

// The bottom-right cell of a terminal that scrolls when it is written: a
// blank is erased in place; anything else is written one cell to the left,
// and the cell that belongs there is inserted before it, pushing it into the
// corner. Left as it is when the terminal can do neither.
void screen_writer::paint_last_cell(std::string& out, const screen_state& s)
{
    const int r = SCREEN_ROWS - 1, c = SCREEN_COLS - 1;
    const screen_cell last = s.cells[r][c];
    if (corner_erasable(s)) {
        move_to(out, &s, r, c);
        pen_for(out, s, r, c);
        cap_expand(out, caps_, caps_.ech, 1);
        v_.cells[r][c] = last;
        v_.hashes[r] = 0;
        v_.corner_stale = false;
        return;
    }
    std::string back;
    if (!caps_.cub1.empty())
        back = caps_.cub1;
    else if (cap_usable(caps_, caps_.cub))
        cap_expand(back, caps_, caps_.cub, 1);
    std::string insert, insert_end;
    if (!caps_.ich1.empty())
        insert = caps_.ich1;
    else if (cap_usable(caps_, caps_.ich))
        cap_expand(insert, caps_, caps_.ich, 1);
    else if (!caps_.smir.empty() && !caps_.rmir.empty()) {
        insert = caps_.smir;
        insert_end = caps_.rmir;
    }
    if (back.empty() || insert.empty()) {
        if (changed(s, r, c - 1)) {
            move_to(out, &s, r, c - 1, true);
            pen_for(out, s, r, c - 1);
            put(out, r, c - 1, s.cells[r][c - 1]);
        }
        v_.corner_stale = changed(s, r, c);
        return;
    }
    const screen_cell before = s.cells[r][c - 1];
    move_to(out, &s, r, c - 1, true);
    set_pen(out, pen(last.attr));
    put(out, r, c - 1, last);
    out += back;
    out += insert;
    pen_for(out, s, r, c - 1);
    put(out, r, c - 1, before);
    out += insert_end;
    v_.cells[r][c] = last;
    v_.hashes[r] = 0;
    v_.corner_stale = false;
}

bool screen_writer::update(std::string& out, const screen_state& s, std::size_t limit)
{
    int i = 0;
    while (i < SCREEN_CELLS) {
        if (out.size() >= limit)
            return false;
        int r = i / SCREEN_COLS;
        int c = i % SCREEN_COLS;
        if (c == 0 && row_unchanged(s, r)) {
            i += SCREEN_COLS;
            continue;
        }
        if (!changed(s, r, c)) {
            ++i;
            continue;
        }
        if (caps_.last_cell_scrolls && r == rows_ - 1 && c >= cols_ - 2 &&
            (c == cols_ - 1 || (changed(s, r, c + 1) && !corner_erasable(s)))) {
            paint_last_cell(out, s); // the cell before the corner with it
            i = SCREEN_CELLS;
            continue;
        }
        if (try_erase(out, s, r, c) || try_repeat(out, s, r, c)) {
            i = r * SCREEN_COLS + c;
            continue;
        }
        move_to(out, &s, r, c, true);
        pen_for(out, s, r, c);
        put(out, r, c, s.cells[r][c]);
        ++i;
    }
    v_.known = true;
    for (bool& known : v_.row_known)
        known = true;
    // Every cell looks as the frame's now: kept as the frame has them, so
    // that the rows the next frame leaves alone compare equal at once; the
    // frame's rows hashed already are the terminal's rows hashed.
    std::memcpy(v_.cells, s.cells, sizeof v_.cells);
    for (int r = 0; r < SCREEN_ROWS; ++r)
        if (frame_hashes_[r] != 0)
            v_.hashes[r] = frame_hashes_[r];
    return out.size() < limit;
}

void screen_writer::draw(std::string& out, const screen_state& s)
{
    if (caps_.colours == colour_mode::mono) {
        // Which cells show reversed depends on the whole screen: a cell may
        // change its look while its colours stay as they were.
        to_monochrome(s);
        draw_frame(out, mono_.out);
    } else {
        draw_frame(out, s);
    }
}

// The monochrome form of the frame, kept from the last: the backgrounds
// counted again and the cells turned only in the rows that changed, unless
// the dominant background changes with them.
void screen_writer::to_monochrome(const screen_state& s)
{
    bool row_changed[SCREEN_ROWS];
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        row_changed[r] = !mono_.known || std::memcmp(s.cells[r], mono_.in.cells[r], sizeof s.cells[r]) != 0;
        if (!row_changed[r])
            continue;
        for (int c = 0; c < SCREEN_COLS; ++c) {
            if (mono_.known)
                --mono_.backgrounds[(mono_.in.cells[r][c].attr >> 4) & 7];
            ++mono_.backgrounds[(s.cells[r][c].attr >> 4) & 7];
        }
    }
    int dominant = 0; // as dominant_background tells it
    for (int bg = 1; bg < 8; ++bg)
        if (mono_.backgrounds[bg] > mono_.backgrounds[dominant])
            dominant = bg;
    const bool all = !mono_.known || dominant != mono_.dominant;
    if (all)
        for (int a = 0; a < 256; ++a)
            mono_.attrs[a] = monochrome_attr(static_cast<unsigned char>(a), dominant);
    for (int r = 0; r < SCREEN_ROWS; ++r)
        if (all || row_changed[r])
            for (int c = 0; c < SCREEN_COLS; ++c) {
                mono_.in.cells[r][c] = s.cells[r][c];
                mono_.out.cells[r][c] = {s.cells[r][c].ch, mono_.attrs[s.cells[r][c].attr]};
            }
    mono_.out.cursor_x = s.cursor_x;
    mono_.out.cursor_y = s.cursor_y;
    mono_.out.attr = s.attr;
    mono_.out.beeps = s.beeps;
    mono_.dominant = dominant;
    mono_.known = true;
}

// The fewest bytes that can make the terminal show the frame, counted by
// the runs of cells of one look in a row that show otherwise somewhere (no
// capability draws two different looks, and only a glyph written goes on
// past a row's end; an erase or a repeat may pass over the cells of the run
// that are right already): a run of blanks takes a byte at least; a
// character its glyph for each cell that shows otherwise, or its glyph and
// a repeat count; a run not straight after the last takes a byte at least
// to get there, and text in another pen than the last text a byte at least
// to set it.
std::size_t screen_writer::runs_to_paint(const screen_state& s, std::size_t enough) const
{
    // A cell's look as a number: cells look the same where they are equal.
    auto look = [](screen_cell cell) {
        return blank(cell.ch) ? 0x10000u | static_cast<unsigned>(blank_look(cell.attr))
                              : static_cast<unsigned>(cell.ch) << 8 | cell.attr;
    };
    std::size_t bytes = 0;
    int after = -1; // the cell after the last run painted
    const terminal_pen* last_pen = v_.pen_known ? &v_.pen : nullptr;
    for (int r = 0; r < SCREEN_ROWS && bytes < enough; ++r) {
        if (row_unchanged(s, r))
            continue;
        const screen_cell* row = s.cells[r];
        const screen_cell* shown = v_.cells[r];
        const bool unknown = !v_.known || !v_.row_known[r];
        unsigned key = look(row[0]);
        for (int c = 0; c < SCREEN_COLS;) {
            std::size_t shows_otherwise = 0;
            int end = c;
            unsigned next = 0;
            do {
                shows_otherwise += unknown || look(shown[end]) != key ? 1 : 0;
                next = ++end < SCREEN_COLS ? look(row[end]) : 0;
            } while (end < SCREEN_COLS && next == key);
            if (end == SCREEN_COLS && r == SCREEN_ROWS - 1 && v_.corner_stale)
                ++shows_otherwise;
            if (shows_otherwise > 0) {
                if (after >= 0 && after != r * SCREEN_COLS + c)
                    ++bytes;
                after = r * SCREEN_COLS + end;
                if (blank(row[c].ch)) {
                    ++bytes;
                } else {
                    const std::size_t len = glyph_bytes_[row[c].ch], written = shows_otherwise * len;
                    const std::size_t repeated = caps_.rep_ansi ? len + 4 : caps_.rep.empty() ? written : 1;
                    bytes += written < repeated ? written : repeated;
                    const terminal_pen& p = pen(row[c].attr);
                    if (last_pen != nullptr && !(*last_pen == p))
                        ++bytes;
                    last_pen = &p;
                }
            }
            c = end;
            key = next;
        }
    }
    return bytes;
}

void screen_writer::draw_frame(std::string& out, const screen_state& s)
{
    for (std::uint64_t& h : frame_hashes_)
        h = 0;
    if (!v_.known) {
        clear(out, s);
        update(out, s);
    } else {
        int changes = 0;
        for (int r = 0; r < SCREEN_ROWS; ++r)
            if (!row_unchanged(s, r))
                for (int c = 0; c < SCREEN_COLS; ++c)
                    changes += changed(s, r, c) ? 1 : 0;
        if (changes == 0) {
            // The frame the terminal shows: at most the cursor moves.
        } else if (changes > SCREEN_COLS && !caps_.clear.empty()) {
            // Much has changed: a cleared screen may be cheaper to fill.
            const view before = v_;
            std::string diff;
            scroll_and_update(diff, s);
            const view after = v_;
            v_ = before;
            std::string fresh;
            clear(fresh, s);
            if (fresh.size() >= diff.size() ||
                fresh.size() + runs_to_paint(s, diff.size() - fresh.size()) >= diff.size() ||
                !update(fresh, s, diff.size())) {
                v_ = after;
                out += diff;
            } else {
                out += fresh;
            }
        } else {
            scroll_and_update(out, s);
        }
    }
    int r = 0, c = 0;
    cursor_cell(s, r, c);
    move_to(out, &s, r, c);
}

void screen_writer::show_lines(std::string& out, const std::vector<std::string>& text)
{
    set_pen(out, terminal_pen{});
    if (!caps_.clear.empty()) {
        out += caps_.clear;
        v_.row = v_.col = 0;
    }
    for (std::size_t i = 0; i < text.size() && static_cast<int>(i) < rows_; ++i) {
        const int r = static_cast<int>(i);
        if (v_.row != r || v_.col != 0)
            plan_move(out, r, 0);
        const std::size_t n = text[i].size() < static_cast<std::size_t>(cols_)
                                  ? text[i].size()
                                  : static_cast<std::size_t>(cols_);
        out.append(text[i], 0, n);
        v_.row = r;
        v_.col = static_cast<int>(n);
        v_.wrap_pending = false;
        if (v_.col >= cols_)
            v_.row = v_.col = -1;
    }
    v_.known = false;
}
