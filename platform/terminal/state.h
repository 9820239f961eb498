// The terminal backend (backend.h): the in-memory console drawn on a
// terminal by its terminfo description and only where the screen changed,
// and the terminal's key sequences turned into DOS key codes. Its state,
// shared by its drawing (backend.cpp) and its key loop (loop.cpp); internal
// to the backend.
//
// Files: backend.cpp opens, draws and closes; loop.cpp reads keys;
// signals.cpp restores on every way out; raw.cpp holds the line modes;
// terminfo.cpp reads the description; caps, cursor_moves, frame_diff and
// keys are the pure pieces, built and tested on every system.
#pragma once

#include <string>

#include "frame_diff.h"
#include "keys.h"
#include "line_pace.h"
#include "terminfo.h"

struct terminal_state {
    bool open = false;
    int out_fd = -1;
    bool own_out = false;

    terminal_profile profile;
    screen_writer writer; // drawing with the profile's caps once it is opened
    std::string frame;    // bytes of the next write
    line_pace pace;       // how fast the line takes the frames

    int rows = 0;
    int cols = 0;
    std::string size_back; // gives the terminal its own size back, once the program asked for more
    int asked_rows = 0;    // the size asked for then
    int asked_cols = 0;
    unsigned long bells_pending = 0;

    key_decoder decoder;
    bool scan_code_next = false; // the decoder's last key was an extended key's 0
    unsigned char input[256]{};
    int input_pos = 0;
    int input_len = 0;
};

extern terminal_state term;

// Drawing (backend.cpp).
void terminal_present(const screen_state& screen);
void flush_frame();
void handle_wake(); // after a resize or a stop: the size read anew, the screen entered again
// The whole screen anew, whatever the terminal shows now and whatever modes
// another program left on it (Ctrl-L).
void terminal_repaint();
bool size_fits();

// The key loop (loop.cpp): the next key, waiting for one; or,
// without waiting, the next key or -1 when none was typed.
int loop_read_key(bool wait);
// On a slow line, keys are waiting to be handled (typed, or in the input
// read): the screen is shown once they are. False at full speed.
bool loop_keys_waiting();
// On a slow line, waits until the line has taken the frames written; false
// when a key comes first, to be handled before the screen is shown.
bool loop_wait_for_line();
// Shows the size notice and waits, discarding the keys typed meanwhile,
// until the terminal is large enough again.
void wait_for_room();
// The terminal hung up (end of input): as for SIGHUP.
[[noreturn]] void terminal_gone();
