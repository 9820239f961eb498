#include "printer.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dosfmt.h"

namespace {

std::string page;
std::string* capture_sink = nullptr;

void page_sink(void*, unsigned char c) { page.push_back(static_cast<char>(c)); }

bool write_all(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void append_to_file(const char* path, const std::string& data)
{
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    write_all(fd, data);
    ::close(fd);
}

// Runs the command through the shell with the page on its standard input.
// Its own output goes to /dev/null so that nothing it says reaches the screen.
void pipe_to_command(const char* command, const std::string& data)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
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
    write_all(fds[1], data);
    ::close(fds[1]);
    ::sigaction(SIGPIPE, &previous, nullptr);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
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
        else if (*target == '|')
            pipe_to_command(target + 1, page);
        else
            append_to_file(target, page);
    }
    page.clear();
}

void printer_capture(std::string* sink) { capture_sink = sink; }
