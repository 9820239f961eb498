// Page delivery on POSIX systems: a file opened for appending, or a command
// run by the shell with the page on its standard input.
#include "printer_delivery.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes the whole page to a non-blocking descriptor, waiting for room until
// the deadline. On a file, run follows the bytes this page added.
bool write_all(int fd, const std::string& data, print_clock::time_point deadline, appended_run* run)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const fault_verdict v = printer_before(printer_call::write);
        if (v == fault_verdict::fail)
            return false;
        const std::size_t ask = v == fault_verdict::half ? (data.size() - done + 1) / 2 : data.size() - done;
        ssize_t n = ::write(fd, data.data() + done, ask);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            if (run != nullptr && n > 0)
                run->add(::lseek(fd, 0, SEEK_CUR), n);
            if (v == fault_verdict::half) {
                errno = ENOSPC; // as a full disk answers the rest
                return false;
            }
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

// A regular file's data to the disk; other files (a device, a FIFO) have
// nothing to flush.
bool flush(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    if (printer_before(printer_call::sync) == fault_verdict::fail)
        return false;
    return ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
}

// What a failed append added is cut off, but only while the file still
// ends where this page left it: another writer's bytes behind it stay.
// True when the bytes are gone.
bool cut_back(int fd, const appended_run& run)
{
    if (run.start < 0 || run.end <= run.start)
        return false;
    if (printer_before(printer_call::status) == fault_verdict::fail)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != run.end)
        return false;
    if (printer_before(printer_call::truncate) == fault_verdict::fail)
        return false;
    return ::ftruncate(fd, static_cast<off_t>(run.start)) == 0;
}

bool close_checked(int fd)
{
    if (printer_before(printer_call::close) == fault_verdict::fail) {
        ::close(fd);
        return false;
    }
    return ::close(fd) == 0;
}

// Collects print commands left running by earlier pages.
void reap_finished_commands()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Waits until the deadline for the command to end: true when it ended with
// status 0. One still running is left to finish on its own; it is collected
// at the next page.
bool command_succeeded(pid_t pid, print_clock::time_point deadline)
{
    if (printer_before(printer_call::wait) == fault_verdict::fail)
        return false;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0 && errno != EINTR)
            return false;
        if (print_ms_left(deadline) == 0)
            return false;
        ::poll(nullptr, 0, 5);
    }
}

} // namespace

bool printer_append_to_file(const char* path, const std::string& data)
{
    if (printer_before(printer_call::open) == fault_verdict::fail)
        return false;
    // Non-blocking, so that a FIFO without a reader is refused at once.
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return false;
    appended_run run;
    bool ok = write_all(fd, data, print_clock::now() + printer_limit(PRINT_TIMEOUT), &run) && flush(fd);
    if (!ok)
        cut_back(fd, run);
    ok = close_checked(fd) && ok;
    return ok;
}

// Runs the command through the shell with the page on its standard input.
// Its own output goes to /dev/null so that nothing it says reaches the screen.
bool printer_pipe_to_command(const char* command, const std::string& data)
{
    reap_finished_commands();
    if (printer_before(printer_call::start) == fault_verdict::fail)
        return false;
    // pipe2 is not everywhere (macOS lacks it): close-on-exec set apart. The
    // program is single-threaded, so no other fork can inherit the ends.
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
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
        return false;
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
    bool ok = write_all(fds[1], data, print_clock::now() + printer_limit(PRINT_TIMEOUT), nullptr);
    ok = close_checked(fds[1]) && ok;
    ::sigaction(SIGPIPE, &previous, nullptr);
    // The command has a little while after it has the page to end.
    return command_succeeded(pid, print_clock::now() + printer_limit(COMMAND_EXIT_WAIT)) && ok;
}

std::string printer_target()
{
    const char* target = std::getenv("WINGDESK_PRINTER");
    return target != nullptr ? target : "";
}
