// The terminal's description from the terminfo database (ncursesw's
// low-level layer), kept apart because <term.h> defines a macro for every
// capability name.
#pragma once

#include <string>

#include "caps.h"

// Loads the description of $TERM (type nullptr) or of the named type for the
// terminal on fd: the system's terminfo database, else the description
// built in for the type; false when neither has it.
bool terminfo_load(int fd, const char* type = nullptr);
// The built-in description of a type alone (xterm-256color, linux, vt100).
bool terminfo_load_builtin(const char* type);
void terminfo_unload();

// A string capability without its padding; empty when the terminal lacks it.
std::string terminfo_string(const char* name);
param_cap terminfo_param(const char* name);
int terminfo_number(const char* name); // -1 when absent
bool terminfo_flag(const char* name);

// A parameterised capability with its parameters filled in.
std::string terminfo_expand(const std::string& text, int a, int b = 0);
void terminfo_expand_into(std::string& out, const std::string& text, int a, int b);

// Everything the terminal backend takes from the loaded description, every
// string without padding.
struct terminal_profile {
    terminal_caps caps;       // what the screen writer draws with
    std::string smcup, rmcup; // into and out of the alternate screen; empty: none
    std::string csr;          // the scrolling region, parameterised
    std::string bel;          // the bell
    std::string normal_modes; // attributes, colours and cursor as they were
    std::string nel;          // a new line
    std::string mode_reset;   // other programs' modes undone, before a repaint
    // The modes the screen is drawn in (terminfo.cpp's add_modes, the one
    // list): switched on whenever the screen is entered (the start, after a
    // stop, Ctrl-L), switched off on every way out (a stop, a signal, the
    // exit).
    std::string modes_on, modes_off;
    int size_rows = -1, size_cols = -1; // the size the description gives
    bool cursor_addressing = false;     // cup present: a screen can be drawn at all
    bool alternate_screen() const { return !rmcup.empty(); }
};
terminal_profile terminfo_profile();
