// The terminal's signal handlers leave the actions they found in place
// again when the terminal is closed: a program that embeds the console, or
// a test runner's own handlers, gets them back; and a second signal that
// comes while the first one restores the terminal waits for the restore.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "terminal/signals.h"

namespace {

void own_handler(int) {}

void (*handler_of(int sig))(int)
{
    struct sigaction sa {};
    sigaction(sig, nullptr, &sa);
    return sa.sa_handler;
}

} // namespace

TEST(TerminalSignals, ActionsFoundBeforeAreBackAfterClosing)
{
    const int sigs[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGWINCH, SIGTSTP, SIGCONT};
    struct sigaction before[std::size(sigs)];
    for (std::size_t i = 0; i < std::size(sigs); ++i)
        sigaction(sigs[i], nullptr, &before[i]);
    signal(SIGTERM, own_handler);
    signal(SIGWINCH, SIG_IGN);

    signals_install(-1, "");
    for (int sig : sigs) {
        EXPECT_NE(handler_of(sig), own_handler) << strsignal(sig);
        EXPECT_NE(handler_of(sig), SIG_IGN) << strsignal(sig);
    }
    signals_uninstall();
    EXPECT_EQ(handler_of(SIGTERM), own_handler);
    EXPECT_EQ(handler_of(SIGWINCH), SIG_IGN);
    for (std::size_t i = 0; i < std::size(sigs); ++i)
        if (sigs[i] != SIGTERM && sigs[i] != SIGWINCH) {
            EXPECT_EQ(handler_of(sigs[i]), before[i].sa_handler) << strsignal(sigs[i]);
        }

    // A second install after closing keeps the same promise.
    signals_install(-1, "");
    signals_uninstall();
    EXPECT_EQ(handler_of(SIGTERM), own_handler);

    for (std::size_t i = 0; i < std::size(sigs); ++i)
        sigaction(sigs[i], &before[i], nullptr);
}

// The child's restore is held up by a full pipe, as by a terminal that does
// not read, while a second signal comes: the restore still goes out whole,
// and the process ends by a signal only after it.
TEST(TerminalSignals, ASecondSignalWaitsForTheRestore)
{
    const std::string restore = "\x1b[0m\x1b[?25h\x1b[?1049l" + std::string(200, 'R') + "<end of restore>";
    int out[2], ready[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        close(ready[0]);
        // The pipe filled up, so that the restore's write waits for the reader.
        fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
        const char fill[512] = {};
        while (write(out[1], fill, sizeof fill) > 0) {
        }
        fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) & ~O_NONBLOCK);
        signals_install(out[1], restore);
        signals_screen_entered();
        if (write(ready[1], "r", 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    close(out[1]);
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    ASSERT_EQ(kill(child, SIGTERM), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the restore waits in its write
    ASSERT_EQ(kill(child, SIGINT), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGINT) << strsignal(WTERMSIG(status));
    const bool whole = got.size() >= restore.size() &&
                       got.compare(got.size() - restore.size(), restore.size(), restore) == 0;
    EXPECT_TRUE(whole) << "the terminal restored whole; the last bytes written: "
                       << ::testing::PrintToString(got.substr(got.size() > 40 ? got.size() - 40 : 0));
}
