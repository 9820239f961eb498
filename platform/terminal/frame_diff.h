// The console drawn on a terminal by difference. The writer remembers what
// the terminal shows, cell by cell, with its cursor and its current colours,
// and turns each new frame into the few bytes that change it: rows that moved
// scrolled into place, the changed cells only, the cheapest cursor move to
// each run of them, runs of one character repeated or erased, colours only
// where a visible cell needs them. Pure: the terminal's escape strings come
// in, the bytes are appended to a buffer that the caller writes out in one go.
#pragma once

#include <string>
#include <vector>

#include "console.h"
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
    glyph_set glyphs;               // the character set the glyphs go out in
    bool bce = false;               // erasing fills with the current background
    bool auto_margins = false;      // writing the last column goes on at the next row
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
};

// Fills in what follows from the strings: colours and attributes go out as
// one "ESC [ a ; b ; c m" when every one of them has that form; the repeat
// capability in the xterm form is formatted here for any character.
void finish_caps(terminal_caps& caps);

// ANSI colour number (0 black, 1 red, 4 blue, +8 bright) of a CGA colour
// 0..15; the two orders differ (CGA 1 is blue, 4 red).
int cga_to_ansi_color(int cga);

// What the terminal is set to draw with. A colour of -1 is the terminal's
// own default; a monochrome pen has no colours.
struct terminal_pen {
    signed char fg = -1;
    signed char bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const terminal_pen&) const = default;
};

// The pen for a CGA attribute: 16 colours as they are; 8 colours with bold
// for the bright text colours. Without colours the attribute is a monochrome
// one (see monochrome_screen): reverse video for any background but black,
// bold for other bright text.
terminal_pen pen_of(unsigned char attr, colour_mode mode);

class screen_writer {
public:
    explicit screen_writer(const terminal_caps& caps);

    // The terminal's size; whatever it shows is then unknown.
    void resize(int rows, int cols);
    // The terminal shows something unknown (at the start, after a resize or
    // a notice): the next frame clears it and draws everything.
    void forget();
    // The terminal's colours are its defaults (after sgr0 was sent).
    void pen_reset();

    // Appends what turns the terminal's screen into `screen`, the cursor
    // placed at the console's cursor. The colours stay set afterwards. A
    // terminal without colours is sent the monochrome form of the screen,
    // and the difference is taken on that.
    void draw(std::string& out, const screen_state& screen);

    // Appends a cleared screen in the terminal's own colours with the lines
    // from its top left; the next frame draws everything again.
    void show_lines(std::string& out, const std::vector<std::string>& text);

private:
    struct view {
        screen_cell cells[SCREEN_ROWS][SCREEN_COLS];
        bool known;                  // cells holds what the terminal shows
        bool row_known[SCREEN_ROWS]; // false: a row let in by a scroll in colours unknown
        bool corner_stale;           // the bottom-right cell could not be painted
        int row, col;                // the cursor, 0-based; -1 when unknown
        bool wrap_pending;           // at the right margin: only the next character goes to row, col
        terminal_pen pen;
        bool pen_known;
    };
    // Rows top..bot (0-based) moved up by n rows (n > 0) or down by -n.
    struct scroll_move {
        int top, bot, n;
    };

    bool changed(const screen_state& s, int r, int c) const;
    bool row_shows(const screen_state& s, int new_row, int old_row) const;
    int row_cost(const screen_state& s, int new_row, int old_row) const;
    bool erasable(const terminal_pen& p) const;
    int dominant_blank_attr(const screen_state& s, int& count) const;
    void clear(std::string& out, const screen_state& s);
    void update(std::string& out, const screen_state& s);
    void scroll_and_update(std::string& out, const screen_state& s);
    std::vector<scroll_move> find_scrolls(const screen_state& s) const;
    bool scroll(std::string& out, const scroll_move& m);
    void draw_frame(std::string& out, const screen_state& s);
    bool try_erase(std::string& out, const screen_state& s, int r, int& c);
    bool try_repeat(std::string& out, const screen_state& s, int& r, int& c);
    bool repeat_bytes(std::string& out, unsigned char ch, int n) const;
    bool corner_erasable(const screen_state& s) const;
    void paint_last_cell(std::string& out, const screen_state& s);
    void move_to(std::string& out, const screen_state* s, int r, int c, bool writes = false);
    void plan_move(std::string& out, int r, int c) const;
    void set_pen(std::string& out, const terminal_pen& p);
    void pen_for(std::string& out, const screen_state& s, int r, int c);
    void put(std::string& out, int r, int c, screen_cell cell);
    std::size_t glyph(char* utf8, unsigned char ch) const;

    const terminal_caps& caps_;
    int rows_ = SCREEN_ROWS;
    int cols_ = SCREEN_COLS;
    view v_{};
};
