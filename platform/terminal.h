// The terminal backend: draws the in-memory console on the terminal, by its
// terminfo description and only where the screen changed, and turns the
// terminal's key sequences into DOS key codes.
#pragma once

// Takes over the terminal and attaches itself as the console's key source.
// Returns false, after one line on standard error, when standard input is
// not a terminal; nothing is then opened or changed.
bool terminal_open();

// Restores the terminal (modes, colours, cursor, normal screen) and leaves
// the text of the final screen readable there. Safe to call more than once.
void terminal_close();
