// How soon a wait for another program's lock ends once a signal asks the
// program to end: the handler holds the request, as the terminal's handlers
// do while a file is open, and the open that waits gives up. Two ways the
// signal meets the wait:
// - during the wait, from another thread at a random moment (the usual
//   case: the signal cuts the pause between two tries short);
// - just before a try of the lock, through the file layer's fault hook (the
//   window in which a blocking lock call would have missed it).
// Prints the median, the 90th percentile and the worst, in microseconds.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "file_faults.h"
#include "files.h"
#include "transfer.h"

namespace {

constexpr const char* FILE_NAME = "squad0.sqf";

// When the handler ran, for the main flow to read after the open returns.
volatile std::sig_atomic_t signalled = 0;
timespec signal_time{};

void on_signal(int sig)
{
    clock_gettime(CLOCK_MONOTONIC, &signal_time);
    signalled = 1;
    transfer_hold(sig);
}

void released(int) {}

double micros_since(const timespec& t)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - t.tv_sec) * 1e6 +
           static_cast<double>(now.tv_nsec - t.tv_nsec) / 1e3;
}

struct summary {
    double median, p90, worst;
};

summary summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 9 / 10], v.back()};
}

// Another process holding an exclusive lock on the file until its pipe closes.
pid_t start_holder(int& release_fd)
{
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(FILE_NAME, O_RDWR);
        struct flock lk {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLKW, &lk) != 0 || write(ready[1], "r", 1) != 1)
            _exit(2);
        char byte;
        while (read(release[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char byte;
    const bool ok = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    release_fd = release[1];
    return ok ? pid : -1;
}

// One open that waits and is ended by the signal; the microseconds from
// the handler to the open's return, or -1 when the open did not give up.
double one_trial()
{
    signalled = 0;
    const bool opened = file_open(FILE_NAME, "rb") != nullptr;
    const double us = micros_since(signal_time);
    if (opened || !signalled)
        return -1;
    return us;
}

long raise_at_lock_try = 0;

int raise_before_lock(long, file_call call, const char*, void*)
{
    if (call == file_call::lock && --raise_at_lock_try == 0)
        raise(SIGUSR1);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int trials = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
    char dir_template[] = "/tmp/wingdesk-lockbench.XXXXXX";
    if (mkdtemp(dir_template) == nullptr || chdir(dir_template) != 0)
        return 1;
    {
        std::FILE* f = std::fopen(FILE_NAME, "wb");
        const std::string bytes(3000, 'x');
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
            std::fclose(f) != 0)
            return 1;
    }
    int release_fd = -1;
    const pid_t holder = start_holder(release_fd);
    if (holder < 0)
        return 1;

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigfillset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr); // no SA_RESTART, as the terminal installs it
    transfer_on_release(released);

    std::mt19937 rng(20261226);
    std::vector<double> during, before_try;
    int failures = 0;
    const pthread_t main_thread = pthread_self();
    for (int i = 0; i < trials; ++i) {
        const int delay_ms = std::uniform_int_distribution<int>(5, 65)(rng);
        std::thread sender([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            pthread_kill(main_thread, SIGUSR1);
        });
        const double us = one_trial();
        sender.join();
        if (us < 0)
            ++failures;
        else
            during.push_back(us);
    }
    for (int i = 0; i < trials; ++i) {
        file_fault_plan plan;
        plan.before_call = raise_before_lock;
        raise_at_lock_try = std::uniform_int_distribution<long>(1, 4)(rng);
        file_faults_arm(plan);
        const double us = one_trial();
        file_faults_disarm();
        if (us < 0)
            ++failures;
        else
            before_try.push_back(us);
    }
    close(release_fd);
    kill(holder, SIGTERM);

    std::printf("wait for another program's lock, ended by a held signal (%d trials each; microseconds)\n",
                trials);
    std::printf("%-36s %10s %10s %10s\n", "signal", "median", "p90", "worst");
    const struct {
        const char* what;
        const std::vector<double>& v;
    } rows[] = {{"during the wait, at a random moment", during},
                {"just before a try of the lock", before_try}};
    for (const auto& r : rows) {
        if (r.v.empty())
            continue;
        const summary s = summarise(r.v);
        std::printf("%-36s %10.0f %10.0f %10.0f\n", r.what, s.median, s.p90, s.worst);
    }
    std::printf("opens that did not give up: %d\n", failures);
    std::remove(FILE_NAME);
    rmdir(dir_template);
    return failures == 0 ? 0 : 1;
}
