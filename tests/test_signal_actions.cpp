// Requests to end the program while a file is open are held until the
// last open file is closed; a print command starts with the default
// signal actions whatever the program ignores or blocks.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "files.h"
#include "printer.h"
#include "scratch_dir.h"
#include "testkit.h"
#include "transfer.h"

namespace {

// Requests as a backend names them (a signal number, a console event).
constexpr int HANG_UP = 1, INTERRUPT = 2, TERMINATE = 15;

std::vector<int> released;
void record_release(int request) { released.push_back(request); }

class HeldRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        released.clear();
        transfer_on_release(record_release);
    }
    void TearDown() override { transfer_on_release(nullptr); }
    scratch_dir dir_;
};

TEST_F(HeldRequests, CarriedOutWhenTheLastOpenFileCloses)
{
    EXPECT_FALSE(transfer_hold(TERMINATE)) << "no file open: the handler acts itself";
    write_whole_file("squad0.sqf", bytes(100, 1));
    write_whole_file("squad0.caf", bytes(100, 2));

    file_stream* roster = file_open("squad0.sqf", "r+b");
    file_stream* camp = file_open("squad0.caf", "rb");
    ASSERT_NE(roster, nullptr);
    ASSERT_NE(camp, nullptr);
    EXPECT_FALSE(transfer_pending());
    EXPECT_TRUE(transfer_hold(HANG_UP));
    EXPECT_TRUE(transfer_hold(TERMINATE)) << "the last one wins";
    EXPECT_TRUE(transfer_pending());
    EXPECT_TRUE(file_close(roster));
    EXPECT_TRUE(released.empty()) << "the campaign file is still open";
    EXPECT_TRUE(file_close(camp));
    EXPECT_EQ(released, std::vector<int>{TERMINATE});
    EXPECT_FALSE(transfer_pending());

    // A file that fails to open is a transfer over at once.
    EXPECT_EQ(file_open("missing.sqf", "rb"), nullptr);
    EXPECT_FALSE(transfer_hold(INTERRUPT));
    EXPECT_EQ(released.size(), 1u);
}

#ifdef __linux__
// The command reports the signals it was started with ignored or blocked.
TEST(PrintCommand, StartsWithDefaultSignalActions)
{
    scratch_dir dir;
    struct sigaction ignore {
    }, old_xfsz{}, old_pipe{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_xfsz);
    sigaction(SIGPIPE, &ignore, &old_pipe);
    sigset_t term, old_mask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &old_mask);

    const char* old_printer = std::getenv("WINGDESK_PRINTER");
    const std::string saved = old_printer ? old_printer : "";
    setenv("WINGDESK_PRINTER", "|cat >/dev/null; exec grep -E '^Sig(Ign|Blk)' /proc/self/status >signals.txt",
           1);
    printer_begin_page();
    printer_printf("PAGE\n");
    printer_end_page();
    if (old_printer)
        setenv("WINGDESK_PRINTER", saved.c_str(), 1);
    else
        unsetenv("WINGDESK_PRINTER");
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGXFSZ, &old_xfsz, nullptr);
    sigaction(SIGPIPE, &old_pipe, nullptr);

    // Signals 32 and 33 are the C library's own, out of any program's
    // reach (the process running the tests may ignore them).
    const bytes got = read_whole_file("signals.txt");
    const std::string text(got.begin(), got.end());
    ASSERT_EQ(text.size(), 50u) << text;
    const unsigned long long reserved = (1ull << 31) | (1ull << 32);
    EXPECT_EQ(std::stoull(text.substr(8, 16), nullptr, 16), 0u) << "blocked: " << text;
    EXPECT_EQ(std::stoull(text.substr(33, 16), nullptr, 16) & ~reserved, 0u) << "ignored: " << text;
}
#endif

} // namespace
