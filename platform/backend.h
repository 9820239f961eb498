// The backend: the device that shows the console's screen and supplies its
// keys (a terminal, the Windows console), as the program's entry opens and
// closes it. Exactly one backend is linked into the program; the build
// chooses it (WINGDESK_BACKEND). A backend provides the two free functions
// below and, while it is open, is attached to the console as a
// console_backend (console_backend.h), which is all the console sees of it.
#pragma once

// Takes over the display and the keyboard: the device's modes saved and
// set for single keys without echo, the program's screen shown in place of
// what the user had (or over it when the device has no second screen),
// handlers installed so that every way the process ends (exit, a fatal
// signal, a crash) gives the device back as it was. Attaches itself with
// console_attach(), whose exit hook closes it on exit(), and tells the
// console that the program's standard output stream is the screen
// (set_stdout_is_console), wherever the process's own standard output goes,
// so that no text of a screen goes past the console.
// Returns false, after one line on standard error, when there is no usable
// display; nothing is changed then.
bool backend_open();

// Gives the device back: its modes, colours and cursor as they were, the
// handlers that were there before, and then the program's last screen left
// where the user reads it:
// - with a second (alternate) screen, the user's own screen comes back, and
//   the text of the console's last screen is written on it from the cursor:
//   rows 1 to the last non-blank one, and down to the console's cursor row,
//   so that what follows (the shell's prompt) starts where the console's
//   cursor is; a cleared screen leaves nothing;
// - without one, the console's last screen stays drawn exactly as the
//   console has it (a cleared screen in its colours, the cursor where the
//   console put it), with nothing written after it.
// Detaches from the console. Safe to call more than once.
void backend_close();
