// The file streams on Windows: the same promises as on POSIX systems (an
// existing regular file only, nothing created, truncated or renamed, a
// sticky error state), over Win32 file handles. Windows file names are not
// case-sensitive, so no directory search is needed for SQUAD0.SQF.
#include "files.h"

#include <cstring>
#include <new>
#include <string>

#include <windows.h>

#include "win32_names.h"

struct file_stream {
    HANDLE h = INVALID_HANDLE_VALUE;
    bool update = false; // opened "r+b"
    bool error = false;  // sticky: set by every failed operation
};

namespace {

// Opens an existing regular file without ever creating it. The sharing
// allows every access, so that DOSBox, which may keep the simulation's files
// open while the game runs, and WINGDESK never shut each other out.
HANDLE open_existing(const std::wstring& name, bool update)
{
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | (update ? GENERIC_WRITE : 0),
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return h;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

} // namespace

file_stream* file_open(const char* name, const char* mode)
{
    if (!name || !mode || !win32_plain_file_name(name))
        return nullptr;
    bool update;
    if (std::strcmp(mode, "rb") == 0)
        update = false;
    else if (std::strcmp(mode, "r+b") == 0)
        update = true;
    else
        return nullptr;

    const std::wstring wide = win32_wide(name);
    if (wide.empty())
        return nullptr;
    HANDLE h = open_existing(wide, update);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    file_stream* fp = new (std::nothrow) file_stream;
    if (!fp) {
        CloseHandle(h);
        return nullptr;
    }
    fp->h = h;
    fp->update = update;
    return fp;
}

// After the first failure a stream does nothing more: a save that has gone
// wrong must not go on writing at whatever position the failure left.
bool file_seek(file_stream* fp, long offset)
{
    if (file_error(fp))
        return false;
    LARGE_INTEGER to;
    to.QuadPart = offset;
    if (offset < 0 || !SetFilePointerEx(fp->h, to, nullptr, FILE_BEGIN)) {
        fp->error = true;
        return false;
    }
    return true;
}

std::size_t file_read(void* buf, std::size_t size, std::size_t count, file_stream* fp)
{
    if (file_error(fp) || size == 0 || count == 0)
        return 0;
    const std::size_t want = size * count;
    std::size_t done = 0;
    auto* out = static_cast<unsigned char*>(buf);
    while (done < want) {
        DWORD got = 0;
        const DWORD ask = static_cast<DWORD>(want - done > 0x10000000 ? 0x10000000 : want - done);
        if (!ReadFile(fp->h, out + done, ask, &got, nullptr)) {
            fp->error = true; // a failing device; the end of the file is no error
            break;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done / size;
}

std::size_t file_write(const void* buf, std::size_t size, std::size_t count, file_stream* fp)
{
    if (file_error(fp) || size == 0 || count == 0)
        return 0;
    if (!fp->update) {
        fp->error = true;
        return 0;
    }
    const std::size_t want = size * count;
    std::size_t done = 0;
    const auto* in = static_cast<const unsigned char*>(buf);
    while (done < want) {
        DWORD put = 0;
        const DWORD ask = static_cast<DWORD>(want - done > 0x10000000 ? 0x10000000 : want - done);
        if (!WriteFile(fp->h, in + done, ask, &put, nullptr) || put == 0) {
            fp->error = true;
            break;
        }
        done += put;
    }
    return done / size;
}

long file_size(file_stream* fp)
{
    if (!fp)
        return -1;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(fp->h, &size))
        return -1;
    return static_cast<long>(size.QuadPart);
}

bool file_error(const file_stream* fp) { return !fp || fp->error; }

bool file_close(file_stream* fp)
{
    if (!fp)
        return false;
    bool ok = !fp->error;
    if (fp->update && !FlushFileBuffers(fp->h))
        ok = false;
    if (!CloseHandle(fp->h))
        ok = false;
    delete fp;
    return ok;
}
