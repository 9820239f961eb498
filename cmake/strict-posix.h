// Force-included in the strict POSIX build. With only POSIX.1-2008 asked
// for, glibc hides a few of its own functions that the C++ library's headers
// call (condition variables on a chosen clock, the futex system call,
// isascii); they are declared here as glibc declares them, so that those
// headers compile and the program's own code stays held to POSIX.
#pragma once
#ifdef __linux__
#include <pthread.h>
#include <time.h>
#endif
#ifdef __GLIBC__
extern "C" {
int pthread_cond_clockwait(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
long syscall(long, ...) noexcept;
int isascii(int) noexcept;
}
#endif
