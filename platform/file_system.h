// The system calls under the file streams (files.cpp), one small function
// each, so that every system brings its own (posix/file_system.cpp,
// windows/file_system.cpp) and the fault plan sees each call. A failing call
// returns its failure value with errno holding the reason as a POSIX error
// number (a Windows error is translated): ENOENT for a missing file, EAGAIN
// for a lock that another program holds, EBUSY for a file that another
// program has open without sharing it (Windows), EINTR for a call interrupted by a
// signal, ENOLCK, EINVAL, ENOTSUP or EOPNOTSUPP where the file system has no
// locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

} // namespace file_system
