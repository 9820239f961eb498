// What the curses' terminfo calls differ in: the names they take, and a
// parameterised string with two parameters filled in (tiparm where the
// curses has it, else tparm with the nine parameters that older system
// curses, macOS's among them, take). Include after <term.h>.
#pragma once

#include <string>

// A name for a terminfo call: a terminal type or a capability. The calls
// take it as const char*, or as char* where NCURSES_CONST is empty (older
// system curses, macOS's among them), and change nothing in it.
struct curses_name {
    const char* text;
    explicit curses_name(const char* s) : text(s) {}
    operator const char*() const { return text; }
    operator char*() const { return const_cast<char*>(text); }
};

inline std::string terminal_tiparm(const std::string& text, int a, int b)
{
#ifndef WINGDESK_NO_TIPARM
    const char* s = tiparm(text.c_str(), a, b);
#else
    // Some of these curses take the string as char*: a copy they may not change.
    std::string copy = text;
    const char* s =
        tparm(copy.data(), static_cast<long>(a), static_cast<long>(b), 0L, 0L, 0L, 0L, 0L, 0L, 0L);
#endif
    return s != nullptr ? std::string(s) : std::string();
}
