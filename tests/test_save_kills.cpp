// A save killed at any moment leaves each of the squadron's files wholly as
// it was or wholly as saved: killed before each of its system calls, and at
// random moments.
#ifndef _WIN32 // processes, signals and record locks of POSIX systems
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "save_kit.h"

using namespace save_kit;

namespace {

constexpr long LEAD_US = 300;

struct outcomes {
    int old_file = 0, new_file = 0, mixed = 0;
    std::string text() const
    {
        return std::to_string(old_file) + " old, " + std::to_string(new_file) + " new, " +
               std::to_string(mixed) + " mixed";
    }
};

class KillDuringSave : public squadron_test {
protected:
    void SetUp() override
    {
        squadron_test::SetUp();
        old_ = read_files(demo_files());
        ASSERT_EQ(load_first(), 1);
        edit_everything();
        ASSERT_TRUE(squad_save());
        new_ = read_files(demo_files());
    }

    // Forks a process that loads squadron 0, makes the edits and saves;
    // prepare runs in it before the save. Returns its pid; ready_fd gets a
    // byte just before the save starts.
    template <class F>
    pid_t fork_save(F prepare, int ready_fd = -1)
    {
        write_files(old_);
        const pid_t pid = fork();
        if (pid != 0)
            return pid;
        console_reset();
        if (load_first() != 1)
            _exit(2);
        edit_everything();
        prepare();
        if (ready_fd >= 0) {
            if (write(ready_fd, "r", 1) != 1)
                _exit(2);
            // A lead before the save, so that the kills also fall before
            // and at its start, where the parent's wake-up would otherwise
            // always be late.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(LEAD_US);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        squad_save();
        _exit(0);
    }

    void tally(outcomes& roster, outcomes& camp)
    {
        for (auto [name, out] :
             {std::pair<const char*, outcomes*>{"squad0.sqf", &roster}, {"squad0.caf", &camp}}) {
            const bytes now = read_whole_file(name);
            if (now == old_.at(name))
                ++out->old_file;
            else if (now == new_.at(name))
                ++out->new_file;
            else
                ++out->mixed;
        }
        for (const auto& [name, data] : old_)
            if (name != "squad0.sqf" && name != "squad0.caf") {
                EXPECT_EQ(read_whole_file(name), data) << name;
            }
    }

    file_set old_, new_;
};

long kill_at_call = 0;
int kill_before(long n, file_call, const char*, void*)
{
    if (n == kill_at_call)
        raise(SIGKILL);
    return 0;
}

TEST_F(KillDuringSave, AtEveryCall)
{
    long calls = 0;
    {
        write_files(old_);
        ASSERT_EQ(load_first(), 1);
        edit_everything();
        file_fault_plan count;
        file_faults_arm(count);
        ASSERT_TRUE(squad_save());
        calls = file_faults_calls();
        file_faults_disarm();
    }
    outcomes roster, camp;
    for (long n = 1; n <= calls; ++n) {
        SCOPED_TRACE("killed before call " + std::to_string(n));
        kill_at_call = n;
        const pid_t pid = fork_save([] {
            file_fault_plan plan;
            plan.before_call = kill_before;
            file_faults_arm(plan);
        });
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        tally(roster, camp);
    }
    EXPECT_EQ(roster.mixed + camp.mixed, 0);
    EXPECT_GT(roster.new_file, 0) << "some kills came after the roster was written";
    EXPECT_GT(camp.old_file, 0);
    std::printf("kill before each of %ld calls of a save: roster %s; campaign %s\n", calls,
                roster.text().c_str(), camp.text().c_str());
}

TEST_F(KillDuringSave, AtRandomMoments)
{
    // How long a save takes here: the kills fall within that time.
    std::vector<long> took;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(squad_save());
        took.push_back(static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                .count()));
    }
    std::sort(took.begin(), took.end());
    const long window_us = LEAD_US + std::max(50L, took[2] * 3 / 2);

    std::mt19937 rng(20261222);
    std::uniform_int_distribution<long> delay(0, window_us);
    constexpr int TRIALS = 150;
    outcomes roster, camp;
    for (int t = 0; t < TRIALS; ++t) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork_save([] {}, ready[1]);
        close(ready[1]);
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        const long us = delay(rng);
        const timespec pause{0, us * 1000};
        nanosleep(&pause, nullptr);
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        tally(roster, camp);
    }
    EXPECT_EQ(roster.mixed + camp.mixed, 0);
    std::printf("kill at random moments of a save (%d trials within %ld us): roster %s; campaign %s\n",
                TRIALS, window_us, roster.text().c_str(), camp.text().c_str());
}

} // namespace

#endif
