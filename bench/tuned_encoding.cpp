/*
 * Finds a short byte string that turns the screen left by `sent` into the one left by `sent +
 * change`, using what a terminfo entry offers. load reads the entry into `k`, and encode gives a
 * result only after load has succeeded. encode replays both streams through libvterm to get two
 * screens, then compares three plans: painting in place, clearing first, and scrolling rows first.
 * Each plan ends in paint, a shortest-path search whose steps are priced by the bytes that move,
 * sgr, repeat and erase produce. The string chosen is replayed once more, and `verified` says
 * whether it gives the wanted screen.
 */
#include "tuned_encoding.h"

#include <vterm.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include <curses.h>
#include <term.h>

#include "terminal/tiparm.h"

namespace tuned {

namespace {

// Cells are numbered row by row, so cell i is row i / COLS, column i % COLS: cell 165 is row 2,
// column 5.
constexpr int ROWS = 25, COLS = 80, CELLS = ROWS * COLS;

// The default values are the state after an SGR reset, so pen{} stands for "reset" throughout.
struct pen {
    int fg = -1, bg = -1; // palette index; -1 the terminal's default
    bool bold = false, blink = false, rev = false;
    bool operator==(const pen&) const = default;
};

struct look {
    char32_t ch = ' ';
    pen p;
};

bool blank(char32_t ch) { return ch == ' '; }

// What shows of the two cells is the same.
bool same_look(const look& a, const look& b)
{
    if (a.ch != b.ch)
        return false;
    // A glyph shows its whole pen, so the pens must match in full.
    if (!blank(a.ch))
        return a.p == b.p;
    // A plain blank shows its background alone, and a reversed one is a block of its foreground,
    // which bold may brighten. Two plain blanks with foregrounds 1 and 4 on the same background
    // therefore count as the same.
    if (a.p.rev != b.p.rev)
        return false;
    return a.p.rev ? a.p.fg == b.p.fg && a.p.bold == b.p.bold : a.p.bg == b.p.bg;
}

// The pen draws the blank or glyph of `want` as it must look.
bool draws(const pen& p, const look& want)
{
    // The same rule as same_look, put to a pen. It lets paint keep its pen for a blank: a pen of
    // foreground 2 on the default background can write a blank wanted with foreground 7 there, and
    // no SGR is spent.
    if (!blank(want.ch))
        return p == want.p;
    if (want.p.rev)
        return p.rev && p.fg == want.p.fg && p.bold == want.p.bold;
    return !p.rev && p.bg == want.p.bg;
}

// `row` and `col` count from 0, and `p` is the pen in force that the next bytes start from.
struct screen {
    look cells[CELLS];
    int row = 0, col = 0;
    pen p;
};

// ---- the terminal type --------------------------------------------------------

struct caps_t {
    // A capability that the entry lacks stays empty, which is how the functions below tell that a
    // way is not open to them.
    std::string cup, cud1, cuu1, cuf1, cub1, cr, home, clear, ech, el, rep, csr, ind, ri, indn, rin, dl, il,
        dl1, il1, cud, cuu, cuf, cub, hpa, vpa;
    // bce: erased cells take the pen's background. am: a write past the margin wraps. xenl: the
    // wrap waits for the next character.
    bool bce = false, am = false, xenl = false, colours16 = false, default_colours = false;
    // Set when the string is exactly the ANSI form, so that parameters may be left out or the
    // sequence built by hand.
    bool cup_ansi = false, csr_ansi = false, rep_ansi = false;
    std::string fg_params[16], bg_params[8]; // of setaf and setab: "31", "38;5;1"
} k;
// True while `k` is usable and the current terminfo terminal is ours to free.
bool loaded = false;

std::string cap(const char* name)
{
    // tigetstr gives null for an absent string and -1 for a name that is not a string capability;
    // both become "".
    const char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1))
        return {};
    std::string out;
    for (const char* q = s; *q != '\0'; ++q) {
        // Padding such as "$<50>" is an instruction to tputs, not output. These strings are sent
        // without tputs, so it would show up as text.
        if (q[0] == '$' && q[1] == '<') { // padding
            const char* e = std::strchr(q, '>');
            if (e != nullptr) {
                q = e;
                continue;
            }
        }
        out += *q;
    }
    return out;
}

std::string param(const std::string& text, int a, int b = 0)
{
    // A missing capability stays "" here, so callers need to test only for emptiness.
    if (text.empty())
        return {};
    return terminal_tiparm(text, a, b);
}

bool plain_sgr(const std::string& s, int n) { return s == "\x1b[" + std::to_string(n) + "m"; }

// ---- moves and pens --------------------------------------------------------------

std::string times(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

void keep_shorter(std::string& best, bool& found, const std::string& s)
{
    // On a tie the earlier way stays. `found` is kept apart from `best` so that "no way yet" is
    // not mistaken for a way of no bytes.
    if (!found || s.size() < best.size()) {
        best = s;
        found = true;
    }
}

bool vertical(std::string& out, int from, int to)
{
    // An axis that is already right costs nothing and still counts as reached.
    if (from == to)
        return true;
    std::string best;
    bool found = false;
    const int n = std::abs(to - from);
    const std::string& one = to > from ? k.cud1 : k.cuu1;
    const std::string& many = to > from ? k.cud : k.cuu;
    // One step repeated, one counted step and an absolute row compete on length: three rows up may
    // be cuu1 three times or cuu once.
    if (!one.empty())
        keep_shorter(best, found, times(one, n));
    if (!many.empty())
        keep_shorter(best, found, param(many, n));
    if (!k.vpa.empty())
        keep_shorter(best, found, param(k.vpa, to));
    // When no way was found nothing is appended, and the false result tells move to drop the
    // string.
    out += best;
    return found;
}

bool horizontal(std::string& out, int from, int to)
{
    if (from == to)
        return true;
    std::string best;
    bool found = false;
    // A return to column 0 and then steps right can beat going back. From column 70 to 1,
    // "\r\x1b[C" is 4 bytes where "\x1b[69D" is 5.
    if (!k.cr.empty()) {
        if (to == 0)
            keep_shorter(best, found, k.cr);
        else {
            if (!k.cuf1.empty())
                keep_shorter(best, found, k.cr + times(k.cuf1, to));
            if (!k.cuf.empty())
                keep_shorter(best, found, k.cr + param(k.cuf, to));
        }
    }
    const int n = std::abs(to - from);
    const std::string& one = to > from ? k.cuf1 : k.cub1;
    const std::string& many = to > from ? k.cuf : k.cub;
    if (!one.empty())
        keep_shorter(best, found, times(one, n));
    if (!many.empty())
        keep_shorter(best, found, param(many, n));
    if (!k.hpa.empty())
        keep_shorter(best, found, param(k.hpa, to));
    out += best;
    return found;
}

// From cell (fr, fc), or from nowhere known when fr < 0, to (tr, tc).
std::string move(int fr, int fc, int tr, int tc)
{
    if (fr == tr && fc == tc)
        return {};
    std::string best;
    bool found = false;
    // Row 0, column 4 becomes "\x1b[;5H", row 4, column 0 becomes "\x1b[5H", and the top left
    // corner is just "\x1b[H".
    if (k.cup_ansi) { // parameters left out are 1
        std::string s = "\x1b[";
        if (tr > 0)
            s += std::to_string(tr + 1);
        if (tc > 0)
            s += ";" + std::to_string(tc + 1);
        keep_shorter(best, found, s + "H");
    } else {
        keep_shorter(best, found, param(k.cup, tr, tc));
    }
    // Relative ways need a known start, so a lost cursor skips them.
    if (fr >= 0) {
        std::string s;
        if (vertical(s, fr, tr) && horizontal(s, fc, tc))
            keep_shorter(best, found, s);
    }
    // home fixes the position by itself, so this way is open to a lost cursor too.
    if (!k.home.empty()) {
        std::string s = k.home;
        if (vertical(s, 0, tr) && horizontal(s, 0, tc))
            keep_shorter(best, found, s);
    }
    return best;
}

void add_param(std::string& s, int n)
{
    // The string starts as the two bytes "\x1b[", so anything longer already holds a parameter and
    // needs a separator.
    if (s.size() > 2)
        s += ';';
    s += std::to_string(n);
}

// The colours in the entry's own forms (setaf, setab), their parameters
// joined into the one SGR.
void add_colours(std::string& s, const pen& q, const pen& base)
{
    auto add = [&](const std::string& params) {
        if (s.size() > 2)
            s += ';';
        s += params;
    };
    // 39 and 49 come up only when default_colours is set: sgr otherwise resets to drop a colour,
    // and from a reset base a differing colour is never the default.
    if (q.fg != base.fg)
        add(q.fg < 0 ? "39" : k.fg_params[q.fg & 15]);
    if (q.bg != base.bg)
        add(q.bg < 0 ? "49" : k.bg_params[q.bg & 7]);
}

// The shortest SGR from pen p to pen q.
std::string sgr(const pen& p, const pen& q)
{
    if (p == q)
        return {};
    // From the reset state.
    std::string reset = "\x1b[";
    // Bold with foreground 1 gives "\x1b[0;1;31m" where setaf has the form "31". For the reset pen
    // itself the bare "\x1b[m" is enough.
    if (!(q == pen{})) {
        reset += "0";
        if (q.bold)
            add_param(reset, 1);
        if (q.blink)
            add_param(reset, 5);
        if (q.rev)
            add_param(reset, 7);
        add_colours(reset, q, pen{});
    }
    reset += "m";
    // Or only what changes, where nothing must be turned off.
    const bool off = (p.bold && !q.bold) || (p.blink && !q.blink) || (p.rev && !q.rev) ||
                     (!k.default_colours && ((q.fg < 0 && p.fg >= 0) || (q.bg < 0 && p.bg >= 0)));
    if (off)
        return reset;
    std::string diff = "\x1b[";
    if (q.bold && !p.bold)
        add_param(diff, 1);
    if (q.blink && !p.blink)
        add_param(diff, 5);
    if (q.rev && !p.rev)
        add_param(diff, 7);
    add_colours(diff, q, p);
    diff += "m";
    // Adding foreground 1 to a bold pen takes "\x1b[31m", 5 bytes, against 9 from the reset state.
    // On a tie the reset form is used.
    return diff.size() < reset.size() ? diff : reset;
}

std::string utf8(char32_t c)
{
    std::string s;
    // One to four bytes by range: U+2502 falls in the third branch and becomes E2 94 82.
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// The repeat of the glyph to n cells in all, or "" when the type has none.
std::string repeat(char32_t ch, int n)
{
    // The ANSI sequence repeats the character just written, so the glyph goes out once and the
    // count is n - 1: ten x are "x\x1b[9b".
    if (k.rep_ansi)
        return utf8(ch) + "\x1b[" + std::to_string(n - 1) + "b";
    // The entry's own rep takes the character as a single byte, so only ASCII can go through it.
    if (!k.rep.empty() && ch < 0x80)
        return param(k.rep, static_cast<int>(ch), n);
    return {};
}

std::string erase(int n)
{
    if (k.ech.empty())
        return {};
    // A count of 1 is the default of the ANSI form and can be left out.
    return n == 1 && k.ech == "\x1b[%p1%dX" ? "\x1b[X" : param(k.ech, n);
}

// ---- replay ------------------------------------------------------------------------

pen pen_of(const VTermColor& fg, const VTermColor& bg, bool bold, bool blink, bool rev)
{
    pen p;
    // A colour that is not a palette index is recorded as the default, -1.
    p.fg = VTERM_COLOR_IS_DEFAULT_FG(&fg) || !VTERM_COLOR_IS_INDEXED(&fg) ? -1 : fg.indexed.idx;
    p.bg = VTERM_COLOR_IS_DEFAULT_BG(&bg) || !VTERM_COLOR_IS_INDEXED(&bg) ? -1 : bg.indexed.idx;
    p.bold = bold;
    p.blink = blink;
    p.rev = rev;
    return p;
}

void replay(const std::string& bytes, screen& out)
{
    // Each replay starts a fresh terminal, so the result depends on `bytes` alone. It is freed at
    // the end.
    VTerm* vt = vterm_new(ROWS, COLS);
    vterm_set_utf8(vt, 1);
    VTermScreen* vs = vterm_obtain_screen(vt);
    // libvterm wants the screen reset before its first input.
    vterm_screen_reset(vs, 1);
    vterm_input_write(vt, bytes.data(), bytes.size());
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(vs, VTermPos{r, c}, &cell);
            look& l = out.cells[r * COLS + c];
            // A cell never written holds 0, which is treated as a space so that it equals an
            // erased one.
            l.ch = cell.chars[0] == 0 ? U' ' : cell.chars[0];
            l.p = pen_of(cell.fg, cell.bg, cell.attrs.bold, cell.attrs.blink, cell.attrs.reverse);
        }
    // The cursor and the pen in force are read from the state layer; the cells above hold only the
    // pens they were written with.
    VTermState* st = vterm_obtain_state(vt);
    VTermPos pos;
    vterm_state_get_cursorpos(st, &pos);
    out.row = pos.row;
    out.col = pos.col;
    VTermValue fg, bg, bold, blink, rev;
    vterm_state_get_penattr(st, VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(st, VTERM_ATTR_BACKGROUND, &bg);
    vterm_state_get_penattr(st, VTERM_ATTR_BOLD, &bold);
    vterm_state_get_penattr(st, VTERM_ATTR_BLINK, &blink);
    vterm_state_get_penattr(st, VTERM_ATTR_REVERSE, &rev);
    out.p = pen_of(fg.color, bg.color, bold.boolean, blink.boolean, rev.boolean);
    vterm_free(vt);
}

bool same_screen(const screen& a, const screen& b)
{
    for (int i = 0; i < CELLS; ++i)
        if (!same_look(a.cells[i], b.cells[i]))
            return false;
    // The final pen is not compared: two streams may end in different pens and still count as the
    // same screen.
    return a.row == b.row && a.col == b.col;
}

// ---- the search ----------------------------------------------------------------------

// Where the cursor is: at the cell, after a write into the last column (the
// next write wraps to the cell), or lost (only an absolute move finds it).
enum mode { AT, PENDING, LOST };

// The cheapest way found so far into one state. A cost of INT_MAX means not reached, and `from` is
// -1 when the path starts here.
struct step {
    int cost = INT_MAX;
    int from = -1; // index of the previous state
    std::string bytes;
};

// The cells of `now` made `want` from the cursor and pen of `now` (the
// cursor lost when `lost`): a shortest path over the cells in order.
std::string paint(const screen& now, const screen& want, bool lost)
{
    // The current pen must stay at index 0, where the search starts.
    std::vector<pen> pens = {now.p, pen{}};
    for (const look& l : want.cells)
        if (std::find(pens.begin(), pens.end(), l.p) == pens.end())
            pens.push_back(l.p);
    const int np = static_cast<int>(pens.size());
    // Every pen pair is priced once here, since the loops below look the same changes up many
    // times over.
    std::vector<std::string> pen_change(static_cast<std::size_t>(np * np));
    for (int a = 0; a < np; ++a)
        for (int b = 0; b < np; ++b)
            pen_change[static_cast<std::size_t>(a * np + b)] = sgr(pens[a], pens[b]);
    // The extra entry at CELLS stands for the end. With cells 5 and 9 wrong, next_wrong is 5 at 0,
    // 9 at 6 and CELLS at 10.
    std::vector<bool> wrong(CELLS + 1, false);
    std::vector<int> next_wrong(CELLS + 1, CELLS);
    for (int i = CELLS - 1; i >= 0; --i) {
        wrong[i] = !same_look(now.cells[i], want.cells[i]);
        next_wrong[i] = wrong[i] ? i : next_wrong[i + 1];
    }
    // A state is the next cell to deal with, the pen in force and the cursor's mode. With four
    // pens, cell 10, pen 2, PENDING is (10 * 4 + 2) * 3 + 1 = 127.
    auto id = [&](int i, int p, int m) { return (i * np + p) * 3 + m; };
    std::vector<step> dp(static_cast<std::size_t>((CELLS + 1) * np * 3));
    std::string best;
    int best_cost = INT_MAX;
    auto finish = [&](int cost, const std::string& bytes, int from) {
        // Bytes of the path into `from`, then these.
        if (cost >= best_cost)
            return;
        // Steps hold only their own bytes, so the path is put together backwards, from the last
        // state to the start.
        std::string path = bytes;
        for (int s = from; s >= 0; s = dp[static_cast<std::size_t>(s)].from)
            path = dp[static_cast<std::size_t>(s)].bytes + path;
        best = path;
        best_cost = cost;
    };
    // Keeps the cheaper way into a state; on a tie the first one stays.
    auto relax = [&](int to, int cost, int from, std::string bytes) {
        step& s = dp[static_cast<std::size_t>(to)];
        if (cost < s.cost) {
            s.cost = cost;
            s.from = from;
            s.bytes = std::move(bytes);
        }
    };
    // A pending or lost cursor is given as -1, which makes move choose an absolute way.
    auto place = [&](int i, int m, int& r, int& c) {
        r = m == AT ? i / COLS : -1;
        c = m == AT ? i % COLS : -1;
    };
    // The start: to the first cell that is wrong.
    {
        const int p0 = 0;
        const int j = next_wrong[0];
        const int fr = lost ? -1 : now.row, fc = lost ? -1 : now.col;
        // No cell differs, so only the cursor has to be put right, which may take no bytes at all.
        if (j == CELLS) {
            const std::string m = move(fr, fc, want.row, want.col);
            finish(static_cast<int>(m.size()), m, -1);
        } else {
            const std::string m = move(fr, fc, j / COLS, j % COLS);
            relax(id(j, p0, AT), static_cast<int>(m.size()), -1, m);
        }
    }
    // Each step leads to a higher cell index, so a state's cost is final by the time it is reached
    // and one pass in this order is enough.
    for (int i = 0; i <= CELLS; ++i)
        for (int p = 0; p < np; ++p)
            for (int m = 0; m < 3; ++m) {
                const int here = id(i, p, m);
                const int cost = dp[static_cast<std::size_t>(here)].cost;
                if (cost == INT_MAX)
                    continue;
                int r, c;
                place(i, m, r, c);
                const int j = i < CELLS ? next_wrong[i] : CELLS;
                // Nothing from here on is wrong, so the path may end with the move to the final
                // cursor. Later states can still offer a cheaper end.
                if (j == CELLS) {
                    const std::string mv = move(r, c, want.row, want.col);
                    finish(cost + static_cast<int>(mv.size()), mv, here);
                }
                if (i == CELLS)
                    continue;
                // Skipping is a choice, not a must: the writes below may also go over cells that
                // are already right. One such cell costs a byte to rewrite, where a step right is
                // often three.
                if (j > i && j < CELLS) { // on to the next wrong cell
                    const std::string mv = move(r, c, j / COLS, j % COLS);
                    relax(id(j, p, AT), cost + static_cast<int>(mv.size()), here, mv);
                }
                // Only a cursor at the cell, or one that will wrap to it, can write here.
                if (m == LOST || (m == PENDING && !k.am))
                    continue;
                const look& w = want.cells[i];
                const int row_end = (i / COLS + 1) * COLS;
                int run = 1; // cells of the same look from i in this row
                while (i + run < row_end && same_look(want.cells[i + run], w) &&
                       want.cells[i + run].ch == w.ch)
                    ++run;
                // Gives the run two useful ends. In a run of twelve whose fifth cell is the last
                // wrong one, a repeat or erase may cover five cells or all twelve.
                int last_wrong = i; // the last wrong cell of the run
                for (int x = i; x < i + run; ++x)
                    if (wrong[x])
                        last_wrong = x;
                // Every pen that gives the right look is tried, since one that costs more now may
                // save a change later.
                for (int q = 0; q < np; ++q) {
                    if (!draws(pens[q], w))
                        continue;
                    const std::string& pen_bytes = pen_change[static_cast<std::size_t>(p * np + q)];
                    // The cell written.
                    {
                        const std::string b = pen_bytes + utf8(w.ch);
                        const int to = i + 1;
                        // Writing cell 79 leads to state 80 as PENDING: the cursor still waits at
                        // the margin of row 0.
                        relax(id(to, q, (to % COLS == 0) ? PENDING : AT), cost + static_cast<int>(b.size()),
                              here, b);
                    }
                    // The run repeated, to its last wrong cell or to its end.
                    for (int end : {last_wrong + 1, i + run}) {
                        // A single cell is the plain write above.
                        const int n = end - i;
                        if (n < 2)
                            continue;
                        const std::string rp = repeat(w.ch, n);
                        if (rp.empty())
                            continue;
                        const std::string b = pen_bytes + rp;
                        // Ending at or one before the margin the cursor is lost (libvterm takes
                        // the next character after a repeat to the last column but one for a wrap).
                        relax(id(end, q, end % COLS == 0 || end % COLS == COLS - 1 ? LOST : AT),
                              cost + static_cast<int>(b.size()), here, b);
                    }
                    // A blank run erased, the cursor staying.
                    if (m == AT && blank(w.ch) && !pens[q].rev && (k.bce || pens[q].bg < 0)) {
                        // Erasing ignores reverse and fills with the pen's background only under
                        // bce, hence the conditions. A pending cursor is excluded because it still
                        // stands on the cell before.
                        std::vector<std::pair<int, std::string>> ways;
                        for (int end : {last_wrong + 1, i + run})
                            if (!k.ech.empty())
                                ways.emplace_back(end, erase(end - i));
                        // el clears to the margin, so it fits only a run that reaches the end of
                        // the row.
                        if (!k.el.empty() && i + run == row_end)
                            ways.emplace_back(row_end, k.el);
                        for (const auto& [end, er] : ways) {
                            // The cursor has not moved, so the move on to the next wrong cell
                            // starts at i and is priced together with the erase.
                            const int j2 = end < CELLS ? next_wrong[end] : CELLS;
                            const std::string b = pen_bytes + er;
                            if (j2 == CELLS) {
                                const std::string mv = move(i / COLS, i % COLS, want.row, want.col);
                                finish(cost + static_cast<int>(b.size() + mv.size()), b + mv, here);
                            } else {
                                const std::string mv = move(i / COLS, i % COLS, j2 / COLS, j2 % COLS);
                                relax(id(j2, q, AT), cost + static_cast<int>(b.size() + mv.size()), here,
                                      b + mv);
                            }
                        }
                    }
                }
            }
    return best_cost == INT_MAX ? std::string() : best;
}

// Rows top..bot moved up by n (down by -n), the rows let in blank in `let_in`.
void shift(screen& s, int top, int bot, int n, const pen& let_in)
{
    // Rows are read from a copy, so the order of writing does not matter whichever way they move.
    screen old = s;
    for (int r = top; r <= bot; ++r) {
        // With top 2, bot 10 and n 3, row 2 takes row 5, and rows 8 to 10 have no source in the
        // range and become blank.
        const int src = r + n;
        for (int c = 0; c < COLS; ++c) {
            look& l = s.cells[r * COLS + c];
            if (src >= top && src <= bot)
                l = old.cells[src * COLS + c];
            else
                l = look{U' ', let_in};
        }
    }
}

// Ways to scroll rows top..bot by n: in a region, or by deleting and inserting.
std::vector<std::string> scrolls(const screen& now, int top, int bot, int n)
{
    std::vector<std::string> ways;
    const int m = std::abs(n);
    // The shorter of m single steps and one counted step, or "" when the type has neither.
    auto count_of = [&](const std::string& one, const std::string& many) {
        std::string best;
        bool found = false;
        if (!one.empty())
            keep_shorter(best, found, times(one, m));
        if (!many.empty())
            keep_shorter(best, found, param(many, m));
        return best;
    };
    if (!k.csr.empty()) {
        // The region is set first and put back to the whole screen last, or later output would
        // scroll within it. Setting it moves the cursor, so the moves after it start from nowhere
        // known.
        const std::string region = param(k.csr, top, bot);
        const std::string whole = k.csr_ansi ? "\x1b[r" : param(k.csr, 0, ROWS - 1);
        const std::string feed = n > 0 ? count_of(k.ind, k.indn) : count_of(k.ri, k.rin);
        // An index scrolls up only at the bottom row of the region, and a reverse index scrolls
        // down only at its top.
        if (!feed.empty())
            ways.push_back(region + move(-1, -1, n > 0 ? bot : top, 0) + feed + whole);
        const std::string lines_moved = n > 0 ? count_of(k.dl1, k.dl) : count_of(k.il1, k.il);
        if (!lines_moved.empty())
            ways.push_back(region + move(-1, -1, top, 0) + lines_moved + whole);
    }
    // Without a region, deleting m rows and inserting m at the other end leaves the rows below
    // `bot` where they were. The deletion comes first, as inserting first would push the last rows
    // off the screen.
    const std::string del = count_of(k.dl1, k.dl), ins = count_of(k.il1, k.il);
    if (!del.empty() && !ins.empty()) {
        if (n > 0)
            ways.push_back(move(now.row, now.col, top, 0) + del + move(-1, -1, bot - m + 1, 0) + ins);
        else
            ways.push_back(move(now.row, now.col, bot - m + 1, 0) + del + move(-1, -1, top, 0) + ins);
    }
    return ways;
}

bool rows_same(const screen& a, int ra, const screen& b, int rb)
{
    for (int c = 0; c < COLS; ++c)
        if (!same_look(a.cells[ra * COLS + c], b.cells[rb * COLS + c]))
            return false;
    return true;
}

} // namespace

bool load(const char* term)
{
    // Frees the previous type, so load can be called again for another one.
    unload();
    int err = 0;
    // Success needs both the zero result and err == 1, which means that the entry was found.
    if (setupterm(const_cast<char*>(term), -1, &err) != 0 || err != 1)
        return false;
    // Set before the checks below, so that the unload on rejection frees the terminal just set up.
    loaded = true;
    k = caps_t{};
    k.cup = cap("cup");
    k.cud1 = cap("cud1");
    k.cuu1 = cap("cuu1");
    k.cuf1 = cap("cuf1");
    k.cub1 = cap("cub1");
    k.cr = cap("cr");
    k.home = cap("home");
    k.clear = cap("clear");
    k.ech = cap("ech");
    k.el = cap("el");
    k.rep = cap("rep");
    k.csr = cap("csr");
    k.ind = cap("ind");
    k.ri = cap("ri");
    k.indn = cap("indn");
    k.rin = cap("rin");
    k.dl = cap("dl");
    k.il = cap("il");
    k.dl1 = cap("dl1");
    k.il1 = cap("il1");
    k.cud = cap("cud");
    k.cuu = cap("cuu");
    k.cuf = cap("cuf");
    k.cub = cap("cub");
    k.hpa = cap("hpa");
    k.vpa = cap("vpa");
    // A flag or number that is absent or unknown comes back as zero or negative, hence the
    // comparisons.
    k.bce = tigetflag("bce") > 0;
    k.am = tigetflag("am") > 0;
    k.xenl = tigetflag("xenl") > 0;
    k.colours16 = tigetnum("colors") >= 16;
    // Only this exact op shows that 39 and 49 bring the default colours back one at a time.
    k.default_colours = cap("op") == "\x1b[39;49m";
    k.cup_ansi = k.cup == "\x1b[%i%p1%d;%p2%dH";
    k.csr_ansi = k.csr == "\x1b[%i%p1%d;%p2%dr";
    k.rep_ansi = k.rep == "%p1%c\x1b[%p2%{1}%-%db";
    // Attributes in the plain ANSI form only, as the program's are.
    const std::string sgr0 = cap("sgr0");
    // xenl is required because paint counts on the wrap being held back after the last column, and
    // cup because a lost cursor needs an absolute move.
    bool plain = k.xenl && !k.cup.empty() &&
                 (sgr0.find("\x1b[m") != std::string::npos || sgr0.find("\x1b[0m") != std::string::npos);
    for (auto [name, n] : {std::pair{"bold", 1}, std::pair{"blink", 5}, std::pair{"rev", 7}}) {
        // A missing attribute is accepted, but one in another form would not match the numbers
        // that sgr writes.
        const std::string s = cap(name);
        plain = plain && (s.empty() || plain_sgr(s, n));
    }
    // Colours as ESC [ params m, in whichever form of parameters.
    const std::string setaf = cap("setaf"), setab = cap("setab");
    // Takes "\x1b[38;5;1m" apart into "38;5;1", which add_colours can join with other parameters
    // in one sequence. Anything but digits and separators is refused.
    auto params_of = [](const std::string& s, std::string& params) {
        if (s.size() < 4 || s.compare(0, 2, "\x1b[") != 0 || s.back() != 'm')
            return false;
        params = s.substr(2, s.size() - 3);
        return params.find_first_not_of("0123456789;:") == std::string::npos;
    };
    for (int i = 0; i < 16 && plain && !setaf.empty(); ++i)
        plain = params_of(param(setaf, i), k.fg_params[i]);
    for (int i = 0; i < 8 && plain && !setab.empty(); ++i)
        plain = params_of(param(setab, i), k.bg_params[i]);
    if (!plain)
        unload();
    return plain;
}

void unload()
{
    // Without `loaded` the current terminal may belong to someone else and is left alone.
    if (loaded && cur_term != nullptr)
        del_curterm(cur_term);
    loaded = false;
}

std::string encode(const std::string& sent, const std::string& change, bool& verified)
{
    verified = false;
    if (!loaded)
        return {};
    // replay writes every cell, the cursor and the pen, so nothing is carried over from an earlier
    // call.
    static screen now, want;
    replay(sent, now);
    replay(sent + change, want);

    // Painting in place is the first plan, and the others must be strictly shorter to replace it.
    std::string best = paint(now, want, false);
    auto consider = [&](const std::string& s) {
        if (!s.empty() && (best.empty() || s.size() < best.size()))
            best = s;
    };
    // Pens worth setting before a clear or a scroll: the ones of the new screen.
    std::vector<pen> pens = {now.p, pen{}};
    // Reversed pens are left out because an erase takes nothing but the background from the pen.
    for (const look& l : want.cells)
        if (!l.p.rev && std::find(pens.begin(), pens.end(), l.p) == pens.end())
            pens.push_back(l.p);
    if (!k.clear.empty())
        for (const pen& q : pens) {
            // Without bce a clear leaves the default background, so a coloured pen would not give
            // the cells assumed below.
            if ((!k.bce && q.bg >= 0) || q.rev)
                continue;
            screen cleared = now;
            for (look& l : cleared.cells)
                l = look{U' ', pen{-1, q.bg, false, false, false}};
            // clear also homes the cursor, so paint can start from a known place.
            cleared.row = cleared.col = 0;
            cleared.p = q;
            // The pen is set before the clear, since its background decides what fills the screen.
            const std::string prefix = sgr(now.p, q) + k.clear;
            const std::string rest = paint(cleared, want, false);
            if (!rest.empty())
                consider(prefix + rest);
        }
    // Scrolls: each shift that brings three or more rows into place, over
    // the longest run of rows it brings, widened by a row either side.
    for (int d = 1 - ROWS; d < ROWS; ++d) {
        if (d == 0)
            continue;
        int run_a = -1, run_b = -1;
        // Row r of the new screen is compared with old row r + d, so both must lie on the screen:
        // d = 3 gives rows 0 to 21, d = -3 rows 3 to 24.
        for (int r = std::max(0, -d); r < std::min(ROWS, ROWS - d);) {
            // A run must start at a row that is not already right, but it may go on over rows that
            // are.
            if (!rows_same(want, r, now, r + d) || rows_same(want, r, now, r)) {
                ++r;
                continue;
            }
            int b = r;
            while (b + 1 < std::min(ROWS, ROWS - d) && rows_same(want, b + 1, now, b + 1 + d))
                ++b;
            if (b - r > run_b - run_a) {
                run_a = r;
                run_b = b;
            }
            r = b + 1;
        }
        if (run_a < 0 || run_b - run_a < 2)
            continue;
        for (int grow_top = 0; grow_top <= 1; ++grow_top)
            for (int grow_bot = 0; grow_bot <= 1; ++grow_bot) {
                // The widened run is clipped to the same limits, which keeps the region on the
                // screen.
                const int a = std::max(std::max(0, -d), run_a - grow_top);
                const int b = std::min(std::min(ROWS, ROWS - d) - 1, run_b + grow_bot);
                // The region covers both source and target rows. Rows 2 to 9 with d = 3 need 2 to
                // 12, and rows 5 to 9 with d = -3 need 2 to 9.
                const int top = d > 0 ? a : a + d, bot = d > 0 ? b + d : b;
                for (const pen& q : pens) {
                    if ((!k.bce && q.bg >= 0) || q.rev)
                        continue;
                    screen moved = now;
                    moved.p = q;
                    shift(moved, top, bot, d, pen{-1, k.bce ? q.bg : -1, false, false, false});
                    // Painted once for all the ways below, which leave the same cells. The cursor
                    // counts as lost because they leave it in different places.
                    const std::string rest = paint(moved, want, true);
                    if (rest.empty())
                        continue;
                    for (const std::string& way : scrolls(now, top, bot, d))
                        consider(sgr(now.p, q) + way + rest);
                }
            }
    }
    if (best.empty())
        return best;
    screen check;
    replay(sent + best, check);
    // The result is returned even when this is false, so callers must look at `verified` before
    // they rely on it.
    verified = same_screen(check, want);
    if (!verified)
        for (int i = 0; i < CELLS; ++i)
            if (!same_look(check.cells[i], want.cells[i])) {
                // Reports the first differing cell only, counted from 1. A difference in the
                // cursor alone prints nothing.
                std::fprintf(stderr, "tuned encoding: row %d column %d differs on replay\n", i / COLS + 1,
                             i % COLS + 1);
                break;
            }
    return best;
}

int changed_cells(const std::string& sent, const std::string& change)
{
    // Counts what shows, so a blank whose foreground alone changed is not counted. No terminal
    // type has to be loaded for this.
    static screen a, b;
    replay(sent, a);
    replay(sent + change, b);
    int n = 0;
    for (int i = 0; i < CELLS; ++i)
        n += same_look(a.cells[i], b.cells[i]) ? 0 : 1;
    return n;
}

} // namespace tuned
