// The file streams' system calls on Windows, over Win32 file handles and
// wide (UTF-16) names.
#include "file_system.h"

#include <cerrno>
#include <cwchar>
#include <filesystem>
#include <string>
#include <system_error>

#include <windows.h>

#include "file_names.h"
#include "last_error.h"

namespace file_system {

namespace {

HANDLE win(handle h) { return reinterpret_cast<HANDLE>(h); }

// -1 gives both halves all ones: the end of the file, for a write.
OVERLAPPED at_offset(long at)
{
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(static_cast<unsigned long long>(at) & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(at) >> 32);
    return ov;
}

} // namespace

void set_errno_from_last_error()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DELETE_PENDING: // going as soon as the last handle on it closes
        errno = ENOENT;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_DIRECTORY:
        errno = ENOTDIR;
        break;
    case ERROR_CANT_RESOLVE_FILENAME: // a loop of links
        errno = ELOOP;
        break;
    case ERROR_ACCESS_DENIED:
        errno = EACCES;
        break;
    case ERROR_SHARING_VIOLATION:
        errno = EBUSY; // open elsewhere without sharing: worth another try
        break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        errno = ENOLCK; // a file system without byte-range locks
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    default:
        errno = EIO;
        break;
    }
}

bool plain_name(const char* name) { return win32_plain_file_name(name); }

// Windows' names ignore case, except in a directory made case-sensitive
// (as for WSL): there SQUAD0.SQF is looked for as on POSIX systems, by the
// wide names and Windows' own rule for case; of several matches the first
// in ordinal order.
// The current directory by its absolute path, for messages.
std::string folder_name()
{
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::current_path(ec);
    return ec ? std::string(".") : dir.string();
}

std::string find_ignoring_case(const char* name)
{
    const std::wstring wide = win32_wide(name);
    if (wide.empty())
        return {};
    WIN32_FIND_DATAW entry;
    HANDLE scan = FindFirstFileExW(L"*", FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (scan == INVALID_HANDLE_VALUE)
        return {};
    std::wstring found;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        if (CompareStringOrdinal(entry.cFileName, -1, wide.c_str(), -1, TRUE) != CSTR_EQUAL)
            continue;
        if (found.empty() || std::wcscmp(entry.cFileName, found.c_str()) < 0)
            found = entry.cFileName;
    } while (FindNextFileW(scan, &entry));
    FindClose(scan);
    return found.empty() ? std::string() : win32_utf8(found.c_str());
}

// The sharing allows every access, so that DOSBox, which may keep the
// simulation's files open while the game runs, and WINGDESK never shut each
// other out.
handle open_existing(const char* name, bool update)
{
    const std::wstring wide = win32_wide(name);
    if (wide.empty()) {
        errno = EINVAL;
        return no_handle;
    }
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | (update ? GENERIC_WRITE : 0),
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return no_handle;
    }
    return reinterpret_cast<handle>(h);
}

long regular_size(handle h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(win(h)) != FILE_TYPE_DISK || !GetFileInformationByHandle(win(h), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EINVAL;
        return -1;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(win(h), &size)) {
        set_errno_from_last_error();
        return -1;
    }
    return static_cast<long>(size.QuadPart);
}

bool make_blocking(handle) { return true; }

bool try_lock(handle h, bool exclusive)
{
    OVERLAPPED ov = at_offset(0);
    const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
    if (LockFileEx(win(h), flags, 0, MAXDWORD, MAXDWORD, &ov))
        return true;
    if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING) {
        errno = EAGAIN;
        return false;
    }
    set_errno_from_last_error();
    return false;
}

// Windows has no signals: a console event that asks the program to end is
// held by its handler's thread and seen after the pause.
void pause_ms(int ms) { Sleep(static_cast<DWORD>(ms)); }

long read_at(handle h, void* buf, std::size_t n, long at)
{
    OVERLAPPED ov = at_offset(at);
    DWORD got = 0;
    const DWORD ask = static_cast<DWORD>(n > 0x10000000 ? 0x10000000 : n);
    if (ReadFile(win(h), buf, ask, &got, &ov))
        return static_cast<long>(got);
    if (GetLastError() == ERROR_HANDLE_EOF)
        return 0;
    set_errno_from_last_error();
    return -1;
}

long write_at(handle h, const void* buf, std::size_t n, long at)
{
    OVERLAPPED ov = at_offset(at);
    DWORD put = 0;
    const DWORD ask = static_cast<DWORD>(n > 0x10000000 ? 0x10000000 : n);
    if (WriteFile(win(h), buf, ask, &put, &ov))
        return static_cast<long>(put);
    set_errno_from_last_error();
    return -1;
}

bool sync(handle h)
{
    if (FlushFileBuffers(win(h)))
        return true;
    set_errno_from_last_error();
    return false;
}

// The lock goes at once, before the handle: the system may take its time
// with the locks of a closed handle, and DOSBox's reads and writes of the
// file fail while one is held (Windows locks are mandatory).
bool close(handle h)
{
    OVERLAPPED ov = at_offset(0);
    UnlockFileEx(win(h), 0, MAXDWORD, MAXDWORD, &ov); // fails harmlessly when none is held
    return CloseHandle(win(h)) != 0;
}

} // namespace file_system
