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
