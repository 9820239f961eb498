// A parameterised terminfo string with two parameters filled in: tiparm
// where the curses has it, else tparm with the nine parameters that older
// system curses (macOS's among them) take. Include after <term.h>.
#pragma once

#include <string>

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
