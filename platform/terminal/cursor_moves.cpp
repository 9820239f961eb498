#include "cursor_moves.h"

void cheapest::consider(const std::string& s)
{
    if (!found || s.size() < best.size()) {
        best = s;
        found = true;
    }
}

namespace {

// The cursor to row r, column c (0-based) in absolute terms.
void expand_cup(std::string& out, const terminal_caps& caps, int r, int c)
{
    const param_cap& cup = caps.cup;
    if (cup.ansi && cup.one_based && cup.params == 2 && cup.final_byte == 'H' && c == 0) {
        // ESC [ row H: the column defaults to the first, the row too.
        out += "\x1b[";
        if (r != 0)
            append_decimal(out, r + 1);
        out += 'H';
        return;
    }
    cap_expand(out, caps, cup, r, c);
}

void repeat(std::string& out, const std::string& text, int n)
{
    for (int i = 0; i < n; ++i)
        out += text;
}

// The cheaper of a one-step string repeated n times (for a few steps) and
// the counted form, each after `before`.
void consider_steps(cheapest& pick, const terminal_caps& caps, const std::string& before,
                    const std::string& one, const param_cap& many, int n, int most = 8)
{
    if (!one.empty() && n <= most) {
        std::string s = before;
        repeat(s, one, n);
        pick.consider(s);
    }
    if (cap_usable(caps, many)) {
        std::string s = before;
        cap_expand(s, caps, many, n);
        pick.consider(s);
    }
}

// Within a column: cheapest way from row `from` to row `to`.
bool vertical_move(std::string& out, const terminal_caps& caps, int from, int to)
{
    if (from == to)
        return true;
    cheapest pick;
    if (to > from)
        consider_steps(pick, caps, {}, caps.cud1, caps.cud, to - from);
    else
        consider_steps(pick, caps, {}, caps.cuu1, caps.cuu, from - to);
    if (cap_usable(caps, caps.vpa)) {
        std::string s;
        cap_expand(s, caps, caps.vpa, to);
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
    cheapest pick;
    if (!caps.cr.empty()) {
        if (to == 0)
            pick.consider(caps.cr);
        else
            consider_steps(pick, caps, caps.cr, caps.cuf1, caps.cuf, to);
    }
    if (to > from)
        consider_steps(pick, caps, {}, caps.cuf1, caps.cuf, to - from);
    else
        consider_steps(pick, caps, {}, caps.cub1, caps.cub, from - to);
    if (cap_usable(caps, caps.hpa)) {
        std::string s;
        cap_expand(s, caps, caps.hpa, to);
        pick.consider(s);
    }
    if (pick.found)
        out += pick.best;
    return pick.found;
}

} // namespace

bool cheapest_steps(std::string& out, const terminal_caps& caps, const std::string& one,
                    const param_cap& many, int n, int most)
{
    cheapest pick;
    consider_steps(pick, caps, {}, one, many, n, most);
    out += pick.best;
    return pick.found;
}

void plan_cursor_move(std::string& out, const terminal_caps& caps, int fr, int fc, int tr, int tc)
{
    cheapest pick;
    if (cap_usable(caps, caps.cup)) {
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
