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

// The folder opened for its attributes alone (FILE_FLAG_BACKUP_SEMANTICS
// opens a folder), shared with every other use of it.
std::string final_path(const std::string& path)
{
    const std::wstring wide = win32_wide(path.c_str());
    if (wide.empty())
        return {};
    const HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    std::vector<wchar_t> buf(MAX_PATH);
    DWORD n = 0;
    for (int tries = 0; tries < 2; ++tries) {
        n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n < buf.size())
            break;
        buf.resize(n + 1); // the length it needs, with the terminating zero
    }
    CloseHandle(h);
    if (n == 0 || n >= buf.size())
        return {};
    std::wstring final(buf.data(), n);
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0)
        final.replace(0, 8, L"\\\\");
    else if (final.rfind(L"\\\\?\\", 0) == 0)
        final.erase(0, 4);
    return win32_utf8(final.c_str());
}

// Upper case, as NTFS compares names, by the invariant locale's simple
// mapping: one character for one, whatever the user's language.
std::string compared_form(const std::string& final_path)
{
    std::wstring wide = win32_wide(final_path.c_str());
    if (wide.empty())
        return final_path;
    const int n = static_cast<int>(wide.size());
    std::wstring folded(wide.size(), L'\0');
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), n, folded.data(), n) != n)
        return final_path;
    return win32_utf8(folded.c_str());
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
