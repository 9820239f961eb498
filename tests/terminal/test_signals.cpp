// The terminal's signal handlers leave the actions they found in place
// again when the terminal is closed: a program that embeds the console, or
// a test runner's own handlers, gets them back.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <iterator>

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
