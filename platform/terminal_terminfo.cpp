/*
 * Wraps the terminfo calls, which share the library's current terminal: terminfo_load must succeed
 * before any lookup, and terminfo_unload ends their use.
 */
#include "terminal_terminfo.h"

#include <term.h>

bool terminfo_load(int fd)
{
    int err = 0;
    return setupterm(nullptr, fd, &err) == 0 && err == 1;
}

void terminfo_unload()
{
    if (cur_term != nullptr)
        del_curterm(cur_term);
    cur_term = nullptr;
}

std::string terminfo_string(const char* name)
{
    const char* s = tigetstr(name);
    // A null pointer means absent, and -1 that the name is no string capability; neither may be
    // read as text.
    if (s == nullptr || s == reinterpret_cast<char*>(-1))
        return {};
    return without_padding(s);
}

param_cap terminfo_param(const char* name)
{
    return make_param_cap(terminfo_string(name));
}

int terminfo_number(const char* name)
{
    int n = tigetnum(name);
    // Both failure values, -1 and -2, become -1.
    return n < 0 ? -1 : n;
}

bool terminfo_flag(const char* name)
{
    return tigetflag(name) > 0;
}

std::string terminfo_expand(const std::string& text, int a, int b)
{
    if (text.empty())
        return {};
    return without_padding(tiparm(text.c_str(), a, b));
}

void terminfo_expand_into(std::string& out, const std::string& text, int a, int b)
{
    out += terminfo_expand(text, a, b);
}
