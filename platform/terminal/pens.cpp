// The frame differ's pens: the terminal colours and attributes of a CGA
// attribute, and the fewest bytes that set them, keeping a pen that already
// shows a blank right.
#include <string>

#include "caps.h"
#include "frame_diff.h"
#include "frame_looks.h"

using namespace frame_looks;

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
