// Every system call of a load and of a save, failed in turn: each fault is
// reported with the message of its file, no byte outside the editable
// ranges changes, a file whose load failed is never written, and no fault
// is passed for success.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "save_kit.h"

using namespace save_kit;

namespace {

using testkit::calls_of;
using testkit::recorded_call;

// The faults tried on a call: an I/O error on every call; half a transfer
// on reads and writes; a file system without locks, and a wait for a lock
// interrupted, on locks.
struct fault_kind {
    const char* name;
    int error;
    bool applies_to_reads_and_writes_only;
    bool applies_to_locks_only;
    bool harmless; // the transfer goes on as if nothing happened
};
const fault_kind FAULTS[] = {
    {"EIO", EIO, false, false, false},
    {"half", 0, true, false, false},
    {"ENOLCK", ENOLCK, false, true, true},
    {"EINTR", EINTR, false, true, true},
};

bool applies(const fault_kind& k, file_call call)
{
    if (k.applies_to_reads_and_writes_only)
        return call == file_call::read || call == file_call::write;
    if (k.applies_to_locks_only)
        return call == file_call::lock;
    return true;
}

// Half a read is no fault: the rest is read by the next call.
bool harmless(const fault_kind& k, file_call call)
{
    return k.harmless || (k.error == 0 && call == file_call::read);
}

struct walk_figures {
    const char* what;
    long calls = 0, faults = 0, reported = 0, harmless = 0;
    ~walk_figures()
    {
        std::printf("fault walk of a %s: %ld calls, %ld faults injected, %ld reported, %ld harmless\n", what,
                    calls, faults, reported, harmless);
    }
};

// One fault of a walk: the call failed (counted from 1), as the clean run
// made it, and the fault.
struct walk_step {
    std::size_t n;
    const recorded_call& call;
    const fault_kind& kind;
};

// Fails every call of a clean run in turn with each fault that applies to
// it. For each, set_up() prepares the run, attempt() makes it with the fault
// armed, and check(step, result, harmless) judges what attempt() returned
// and the files, and says whether the fault was reported: a fault that does
// harm must be, a harmless one must not. The figures are printed at the end.
template <class SetUp, class Attempt, class Check>
void walk_faults(const char* what, const std::vector<recorded_call>& calls, SetUp set_up, Attempt attempt,
                 Check check)
{
    walk_figures figures{what};
    figures.calls = static_cast<long>(calls.size());
    for (std::size_t n = 1; n <= calls.size(); ++n) {
        const recorded_call& c = calls[n - 1];
        for (const fault_kind& k : FAULTS) {
            if (!applies(k, c.call))
                continue;
            SCOPED_TRACE("call " + std::to_string(n) + " (" + file_call_name(c.call) + " " + c.file + ") " +
                         k.name);
            set_up();
            if (::testing::Test::HasFatalFailure())
                return;
            file_fault_plan plan;
            plan.fail_call = static_cast<long>(n);
            plan.error = k.error;
            file_faults_arm(plan);
            const auto result = attempt();
            file_faults_disarm();
            ++figures.faults;

            const bool ok = harmless(k, c.call);
            const bool reported = check(walk_step{n, c, k}, result, ok);
            if (ok) {
                ++figures.harmless;
                EXPECT_FALSE(reported) << screen_text();
            } else {
                figures.reported += reported;
                EXPECT_TRUE(reported) << "a fault passed for success";
            }
        }
    }
}

// How many files the calls up to call n (1-based) have opened.
int opens_up_to(const std::vector<recorded_call>& calls, std::size_t n)
{
    int opens = 0;
    for (std::size_t i = 0; i < n; ++i)
        opens += calls[i].call == file_call::open;
    return opens;
}

class FaultWalk : public squadron_test {
protected:
    // A clean save of the edits: the files before and after it, and its calls.
    struct clean_save {
        file_set old_files;
        std::vector<recorded_call> calls;
        file_set new_files;
    };
    clean_save save_cleanly()
    {
        clean_save out;
        out.old_files = read_files(demo_files());
        EXPECT_EQ(load_first(), 1);
        edit_everything();
        out.calls = calls_of([] { EXPECT_TRUE(squad_save()); });
        out.new_files = read_files(demo_files());
        return out;
    }
};

TEST_F(FaultWalk, EveryCallOfALoad)
{
    const file_set before = read_files(demo_files());
    const auto calls = calls_of([&] { ASSERT_EQ(load_first(), 1); });
    // The chooser opens the six roster files and the names file, then the
    // load opens the roster and the campaign file.
    ASSERT_EQ(opens_up_to(calls, calls.size()), 9);
    walk_faults(
        "load", calls,
        [&] {
            write_files(demo_files());
            fresh_screen();
            std::memset(static_cast<void*>(pilot), 0, sizeof pilot);
            std::memset(static_cast<void*>(&supply), 0, sizeof supply);
            num_pilots = 0;
        },
        [&] { return load_first(); },
        [&](const walk_step& step, int chosen, bool ok) {
            const bool roster = opens_up_to(calls, step.n) == 8;
            const bool camp = opens_up_to(calls, step.n) == 9;
            const bool chooser = !roster && !camp;
            const bool reported = (chooser && chosen == 0) || on_screen(LOAD_SQUAD) || on_screen(LOAD_CAMP);
            if (ok) {
                EXPECT_EQ(chosen, 1);
                return reported;
            }
            EXPECT_EQ(chosen, chooser ? 0 : 1) << "a chooser that cannot read its files fails";
            EXPECT_EQ(on_screen(LOAD_SQUAD), roster);
            EXPECT_EQ(on_screen(LOAD_CAMP), camp);
            EXPECT_EQ(read_files(demo_files()), before);
            if (chooser)
                return reported;

            // Nothing of what the failed load left in memory reaches the
            // file: a save writes only the other one, and reports this one.
            fresh_screen();
            edit_everything();
            goto_xy(1, 22);
            EXPECT_TRUE(squad_save()) << "a file refused at load does not hold the player";
            EXPECT_EQ(on_screen(SAVE_SQUAD), roster);
            EXPECT_EQ(on_screen(SAVE_CAMP), camp);
            const file_set after = read_files(demo_files());
            for (const auto& [name, data] : after) {
                const bool faulted = (roster && name == "squad0.sqf") || (camp && name == "squad0.caf");
                const bool saved = !faulted && (name == "squad0.sqf" || name == "squad0.caf");
                EXPECT_EQ(data != before.at(name), saved) << name;
                EXPECT_TRUE(only_editable_bytes_differ(name, before.at(name), data)) << name;
            }
            return reported;
        });
}

TEST_F(FaultWalk, EveryCallOfASave)
{
    // The files a clean save of the edits gives.
    const clean_save run = save_cleanly();
    const file_set& old_files = run.old_files;
    const auto& calls = run.calls;
    const file_set& new_files = run.new_files;
    for (const char* name : {"squad0.sqf", "squad0.caf"}) {
        EXPECT_NE(new_files.at(name), old_files.at(name)) << name;
        EXPECT_TRUE(only_editable_bytes_differ(name, old_files.at(name), new_files.at(name))) << name;
    }
    ASSERT_GT(calls.size(), 10u);
    walk_faults(
        "save", calls,
        [&] {
            write_files(old_files);
            fresh_screen();
            ASSERT_EQ(load_first(), 1);
            edit_everything();
            goto_xy(1, 22);
        },
        [] { return squad_save(); },
        [&](const walk_step& step, bool saved, bool ok) {
            const bool roster = step.call.file == "squad0.sqf";
            const file_set after = read_files(demo_files());
            const bool reported = on_screen(SAVE_SQUAD) || on_screen(SAVE_CAMP);
            if (ok) {
                EXPECT_TRUE(saved);
                EXPECT_EQ(after, new_files);
                return reported;
            }
            EXPECT_FALSE(saved) << "a fault passed for success";
            EXPECT_EQ(on_screen(SAVE_SQUAD), roster);
            EXPECT_EQ(on_screen(SAVE_CAMP), !roster);
            // The faulted file wholly as it was, or (a close failing after
            // the flush) wholly new; the other one saved.
            for (const auto& [name, data] : after) {
                if (name == "squad0.sqf" || name == "squad0.caf") {
                    const bool faulted = (name == "squad0.sqf") == roster;
                    if (faulted && step.call.call != file_call::close) {
                        EXPECT_EQ(data, old_files.at(name)) << name << " was not put back";
                    } else if (faulted) {
                        EXPECT_TRUE(data == old_files.at(name) || data == new_files.at(name)) << name;
                    } else {
                        EXPECT_EQ(data, new_files.at(name)) << name;
                    }
                } else {
                    EXPECT_EQ(data, old_files.at(name)) << name;
                }
            }
            return reported;
        });
}

// The history's restore writes both files as a save does: every call of it
// failed in turn, a file is wholly as it was or wholly restored, nothing is
// written unless both files opened, and every fault that does harm fails
// the restore.
TEST_F(FaultWalk, EveryCallOfARestore)
{
    const clean_save run = save_cleanly();
    squadron_bytes target;
    ASSERT_TRUE(squadron_read_bytes(0, target));
    write_files(run.old_files);
    const auto calls = calls_of([&] { EXPECT_TRUE(squadron_write_bytes(0, target)); });
    EXPECT_EQ(read_files(demo_files()), run.new_files) << "a restore writes what the save wrote";
    std::size_t first_write = 0;
    for (std::size_t n = calls.size(); n >= 1; --n)
        if (calls[n - 1].call == file_call::write)
            first_write = n;
    ASSERT_NE(first_write, 0u);
    walk_faults(
        "restore", calls, [&] { write_files(run.old_files); },
        [&] { return squadron_write_bytes(0, target); },
        [&](const walk_step& step, bool restored, bool ok) {
            const file_set after = read_files(demo_files());
            if (ok) {
                EXPECT_TRUE(restored);
                EXPECT_EQ(after, run.new_files);
                return !restored;
            }
            EXPECT_FALSE(restored) << "a fault passed for success";
            for (const auto& [name, data] : after) {
                const bool faulted = name == step.call.file;
                if (step.n < first_write || (faulted && step.call.call != file_call::close)) {
                    EXPECT_EQ(data, run.old_files.at(name)) << name << " was written or not put back";
                } else if (faulted) {
                    EXPECT_TRUE(data == run.old_files.at(name) || data == run.new_files.at(name)) << name;
                } else {
                    EXPECT_EQ(data, run.new_files.at(name)) << name;
                }
            }
            return !restored;
        });
}

// A close that fails after the write and the flush went through: the save
// is reported, the file holds the new bytes, and the program knows them, so
// the next save asks no question about another program.
TEST_F(FaultWalk, AFailedCloseAfterAGoodWriteLeavesNoQuestionBehind)
{
    const clean_save run = save_cleanly();
    const file_set& old_files = run.old_files;
    const auto& calls = run.calls;
    const file_set& new_files = run.new_files;
    for (const char* name : {"squad0.sqf", "squad0.caf"}) {
        SCOPED_TRACE(name);
        std::size_t close_call = 0; // the save's last close of the file
        for (std::size_t n = 1; n <= calls.size(); ++n)
            if (calls[n - 1].call == file_call::close && calls[n - 1].file == name)
                close_call = n;
        ASSERT_NE(close_call, 0u);
        write_files(old_files);
        fresh_screen();
        ASSERT_EQ(load_first(), 1);
        edit_everything();
        file_fault_plan plan;
        plan.fail_call = static_cast<long>(close_call);
        plan.error = EIO;
        file_faults_arm(plan);
        EXPECT_FALSE(squad_save());
        file_faults_disarm();
        EXPECT_EQ(read_files(demo_files()), new_files);

        fresh_screen();
        fallback('y', 5);
        const std::size_t reads = kb_.reads();
        EXPECT_TRUE(squad_save());
        EXPECT_EQ(kb_.reads(), reads) << screen_text();
        EXPECT_EQ(read_files(demo_files()), new_files);
    }
}

} // namespace
