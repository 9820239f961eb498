/*
 * Turns a screen of character cells into terminal output, sending short sequences and, where it
 * can, only what differs from the last frame. Capability strings are prepared first: padding is
 * cut, known parameter forms are taken apart, and finish_caps decides whether attributes may share
 * one sequence. A frame then runs from draw to draw_frame, which repaints or updates by way of
 * try_erase, move_to, set_pen and put. These append to the caller's string and change the record
 * v_ in step with it, so the string must reach the terminal whole and in order. Output from
 * elsewhere has to be followed by forget or pen_reset.
 */
#include "terminal_output.h"

#include <charconv>
#include <cstring>

#include "terminal_cp437.h"
#include "terminal_render.h"

namespace {

bool blank(unsigned char ch) { return ch == ' ' || ch == 0; }

// Twelve characters hold any 32-bit int with its sign (at most 11), so the result of to_chars
// needs no check.
void append_number(std::string& out, int n)
{
    char digits[12];
    auto res = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, res.ptr);
}

// An ANSI form is built here without help; any other text can only be used when the caps bring an
// expander.
bool usable(const terminal_caps& caps, const param_cap& cap)
{
    return !cap.text.empty() && (cap.ansi || caps.expand != nullptr);
}

// For an ANSI form with one_based set, two parameters and final byte H, a = 4 and b = 9 give ESC [
// 5 ; 10 H. With one parameter b is ignored. Other forms go to the caps' own expander, which gets
// the 0-based values unchanged.
void expand(std::string& out, const terminal_caps& caps, const param_cap& cap, int a, int b = 0)
{
    if (!cap.ansi) {
        if (caps.expand != nullptr)
            caps.expand(out, cap.text, a, b);
        return;
    }
    out += "\x1b[";
    append_number(out, a + (cap.one_based ? 1 : 0));
    if (cap.params == 2) {
        out += ';';
        append_number(out, b + (cap.one_based ? 1 : 0));
    }
    out += cap.final_byte;
}

// The cursor to row r, column c (0-based) in absolute terms.
void expand_cup(std::string& out, const terminal_caps& caps, int r, int c)
{
    const param_cap& cup = caps.cup;
    // Row 4, column 0 becomes ESC [ 5 H in place of ESC [ 5 ; 1 H, and row 0 just ESC [ H. Only
    // the exact ANSI form may be shortened like this; for other texts the meaning of a left-out
    // parameter is not known.
    if (cup.ansi && cup.one_based && cup.params == 2 && cup.final_byte == 'H' && c == 0) {
        // ESC [ row H: the column defaults to the first, the row too.
        out += "\x1b[";
        if (r != 0)
            append_number(out, r + 1);
        out += 'H';
        return;
    }
    expand(out, caps, cup, r, c);
}

void repeat(std::string& out, const std::string& text, int n)
{
    for (int i = 0; i < n; ++i)
        out += text;
}

// Keeps the shortest string offered. On a tie the earlier one stays, so the order of the consider
// calls is the order of preference. An empty string is a valid offer (no move needed), which is
// why found is kept apart from best.
struct candidate {
    std::string best;
    bool found = false;
    void consider(const std::string& s)
    {
        if (!found || s.size() < best.size()) {
            best = s;
            found = true;
        }
    }
};

// Within a column: cheapest way from row `from` to row `to`.
bool vertical_move(std::string& out, const terminal_caps& caps, int from, int to)
{
    // False means that no capability can make the move, and out is then unchanged; callers drop
    // the whole route in that case.
    if (from == to)
        return true;
    candidate pick;
    const int d = to > from ? to - from : from - to;
    const std::string& step = to > from ? caps.cud1 : caps.cuu1;
    const param_cap& many = to > from ? caps.cud : caps.cuu;
    // Repeated single steps are tried for short distances only; beyond 8 a counted or absolute
    // move is expected to serve. With neither of those, a longer move fails here and the caller
    // needs another route.
    if (!step.empty() && d <= 8) {
        std::string s;
        repeat(s, step, d);
        pick.consider(s);
    }
    if (usable(caps, many)) {
        std::string s;
        expand(s, caps, many, d);
        pick.consider(s);
    }
    if (usable(caps, caps.vpa)) {
        std::string s;
        expand(s, caps, caps.vpa, to);
        pick.consider(s);
    }
    if (pick.found)
        out += pick.best;
    return pick.found;
}

// Within a row: cheapest way from column `from` to column `to`.
bool horizontal_move(std::string& out, const terminal_caps& caps, int from, int to)
{
    if (from == to)
        return true;
    candidate pick;
    // Adds a move of n columns to the right to the prefix s, which is empty or a carriage return.
    // The steps go onto a copy, because s itself is extended by the counted form afterwards.
    auto forward = [&](std::string s, int n) {
        if (!caps.cuf1.empty() && n <= 8) {
            std::string t = s;
            repeat(t, caps.cuf1, n);
            pick.consider(t);
        }
        if (usable(caps, caps.cuf)) {
            expand(s, caps, caps.cuf, n);
            pick.consider(s);
        }
    };
    // Going by the left margin can win in both directions: from column 70 to column 2, a carriage
    // return and two single steps are 3 bytes if each step is one byte.
    if (!caps.cr.empty()) {
        if (to == 0)
            pick.consider(caps.cr);
        else
            forward(caps.cr, to);
    }
    if (to > from) {
        forward(std::string(), to - from);
    } else {
        const int n = from - to;
        if (!caps.cub1.empty() && n <= 8) {
            std::string s;
            repeat(s, caps.cub1, n);
            pick.consider(s);
        }
        if (usable(caps, caps.cub)) {
            std::string s;
            expand(s, caps, caps.cub, n);
            pick.consider(s);
        }
    }
    if (usable(caps, caps.hpa)) {
        std::string s;
        expand(s, caps, caps.hpa, to);
        pick.consider(s);
    }
    if (pick.found)
        out += pick.best;
    return pick.found;
}

// Cheapest move from (fr, fc) to (tr, tc); fr < 0 when the cursor is unknown.
void plan_cursor_move(std::string& out, const terminal_caps& caps, int fr, int fc, int tr, int tc)
{
    // Three routes compete: absolute addressing, a relative move from a known position, and home
    // followed by a relative move from (0, 0). A route counts only if both its halves succeed;
    // with no route at all, nothing is appended.
    candidate pick;
    if (usable(caps, caps.cup)) {
        std::string s;
        expand_cup(s, caps, tr, tc);
        pick.consider(s);
    }
    if (fr >= 0 && fc >= 0) {
        std::string s;
        if (vertical_move(s, caps, fr, tr) && horizontal_move(s, caps, fc, tc))
            pick.consider(s);
    }
    if (!caps.home.empty()) {
        std::string s = caps.home;
        if (vertical_move(s, caps, 0, tr) && horizontal_move(s, caps, 0, tc))
            pick.consider(s);
    }
    out += pick.best;
}

// The console's cursor as a 0-based cell of the screen.
void cursor_cell(const screen_state& s, int& r, int& c)
{
    // The console counts from 1. Values outside the screen are pulled to its edge, so 0 gives cell
    // 0 and anything above SCREEN_COLS gives the last column; the result can always index the
    // cells.
    r = s.cursor_y < 1 ? 0 : (s.cursor_y > SCREEN_ROWS ? SCREEN_ROWS : s.cursor_y) - 1;
    c = s.cursor_x < 1 ? 0 : (s.cursor_x > SCREEN_COLS ? SCREEN_COLS : s.cursor_x) - 1;
}

bool is_sgr(const std::string& s, int n)
{
    std::string expected = "\x1b[";
    append_number(expected, n);
    expected += 'm';
    return s == expected;
}

} // namespace

std::string without_padding(const char* text)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* q = p + 2;
            // The test for the terminator comes first because strchr also finds '\0' in its set,
            // and the scan would run past the end of the text.
            while (*q != '\0' && (std::strchr("0123456789.*/", *q) != nullptr))
                ++q;
            if (*q == '>') {
                // Leaves p on the '>', which the loop's own step then passes. A "$<" without a
                // proper end falls through and is copied as ordinary text.
                p = q;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

// Recognises ESC [, an optional %i, one or two decimal parameters and a single final byte. ESC [
// %i %p1%d ; %p2%d H gives one_based, two parameters and 'H'. Any other text returns with ansi
// false; the fields filled in so far then mean nothing, and the text has to go through the
// expander.
param_cap make_param_cap(const std::string& text)
{
    param_cap cap;
    cap.text = text;
    if (text.compare(0, 2, "\x1b[") != 0)
        return cap;
    std::size_t pos = 2;
    if (text.compare(pos, 2, "%i") == 0) {
        cap.one_based = true;
        pos += 2;
    }
    if (text.compare(pos, 5, "%p1%d") != 0)
        return cap;
    pos += 5;
    cap.params = 1;
    if (text.compare(pos, 6, ";%p2%d") == 0) {
        pos += 6;
        cap.params = 2;
    }
    // Exactly one character may be left. The length test also guards the index, since it fails
    // first when the text ends here.
    if (pos + 1 != text.size() || text[pos] < 0x40 || text[pos] > 0x7E)
        return cap;
    cap.final_byte = text[pos];
    cap.ansi = true;
    return cap;
}

// Has to run after the strings and the colour mode are filled in. combined_sgr is set only if each
// attribute and colour string is the standard one, for set_pen then writes the numbers itself and
// no longer sends these strings. Foreground 8 to 15 must be codes 90 to 97, hence 82 + i.
void finish_caps(terminal_caps& caps)
{
    bool plain = (caps.sgr0.find("\x1b[m") != std::string::npos ||
                  caps.sgr0.find("\x1b[0m") != std::string::npos) &&
                 (caps.bold.empty() || is_sgr(caps.bold, 1)) &&
                 (caps.blink.empty() || is_sgr(caps.blink, 5)) &&
                 (caps.reverse.empty() || is_sgr(caps.reverse, 7));
    if (caps.colours != colour_mode::mono) {
        const int fg_count = caps.colours == colour_mode::sixteen ? 16 : 8;
        for (int i = 0; i < fg_count; ++i)
            plain = plain && is_sgr(caps.fg[i], i < 8 ? 30 + i : 82 + i);
        for (int i = 0; i < 8; ++i)
            plain = plain && is_sgr(caps.bg[i], 40 + i);
    }
    caps.combined_sgr = plain;
}

// The two orders swap the red and blue bits, and the bright bit is carried over: 1 (blue) becomes
// 4, 12 (bright red) becomes 1 + 8 = 9.
int cga_to_ansi_color(int cga)
{
    // black, blue, green, cyan, red, magenta, brown (yellow), light grey
    static constexpr int base[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return base[cga & 7] + (cga & 8);
}

// Attribute 0x1E gives foreground 11 on background 4 with sixteen colours, but foreground 3 with
// bold on background 4 with eight. Monochrome leaves both colours at their default and shows any
// non-black background as reverse, without bold. Bit 7 is blinking in every mode, so a background
// has only eight colours.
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

// Nothing is known of the terminal yet: the first set_pen starts with a reset, and the first draw
// repaints.
screen_writer::screen_writer(const terminal_caps& caps) : caps_(caps)
{
    forget();
    v_.pen_known = false;
}

void screen_writer::resize(int rows, int cols)
{
    rows_ = rows;
    cols_ = cols;
    forget();
}

// Drops the contents and the cursor position but keeps the pen, which moving or resizing does not
// alter.
void screen_writer::forget()
{
    v_.known = false;
    v_.row = v_.col = -1;
}

// Sends nothing: it records that the terminal's attributes are already at their default.
void screen_writer::pen_reset()
{
    v_.pen = terminal_pen{};
    v_.pen_known = true;
}

bool screen_writer::changed(const screen_state& s, int r, int c) const
{
    return !v_.known || s.cells[r][c].ch != v_.cells[r][c].ch ||
           s.cells[r][c].attr != v_.cells[r][c].attr;
}

bool screen_writer::erasable(const terminal_pen& p) const
{
    // Erased cells take the background colour only (and that only with bce);
    // bold and blinking do not show on a blank, reverse video does.
    return !p.reverse && (caps_.bce || p.bg < 0);
}

// The search starts from 0x07 and replaces it only for a strictly higher count, so ties with 0x07
// keep it. A count of 0 means that the screen has no blank cell.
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

std::size_t screen_writer::glyph(char* utf8, unsigned char ch) const
{
    char32_t g = cp437_glyph(ch);
    if (!caps_.utf8 && g > 0x7E)
        g = '?'; // keeps every cell one column wide
    return utf8_encode(g, utf8);
}

// Attributes are only ever added one by one; taking one away, or going back to a default colour,
// needs a reset, after which everything wanted is set again. From bold on colour 7 to plain colour
// 3 the combined form is ESC [ 0 ; 33 m. From colour 7 to colour 3 without bold it is ESC [ 33 m.
void screen_writer::set_pen(std::string& out, const terminal_pen& p)
{
    if (v_.pen_known && v_.pen == p)
        return;
    const terminal_pen& cur = v_.pen;
    const bool reset = !v_.pen_known || (cur.bold && !p.bold) || (cur.blink && !p.blink) ||
                       (cur.reverse && !p.reverse) || (p.fg < 0 && cur.fg >= 0) ||
                       (p.bg < 0 && cur.bg >= 0);
    const terminal_pen base = reset ? terminal_pen{} : cur;
    if (caps_.combined_sgr) {
        out += "\x1b[";
        bool first = true;
        auto param = [&](int n) {
            if (!first)
                out += ';';
            first = false;
            append_number(out, n);
        };
        if (reset)
            param(0);
        if (p.bold && !base.bold && !caps_.bold.empty())
            param(1);
        if (p.blink && !base.blink && !caps_.blink.empty())
            param(5);
        if (p.reverse && !base.reverse && !caps_.reverse.empty())
            param(7);
        if (p.fg >= 0 && p.fg != base.fg)
            param(p.fg < 8 ? 30 + p.fg : 82 + p.fg);
        if (p.bg >= 0 && p.bg != base.bg)
            param(40 + p.bg);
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

// Writes at the terminal's cursor without moving it there, so the caller must have brought it to
// (r, c).
void screen_writer::put(std::string& out, int r, int c, screen_cell cell)
{
    set_pen(out, pen_of(cell.attr, caps_.colours));
    char utf8[4];
    out.append(utf8, glyph(utf8, cell.ch));
    v_.cells[r][c] = cell;
    v_.row = r;
    v_.col = c + 1;
    if (v_.col >= cols_) // at the margin: where the cursor is depends on the terminal
        v_.row = v_.col = -1;
}

// Only plans: v_ is unchanged, so move_to can weigh the result before it commits to it.
void screen_writer::plan_move(std::string& out, int r, int c) const
{
    plan_cursor_move(out, caps_, v_.row, v_.col, r, c);
}

void screen_writer::move_to(std::string& out, const screen_state* s, int r, int c)
{
    if (v_.row == r && v_.col == c)
        return;
    // A short gap of cells already right in the current colours: writing
    // them again may be cheaper than any cursor move.
    if (s != nullptr && v_.known && v_.pen_known && v_.row == r && v_.col >= 0 && v_.col < c &&
        c - v_.col <= 8) {
        std::size_t cost = 0;
        bool through = true;
        char utf8[4];
        for (int i = v_.col; i < c && through; ++i) {
            const screen_cell cell = s->cells[r][i];
            // One cell that is out of date or needs another pen rules the gap out, since the pen
            // change would cost more than is counted here.
            through = !changed(*s, r, i) && pen_of(cell.attr, caps_.colours) == v_.pen;
            cost += glyph(utf8, cell.ch);
        }
        if (through) {
            std::string step;
            plan_move(step, r, c);
            // Two ASCII cells cost 2 bytes, less than the 3 of ESC [ C. If the move is shorter,
            // the string already planned is used.
            if (cost <= step.size()) {
                for (int i = v_.col; i < c; ++i)
                    put(out, r, i, s->cells[r][i]);
                return;
            }
            out += step;
            v_.row = r;
            v_.col = c;
            return;
        }
    }
    plan_move(out, r, c);
    v_.row = r;
    v_.col = c;
}

// Leaves v_ describing the cleared terminal, or unknown if that cannot be said in terms of cells;
// update then writes each cell. Without a clear capability nothing is sent.
void screen_writer::clear(std::string& out, const screen_state& s)
{
    if (caps_.clear.empty()) {
        forget();
        return;
    }
    int count = 0;
    const int attr = dominant_blank_attr(s, count);
    const terminal_pen p = pen_of(static_cast<unsigned char>(attr), caps_.colours);
    unsigned char fill = static_cast<unsigned char>(attr);
    // The clear paints the whole terminal: in the screen's own colour only
    // when the terminal is no larger than the screen.
    if (rows_ == SCREEN_ROWS && cols_ == SCREEN_COLS && count > 0 && erasable(p)) {
        // The pen goes out before the clear, because a terminal with bce fills with the background
        // current at that moment.
        set_pen(out, p);
        v_.known = true;
    } else {
        set_pen(out, terminal_pen{});
        fill = 0x07;
        v_.known = pen_of(fill, caps_.colours) == terminal_pen{}; // monochrome: plain is default
    }
    out += caps_.clear;
    for (auto& row : v_.cells)
        for (screen_cell& cell : row)
            cell = {' ', fill};
    v_.row = v_.col = 0;
}

// Expects (r, c) to be a changed cell. On success c moves past the erased run; on false nothing
// has been sent and c is as before, so update writes the cell normally.
bool screen_writer::try_erase(std::string& out, const screen_state& s, int r, int& c)
{
    const screen_cell first = s.cells[r][c];
    if (!blank(first.ch) || !usable(caps_, caps_.ech))
        return false;
    const terminal_pen p = pen_of(first.attr, caps_.colours);
    if (!erasable(p))
        return false;
    int end = c;
    while (end < SCREEN_COLS && blank(s.cells[r][end].ch) && s.cells[r][end].attr == first.attr)
        ++end;
    int last = end - 1;
    // Blanks at the end of the run that are already right are left out; those in the middle stay
    // in, as the erase covers them anyway.
    while (last > c && !changed(s, r, last))
        --last;
    const int n = last - c + 1;
    if (n < 4)
        return false;
    std::string erase;
    expand(erase, caps_, caps_.ech, n);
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
    std::string after_erase, after_write;
    plan_cursor_move(after_erase, caps_, r, c, next_r, next_c);
    if (c + n < cols_)
        plan_cursor_move(after_write, caps_, r, c + n, next_r, next_c);
    else
        plan_cursor_move(after_write, caps_, -1, -1, next_r, next_c);
    // With ANSI forms, a run of 11 blanks from column 0 and the next change right behind it,
    // erasing costs 5 bytes for ESC [ 11 X and 5 for the move, 10 against 11. A run of 10 costs 10
    // either way and is written. The pen is left out, as both ways need it.
    const std::size_t cost_erase = erase.size() + after_erase.size();
    const std::size_t cost_write = static_cast<std::size_t>(n) + after_write.size();
    if (cost_erase >= cost_write)
        return false;
    // The move comes before the pen, since move_to may rewrite a gap in the current colours. The
    // erase does not shift the cursor, so v_ keeps the position set here.
    move_to(out, &s, r, c);
    set_pen(out, p);
    out += erase;
    for (int i = c; i <= last; ++i)
        v_.cells[r][i] = s.cells[r][i];
    c = last + 1;
    return true;
}

void screen_writer::update(std::string& out, const screen_state& s)
{
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        int c = 0;
        while (c < SCREEN_COLS) {
            if (!changed(s, r, c)) {
                ++c;
                continue;
            }
            if (caps_.last_cell_scrolls && r == rows_ - 1 && c == cols_ - 1) {
                ++c; // cannot be written without scrolling the screen
                continue;
            }
            if (try_erase(out, s, r, c))
                continue;
            move_to(out, &s, r, c);
            put(out, r, c, s.cells[r][c]);
            ++c;
        }
    }
    // Set only after the full pass: until then the cells not yet reached may hold old records,
    // which must not count as right.
    v_.known = true;
}

void screen_writer::draw(std::string& out, const screen_state& s)
{
    if (caps_.colours == colour_mode::mono) {
        // Which cells show reversed depends on the whole screen: a cell may
        // change its look while its colours stay as they were.
        screen_state mono;
        // The view then holds the converted cells, so frames are compared as they look, not by
        // their original colours.
        monochrome_screen(s, mono);
        draw_frame(out, mono);
    } else {
        draw_frame(out, s);
    }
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
        // On 80 by 25 cells this means more than 400 changes. Both ways are then composed in full
        // and the shorter is sent; an equal length keeps the plain update.
        if (changes > SCREEN_ROWS * SCREEN_COLS / 5 && !caps_.clear.empty()) {
            // Much has changed: a cleared screen may be cheaper to fill.
            const view before = v_;
            std::string diff;
            update(diff, s);
            const view after = v_;
            // Each trial alters v_, so the second must start from the same state as the first.
            // Afterwards v_ has to match the string that is really sent: the saved view for diff,
            // the present one for fresh.
            v_ = before;
            std::string fresh;
            clear(fresh, s);
            update(fresh, s);
            if (diff.size() <= fresh.size()) {
                v_ = after;
                out += diff;
            } else {
                out += fresh;
            }
        } else {
            update(out, s);
        }
    }
    int r = 0, c = 0;
    cursor_cell(s, r, c);
    // Painting leaves the cursor wherever the last change was, so its own place is set last.
    move_to(out, &s, r, c);
}

// Each byte is counted as one column, so the text should be plain ASCII. Lines beyond the
// terminal's height or width are cut.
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
        if (v_.col >= cols_)
            v_.row = v_.col = -1;
    }
    // The cells no longer match the terminal, so the next draw starts with a full repaint.
    v_.known = false;
}
