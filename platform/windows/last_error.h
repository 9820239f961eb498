// The POSIX error number for the calling thread's last Windows error, as
// the file layer and the history look at it: ENOENT, EACCES, ENOLCK (no
// byte-range locks), ENOSPC, else EIO.
#pragma once

namespace file_system {

void set_errno_from_last_error();

} // namespace file_system
