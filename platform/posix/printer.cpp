// Page delivery on POSIX systems: a file opened for appending, or a command
// run by the shell with the page on its standard input.
#include "printer_delivery.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes the whole page to a non-blocking descriptor, waiting for room until
// the deadline.
bool write_all(int fd, const std::string& data, print_clock::time_point deadline)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return false;
        pollfd pfd{fd, POLLOUT, 0};
        const int wait = print_ms_left(deadline);
        if (wait == 0)
            return false;
        const int ready = ::poll(&pfd, 1, wait);
        if (ready == 0 || (ready < 0 && errno != EINTR))
            return false;
    }
    return true;
}

// Collects print commands left running by earlier pages.
void reap_finished_commands()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

} // namespace

void printer_append_to_file(const char* path, const std::string& data)
{
    // Non-blocking, so that a FIFO without a reader is refused at once.
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return;
    write_all(fd, data, print_clock::now() + PRINT_TIMEOUT);
    ::close(fd);
}

// Runs the command through the shell with the page on its standard input.
// Its own output goes to /dev/null so that nothing it says reaches the screen.
void printer_pipe_to_command(const char* command, const std::string& data)
{
    reap_finished_commands();
    // pipe2 is not everywhere (macOS lacks it): close-on-exec set apart. The
    // program is single-threaded, so no other fork can inherit the ends.
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    // Signals wait while the process is split: the child must not run the
    // program's handlers (they would restore the program's terminal).
    sigset_t all, before;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &before);
    pid_t pid = ::fork();
    if (pid != 0)
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (pid == 0) {
        // The command starts with every signal's default action (an ignored
        // one would stay ignored through exec: SIGXFSZ, SIGPIPE) and none
        // blocked.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigemptyset(&dfl.sa_mask);
        // Every number a system gives its signals (the real-time ones
        // included) lies below 128; the others are refused harmlessly.
        for (int sig = 1; sig < 128; ++sig)
            ::sigaction(sig, &dfl, nullptr);
        ::sigprocmask(SIG_SETMASK, &dfl.sa_mask, nullptr);
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(fds[0], 0);
        if (devnull >= 0) {
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[0]);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    write_all(fds[1], data, print_clock::now() + PRINT_TIMEOUT);
    ::close(fds[1]);
    ::sigaction(SIGPIPE, &previous, nullptr);
    // A command still running a little after it has the page is left to
    // finish on its own; it is collected at the next page.
    const auto exit_deadline = print_clock::now() + COMMAND_EXIT_WAIT;
    while (::waitpid(pid, nullptr, WNOHANG) == 0 && print_ms_left(exit_deadline) > 0)
        ::poll(nullptr, 0, 5);
}

std::string printer_target()
{
    const char* target = std::getenv("WINGDESK_PRINTER");
    return target != nullptr ? target : "";
}
