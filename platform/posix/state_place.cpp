/*
 * Answers questions about folders, the environment and the process from POSIX calls, giving an
 * empty string for a path that cannot be had.
 */
#include "state_place.h"

#include <cstdlib>

#include <limits.h>
#include <unistd.h>

namespace state_place {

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

std::string final_path(const std::string& path)
{
    // Given a null buffer, realpath allocates the result, so it is copied and freed here; a path
    // that does not exist gives null.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return {};
    std::string out = resolved;
    std::free(resolved);
    return out;
}

std::string compared_form(const std::string& final_path) { return final_path; }

std::string default_dir()
{
    std::string home;
    const bool have_home = env("HOME", home) && !home.empty();
#ifdef __APPLE__
    return have_home ? home + "/Library/Application Support/wingdesk" : std::string();
#else
    std::string state;
    // A relative value is passed over, since it would name another folder from each current
    // directory.
    if (env("XDG_STATE_HOME", state) && !state.empty() && state[0] == '/')
        return state + "/wingdesk";
    return have_home ? home + "/.local/state/wingdesk" : std::string();
#endif
}

char separator() { return '/'; }

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

} // namespace state_place
