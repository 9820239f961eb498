// The pieces of the terminal backend that need no terminal: the monochrome
// rule, the text left on the normal screen at the end, the notice for a
// terminal that is too small.
#pragma once

#include <string>
#include <vector>

#include "console.h"

// On a terminal without colours: true when the cell's background is brighter
// than its text (a menu item, a highlighted cell), so it is shown reversed.
bool mono_reverse(unsigned char attr);

// Rows 1 to the last non-blank row of the screen as UTF-8 text, trailing
// blanks cut, one line end per row; empty for a blank screen.
std::string final_screen_text(const screen_state& screen);

// The notice shown while the terminal is smaller than the screen, wrapped to
// at most `cols` columns (words longer than that are split).
std::vector<std::string> size_notice_lines(int cols, int rows);
