// Where the program keeps its state on Windows, from the wide environment
// and the wide current directory: UTF-16 for the system, UTF-8 inside.
#include "state_place.h"

#include <vector>

#include <windows.h>

#include "file_names.h"

namespace state_place {

bool env(const char* name, std::string& value)
{
    const std::wstring wide_name = win32_wide(name);
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (n == 0)
        return false;
    std::vector<wchar_t> buf(n + 1);
    if (GetEnvironmentVariableW(wide_name.c_str(), buf.data(), n + 1) >= n + 1)
        return false;
    value = win32_utf8(buf.data());
    return true;
}

std::string current_dir()
{
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0)
        return {};
    std::vector<wchar_t> buf(n + 1);
    if (GetCurrentDirectoryW(n + 1, buf.data()) == 0)
        return {};
    return win32_utf8(buf.data());
}

std::string default_dir()
{
    std::string local;
    if (!env("LOCALAPPDATA", local) || local.empty())
        return {};
    return local + "\\wingdesk";
}

char separator() { return '\\'; }

unsigned long process_id() { return GetCurrentProcessId(); }

} // namespace state_place
