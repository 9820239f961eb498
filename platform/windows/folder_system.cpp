// The system calls on the program's own folder on Windows. A folder's
// handle is a handle opened with FILE_FLAG_BACKUP_SEMANTICS, with the path
// it was opened by: each file is named from the folder's final path (the
// folder itself, wherever it has been moved since), or from that path where
// the file system cannot tell it. Files are opened with
// FILE_FLAG_OPEN_REPARSE_POINT, so that a link (a symbolic link, a
// junction) is opened as itself and then refused.
#include "file_system.h"

#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include <windows.h>

#include "file_names.h"
#include "last_error.h"

namespace file_system {

namespace {

struct folder {
    HANDLE h;
    std::wstring path;
};

folder* folder_of(handle dir) { return reinterpret_cast<folder*>(dir); }
HANDLE win(handle h) { return reinterpret_cast<HANDLE>(h); }

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The full wide path of name in the folder; empty (errno set) when name is
// not UTF-8.
std::wstring path_in(handle dir, const char* name)
{
    const std::wstring wide = win32_wide(name);
    if (wide.empty()) {
        errno = EINVAL;
        return {};
    }
    const folder* f = folder_of(dir);
    std::wstring base;
    const DWORD n = GetFinalPathNameByHandleW(f->h, nullptr, 0, VOLUME_NAME_DOS);
    if (n > 0) {
        std::vector<wchar_t> buf(n + 1);
        const DWORD got = GetFinalPathNameByHandleW(f->h, buf.data(), n + 1, VOLUME_NAME_DOS);
        if (got > 0 && got <= n)
            base.assign(buf.data(), got);
    }
    if (base.empty())
        base = f->path;
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/')
        base += L'\\';
    return base + wide;
}

bool attributes_of(HANDLE h, DWORD& attributes)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        set_errno_from_last_error();
        return false;
    }
    attributes = info.dwFileAttributes;
    return true;
}

} // namespace

bool make_dirs(const char* path)
{
    const std::wstring wide = win32_wide(path);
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
    const std::string p = path;
    const std::size_t cut = p.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0 && p[cut - 1] != ':' && !make_dirs(p.substr(0, cut).c_str()))
        return false;
    if (CreateDirectoryW(wide.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    set_errno_from_last_error();
    return false;
}

handle open_dir(const char* path)
{
    const std::wstring wide = win32_wide(path);
    if (wide.empty()) {
        errno = EINVAL;
        return no_handle;
    }
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return no_handle;
    }
    DWORD attributes = 0;
    if (!attributes_of(h, attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        errno = ENOTDIR;
        return no_handle;
    }
    folder* f = new (std::nothrow) folder{h, wide};
    if (f == nullptr) {
        CloseHandle(h);
        errno = ENOMEM;
        return no_handle;
    }
    return reinterpret_cast<handle>(f);
}

bool close_dir(handle dir)
{
    folder* f = folder_of(dir);
    const bool closed = CloseHandle(f->h) != 0;
    delete f;
    return closed;
}

bool owned_privately(handle) { return true; }

// An existing file that is a link is refused after the open, which opened
// the link itself: nothing was read or written through it. "create" empties
// the file only then.
handle open_at(handle dir, const char* name, open_mode mode)
{
    const std::wstring path = path_in(dir, name);
    if (path.empty())
        return no_handle;
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_ALWAYS;
    switch (mode) {
    case open_mode::read:
        access = GENERIC_READ;
        disposition = OPEN_EXISTING;
        break;
    case open_mode::append:
    case open_mode::create:
        break;
    case open_mode::append_only:
        access = GENERIC_WRITE;
        disposition = OPEN_EXISTING;
        break;
    case open_mode::create_new:
        disposition = CREATE_NEW;
        break;
    }
    HANDLE h = CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return no_handle;
    }
    DWORD attributes = 0;
    bool ok = attributes_of(h, attributes);
    if (ok && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        errno = ELOOP;
        ok = false;
    } else if (ok && (GetFileType(h) != FILE_TYPE_DISK || (attributes & FILE_ATTRIBUTE_DIRECTORY))) {
        errno = EINVAL;
        ok = false;
    }
    if (ok && mode == open_mode::create && !truncate(reinterpret_cast<handle>(h), 0))
        ok = false;
    if (!ok) {
        const int why = errno;
        CloseHandle(h);
        errno = why;
        return no_handle;
    }
    return reinterpret_cast<handle>(h);
}

// At the end of the file whatever the handle's position: offset -1 becomes
// the offset that means the end (as FILE_APPEND_DATA alone would), so that
// the handle can also cut the file back.
long append(handle h, const void* buf, std::size_t n) { return write_at(h, buf, n, -1); }

bool truncate(handle h, long size)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    if (SetFileInformationByHandle(win(h), FileEndOfFileInfo, &end, sizeof end))
        return true;
    set_errno_from_last_error();
    return false;
}

// A link at to is replaced itself, never its target.
bool rename_at(handle dir, const char* from, const char* to)
{
    const std::wstring a = path_in(dir, from);
    const std::wstring b = path_in(dir, to);
    if (a.empty() || b.empty())
        return false;
    if (MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    set_errno_from_last_error();
    return false;
}

bool remove_at(handle dir, const char* name)
{
    const std::wstring path = path_in(dir, name);
    if (path.empty())
        return false;
    if (DeleteFileW(path.c_str()))
        return true;
    set_errno_from_last_error();
    return false;
}

bool list_names(handle dir, std::vector<std::string>& names)
{
    names.clear();
    const std::wstring pattern = path_in(dir, "*");
    if (pattern.empty())
        return false;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return true;
        set_errno_from_last_error();
        return false;
    }
    do {
        const std::string name = win32_utf8(found.cFileName);
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileW(h, &found));
    const DWORD why = GetLastError();
    FindClose(h);
    if (why == ERROR_NO_MORE_FILES)
        return true;
    SetLastError(why);
    set_errno_from_last_error();
    return false;
}

} // namespace file_system
