// The terminal backend (backend.h): the in-memory console drawn on a
// terminal by its terminfo description and only where the screen changed,
// and the terminal's key sequences turned into DOS key codes.
//
// Files: terminal.cpp opens, draws and closes; terminal_loop.cpp reads keys;
// terminal_signals.cpp restores on every way out; terminal_raw.cpp holds the
// line modes; terminal_terminfo.cpp reads the description; terminal_output,
// terminal_render, terminal_keys and terminal_cp437 are the pure pieces.
#pragma once

#include "backend.h"
