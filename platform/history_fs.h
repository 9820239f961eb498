// The system calls under the campaign history (src/history.cpp): its own
// folder outside the game's, where files are created, appended to and
// renamed, which the squadron files' layer never does. Names are paths in
// UTF-8 (wide names on Windows). A failing call returns its failure value
// with errno holding the reason, as in file_system.h, whose handle calls
// (read_at, regular_size, try_lock, sync, close) serve these handles too.
#pragma once

#include <cstddef>
#include <string>

#include "file_system.h"

namespace history_fs {

// The value of an environment variable; false when it is not set.
bool env(const char* name, std::string& value);
// The current directory's absolute path; "" on failure.
std::string current_dir();
// Where this system keeps a program's state: $XDG_STATE_HOME/wingdesk or
// ~/.local/state/wingdesk, ~/Library/Application Support/wingdesk on macOS,
// %LOCALAPPDATA%\wingdesk on Windows; "" when no home is known.
std::string default_dir();
// The separator between a folder and a name in a path.
char separator();
// The folder and any parents it lacks; true when it is there at the end.
bool make_dirs(const std::string& path);

enum class open_mode { read, append, create };
// read: an existing file; append: created when missing, every write at its
// end; create: created or emptied, for a history written anew.
file_system::handle open(const std::string& path, open_mode mode);
// An existing file opened to append to, without creating it; safe in a
// signal handler on POSIX systems.
file_system::handle open_to_append(const char* path);
// One write at the end of a file opened to append: the count written, -1
// on failure. Safe in a signal handler.
long append(file_system::handle h, const void* buf, std::size_t n);
// Puts from in the place of to, in one step.
bool rename_over(const std::string& from, const std::string& to);

} // namespace history_fs
