// Raw mode: the line discipline's modes saved at the start and set for
// single keys without echo; both steps async-signal-safe, so that the signal
// handlers can leave and re-enter raw mode.
#pragma once

#include <termios.h>

// The modes raw mode uses, from the modes the terminal had.
termios raw_modes(termios t);

// Saves the modes of standard input and of the output terminal (mostly one
// device); a descriptor that is not a terminal is left alone.
void raw_save(int out_fd);
// Raw modes on both; then the saved modes back. Async-signal-safe.
void raw_enter();
void raw_leave();
// Nothing saved any more: raw_enter and raw_leave do nothing.
void raw_forget();
