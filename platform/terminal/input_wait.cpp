/*
 * Waits on standard input and the wake descriptor in one system call, select() or poll() by build,
 * leaving errno for the caller.
 */
#include "input_wait.h"

#include <unistd.h>

#include "signals.h"

#if defined(__APPLE__) || defined(WINGDESK_SELECT_WAIT)
#include <sys/select.h>

int wait_for_input(int timeout_ms, bool& keys, bool& woken)
{
    const int wake = wake_fd();
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    FD_SET(wake, &readable);
    // 1500 ms becomes 1 s and 500000 us; a negative timeout passes a null limit instead.
    timeval limit{timeout_ms / 1000, static_cast<suseconds_t>(timeout_ms % 1000) * 1000};
    const int n = select((wake > STDIN_FILENO ? wake : STDIN_FILENO) + 1, &readable, nullptr, nullptr,
                         timeout_ms < 0 ? nullptr : &limit);
    // After a failed select() the sets are unspecified, so n is tested first.
    keys = n > 0 && FD_ISSET(STDIN_FILENO, &readable);
    woken = n > 0 && FD_ISSET(wake, &readable);
    return n;
}

#else
#include <poll.h>

int wait_for_input(int timeout_ms, bool& keys, bool& woken)
{
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd(), POLLIN, 0}};
    const int n = poll(fds, 2, timeout_ms);
    // poll() reports hangups and errors unasked; uncounted, they would end the wait with neither
    // flag set.
    keys = n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    woken = n > 0 && (fds[1].revents & POLLIN) != 0;
    return n;
}
#endif
