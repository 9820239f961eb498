// The system calls under the file layer, one small function each, so that
// every system brings its own and the fault plan sees each call: those of
// the game folder's streams (files.cpp; posix/file_system.cpp,
// windows/file_system.cpp) and those of the program's own folder
// (folder_files.cpp; posix/folder_system.cpp, windows/folder_system.cpp).
// A failing call
// returns its failure value with errno holding the reason as a POSIX error
// number (a Windows error is translated): ENOENT for a missing file, EAGAIN
// for a lock that another program holds, EBUSY for a file that another
// program has open without sharing it (Windows), EINTR for a call interrupted by a
// signal, ENOLCK, EINVAL, ENOTSUP or EOPNOTSUPP where the file system has no
// locks, ELOOP for a link where none is followed, EEXIST for a name that is
// there already.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace file_system {

using handle = std::intptr_t;
constexpr handle no_handle = -1;

// A name in the current directory, without any directory part.
bool plain_name(const char* name);
// The file of the current directory whose name matches name when case is
// ignored (the first in sort order of several), or "" when there is none.
// Asked only when the exact name is missing: always on POSIX systems, on
// Windows in a directory made case-sensitive.
std::string find_ignoring_case(const char* name);

// The current directory as the user knows it, for messages: its absolute
// path, or "." when the system cannot say; in a browser the name of the
// folder the player chose.
std::string folder_name();

// Opens an existing file for reading, or for reading and writing; nothing
// is created. Never waits (a FIFO or device with the name cannot hang it).
handle open_existing(const char* name, bool update);
// The size of a regular file; -1 for anything else (errno EINVAL) or on failure.
long regular_size(handle h);
// Reads and writes wait again from now on.
bool make_blocking(handle h);
// A record lock over the whole file, shared or exclusive, taken at once or
// not at all: false with errno EAGAIN while another program's lock is in
// the way. Never waits.
bool try_lock(handle h, bool exclusive);
// Sleeps for about ms milliseconds, cut short by a signal where the system
// has them; between two tries of a lock.
void pause_ms(int ms);
// One read or write at an offset: the count moved (0 at the end of the
// file for a read), -1 on failure.
long read_at(handle h, void* buf, std::size_t n, long at);
long write_at(handle h, const void* buf, std::size_t n, long at);
// To the disk itself, past the drive's own cache where the system can.
bool sync(handle h);
// Once: the handle is gone whatever it reports.
bool close(handle h);

// --- The program's own folder (the campaign history's), outside the game
// folder, where files are created, appended to, cut back, renamed and
// removed. Paths are UTF-8 (wide names on Windows). Its files are opened by
// their plain names relative to a handle on the folder, found once, and
// never through a link in their last component.

// The folder and any parents it lacks, made private (mode 0700 where the
// system has modes); true when it is there at the end.
bool make_dirs(const char* path);
// A handle on a folder, following links in its path (they are the user's
// own); ENOTDIR for anything but a folder. On Windows the handle also keeps
// the path, for a file system that cannot name the folder of a handle.
handle open_dir(const char* path);
bool close_dir(handle dir);
// True when the folder belongs to this user and no one else may write in
// it; false with errno EPERM when it does not, with another error when it
// cannot be told. Always true on Windows, whose folders have no such modes.
bool owned_privately(handle dir);

enum class open_mode {
    read,        // an existing file, for reading
    append,      // reading and appending; created when missing
    append_only, // an existing file, appended to; nothing created
    create,      // reading and appending; created, or emptied when there
    create_new,  // reading and appending; created, EEXIST when the name is there
};
// The file name of the folder dir; new files are private (mode 0600). A
// link there is refused (ELOOP) in every mode, so that nothing is read or
// written through it, and so is anything but a regular file (EINVAL). Safe
// in a signal handler on POSIX systems.
handle open_at(handle dir, const char* name, open_mode mode);
// One write at the end of a file opened for appending: the count written,
// -1 on failure. Safe in a signal handler.
long append(handle h, const void* buf, std::size_t n);
// Cuts the file back (or extends it with zeros) to size bytes; the next
// append goes at the new end.
bool truncate(handle h, long size);
// Puts the folder's file from in the place of to, in one step.
bool rename_at(handle dir, const char* from, const char* to);
// Removes the name from the folder (a link itself, never its target).
bool remove_at(handle dir, const char* name);
// The names of the folder's entries, "." and ".." left out, in no order.
bool list_names(handle dir, std::vector<std::string>& names);

} // namespace file_system
