#include "cursor_moves.h"

void cheapest::consider(const std::string& s)
{
    if (!found || s.size() < best.size()) {
        best = s;
        found = true;
    }
}

namespace {

int digits(int n)
{
    int d = 1;
    for (; n >= 10; n /= 10)
        ++d;
    return n < 0 ? d + 1 : d;
}

// The bytes of the capability with its parameters, counted without writing
// it where its form is the ANSI one.
std::size_t cap_length(const terminal_caps& caps, const param_cap& cap, int a, int b = 0)
{
    if (!cap.ansi) {
        std::string s;
        cap_expand(s, caps, cap, a, b);
        return s.size();
    }
    const int base = cap.one_based ? 1 : 0;
    return static_cast<std::size_t>(3 + digits(a + base) + (cap.params == 2 ? 1 + digits(b + base) : 0));
}

// ESC [ row H will do: the column defaults to the first, the row too.
bool cup_short(const terminal_caps& caps, int c)
{
    const param_cap& cup = caps.cup;
    return cup.ansi && cup.one_based && cup.params == 2 && cup.final_byte == 'H' && c == 0;
}

// The cursor to row r, column c (0-based) in absolute terms, or its length
// where `out` is null.
std::size_t expand_cup(std::string* out, const terminal_caps& caps, int r, int c)
{
    if (cup_short(caps, c)) {
        if (out == nullptr)
            return static_cast<std::size_t>(3 + (r != 0 ? digits(r + 1) : 0));
        *out += "\x1b[";
        if (r != 0)
            append_decimal(*out, r + 1);
        *out += 'H';
        return 0;
    }
    if (out == nullptr)
        return cap_length(caps, caps.cup, r, c);
    cap_expand(*out, caps, caps.cup, r, c);
    return 0;
}

void repeat(std::string& out, const std::string& text, int n)
{
    for (int i = 0; i < n; ++i)
        out += text;
}

// One way of moving along a row or a column, chosen by its length before
// anything is written: nothing, steps repeated or counted (after a carriage
// return, for a row), or to the row or column itself.
enum class way { none, one, many, cr, cr_one, cr_many, absolute };

struct choice {
    way w = way::none;
    std::size_t cost = 0;
    bool found = false;
    void consider(way x, std::size_t c)
    {
        if (!found || c < cost) {
            w = x;
            cost = c;
            found = true;
        }
    }
};

// The cheaper of a one-step string repeated n times (for a few steps) and
// the counted form, each after `before` bytes.
void consider_steps(choice& pick, const terminal_caps& caps, std::size_t before, way one_way, way many_way,
                    const std::string& one, const param_cap& many, int n, int most = 8)
{
    if (!one.empty() && n <= most)
        pick.consider(one_way, before + one.size() * static_cast<std::size_t>(n));
    if (cap_usable(caps, many))
        pick.consider(many_way, before + cap_length(caps, many, n));
}

// Within a column: cheapest way from row `from` to row `to`.
choice vertical_move(const terminal_caps& caps, int from, int to)
{
    choice pick;
    if (from == to) {
        pick.found = true;
        return pick;
    }
    if (to > from)
        consider_steps(pick, caps, 0, way::one, way::many, caps.cud1, caps.cud, to - from);
    else
        consider_steps(pick, caps, 0, way::one, way::many, caps.cuu1, caps.cuu, from - to);
    if (cap_usable(caps, caps.vpa))
        pick.consider(way::absolute, cap_length(caps, caps.vpa, to));
    return pick;
}

void write_vertical(std::string& out, const terminal_caps& caps, const choice& pick, int from, int to)
{
    const bool down = to > from;
    const int n = down ? to - from : from - to;
    switch (pick.w) {
    case way::one:
        repeat(out, down ? caps.cud1 : caps.cuu1, n);
        break;
    case way::many:
        cap_expand(out, caps, down ? caps.cud : caps.cuu, n);
        break;
    case way::absolute:
        cap_expand(out, caps, caps.vpa, to);
        break;
    default:
        break;
    }
}

// Within a row: cheapest way from column `from` to column `to`.
choice horizontal_move(const terminal_caps& caps, int from, int to)
{
    choice pick;
    if (from == to) {
        pick.found = true;
        return pick;
    }
    if (!caps.cr.empty()) {
        if (to == 0)
            pick.consider(way::cr, caps.cr.size());
        else
            consider_steps(pick, caps, caps.cr.size(), way::cr_one, way::cr_many, caps.cuf1, caps.cuf, to);
    }
    if (to > from)
        consider_steps(pick, caps, 0, way::one, way::many, caps.cuf1, caps.cuf, to - from);
    else
        consider_steps(pick, caps, 0, way::one, way::many, caps.cub1, caps.cub, from - to);
    if (cap_usable(caps, caps.hpa))
        pick.consider(way::absolute, cap_length(caps, caps.hpa, to));
    return pick;
}

void write_horizontal(std::string& out, const terminal_caps& caps, const choice& pick, int from, int to)
{
    const bool right = to > from;
    const int n = right ? to - from : from - to;
    switch (pick.w) {
    case way::cr:
        out += caps.cr;
        break;
    case way::cr_one:
        out += caps.cr;
        repeat(out, caps.cuf1, to);
        break;
    case way::cr_many:
        out += caps.cr;
        cap_expand(out, caps, caps.cuf, to);
        break;
    case way::one:
        repeat(out, right ? caps.cuf1 : caps.cub1, n);
        break;
    case way::many:
        cap_expand(out, caps, right ? caps.cuf : caps.cub, n);
        break;
    case way::absolute:
        cap_expand(out, caps, caps.hpa, to);
        break;
    default:
        break;
    }
}

// The ways along the columns and rows worked out as they are asked for.
struct direct_ways {
    const terminal_caps& caps;
    choice vertical(int from, int to) const { return vertical_move(caps, from, to); }
    choice horizontal(int from, int to) const { return horizontal_move(caps, from, to); }
    std::size_t addressed(int r, int c) const { return expand_cup(nullptr, caps, r, c); }
};

// The cheapest move, appended to `out` where it is given; its length.
template <class Ways>
std::size_t cursor_move(std::string* out, const terminal_caps& caps, const Ways& ways, int fr, int fc, int tr,
                        int tc)
{
    enum { none, addressed, relative, from_home } best = none;
    std::size_t cost = 0;
    auto consider = [&](decltype(best) w, std::size_t c) {
        if (best == none || c < cost) {
            best = w;
            cost = c;
        }
    };
    if (cap_usable(caps, caps.cup))
        consider(addressed, ways.addressed(tr, tc));
    choice rv, rh, hv, hh;
    if (fr >= 0 && fc >= 0) {
        rv = ways.vertical(fr, tr);
        if (rv.found)
            rh = ways.horizontal(fc, tc);
        if (rv.found && rh.found)
            consider(relative, rv.cost + rh.cost);
    }
    if (!caps.home.empty()) {
        hv = ways.vertical(0, tr);
        if (hv.found)
            hh = ways.horizontal(0, tc);
        if (hv.found && hh.found)
            consider(from_home, caps.home.size() + hv.cost + hh.cost);
    }
    if (out == nullptr)
        return cost;
    switch (best) {
    case addressed:
        expand_cup(out, caps, tr, tc);
        break;
    case relative:
        write_vertical(*out, caps, rv, fr, tr);
        write_horizontal(*out, caps, rh, fc, tc);
        break;
    case from_home:
        *out += caps.home;
        write_vertical(*out, caps, hv, 0, tr);
        write_horizontal(*out, caps, hh, 0, tc);
        break;
    case none:
        break;
    }
    return cost;
}

choice of_entry(const cursor_planner::entry& e)
{
    choice c;
    c.w = static_cast<way>(e.way);
    c.cost = e.cost;
    c.found = e.found != 0;
    return c;
}

cursor_planner::entry to_entry(const choice& c)
{
    return {static_cast<unsigned char>(c.w), 1, static_cast<unsigned char>(c.found ? 1 : 0),
            static_cast<unsigned short>(c.cost)};
}

} // namespace

bool cheapest_steps(std::string& out, const terminal_caps& caps, const std::string& one,
                    const param_cap& many, int n, int most)
{
    choice pick;
    consider_steps(pick, caps, 0, way::one, way::many, one, many, n, most);
    if (pick.w == way::one)
        repeat(out, one, n);
    else if (pick.w == way::many)
        cap_expand(out, caps, many, n);
    return pick.found;
}

void plan_cursor_move(std::string& out, const terminal_caps& caps, int fr, int fc, int tr, int tc)
{
    cursor_move(&out, caps, direct_ways{caps}, fr, fc, tr, tc);
}

std::size_t cursor_move_cost(const terminal_caps& caps, int fr, int fc, int tr, int tc)
{
    return cursor_move(nullptr, caps, direct_ways{caps}, fr, fc, tr, tc);
}

// The ways kept in the planner's tables, each worked out once.
struct kept_ways {
    const terminal_caps& caps;
    const cursor_planner& p;
    choice vertical(int from, int to) const
    {
        cursor_planner::entry& e = p.vertical_[from][to];
        if (e.known == 0)
            e = to_entry(vertical_move(caps, from, to));
        return of_entry(e);
    }
    choice horizontal(int from, int to) const
    {
        cursor_planner::entry& e = p.horizontal_[from][to];
        if (e.known == 0)
            e = to_entry(horizontal_move(caps, from, to));
        return of_entry(e);
    }
    std::size_t addressed(int r, int c) const
    {
        cursor_planner::entry& e = p.addressed_[r][c];
        if (e.known == 0)
            e = {0, 1, 1, static_cast<unsigned short>(expand_cup(nullptr, caps, r, c))};
        return e.cost;
    }
};

namespace {

// Both cells within the tables: a known cursor may be just past the last
// column, at the margin.
bool in_tables(int fr, int fc, int tr, int tc)
{
    return fr < SCREEN_ROWS && fc <= SCREEN_COLS && tr >= 0 && tr < SCREEN_ROWS && tc >= 0 &&
           tc < SCREEN_COLS && (fr >= 0) == (fc >= 0);
}

} // namespace

std::size_t cursor_planner::cost(const terminal_caps& caps, int fr, int fc, int tr, int tc) const
{
    if (!in_tables(fr, fc, tr, tc))
        return cursor_move_cost(caps, fr, fc, tr, tc);
    return cursor_move(nullptr, caps, kept_ways{caps, *this}, fr, fc, tr, tc);
}

void cursor_planner::move(std::string& out, const terminal_caps& caps, int fr, int fc, int tr, int tc) const
{
    if (!in_tables(fr, fc, tr, tc))
        plan_cursor_move(out, caps, fr, fc, tr, tc);
    else
        cursor_move(&out, caps, kept_ways{caps, *this}, fr, fc, tr, tc);
}
