// The file layer's system calls as the fault plan sees them: the game
// folder's streams (files.cpp) and the program's own folder
// (folder_files.cpp) both reach the system (file_system.h) through here,
// so that one plan (file_faults.h) counts and fails the calls of both. Each
// call is judged by the plan first, told as made on file (the name or path
// asked for), and then made; a failed one returns its failure value with
// errno set. Internal to the platform layer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fault_seam.h"
#include "file_faults.h"
#include "file_system.h"

namespace file_calls {

using file_system::handle;

// The plan's verdict on the next call, for a caller that makes the call
// itself.
fault_verdict before(file_call call, const char* file);

// Where the file system has no locks: a lock refused with this error is
// no lock to wait for.
bool no_locks_here(int error);

handle open_existing(const char* file, const char* name, bool update); // open
long regular_size(const char* file, handle h);                         // status
bool make_blocking(const char* file, handle h);                        // control
bool try_lock(const char* file, handle h, bool exclusive);             // lock
// A lock over the whole file waited for in turns, never in a blocking
// call: tried, and while another program's lock is in the way tried again
// every LOCK_TURN_MS (files.h). True once it is held, and at once where the
// file system has no locks. Before each further try, and after each busy
// one, a held request to end the program gives the wait up (EINTR); so
// does go_on, when given, told the milliseconds waited (ECANCELED), and
// told -1 once the wait is over when it was asked; and so does a try
// beyond tries, when above 0 (EAGAIN).
bool lock_in_turns(const char* file, handle h, bool exclusive, int tries, bool (*go_on)(long waited_ms));
// A read, a write and a flush are made again after EINTR (nothing moved);
// half of the bytes move when the plan says so.
long read_at(const char* file, handle h, void* buf, std::size_t n, long at);        // read
long write_at(const char* file, handle h, const void* buf, std::size_t n, long at); // write
long append(const char* file, handle h, const void* buf, std::size_t n);            // write
bool sync(const char* file, handle h);                                              // sync
// The handle is gone whatever the close reports.
bool close(const char* file, handle h); // close

bool make_dirs(const char* path);                                                            // control
handle open_dir(const char* path);                                                           // open
bool close_dir(const char* path, handle dir);                                                // close
bool owned_privately(const char* path, handle dir);                                          // status
bool list_names(const char* path, handle dir, std::vector<std::string>& names);              // open
handle open_at(const char* file, handle dir, const char* name, file_system::open_mode mode); // open
bool truncate(const char* file, handle h, long size);                                        // truncate
bool rename_at(const char* file, handle dir, const char* from, const char* to);              // rename
bool remove_at(const char* file, handle dir, const char* name);                              // remove

} // namespace file_calls
