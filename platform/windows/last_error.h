// The POSIX error number for the calling thread's last Windows error, as
// the file layer looks at it: ENOENT, EEXIST, ENOTDIR, ELOOP, EACCES, EBUSY
// (open elsewhere without sharing), ENOLCK (no byte-range locks), ENOSPC,
// else EIO.
#pragma once

namespace file_system {

void set_errno_from_last_error();

} // namespace file_system
