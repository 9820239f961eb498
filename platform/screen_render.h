// The screen rendered as every display backend shows it besides its cells:
// in monochrome, as the text left on the user's screen at the end, and the
// notice for a display (a terminal, a console window) that is too small.
#pragma once

#include <string>
#include <vector>

#include "console.h"
#include "cp437.h"

// The background colour (0..7) of the most cells of the screen; of equal
// counts the lower colour.
int dominant_background(const screen_state& screen);

// The screen as a terminal without colours shows it, in monochrome text
// attributes: a cell on the screen's dominant background plain (7, or 15 for
// bright text), a cell on any other background reversed (0x70), blinking
// kept. Colour pairs alone cannot tell a highlight (a menu's text colours are
// the chooser's highlight colours); the background the screen is made of can.
void monochrome_screen(const screen_state& in, screen_state& out);
// The monochrome attribute of one cell, the screen's dominant background given.
unsigned char monochrome_attr(unsigned char attr, int dominant);

// Rows 1 to the last non-blank row of the screen, and at least to the row
// above the cursor, as text in the terminal's character set (UTF-8 unless
// given), trailing blanks cut, one line end per row: what follows starts on
// the cursor's row (or below the text). Empty for a blank screen with the
// cursor on row 1.
std::string final_screen_text(const screen_state& screen, const glyph_set& glyphs = glyph_set{});

// What a display (a terminal, a console window) of cols x rows does with the
// screen: draws it; or, smaller than the screen in either direction, shows
// the size notice (size_notice_lines) and waits until it is large enough.
// Until the program holds work only in memory (console_work_in_memory)
// nothing can be lost, so the notice also lets the user end the program.
enum class size_verdict { draw, wait, wait_or_quit };
size_verdict size_verdict_for(int cols, int rows, bool work_in_memory);

// The notice shown while the display is smaller than the screen, wrapped to
// at most `cols` columns (words longer than that are split); with can_quit
// it names the key that ends the program.
std::vector<std::string> size_notice_lines(int cols, int rows, bool can_quit);

// A DOS key (get_key's codes) typed at a notice that can quit and ending the
// program: q, Q, Esc or Ctrl-C.
bool size_notice_quit_key(int key);

// Whether the keys a key decoder holds, typed at the notice, hold a quit key;
// the decoder is emptied. An extended key, whose scan code follows its 0, is
// no quit key.
template <class Decoder>
bool size_notice_quit_in(Decoder& keys)
{
    bool quit = false;
    while (keys.has_key()) {
        const int key = keys.next_key();
        if (key == 0)
            keys.next_key();
        else if (size_notice_quit_key(key))
            quit = true;
    }
    return quit;
}

// The line for standard error once the user left at the notice, the display
// named as the user knows it ("terminal", "window").
std::string size_notice_farewell(const char* display, int cols, int rows);
