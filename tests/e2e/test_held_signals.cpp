// A signal to end the program that arrives while a save has its files open
// waits for the save: sent at each file call of a save, it ends the program
// only once both files are written whole, the terminal restored.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "history.h"
#include "lock_holder.h"

using namespace e2e;

namespace {

class HeldSignals : public demo_test {
protected:
    std::unique_ptr<pty_session> start_with(const std::vector<std::pair<std::string, std::string>>& env)
    {
        options o;
        o.argv = {WINGDESK_FAULTS_BIN};
        o.cwd = dir;
        o.env = env;
        o.env.push_back({"WINGDESK_PRINTER", printer});
        return std::make_unique<pty_session>(o);
    }

    long lines_of(const std::string& file) const
    {
        std::ifstream in(file);
        std::string line;
        long n = 0;
        while (std::getline(in, line))
            ++n;
        return n;
    }
};

TEST_F(HeldSignals, ASaveEndsWholeBeforeTheSignalActs)
{
    const auto before = snapshot_dir();
    // A clean run: how many calls the load makes and how many the save.
    const std::string log = root + "/calls.log";
    long load_calls = 0, all_calls = 0;
    std::vector<std::pair<std::string, bytes>> saved;
    {
        auto s = start_with({{"WINGDESK_TEST_CALL_LOG", log}});
        ASSERT_TRUE(load_and_edit(*s));
        load_calls = lines_of(log);
        ASSERT_TRUE(choose_save(*s));
        ASSERT_TRUE(await_highlight(*s, program_menu(MAIN_ITEMS), 0));
        all_calls = lines_of(log);
        saved = snapshot_dir();
        ASSERT_TRUE(quit(*s, "n"));
        EXPECT_EQ(s->exit_status(), 0);
    }
    ASSERT_GT(all_calls - load_calls, 10);
    ASSERT_NE(saved, before) << "the edits change the files";

    const int sigs[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM};
    int trials = 0;
    for (long n = load_calls + 1; n <= all_calls; ++n) {
        const int sig = sigs[n % std::size(sigs)];
        SCOPED_TRACE("signal " + std::to_string(sig) + " before call " + std::to_string(n));
        for (const auto& [name, data] : before)
            write(name, data);
        auto s = start_with({{"WINGDESK_TEST_SIGNAL_AT", std::to_string(n) + ":" + std::to_string(sig)}});
        ASSERT_TRUE(load_and_edit(*s));
        ASSERT_TRUE(choose_save(*s));
        ASSERT_TRUE(s->wait_exit()) << s->dump();
        EXPECT_EQ(s->term_signal(), sig);
        EXPECT_TRUE(restored(*s));
        EXPECT_EQ(snapshot_dir(), saved) << "the save went through whole";
        ++trials;
    }
    std::printf("held signals: sent before each of %d calls of a save; every save whole\n", trials);
}

// Sent during the load, the signal acts once the file it came in is
// closed; nothing is written.
TEST_F(HeldSignals, DuringALoadNothingIsWritten)
{
    const auto before = snapshot_dir();
    const std::string log = root + "/calls.log";
    {
        auto s = start_with({{"WINGDESK_TEST_CALL_LOG", log}});
        ASSERT_TRUE(load_squadron(*s, 0));
        ASSERT_TRUE(quit(*s, "n"));
    }
    const long load_calls = lines_of(log);
    for (const long n : {load_calls - 8, load_calls - 1}) {
        SCOPED_TRACE("before call " + std::to_string(n));
        auto s = start_with({{"WINGDESK_TEST_SIGNAL_AT", std::to_string(n) + ":" + std::to_string(SIGTERM)}});
        ASSERT_TRUE(await_chooser(*s));
        s->send(key::enter);
        ASSERT_TRUE(s->wait_exit()) << s->dump();
        EXPECT_EQ(s->term_signal(), SIGTERM);
        EXPECT_TRUE(restored(*s));
        EXPECT_EQ(snapshot_dir(), before);
    }
}

// The same with a campaign history: a save and its "saved" entry are one.
// Whatever call of the save and of its entry the signal comes before, the
// history then holds a "saved" entry of the bytes saved (appended by the
// save, or written by the end in its place), no "recovered" entry holds
// them, and no id is given twice.
class HeldSignalsWithHistory : public HeldSignals {
protected:
    std::string history_dir() const { return root + "/history"; }
    std::vector<std::pair<std::string, std::string>>
    with_history(std::vector<std::pair<std::string, std::string>> env) const
    {
        env.push_back({"WINGDESK_HISTORY", history_dir()});
        return env;
    }
    // The history as the program's reader finds it, once another WINGDESK
    // has opened it (and taken in any entry an end left beside it).
    history_scan history() const
    {
        const plain_result r =
            run_plain({WINGDESK_BIN, "--history"}, dir, 5000, {{"WINGDESK_HISTORY", history_dir()}});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::uint64_t folder = history_folder_id(std::filesystem::canonical(dir).string());
        char name[40];
        std::snprintf(name, sizeof name, "/%016llx.history", static_cast<unsigned long long>(folder));
        std::ifstream in(history_dir() + name, std::ios::binary);
        const bytes data(std::istreambuf_iterator<char>(in), {});
        return history_parse(data.data(), data.size(), folder);
    }
    // What the tests ask of the history after a save met by a signal.
    static void expect_saved_kept(const history_scan& scan, const squadron_bytes& saved)
    {
        bool kept = false;
        std::vector<std::string> ids;
        for (const history_entry& e : scan.entries) {
            kept = kept || (e.event == history_event::saved && e.bytes == saved);
            EXPECT_FALSE(e.event == history_event::recovered && e.bytes == saved) << history_id(e);
            ids.push_back(history_id(e));
        }
        EXPECT_TRUE(kept) << "the saved entry";
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "an id given twice";
    }
};

TEST_F(HeldSignalsWithHistory, EveryStepOfASaveKeepsItsSavedEntry)
{
    const auto before = snapshot_dir();
    const std::string log = root + "/calls.log";
    long load_calls = 0, all_calls = 0;
    {
        auto s = start_with(with_history({{"WINGDESK_TEST_CALL_LOG", log}}));
        ASSERT_TRUE(load_and_edit(*s));
        load_calls = lines_of(log);
        ASSERT_TRUE(choose_save(*s));
        ASSERT_TRUE(await_highlight(*s, program_menu(MAIN_ITEMS), 0));
        all_calls = lines_of(log);
        ASSERT_TRUE(quit(*s, "n"));
    }
    const auto saved_files = snapshot_dir();
    const history_scan clean = history();
    ASSERT_EQ(clean.entries.size(), 2u);
    ASSERT_EQ(clean.entries[1].event, history_event::saved);
    const squadron_bytes saved = clean.entries[1].bytes;

    const int sigs[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM};
    for (long n = load_calls + 1; n <= all_calls; ++n) {
        const int sig = sigs[n % std::size(sigs)];
        SCOPED_TRACE("signal " + std::to_string(sig) + " before call " + std::to_string(n));
        for (const auto& [name, data] : before)
            write(name, data);
        std::filesystem::remove_all(history_dir());
        auto s = start_with(
            with_history({{"WINGDESK_TEST_SIGNAL_AT", std::to_string(n) + ":" + std::to_string(sig)}}));
        ASSERT_TRUE(load_and_edit(*s));
        ASSERT_TRUE(choose_save(*s));
        ASSERT_TRUE(s->wait_exit()) << s->dump();
        EXPECT_EQ(s->term_signal(), sig);
        EXPECT_EQ(snapshot_dir(), saved_files);
        expect_saved_kept(history(), saved);
    }
}

// The history's lock held by another program when a signal comes in the
// middle of a save: the save gives the wait up at once, and the end writes
// the save's entry, prepared before the write, in its place.
TEST_F(HeldSignalsWithHistory, AHeldHistoryLockLeavesTheEntryToTheEnd)
{
    const auto before = snapshot_dir();
    const std::string log = root + "/calls.log";
    long load_calls = 0;
    {
        auto s = start_with(with_history({{"WINGDESK_TEST_CALL_LOG", log}}));
        ASSERT_TRUE(load_and_edit(*s));
        load_calls = lines_of(log);
        ASSERT_TRUE(choose_save(*s));
        ASSERT_TRUE(await_highlight(*s, program_menu(MAIN_ITEMS), 0));
        ASSERT_TRUE(quit(*s, "n"));
    }
    const auto saved_files = snapshot_dir();
    const history_scan clean = history();
    ASSERT_EQ(clean.entries.size(), 2u);
    const squadron_bytes saved = clean.entries[1].bytes;
    const std::uint64_t folder = history_folder_id(std::filesystem::canonical(dir).string());
    char lock_name[40];
    std::snprintf(lock_name, sizeof lock_name, "/%016llx.lock", static_cast<unsigned long long>(folder));
    // From the files as they were, the save's first call met by the signal.
    for (const int sig : {SIGTERM, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        for (const auto& [name, data] : before)
            write(name, data);
        std::filesystem::remove_all(history_dir());
        {
            auto s = start_with(with_history(
                {{"WINGDESK_TEST_SIGNAL_AT", std::to_string(load_calls + 1) + ":" + std::to_string(sig)}}));
            ASSERT_TRUE(load_and_edit(*s));
            lock_holder other(history_dir() + lock_name, true);
            ASSERT_TRUE(other.ready());
            const auto sent = clock::now();
            ASSERT_TRUE(choose_save(*s));
            ASSERT_TRUE(s->wait_exit(3000)) << s->dump();
            EXPECT_LT(clock::now() - sent, std::chrono::seconds(1)) << "no wait for the history's lock";
            EXPECT_EQ(s->term_signal(), sig);
            EXPECT_TRUE(other.holding());
        }
        EXPECT_EQ(snapshot_dir(), saved_files);
        expect_saved_kept(history(), saved);
    }
}

const std::string LOCK_NOTICE = "WAITING FOR ANOTHER PROGRAM TO RELEASE THE FILE - PRESS ESC TO GIVE UP";

// Row y of a snapshot of the whole screen.
std::vector<cell> row_of(const std::vector<cell>& screen, int y)
{
    return {screen.begin() + (y - 1) * 80, screen.begin() + y * 80};
}

// A save waiting for another program's lock gives up when a signal comes,
// before the notice and at it: the program ends at once, by the signal,
// restores the terminal and writes nothing.
TEST_F(HeldSignals, AWaitForALockGivesUp)
{
    const auto before = snapshot_dir();
    for (const bool at_notice : {false, true}) {
        SCOPED_TRACE(at_notice ? "at the notice" : "before the notice");
        auto s = start();
        ASSERT_TRUE(load_squadron(*s, 0));
        lock_holder other(path("squad0.sqf"), true);
        ASSERT_TRUE(other.ready());
        ASSERT_TRUE(choose_save(*s));
        if (at_notice)
            ASSERT_TRUE(s->wait_for_text_at(10, 21, LOCK_NOTICE, 3000)) << s->dump();
        else
            ASSERT_TRUE(s->settle(200));
        EXPECT_FALSE(s->exited()) << "the save waits for the lock";
        const auto sent = clock::now();
        ASSERT_EQ(kill(s->pid(), SIGTERM), 0);
        ASSERT_TRUE(s->wait_exit(2000));
        EXPECT_LT(clock::now() - sent, std::chrono::seconds(1));
        EXPECT_EQ(s->term_signal(), SIGTERM);
        EXPECT_TRUE(restored(*s));
        EXPECT_TRUE(other.holding());
        EXPECT_EQ(snapshot_dir(), before);
    }
}

// After a second of waiting the notice shows on row 21 in the colours of
// the overwrite question; Esc gives the save up with its usual messages and
// nothing written, and the row is as it was.
TEST_F(HeldSignals, EscAtTheLockNoticeGivesTheSaveUp)
{
    const auto before = snapshot_dir();
    auto s = start();
    ASSERT_TRUE(load_squadron(*s, 0));
    lock_holder other(path("squad0.sqf"), true);
    ASSERT_TRUE(other.ready());
    const std::vector<cell> row21 = row_of(s->snapshot(), 21);
    ASSERT_TRUE(choose_save(*s));
    ASSERT_TRUE(s->wait_for_text_at(10, 21, LOCK_NOTICE, 3000)) << s->dump();
    for (int x = 10; x < 10 + static_cast<int>(LOCK_NOTICE.size()); ++x)
        EXPECT_TRUE(shows(s->at(x, 21), BLUE, LIGHT_GREY)) << "column " << x;
    s->send("q"); // keys other than Esc are dropped while waiting
    ASSERT_TRUE(s->settle(100));
    EXPECT_TRUE(s->wait_for_text_at(10, 21, LOCK_NOTICE, 100));
    // The messages stand behind the menu's last item and run on past the
    // row's end.
    const auto shows_text = [&](const char* text) {
        return s->wait_for([&] { return flat(*s).find(text) != std::string::npos; });
    };
    s->send(key::esc);
    ASSERT_TRUE(shows_text("ERROR IN SAVING SQUAD!!!!!!!")) << s->dump();
    // As the row looks: a blank shows only its background, whatever text
    // colour the terminal keeps for it.
    EXPECT_EQ(changed_cells(row_of(s->snapshot(), 21), row21), 0) << "the row under the notice put back";
    s->send("k");
    ASSERT_TRUE(shows_text("ERROR SAVING CAMPAIGN FILE!!!!")) << s->dump();
    s->send("k");
    ASSERT_TRUE(await_highlight(*s, program_menu(MAIN_ITEMS), 0));
    EXPECT_TRUE(other.holding());
    EXPECT_EQ(snapshot_dir(), before);
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->exit_status(), 0);
}

} // namespace
