// The frame differ's scrolls: rows the terminal shows shifted found by
// their looks, moved by a scrolling region or by deleting and inserting
// lines where that and the rest of the frame cost less than drawing them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "caps.h"
#include "cursor_moves.h"
#include "frame_diff.h"
#include "frame_looks.h"

using namespace frame_looks;

namespace {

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

} // namespace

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
    bool any_changed = false, any_moved = false;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        row_changed[r] = false;
        for (int c = row_unchanged(s, r) ? SCREEN_COLS : 0; c < SCREEN_COLS && !row_changed[r]; ++c)
            row_changed[r] = changed(s, r, c);
        any_changed = any_changed || row_changed[r];
    }
    if (!any_changed)
        return moves;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        std::uint64_t& h = v_.hashes[r];
        if (h == 0)
            h = row_hash(v_.cells[r]);
        shown[r] = v_.row_known[r] && !(v_.corner_stale && r == SCREEN_ROWS - 1) ? h : 0;
        if (row_changed[r] && frame_hashes_[r] == 0)
            frame_hashes_[r] = row_hash(s.cells[r]);
        want[r] = row_changed[r] ? frame_hashes_[r] : shown[r]; // a row that looks the same hashes the same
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
        v_.hashes[to] = v_.hashes[from];
        v_.row_known[to] = v_.row_known[from];
    };
    auto let_in_row = [&](int r) {
        for (screen_cell& cell : v_.cells[r])
            cell = {' ', static_cast<unsigned char>(let_in < 0 ? 0x07 : let_in)};
        v_.hashes[r] = 0;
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

// At most a few rows of the frame not what the terminal shows.
bool screen_writer::few_rows_changed(const screen_state& s) const
{
    int rows = 0;
    for (int r = 0; r < SCREEN_ROWS && rows <= 4; ++r)
        for (int c = row_unchanged(s, r) ? SCREEN_COLS : 0; c < SCREEN_COLS; ++c)
            if (changed(s, r, c)) {
                ++rows;
                break;
            }
    return rows <= 4;
}

// Rows moved by scrolling where that and the rest of the frame cost less
// than the frame drawn over them; then the cells that still differ. Each
// trial stops as soon as it cannot beat the best so far; the frame drawn
// without a scroll comes after the trials and only as far as it can beat
// them; the rest of the frame after the scroll chosen is the next round's
// plain drawing.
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
        if (!plain_known && few_rows_changed(s)) {
            // Few rows to draw without a scroll: drawn first, they bound
            // every trial.
            update(plain, s);
            plain_view = v_;
            plain_known = true;
        }
        std::size_t best = plain_known ? plain.size() : std::string::npos;
        std::string chosen;
        std::size_t chosen_head = 0;
        view chosen_scrolled{}, chosen_view{};
        for (const scroll_move& m : moves)
            for (bool their_pen : {false, true}) {
                v_ = base;
                std::string trial;
                // The rest needs a byte at least for each run of cells
                // still to paint: a trial that cannot win is not drawn.
                if (!scroll(trial, s, m, their_pen) || trial.size() >= best ||
                    (best != std::string::npos &&
                     trial.size() + runs_to_paint(s, best - trial.size()) >= best))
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
        if (!plain_known) {
            // The frame drawn over the rows where they are, after the
            // scrolls: taken where it is no longer than the best of them,
            // and drawn only as far as it can be.
            v_ = base;
            std::string over;
            const std::size_t limit = chosen.empty() ? std::string::npos : best + 1;
            if (runs_to_paint(s, limit) < limit && update(over, s, limit)) {
                plain = std::move(over);
                plain_view = v_;
                chosen.clear();
            }
            plain_known = true;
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
