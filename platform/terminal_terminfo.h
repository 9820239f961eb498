// The terminal's description from the terminfo database (ncursesw's
// low-level layer), kept apart because <term.h> defines a macro for every
// capability name.
#pragma once

#include <string>

#include "terminal_output.h"

// Loads the description of $TERM for the terminal on fd; false when the
// type is unknown.
bool terminfo_load(int fd);
void terminfo_unload();

// A string capability without its padding; empty when the terminal lacks it.
std::string terminfo_string(const char* name);
param_cap terminfo_param(const char* name);
int terminfo_number(const char* name); // -1 when absent
bool terminfo_flag(const char* name);

// A parameterised capability with its parameters filled in.
std::string terminfo_expand(const std::string& text, int a, int b = 0);
void terminfo_expand_into(std::string& out, const std::string& text, int a, int b);
