#include "file_system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Inode numbers and directory offsets beyond 32 bits (XFS, network file
// systems) make readdir and fstat fail where off_t and ino_t are 32 bits:
// the build asks for the 64-bit ones on every system.
static_assert(sizeof(off_t) >= 8, "64-bit file offsets needed: build with _FILE_OFFSET_BITS=64");

namespace file_system {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name_ignoring_case(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b))
            return false;
    return *a == *b;
}

bool is_regular_file(const char* name)
{
    struct stat st;
    return ::stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

int fd_of(handle h) { return static_cast<int>(h); }

} // namespace

bool plain_name(const char* name) { return *name != '\0' && std::strchr(name, '/') == nullptr; }

// The current directory by its absolute path, for messages.
// By getcwd, not std::filesystem: that would bring the C++ library's
// locales, and with them iconv, into a static program.
std::string folder_name()
{
    char* dir = ::getcwd(nullptr, 0);
    if (dir == nullptr)
        return ".";
    const std::string name = dir;
    std::free(dir);
    return name;
}

// Directories copied from DOS hold SQUAD0.SQF; of several matches the
// choice must not depend on the directory's order.
std::string find_ignoring_case(const char* name)
{
    std::string found;
    DIR* dir = ::opendir(".");
    if (!dir)
        return found;
    while (const dirent* entry = ::readdir(dir)) {
        const char* candidate = entry->d_name;
        if (!same_name_ignoring_case(candidate, name))
            continue;
        if (!is_regular_file(candidate))
            continue;
        if (found.empty() || std::strcmp(candidate, found.c_str()) < 0)
            found = candidate;
    }
    ::closedir(dir);
    return found;
}

handle open_existing(const char* name, bool update)
{
    return ::open(name, (update ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

long regular_size(handle h)
{
    struct stat st;
    if (::fstat(fd_of(h), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<long>(st.st_size);
}

// Clears O_NONBLOCK, the only status flag the open set.
bool make_blocking(handle h) { return ::fcntl(fd_of(h), F_SETFL, 0) == 0; }

bool try_lock(handle h, bool exclusive)
{
    struct flock lk {};
    lk.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
    lk.l_whence = SEEK_SET;
    lk.l_start = 0;
    lk.l_len = 0; // to the end, however long the file grows
    if (::fcntl(fd_of(h), F_SETLK, &lk) == 0)
        return true;
    if (errno == EACCES) // what some systems report for a lock in the way
        errno = EAGAIN;
    return false;
}

// Once, not resumed: a signal ends the pause, so that a held request to end
// the program is seen at once.
void pause_ms(int ms)
{
    struct timespec ts {};
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    ::nanosleep(&ts, nullptr);
}

long read_at(handle h, void* buf, std::size_t n, long at)
{
    return static_cast<long>(::pread(fd_of(h), buf, n, at));
}

long write_at(handle h, const void* buf, std::size_t n, long at)
{
    return static_cast<long>(::pwrite(fd_of(h), buf, n, at));
}

// On macOS fsync only reaches the drive's cache; F_FULLFSYNC goes past it
// where the file system supports it.
bool sync(handle h)
{
#ifdef F_FULLFSYNC
    if (::fcntl(fd_of(h), F_FULLFSYNC) == 0)
        return true;
    if (errno == EINTR)
        return false;
#endif
    return ::fsync(fd_of(h)) == 0;
}

bool close(handle h) { return ::close(fd_of(h)) == 0; }

} // namespace file_system
