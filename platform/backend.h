// The backend: the device that shows the console's screen and supplies its
// keys (a terminal, the Windows console). The program never sees it; it
// writes into the in-memory console (console.h), and the console hands the
// screen to the backend when the user must see it. Exactly one backend is
// linked into the program; the build chooses it (WINGDESK_BACKEND).
//
// A backend provides the two free functions below and, while it is open,
// attaches a console_backend with console_attach(). Everything it draws comes
// from the screen_state it is given; it keeps no program logic.
#pragma once

#include "console.h"

// What the console calls while a backend is attached. All of them run on the
// program's one thread; none is called before backend_open() attached them
// or after backend_close() detached them.
struct console_backend {
    // Shows `screen` as it is now: every cell's character (CP437) and colour
    // attribute (CGA: bits 0-3 text, 4-6 background, 7 blink) and the cursor
    // at (cursor_x, cursor_y). Called before every key read and at every
    // flush of all streams, so it must be cheap when nothing changed: a
    // backend draws only the difference from what it last showed. A device
    // too small for 80x25 waits here (showing a notice) until it is large
    // enough. Must not block otherwise.
    void (*present)(const screen_state& screen);

    // Blocks until the user presses a key and returns it as the DOS
    // keyboard gives it: a byte 1..255 for a character or control key
    // (Enter 13, Esc 27, Backspace 8, Tab 9, Ctrl-letter 1..26), or 0 for
    // an extended key, whose scan code (scan::) the next call returns.
    // Called only after present(). Keys the device cannot tell apart may be
    // reported as the nearest DOS key; keys with no DOS meaning are dropped.
    // When the device is gone (hang-up, end of input) the backend restores
    // what it can and ends the process with status 128 + SIGHUP.
    int (*read_key)();

    // A key that is waiting, as read_key would return it, or -1 when none
    // is; never waits for the user (it may wait the few milliseconds that
    // tell a lone Esc from the start of a key's sequence). The key loop of
    // a wait that the user may give up.
    int (*poll_key)();

    // One bell (byte 7 written to the console). The console counts it in
    // screen_state::beeps as well; a backend sounds it with the next
    // present() or at once, never more than once per bell.
    void (*beep)();
};

// Takes over the display and the keyboard: the device's modes saved and
// set for single keys without echo, the program's screen shown in place of
// what the user had (or over it when the device has no second screen),
// handlers installed so that every way the process ends (exit, a fatal
// signal, a crash) gives the device back as it was. Attaches itself with
// console_attach() and tells the console whether standard output is the
// screen (set_stdout_is_console). Returns false, after one line on
// standard error, when there is no usable display; nothing is changed then.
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
// Detaches from the console. Safe to call more than once and from atexit.
void backend_close();
