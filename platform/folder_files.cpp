#include "folder_files.h"

#include <cerrno>

#include "file_calls.h"
#include "state_place.h"

namespace {

std::string path_in(const folder_handle& dir, const char* name)
{
    return dir.path + state_place::separator() + name;
}

// The lock is tried this many times, LOCK_TURN_MS apart: two seconds.
constexpr int LOCK_TRIES = 100;

} // namespace

bool folder_make(const std::string& path) { return file_calls::make_dirs(path.c_str()); }

bool folder_open(folder_handle& dir, const std::string& path)
{
    folder_close(dir);
    dir.h = file_calls::open_dir(path.c_str());
    if (dir.h == file_system::no_handle)
        return false;
    dir.path = path;
    return true;
}

bool folder_is_open(const folder_handle& dir) { return dir.h != file_system::no_handle; }

void folder_close(folder_handle& dir)
{
    if (folder_is_open(dir))
        file_calls::close_dir(dir.path.c_str(), dir.h);
    dir = folder_handle{};
}

bool folder_private(const folder_handle& dir) { return file_calls::owned_privately(dir.path.c_str(), dir.h); }

bool folder_names(const folder_handle& dir, std::vector<std::string>& names)
{
    return file_calls::list_names(dir.path.c_str(), dir.h, names);
}

bool folder_file_open(const folder_handle& dir, const char* name, file_system::open_mode mode, folder_file& f)
{
    f.path = path_in(dir, name);
    f.h = file_calls::open_at(f.path.c_str(), dir.h, name, mode);
    return f.h != file_system::no_handle;
}

bool folder_file_close(folder_file& f)
{
    const bool closed = file_calls::close(f.path.c_str(), f.h);
    f.h = file_system::no_handle;
    return closed;
}

long folder_file_size(const folder_file& f) { return file_calls::regular_size(f.path.c_str(), f.h); }

bool folder_file_read(const folder_file& f, std::vector<unsigned char>& out)
{
    const long size = folder_file_size(f);
    if (size < 0)
        return false;
    out.assign(static_cast<std::size_t>(size), 0);
    std::size_t done = 0;
    while (done < out.size()) {
        const long got = file_calls::read_at(f.path.c_str(), f.h, out.data() + done, out.size() - done,
                                             static_cast<long>(done));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    out.resize(done);
    return true;
}

bool folder_file_append(const folder_file& f, const void* buf, std::size_t n)
{
    const long put = file_calls::append(f.path.c_str(), f.h, buf, n);
    if (put == static_cast<long>(n))
        return true;
    if (put >= 0)
        errno = ENOSPC;
    return false;
}

bool folder_file_truncate(const folder_file& f, long size)
{
    return file_calls::truncate(f.path.c_str(), f.h, size);
}

bool folder_file_sync(const folder_file& f) { return file_calls::sync(f.path.c_str(), f.h); }

bool folder_file_lock(const folder_file& f)
{
    return file_calls::lock_in_turns(f.path.c_str(), f.h, true, LOCK_TRIES, nullptr);
}

bool folder_rename(const folder_handle& dir, const char* from, const char* to)
{
    return file_calls::rename_at(path_in(dir, to).c_str(), dir.h, from, to);
}

bool folder_remove(const folder_handle& dir, const char* name)
{
    return file_calls::remove_at(path_in(dir, name).c_str(), dir.h, name);
}

bool folder_file_replace(const folder_handle& dir, const char* part, const char* name, const void* data,
                         std::size_t n, const char*& failed)
{
    if (!folder_remove(dir, part) && errno != ENOENT) {
        failed = "remove";
        return false;
    }
    folder_file f;
    if (!folder_file_open(dir, part, file_system::open_mode::create_new, f)) {
        failed = "create";
        return false;
    }
    bool ok = folder_file_append(f, data, n) && folder_file_sync(f);
    int error = errno;
    failed = "write";
    if (!folder_file_close(f) && ok) {
        error = errno;
        failed = "close";
        ok = false;
    }
    if (ok && !folder_rename(dir, part, name)) {
        error = errno;
        failed = "rename";
        ok = false;
    }
    if (!ok) {
        folder_remove(dir, part);
        errno = error;
    }
    return ok;
}
