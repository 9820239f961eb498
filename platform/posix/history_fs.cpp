/*
 * Works out a state folder's path from the environment and does the folder and file work there
 * through plain system calls. No state is kept between calls: open hands out a descriptor, which
 * append takes and the caller must close. Opening creates no folders, so make_dirs has to come
 * before a file is created in a new one.
 */
#include "history_fs.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace history_fs {

bool env(const char* name, std::string& value)
{
    const char* v = std::getenv(name);
    if (v == nullptr)
        return false;
    value = v;
    return true;
}

std::string current_dir()
{
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

std::string default_dir()
{
    std::string home;
    const bool have_home = env("HOME", home) && !home.empty();
#ifdef __APPLE__
    return have_home ? home + "/Library/Application Support/wingdesk" : std::string();
#else
    std::string state;
    // A relative value is ignored, as the XDG rules ask, and HOME is used instead.
    if (env("XDG_STATE_HOME", state) && !state.empty() && state[0] == '/')
        return state + "/wingdesk";
    return have_home ? home + "/.local/state/wingdesk" : std::string();
#endif
}

char separator() { return '/'; }

bool make_dirs(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? true : (errno = ENOTDIR, false);
    const std::size_t cut = path.find_last_of('/');
    // For "/a/b" the parent "/a" is made first; there cut is 0, which ends the recursion below the
    // root.
    if (cut != std::string::npos && cut > 0 && !make_dirs(path.substr(0, cut)))
        return false;
    // EEXIST passes because another process may have made the folder since the stat.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

file_system::handle open(const std::string& path, open_mode mode)
{
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (mode) {
    case open_mode::read:
        flags |= O_RDONLY;
        break;
    case open_mode::append:
        // Readable as well, so that read_at works on the same handle.
        flags |= O_RDWR | O_APPEND | O_CREAT;
        break;
    case open_mode::create:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    return ::open(path.c_str(), flags, 0600);
}

file_system::handle open_to_append(const char* path)
{
    return ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
}

long append(file_system::handle h, const void* buf, std::size_t n)
{
    return static_cast<long>(::write(static_cast<int>(h), buf, n));
}

bool rename_over(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace history_fs
