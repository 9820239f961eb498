#include "printer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dosfmt.h"

namespace {

std::string page;
std::string* capture_sink = nullptr;

void page_sink(void*, unsigned char c) { page.push_back(static_cast<char>(c)); }

// How long a page may take to reach the printer before the program gives up
// on it and goes on: a printer that never takes the page must not hang the
// screens.
constexpr auto PRINT_TIMEOUT = std::chrono::seconds(10);
constexpr auto COMMAND_EXIT_WAIT = std::chrono::seconds(2);
using print_clock = std::chrono::steady_clock;

int remaining_ms(print_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - print_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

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
        const int wait = remaining_ms(deadline);
        if (wait == 0)
            return false;
        const int ready = ::poll(&pfd, 1, wait);
        if (ready == 0 || (ready < 0 && errno != EINTR))
            return false;
    }
    return true;
}

void append_to_file(const char* path, const std::string& data)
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
void pipe_to_command(const char* command, const std::string& data)
{
    // pipe2 is not everywhere (macOS lacks it): close-on-exec set apart. The
    // program is single-threaded, so no other fork can inherit the ends.
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (pid == 0) {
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
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    write_all(fds[1], data, print_clock::now() + PRINT_TIMEOUT);
    ::close(fds[1]);
    ::sigaction(SIGPIPE, &previous, nullptr);
    // A command still running a little after it has the page is left to
    // finish on its own; it is collected at the next page.
    const auto exit_deadline = print_clock::now() + COMMAND_EXIT_WAIT;
    while (::waitpid(pid, nullptr, WNOHANG) == 0 && remaining_ms(exit_deadline) > 0)
        ::poll(nullptr, 0, 5);
}

// Collects print commands left running by earlier pages.
void reap_finished_commands()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

} // namespace

void printer_begin_page() { page.clear(); }

int printer_printf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = dos_vformat(page_sink, nullptr, fmt, ap);
    va_end(ap);
    return n;
}

void printer_end_page()
{
    if (capture_sink != nullptr) {
        capture_sink->append(page);
    } else {
        const char* target = std::getenv("WINGDESK_PRINTER");
        if (target == nullptr || *target == '\0')
            append_to_file("wingdesk.prn", page);
        else if (*target == '|') {
            reap_finished_commands();
            pipe_to_command(target + 1, page);
        }
        else
            append_to_file(target, page);
    }
    page.clear();
}

void printer_capture(std::string* sink) { capture_sink = sink; }
