// WINGDESK as it is, with the file layer's fault plan taken from the
// environment, for the end-to-end tests:
//   WINGDESK_TEST_CALL_LOG=path    a line "n call file" for each file call
//   WINGDESK_TEST_SIGNAL_AT=n:sig  the process sends itself signal sig just
//                                  before file call n (1 is the first call)
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "file_faults.h"

#define main wingdesk_main
#include "../../src/wingdesk.cpp"
#undef main

namespace {

int log_fd = -1;
long signal_at = 0;
int signal_number = 0;

int before_call(long n, file_call call, const char* file, void*)
{
    if (log_fd >= 0) {
        char line[160];
        const int len = std::snprintf(line, sizeof line, "%ld %s %s\n", n, file_call_name(call), file);
        if (len > 0 && ::write(log_fd, line, static_cast<std::size_t>(len)) < 0)
            return 0;
    }
    if (n == signal_at)
        ::kill(::getpid(), signal_number);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* path = std::getenv("WINGDESK_TEST_CALL_LOG"))
        log_fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (const char* at = std::getenv("WINGDESK_TEST_SIGNAL_AT"))
        std::sscanf(at, "%ld:%d", &signal_at, &signal_number);
    file_fault_plan plan;
    plan.before_call = before_call;
    file_faults_arm(plan);
    return wingdesk_main(argc, argv);
}
