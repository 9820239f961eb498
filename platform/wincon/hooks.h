// The Windows console backend (backend.h): the console's screen drawn in a
// screen buffer of its own, keys read as the console's key records. What
// the tests of the backend need besides.
#pragma once

// Called each time the backend has shown the screen and is about to wait
// for input with none pending: the integration test reads the console back
// there and writes the next key records. nullptr: none.
using wincon_idle_fn = void (*)();
void wincon_set_idle_hook(wincon_idle_fn hook);

// The backend's console control handler, as the system calls it on its
// own thread for a console event (CTRL_C_EVENT ... CTRL_SHUTDOWN_EVENT):
// nonzero when the event is handled. A close, logoff or shutdown event ends
// the program here.
int wincon_console_event(unsigned long event);

// The exit status after a console close, logoff or shutdown event (as after
// a terminal's hang-up).
constexpr int WINCON_EXIT_CLOSED = 129;
