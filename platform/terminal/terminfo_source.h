// Terminal descriptions in terminfo's source form, read without the
// terminfo database: the built-in descriptions a system without one (or
// without the type) still has.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

struct terminfo_entry {
    std::set<std::string> flags;
    std::map<std::string, int> numbers;
    std::map<std::string, std::string> strings; // escapes decoded, padding kept
};

// One entry in source form (a names field, then capabilities separated by
// commas; # comments; `name@` cancels); false when it has no capability.
bool parse_terminfo_source(std::string_view source, terminfo_entry& out);

// The description built into the program for a type (xterm-256color, linux
// and vt100), in source form; nullptr for any other type.
const char* builtin_terminfo_source(std::string_view type);
