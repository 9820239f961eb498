// What a terminal draws with: its escape strings, as the terminfo
// description gives them (terminfo.h) or a test writes them, and the forms
// they take. Pure: the cursor-move planner and the frame differ read them.
#pragma once

#include <string>

#include "cp437.h"

enum class colour_mode { sixteen, eight_bold, mono };

// A capability with numeric parameters. Its text in the ANSI form
// "ESC [ n ; m <final>" (an xterm's, a Linux console's) is formatted here;
// any other form goes through the expand function of the capability set.
struct param_cap {
    std::string text; // padding removed; empty when the terminal lacks it
    bool ansi = false;
    bool one_based = false; // the parameters are sent plus one (%i)
    int params = 0;
    char final_byte = 0;
};

param_cap make_param_cap(const std::string& text);

// A terminfo string without its padding delays ("$<5>", "$<2*/>").
std::string without_padding(const char* text);

// Formats a parameterised capability that is not in the ANSI form.
using expand_fn = void (*)(std::string& out, const std::string& text, int a, int b);

struct terminal_caps {
    colour_mode colours = colour_mode::mono;
    glyph_set glyphs; // the character set the glyphs go out in
    bool bce = false; // erasing fills with the current background
    // Writing the last column goes on at the next row, for certain: the
    // terminal wraps (am) and its wrapping is switched on with the screen
    // (smam), whatever another program left. Without it the writer moves
    // the cursor instead of letting it wrap.
    bool auto_margins = false;
    bool last_cell_scrolls = false; // writing the bottom-right cell scrolls the screen
    std::string fg[16], bg[8];      // colour setters by ANSI colour number
    std::string sgr0, bold, blink, reverse;
    std::string cr, cud1, cuu1, cuf1, cub1, home, clear;
    std::string el; // erasing to the end of the row
    param_cap cup, cud, cuu, cuf, cub, hpa, vpa, ech;
    // Scrolling a region (csr; ind and ri at its bottom and top rows), deleting
    // and inserting rows and characters, insert mode.
    param_cap csr, indn, rin, dl, il, ich;
    std::string ind, ri, dl1, il1, ich1, smir, rmir;
    // The repeat capability: a character (%p1) repeated to a count (%p2).
    std::string rep;
    expand_fn expand = nullptr;
    bool combined_sgr = false; // set by finish_caps
    bool rep_ansi = false;     // set by finish_caps: rep is the character, then ESC [ count-1 b

    // Set by finish_caps with combined_sgr: the parameters of each colour
    // setter ("31", "38;5;1"), to go out together in one ESC [ ... m.
    std::string fg_params[16], bg_params[8];
};

// Fills in what follows from the strings: colours and attributes go out as
// one "ESC [ a ; b ; c m" when every one of them is an ESC [ ... m (the
// colours in any form of parameters, "3x" or "38;5;x"); the repeat
// capability in the xterm form is formatted here for any character.
void finish_caps(terminal_caps& caps);

// Whether the terminal has the capability in a form that can be sent.
inline bool cap_usable(const terminal_caps& caps, const param_cap& cap)
{
    return !cap.text.empty() && (cap.ansi || caps.expand != nullptr);
}
// Appends the capability with its parameters (b for a second one).
void cap_expand(std::string& out, const terminal_caps& caps, const param_cap& cap, int a, int b = 0);
// Appends n in decimal, as the ANSI forms carry their parameters.
void append_decimal(std::string& out, int n);

// The strings of a terminal's description that tell which modes it has, for
// undoing the modes another program may have left on it.
struct mode_strings {
    std::string cnorm; // the cursor shown
    std::string rmir;  // insert mode off
    std::string flash; // the visible bell
    std::string rmacs; // out of the line-drawing set
    std::string sgr0;  // normal attributes
};

// What a repaint sends before it draws, to undo what another program may
// have left: the cursor shown, insert mode off (rmir, else ESC [ 4 l); on
// a terminal whose strings use DEC private modes (ESC [ ?), normal screen
// and origin mode off; on one with ISO 2022 character sets (SI or ESC ( B in
// rmacs or sgr0), ASCII as G0, shifted in. Never a full reset, which would
// drop the alternate screen. The scrolling region and the pen are reset by
// the repaint itself.
std::string mode_reset(const mode_strings& s);

// Mouse reporting: presses, releases and the wheel (mode 1000) in the SGR
// form (1006; a terminal that ignores it reports in the X10 form, which
// the key decoder takes too), for a terminal whose description says it
// reports the mouse (XM or kmous) or whose type is one known to (xterm and
// its kin, tmux, screen, foot, kitty, rxvt-unicode); never on the Linux
// console, whose mouse belongs to the console's own selection, nor with
// WINGDESK_MOUSE=off. `on` goes out wherever the screen is entered (the
// start, a resume, a repaint), `off` wherever the terminal is given back
// (the end, a signal, a stop, a crash). Both empty: the mouse left alone.
struct mouse_modes {
    std::string on;
    std::string off;
};
mouse_modes mouse_modes_for(bool described, const char* type, const char* setting);
