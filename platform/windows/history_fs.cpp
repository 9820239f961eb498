// The history's files on Windows, by wide names: the paths are UTF-8 inside
// the program and UTF-16 for the system.
#include "history_fs.h"

#include <cerrno>
#include <vector>

#include <windows.h>

#include "file_names.h"
#include "last_error.h"

namespace history_fs {

using file_system::set_errno_from_last_error;

namespace {

std::string narrow(const wchar_t* wide)
{
    // The length -1 makes the call measure up to the null and count it: "ab" gives 3, and the
    // resize below takes the null off again.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

} // namespace

bool env(const char* name, std::string& value)
{
    const std::wstring wide_name = win32_wide(name);
    // Without a buffer the call gives the size with the ending null, or 0 for a variable that is
    // not set. One set to nothing gives 1, so env then returns true with an empty value.
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (n == 0)
        return false;
    std::vector<wchar_t> buf(n + 1);
    // A call that succeeds gives the length without the null, so n + 1 or more means the value
    // grew between the two calls.
    if (GetEnvironmentVariableW(wide_name.c_str(), buf.data(), n + 1) >= n + 1)
        return false;
    value = narrow(buf.data());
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
    return narrow(buf.data());
}

std::string default_dir()
{
    std::string local;
    // An empty value counts as none; the folder would otherwise land in the root of the current
    // drive.
    if (!env("LOCALAPPDATA", local) || local.empty())
        return {};
    return local + "\\wingdesk";
}

char separator() { return '\\'; }

// Makes the missing parents first by calling itself on the path up to the last separator. For
// "C:\a\b" it goes to "C:\a" and stops there, since the separator before "a" follows the drive's
// colon; then "C:\a" and "C:\a\b" are made in that order.
bool make_dirs(const std::string& path)
{
    const std::wstring wide = win32_wide(path.c_str());
    if (wide.empty()) {
        errno = EINVAL;
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return true;
        errno = ENOTDIR;
        return false;
    }
    const std::size_t cut = path.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0 && path[cut - 1] != ':' && !make_dirs(path.substr(0, cut)))
        return false;
    // A directory that turned up since the check above is as good as one made here. A path with a
    // separator at its end comes here too, its directory just made by the inner call.
    if (CreateDirectoryW(wide.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    set_errno_from_last_error();
    return false;
}

file_system::handle open(const std::string& path, open_mode mode)
{
    const std::wstring wide = win32_wide(path.c_str());
    if (wide.empty()) {
        errno = EINVAL;
        return file_system::no_handle;
    }
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    if (mode == open_mode::append) {
        // Appending rights without FILE_WRITE_DATA make the system put each write at the end of
        // the file, wherever the handle's position is. A missing file is created.
        access = GENERIC_READ | FILE_APPEND_DATA;
        disposition = OPEN_ALWAYS;
    } else if (mode == open_mode::create) {
        access = GENERIC_READ | GENERIC_WRITE;
        // An existing file is emptied.
        disposition = CREATE_ALWAYS;
    }
    HANDLE h = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return file_system::no_handle;
    }
    return reinterpret_cast<file_system::handle>(h);
}

// On the console's control thread, where allocation is allowed.
file_system::handle open_to_append(const char* path)
{
    const std::wstring wide = win32_wide(path);
    // Unlike open with open_mode::append, this does not create a missing file, and the handle
    // cannot read.
    HANDLE h = wide.empty() ? INVALID_HANDLE_VALUE
                            : CreateFileW(wide.c_str(), FILE_APPEND_DATA,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return file_system::no_handle;
    }
    return reinterpret_cast<file_system::handle>(h);
}

long append(file_system::handle h, const void* buf, std::size_t n)
{
    DWORD put = 0;
    // No offset is passed: the place of the write follows from the rights the handle was opened
    // with. The result can be less than n.
    if (WriteFile(reinterpret_cast<HANDLE>(h), buf, static_cast<DWORD>(n), &put, nullptr))
        return static_cast<long>(put);
    set_errno_from_last_error();
    return -1;
}

bool rename_over(const std::string& from, const std::string& to)
{
    const std::wstring a = win32_wide(from.c_str());
    const std::wstring b = win32_wide(to.c_str());
    // An existing target is replaced, and the call returns once the move is on the disk. Copying
    // is not allowed for, so a file cannot be moved to another volume this way.
    if (!a.empty() && !b.empty() &&
        MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    set_errno_from_last_error();
    return false;
}

} // namespace history_fs
