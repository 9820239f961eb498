// The terminal's signals: every way the process can end puts the terminal
// back first (a prebuilt byte string and the saved line modes, all
// async-signal-safe), a stop gives the terminal back until the process goes
// on, and a resize or a continue wakes the key loop through a pipe.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

// Installs the handlers, keeping the actions that were there before.
// `restore` is what puts the screen back (normal attributes, colours and
// cursor, the normal screen); it is sent only once something was drawn.
void signals_install(int out_fd, const std::string& restore);
// The actions that were there before installing, back in place.
void signals_uninstall();
// Bytes sent before `restore` when the process ends by a signal (not at a
// stop): the window size the terminal had before the program asked for more.
void signals_set_final(const std::string& bytes);

// Something has been drawn: a restore must now undo it.
void signals_screen_entered();
bool signals_screen_is_entered();
void signals_screen_left();

// The read end of the wake pipe (readable after a resize or a continue),
// and the pending wakes; take_ clears the flag it reports.
int wake_fd();
void drain_wake();
bool wake_pending();
bool take_resize();
bool take_resume();
void note_resize();

// Writes all of data to fd, going on after interrupted writes and giving
// up at an error; async-signal-safe.
void terminal_write_all(int fd, const char* data, std::size_t len);

// Restores the terminal as a fatal signal would (once), from anywhere.
void restore_as_signal();

// Holds a stop back while a frame is written: its restoring bytes must not
// land inside one of the frame's sequences.
class stop_held {
public:
    stop_held();
    ~stop_held();
    stop_held(const stop_held&) = delete;
    stop_held& operator=(const stop_held&) = delete;

private:
    sigset_t before_;
};
