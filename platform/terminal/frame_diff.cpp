#include "frame_diff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "cursor_moves.h"
#include "screen_render.h"

namespace {

constexpr int SCREEN_CELLS = SCREEN_ROWS * SCREEN_COLS;

bool blank(unsigned char ch) { return ch == ' ' || ch == 0; }

// What a blank shows of its attribute: the background, which is also what
// makes a monochrome cell reversed.
int blank_look(unsigned char attr) { return attr & 0x70; }

// Two cells look the same on the terminal.
bool same_look(screen_cell a, screen_cell b)
{
    if (blank(a.ch) && blank(b.ch))
        return blank_look(a.attr) == blank_look(b.attr);
    return a.ch == b.ch && a.attr == b.attr;
}

// The pen `cur` draws a blank as the pen `want` would: the same
// background; in reverse video the same text colour, which shows as the
// background.
bool shows_blank_as(const terminal_pen& cur, const terminal_pen& want)
{
    if (want.reverse)
        return cur.reverse && cur.fg == want.fg && cur.bold == want.bold;
    return !cur.reverse && cur.bg == want.bg;
}

// A row's looks hashed: rows that look the same hash the same (a blank by
// its background only); never 0.
std::uint64_t row_hash(const screen_cell (&row)[SCREEN_COLS])
{
    std::uint64_t h = 14695981039346656037ull;
    for (const screen_cell& cell : row) {
        const unsigned v = blank(cell.ch) ? 0x10000u | static_cast<unsigned>(blank_look(cell.attr))
                                          : static_cast<unsigned>(cell.ch) << 8 | cell.attr;
        h = (h ^ v) * 1099511628211ull;
    }
    return h == 0 ? 1 : h;
}

// The console's cursor as a 0-based cell of the screen.
void cursor_cell(const screen_state& s, int& r, int& c)
{
    r = s.cursor_y < 1 ? 0 : (s.cursor_y > SCREEN_ROWS ? SCREEN_ROWS : s.cursor_y) - 1;
    c = s.cursor_x < 1 ? 0 : (s.cursor_x > SCREEN_COLS ? SCREEN_COLS : s.cursor_x) - 1;
}

} // namespace

int cga_to_ansi_color(int cga)
{
    // black, blue, green, cyan, red, magenta, brown (yellow), light grey
    static constexpr int base[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return base[cga & 7] + (cga & 8);
}

terminal_pen pen_of(unsigned char attr, colour_mode mode)
{
    const int fg = attr & 15;
    terminal_pen p;
    switch (mode) {
    case colour_mode::sixteen:
        p.fg = static_cast<signed char>(cga_to_ansi_color(fg));
        p.bg = static_cast<signed char>(cga_to_ansi_color((attr >> 4) & 7));
        break;
    case colour_mode::eight_bold:
        p.fg = static_cast<signed char>(cga_to_ansi_color(fg & 7));
        p.bg = static_cast<signed char>(cga_to_ansi_color((attr >> 4) & 7));
        p.bold = (fg & 8) != 0;
        break;
    case colour_mode::mono:
        p.reverse = (attr & 0x70) != 0;
        p.bold = !p.reverse && (fg & 8) != 0;
        break;
    }
    p.blink = (attr & 0x80) != 0;
    return p;
}

screen_writer::screen_writer(terminal_caps caps) : caps_(std::move(caps))
{
    for (int a = 0; a < 256; ++a)
        pens_[a] = pen_of(static_cast<unsigned char>(a), caps_.colours);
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

bool screen_writer::changed(const screen_state& s, int r, int c) const
{
    return !v_.known || !v_.row_known[r] || !same_look(s.cells[r][c], v_.cells[r][c]) ||
           (v_.corner_stale && r == SCREEN_ROWS - 1 && c == SCREEN_COLS - 1);
}

// Row `new_row` of the frame is what the terminal shows at `old_row`.
bool screen_writer::row_shows(const screen_state& s, int new_row, int old_row) const
{
    if (!v_.row_known[old_row] || (v_.corner_stale && old_row == SCREEN_ROWS - 1))
        return false;
    for (int c = 0; c < SCREEN_COLS; ++c)
        if (!same_look(s.cells[new_row][c], v_.cells[old_row][c]))
            return false;
    return true;
}

// Cells of row `new_row` of the frame that differ from the terminal's `old_row`.
int screen_writer::row_cost(const screen_state& s, int new_row, int old_row) const
{
    if (!v_.row_known[old_row])
        return SCREEN_COLS;
    int n = 0;
    for (int c = 0; c < SCREEN_COLS; ++c)
        n += same_look(s.cells[new_row][c], v_.cells[old_row][c]) ? 0 : 1;
    return n;
}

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

std::size_t screen_writer::glyph(char* bytes, unsigned char ch) const
{
    return caps_.glyphs.encode(ch, bytes);
}

void screen_writer::set_pen(std::string& out, const terminal_pen& p)
{
    if (v_.pen_known && v_.pen == p)
        return;
    const terminal_pen& cur = v_.pen;
    const bool reset = !v_.pen_known || (cur.bold && !p.bold) || (cur.blink && !p.blink) ||
                       (cur.reverse && !p.reverse) || (p.fg < 0 && cur.fg >= 0) || (p.bg < 0 && cur.bg >= 0);
    const terminal_pen base = reset ? terminal_pen{} : cur;
    if (caps_.combined_sgr) {
        out += "\x1b[";
        bool first = true;
        auto param = [&](int n) {
            if (!first)
                out += ';';
            first = false;
            append_decimal(out, n);
        };
        if (reset)
            param(0);
        if (p.bold && !base.bold && !caps_.bold.empty())
            param(1);
        if (p.blink && !base.blink && !caps_.blink.empty())
            param(5);
        if (p.reverse && !base.reverse && !caps_.reverse.empty())
            param(7);
        auto params = [&](const std::string& text) {
            if (!first)
                out += ';';
            first = false;
            out += text;
        };
        if (p.fg >= 0 && p.fg != base.fg)
            params(caps_.fg_params[p.fg]);
        if (p.bg >= 0 && p.bg != base.bg)
            params(caps_.bg_params[p.bg & 7]);
        if (reset && p == terminal_pen{})
            out.pop_back(); // ESC [ m: the reset alone
        out += 'm';
    } else {
        if (reset)
            out += caps_.sgr0;
        if (p.bold && !base.bold)
            out += caps_.bold;
        if (p.blink && !base.blink)
            out += caps_.blink;
        if (p.reverse && !base.reverse)
            out += caps_.reverse;
        if (p.fg >= 0 && p.fg != base.fg)
            out += caps_.fg[p.fg];
        if (p.bg >= 0 && p.bg != base.bg)
            out += caps_.bg[p.bg & 7];
    }
    v_.pen = p;
    v_.pen_known = true;
}

// The pen for the frame's cell (r, c). A blank, whose text colour, bold and
// blinking cannot be seen, keeps any pen that shows its background; when the
// pen must change, it is set for the next glyph on that background already,
// which then needs no change of its own.
void screen_writer::pen_for(std::string& out, const screen_state& s, int r, int c)
{
    const screen_cell cell = s.cells[r][c];
    terminal_pen want = pen(cell.attr);
    if (blank(cell.ch)) {
        if (v_.pen_known && shows_blank_as(v_.pen, want))
            return;
        for (int k = r * SCREEN_COLS + c + 1; k < SCREEN_CELLS; ++k) {
            const screen_cell next = s.cells[k / SCREEN_COLS][k % SCREEN_COLS];
            const terminal_pen q = pen(next.attr);
            if (!shows_blank_as(q, want))
                break;
            if (!blank(next.ch)) {
                want = q;
                break;
            }
        }
    }
    set_pen(out, want);
}

void screen_writer::put(std::string& out, int r, int c, screen_cell cell)
{
    char utf8[4];
    out.append(utf8, glyph(utf8, cell.ch));
    v_.cells[r][c] = cell;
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
    } else {
        v_.row = v_.col = -1; // where the cursor is depends on the terminal
    }
}

void screen_writer::plan_move(std::string& out, int r, int c) const
{
    // From a wrap still to come the cursor is at the margin: moves start afresh.
    plan_cursor_move(out, caps_, v_.wrap_pending ? -1 : v_.row, v_.wrap_pending ? -1 : v_.col, r, c);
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
        if (through) {
            std::string step;
            plan_move(step, r, c);
            if (cost <= step.size()) {
                for (int i = v_.col; i < gap_end; ++i)
                    put(out, gap_row, i, s->cells[gap_row][i]);
                return;
            }
            out += step;
            v_.row = r;
            v_.col = c;
            v_.wrap_pending = false;
            return;
        }
    }
    plan_move(out, r, c);
    v_.row = r;
    v_.col = c;
    v_.wrap_pending = false;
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
        while (next_c < SCREEN_COLS && !changed(s, next_r, next_c))
            ++next_c;
        if (next_c < SCREEN_COLS || ++next_r == SCREEN_ROWS)
            break;
        next_c = 0;
    }
    if (next_r == SCREEN_ROWS)
        cursor_cell(s, next_r, next_c);
    std::string after_erase, after_write, written;
    plan_cursor_move(after_erase, caps_, r, c, next_r, next_c);
    if (c + n < cols_)
        plan_cursor_move(after_write, caps_, r, c + n, next_r, next_c);
    else
        plan_cursor_move(after_write, caps_, -1, -1, next_r, next_c);
    std::size_t write = static_cast<std::size_t>(n);
    if (repeat_bytes(written, ' ', n) && written.size() < write)
        write = written.size();
    if (erase.size() + after_erase.size() >= write + after_write.size())
        return false;
    move_to(out, &s, r, c);
    pen_for(out, s, r, c);
    out += erase;
    for (int i = c; i <= erased; ++i)
        v_.cells[r][i] = s.cells[r][i];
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
    int end = start;
    while (end < limit && same_look(at(end), first))
        ++end;
    int last = end - 1;
    while (last > start && !changed(s, last / SCREEN_COLS, last % SCREEN_COLS))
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
    return out.size() < limit;
}

// Candidate scrolls: runs of rows of the frame that the terminal shows
// shifted up or down, widened by the neighbouring rows that the shift
// brings nearer what they must show.
std::vector<screen_writer::scroll_move> screen_writer::find_scrolls(const screen_state& s) const
{
    std::vector<scroll_move> moves;
    const bool regions = cap_usable(caps_, caps_.csr);
    const bool lines = (!caps_.dl1.empty() || cap_usable(caps_, caps_.dl)) &&
                       (!caps_.il1.empty() || cap_usable(caps_, caps_.il));
    if (!v_.known || (!regions && !lines))
        return moves;
    // Rows compared by their looks' hashes first: most frames move no row,
    // and a shift is looked for only where a changed row shows another.
    std::uint64_t want[SCREEN_ROWS], shown[SCREEN_ROWS];
    bool row_changed[SCREEN_ROWS];
    bool any_moved = false;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        want[r] = row_hash(s.cells[r]);
        shown[r] = v_.row_known[r] && !(v_.corner_stale && r == SCREEN_ROWS - 1) ? row_hash(v_.cells[r]) : 0;
        row_changed[r] = false;
        for (int c = 0; c < SCREEN_COLS && !row_changed[r]; ++c)
            row_changed[r] = changed(s, r, c);
    }
    for (int r = 0; r < SCREEN_ROWS && !any_moved; ++r)
        for (int o = 0; o < SCREEN_ROWS && row_changed[r] && !any_moved; ++o)
            any_moved = o != r && shown[o] != 0 && want[r] == shown[o] && row_shows(s, r, o);
    if (!any_moved)
        return moves;
    auto shows = [&](int new_row, int old_row) {
        return shown[old_row] != 0 && want[new_row] == shown[old_row] && row_shows(s, new_row, old_row);
    };
    // Row i of the frame shows the terminal's row i + d.
    for (int d = 1 - SCREEN_ROWS; d < SCREEN_ROWS; ++d) {
        if (d == 0)
            continue;
        const int from = d < 0 ? -d : 0;
        const int to = d > 0 ? SCREEN_ROWS - d : SCREEN_ROWS;
        for (int i = from; i < to;) {
            if (!shows(i, i + d)) {
                ++i;
                continue;
            }
            int a = i, b = i;
            bool useful = row_changed[i];
            while (b + 1 < to && shows(b + 1, b + 1 + d))
                useful = row_changed[++b] || useful;
            while (a - 1 >= from && row_cost(s, a - 1, a - 1 + d) < row_cost(s, a - 1, a - 1))
                --a;
            while (b + 1 < to && row_cost(s, b + 1, b + 1 + d) < row_cost(s, b + 1, b + 1))
                useful = row_changed[++b] || useful;
            i = b + 1;
            if (useful)
                moves.push_back(d > 0 ? scroll_move{a, b + d, d} : scroll_move{a + d, b, d});
        }
    }
    // The longest runs first; a few are tried.
    std::stable_sort(moves.begin(), moves.end(), [](const scroll_move& x, const scroll_move& y) {
        return x.bot - x.top - (x.n < 0 ? -x.n : x.n) > y.bot - y.top - (y.n < 0 ? -y.n : y.n);
    });
    if (moves.size() > 6)
        moves.resize(6);
    return moves;
}

// Moves rows top..bot as the terminal can: within a scrolling region (its
// bottom row fed lines, its top row reverse-fed, or rows deleted or inserted
// at its top), or by deleting rows at one end and inserting as many at the
// other, which leaves the rows below in place. The cheapest way is taken;
// false when the terminal has none.
bool screen_writer::scroll(std::string& out, const screen_state& s, const scroll_move& m, bool their_pen)
{
    const bool up = m.n > 0;
    const int n = up ? m.n : -m.n;
    if (v_.corner_stale && m.bot == SCREEN_ROWS - 1)
        return false; // the corner's true look would move into view
    auto lines = [&](std::string& t, const param_cap& many, const std::string& one) {
        return cheapest_steps(t, caps_, one, many, n, cap_usable(caps_, many) ? 8 : SCREEN_ROWS);
    };
    cheapest pick;
    if (cap_usable(caps_, caps_.csr)) {
        std::string region, whole;
        cap_expand(region, caps_, caps_.csr, m.top, m.bot);
        const param_cap& csr = caps_.csr;
        if (csr.ansi && csr.final_byte == 'r' && csr.params == 2)
            whole = "\x1b[r"; // the whole screen, as the defaults
        else
            cap_expand(whole, caps_, csr, 0, rows_ - 1);
        std::string t = region;
        plan_cursor_move(t, caps_, -1, -1, up ? m.bot : m.top, 0);
        if (up ? lines(t, caps_.indn, caps_.ind) : lines(t, caps_.rin, caps_.ri))
            pick.consider(t + whole);
        t = region;
        plan_cursor_move(t, caps_, -1, -1, m.top, 0);
        if (up ? lines(t, caps_.dl, caps_.dl1) : lines(t, caps_.il, caps_.il1))
            pick.consider(t + whole);
    }
    {
        std::string t;
        plan_move(t, up ? m.top : m.bot - n + 1, 0);
        if (lines(t, caps_.dl, caps_.dl1)) {
            plan_cursor_move(t, caps_, -1, -1, up ? m.bot - n + 1 : m.top, 0);
            if (lines(t, caps_.il, caps_.il1))
                pick.consider(t);
        }
    }
    if (!pick.found)
        return false;

    // The rows let in are erased in the current background: set to the
    // terminal's own where the rows reach beyond the screen, and where reverse
    // video would be in doubt; with `their_pen`, to the pen of the rows that
    // come in (false when that is the pen already set).
    if (their_pen) {
        const int first = up ? m.bot - n + 1 : m.top;
        terminal_pen q;
        if (!let_in_pen(s, first, first + n - 1, q) || (v_.pen_known && v_.pen == q))
            return false;
        set_pen(out, q);
    }
    if (!v_.pen_known || v_.pen.reverse || (cols_ > SCREEN_COLS && v_.pen.bg >= 0))
        set_pen(out, terminal_pen{});
    int let_in = -1; // what the rows let in show; -1 when unknown
    if (caps_.colours == colour_mode::mono)
        let_in = 0x07;
    else if (caps_.bce && v_.pen.bg >= 0)
        let_in = (cga_to_ansi_color(v_.pen.bg) << 4) | 0x07;
    out += pick.best;
    v_.row = v_.col = -1;
    v_.wrap_pending = false;

    auto take = [&](int to, int from) {
        std::memcpy(v_.cells[to], v_.cells[from], sizeof v_.cells[to]);
        v_.row_known[to] = v_.row_known[from];
    };
    auto let_in_row = [&](int r) {
        for (screen_cell& cell : v_.cells[r])
            cell = {' ', static_cast<unsigned char>(let_in < 0 ? 0x07 : let_in)};
        v_.row_known[r] = let_in >= 0;
    };
    if (up) {
        for (int r = m.top; r <= m.bot - n; ++r)
            take(r, r + n);
        for (int r = m.bot - n + 1; r <= m.bot; ++r)
            let_in_row(r);
    } else {
        for (int r = m.bot; r >= m.top + n; --r)
            take(r, r - n);
        for (int r = m.top; r < m.top + n; ++r)
            let_in_row(r);
    }
    return true;
}

// The pen for rows first..last of the frame let in by a scroll on a terminal
// with bce: their commonest background, with the commonest text on it, so
// that neither their blanks nor their first text need anything more. False
// when erasing cannot show their background.
bool screen_writer::let_in_pen(const screen_state& s, int first, int last, terminal_pen& chosen) const
{
    if (!caps_.bce || caps_.colours == colour_mode::mono || cols_ != SCREEN_COLS)
        return false;
    int backs[8] = {}, texts[256] = {};
    for (int r = first; r <= last; ++r)
        for (const screen_cell& cell : s.cells[r])
            if (blank(cell.ch))
                ++backs[blank_look(cell.attr) >> 4];
    int back = 0;
    for (int b = 1; b < 8; ++b)
        if (backs[b] > backs[back])
            back = b;
    if (backs[back] == 0)
        return false;
    for (int r = first; r <= last; ++r)
        for (const screen_cell& cell : s.cells[r])
            if (!blank(cell.ch) && blank_look(cell.attr) == back << 4)
                ++texts[cell.attr];
    int text = back << 4 | 0x07;
    for (int a = 0; a < 256; ++a)
        if (texts[a] > texts[text])
            text = a;
    chosen = pen(static_cast<unsigned char>(text));
    return erasable(chosen);
}

// Rows moved by scrolling where that and the rest of the frame cost less
// than the frame drawn over them; then the cells that still differ. Each
// trial stops as soon as it cannot beat the best so far, and the rest of
// the frame after the scroll chosen is the next round's plain drawing.
void screen_writer::scroll_and_update(std::string& out, const screen_state& s)
{
    std::string plain;
    view plain_view{};
    bool plain_known = false;
    for (int round = 0; round < 3; ++round) {
        const std::vector<scroll_move> moves = find_scrolls(s);
        if (moves.empty())
            break;
        const view base = v_;
        if (!plain_known) {
            plain.clear();
            update(plain, s);
            plain_view = v_;
            plain_known = true;
        }
        std::size_t best = plain.size();
        std::string chosen;
        std::size_t chosen_head = 0;
        view chosen_scrolled{}, chosen_view{};
        for (const scroll_move& m : moves)
            for (bool their_pen : {false, true}) {
                v_ = base;
                std::string trial;
                if (!scroll(trial, s, m, their_pen) || trial.size() >= best)
                    continue;
                const std::size_t head = trial.size();
                const view scrolled = v_;
                if (!update(trial, s, best))
                    continue;
                best = trial.size();
                chosen = std::move(trial);
                chosen_head = head;
                chosen_scrolled = scrolled;
                chosen_view = v_;
            }
        if (chosen.empty()) {
            v_ = base;
            break;
        }
        out.append(chosen, 0, chosen_head);
        plain.assign(chosen, chosen_head, std::string::npos);
        plain_view = chosen_view;
        v_ = chosen_scrolled;
    }
    if (plain_known) {
        out += plain;
        v_ = plain_view;
    } else {
        update(out, s);
    }
}

void screen_writer::draw(std::string& out, const screen_state& s)
{
    if (caps_.colours == colour_mode::mono) {
        // Which cells show reversed depends on the whole screen: a cell may
        // change its look while its colours stay as they were.
        screen_state mono;
        monochrome_screen(s, mono);
        draw_frame(out, mono);
    } else {
        draw_frame(out, s);
    }
}

// The fewest bytes that can make the terminal show the frame: one for each
// run of cells of one look that it shows otherwise, since no capability
// draws two different looks.
std::size_t screen_writer::runs_to_paint(const screen_state& s) const
{
    std::size_t runs = 0;
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c)
            if (changed(s, r, c) &&
                (c == 0 || !changed(s, r, c - 1) || !same_look(s.cells[r][c], s.cells[r][c - 1])))
                ++runs;
    return runs;
}

void screen_writer::draw_frame(std::string& out, const screen_state& s)
{
    if (!v_.known) {
        clear(out, s);
        update(out, s);
    } else {
        int changes = 0;
        for (int r = 0; r < SCREEN_ROWS; ++r)
            for (int c = 0; c < SCREEN_COLS; ++c)
                changes += changed(s, r, c) ? 1 : 0;
        if (changes > SCREEN_COLS && !caps_.clear.empty()) {
            // Much has changed: a cleared screen may be cheaper to fill.
            const view before = v_;
            std::string diff;
            scroll_and_update(diff, s);
            const view after = v_;
            v_ = before;
            std::string fresh;
            clear(fresh, s);
            if (fresh.size() + runs_to_paint(s) >= diff.size() || !update(fresh, s, diff.size())) {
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
