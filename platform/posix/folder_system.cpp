// The system calls on the program's own folder on POSIX systems (and in the
// browser, whose file system emulates them): each file opened with openat
// relative to the folder's descriptor and O_NOFOLLOW. open_at, append, the
// stream calls' sync and close are async-signal-safe: the end hook of a
// hang-up writes with them.
#include "file_system.h"

#include <cerrno>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace file_system {

namespace {

int fd_of(handle h) { return static_cast<int>(h); }

int flags_of(open_mode mode)
{
    switch (mode) {
    case open_mode::read:
        return O_RDONLY;
    case open_mode::append:
        return O_RDWR | O_APPEND | O_CREAT;
    case open_mode::append_only:
        return O_WRONLY | O_APPEND;
    case open_mode::create:
        return O_RDWR | O_APPEND | O_CREAT | O_TRUNC;
    case open_mode::create_new:
        return O_RDWR | O_APPEND | O_CREAT | O_EXCL;
    }
    return O_RDONLY;
}

} // namespace

bool make_dirs(const char* path)
{
    struct stat st;
    if (::stat(path, &st) == 0)
        return S_ISDIR(st.st_mode) ? true : (errno = ENOTDIR, false);
    const std::string p = path;
    const std::size_t cut = p.find_last_of('/');
    if (cut != std::string::npos && cut > 0 && !make_dirs(p.substr(0, cut).c_str()))
        return false;
    return ::mkdir(path, 0700) == 0 || errno == EEXIST;
}

handle open_dir(const char* path) { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); }

bool close_dir(handle dir) { return ::close(fd_of(dir)) == 0; }

bool owned_privately(handle dir)
{
    struct stat st;
    if (::fstat(fd_of(dir), &st) != 0)
        return false;
    if (st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    errno = EPERM;
    return false;
}

// Opened without waiting (a FIFO put at the name cannot hang the program),
// then checked to be a regular file and made to wait again.
handle open_at(handle dir, const char* name, open_mode mode)
{
    const int fd =
        ::openat(fd_of(dir), name, flags_of(mode) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        if (errno == EMLINK) // FreeBSD's answer for a link refused
            errno = ELOOP;
        return no_handle;
    }
    struct stat st;
    int status = ::fstat(fd, &st);
    if (status == 0 && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        status = -1;
    }
    if (status == 0)
        status = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (status != 0) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return no_handle;
    }
    return fd;
}

long append(handle h, const void* buf, std::size_t n) { return static_cast<long>(::write(fd_of(h), buf, n)); }

bool truncate(handle h, long size) { return ::ftruncate(fd_of(h), static_cast<off_t>(size)) == 0; }

bool rename_at(handle dir, const char* from, const char* to)
{
    return ::renameat(fd_of(dir), from, fd_of(dir), to) == 0;
}

bool remove_at(handle dir, const char* name) { return ::unlinkat(fd_of(dir), name, 0) == 0; }

// Read through a descriptor of its own, so that the folder's stays open.
bool list_names(handle dir, std::vector<std::string>& names)
{
    names.clear();
    const int fd = ::openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return false;
    }
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    const int why = errno;
    ::closedir(d);
    errno = why;
    return why == 0;
}

} // namespace file_system
