// A load or save that meets another program's lock waits for it in turns:
// a request to end the program ends the wait at once, and after a second the
// player is told and may give up with Esc, which fails the load or save and
// writes nothing. Run on both systems, with the lock held by another process.
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "lock_holder.h"
#include "save_kit.h"
#include "transfer.h"

using namespace save_kit;

namespace {

const char* const ROSTER = "squad0.sqf";
const char* const CAMP = "squad0.caf";
const std::string NOTICE = "WAITING FOR ANOTHER PROGRAM TO RELEASE THE FILE - PRESS ESC TO GIVE UP";
constexpr int NOTICE_X = 10, NOTICE_Y = 21;
constexpr unsigned char BLUE_ON_LIGHT_GREY = 0x71;

int released_request = 0;
void record_release(int request) { released_request = request; }

std::vector<long> hook_calls;
bool hook_gives_up = false;
bool recording_hook(long waited_ms)
{
    hook_calls.push_back(waited_ms);
    return !hook_gives_up;
}

// Whether a screen shows the notice in its place and colours.
bool shows_notice(const screen_state& s)
{
    if (row_text(s, NOTICE_Y, NOTICE_X, NOTICE_X + static_cast<int>(NOTICE.size()) - 1) != NOTICE)
        return false;
    for (std::size_t i = 0; i < NOTICE.size(); ++i)
        if (s.cells[NOTICE_Y - 1][NOTICE_X - 1 + i].attr != BLUE_ON_LIGHT_GREY)
            return false;
    return true;
}

bool same_row(const screen_state& a, const screen_state& b, int y)
{
    for (int x = 0; x < SCREEN_COLS; ++x)
        if (a.cells[y - 1][x].ch != b.cells[y - 1][x].ch || a.cells[y - 1][x].attr != b.cells[y - 1][x].attr)
            return false;
    return true;
}

class LockWait : public squadron_test {
protected:
    void SetUp() override
    {
        squadron_test::SetUp();
        released_request = 0;
        hook_calls.clear();
        hook_gives_up = false;
    }
    void TearDown() override
    {
        file_on_lock_wait(nullptr);
        transfer_on_release(nullptr);
        squadron_test::TearDown();
    }
    bool notice_was_shown() const
    {
        for (const screen_state& s : kb_.shown())
            if (shows_notice(s))
                return true;
        return false;
    }
    // The main menu's screen, as a save or load starts from it.
    static screen_state menu_like_screen()
    {
        text_color(colour::BLUE);
        text_background(colour::LIGHT_GREY);
        clear_screen();
        goto_xy(NOTICE_X + 3, NOTICE_Y);
        console_puts("SAVE CHANGES");
        goto_xy(30, 17);
        return console_screen();
    }
};

// The request that a signal handler (or the console's control handler)
// holds just before the lock call is seen before the next try: the wait
// ends while the other program still holds its lock, and the end of the
// transfer carries the request out.
TEST_F(LockWait, ARequestHeldJustBeforeTheLockCallEndsTheWait)
{
    lock_holder other(ROSTER, true, 8000);
    ASSERT_TRUE(other.ready());
    transfer_on_release(record_release);
    file_fault_plan plan;
    plan.before_call = [](long, file_call call, const char*, void*) {
        if (call == file_call::lock && !transfer_pending())
            transfer_hold(15);
        return 0;
    };
    file_faults_arm(plan);
    errno = 0;
    file_stream* fp = file_open(ROSTER, "rb");
    const int why = errno;
    file_faults_disarm();
    EXPECT_EQ(fp, nullptr);
    EXPECT_EQ(why, EINTR);
    EXPECT_TRUE(other.holding()) << "the wait ended only when the other program's lock went";
    EXPECT_EQ(released_request, 15) << "the request was carried out at the end of the transfer";
    if (fp != nullptr)
        file_close(fp);
}

// The hook is called between the tries of a wait, with the time waited, and
// once more with -1 when the wait is over, however it ended; it is never
// called when nothing is in the way.
TEST_F(LockWait, TheHookSeesEachWaitAndMayGiveItUp)
{
    struct {
        const char* what;
        bool holder_exclusive;
        int holder_ms;
        const char* mode;
        bool give_up;
        bool opened;
        bool waited;
    } const cases[] = {
        {"a read beside another's read lock", false, 8000, "rb", false, true, false},
        {"an update waits for a read lock to go", false, 300, "r+b", false, true, true},
        {"a read waits for a write lock to go", true, 300, "rb", false, true, true},
        {"the hook gives the wait up", true, 8000, "r+b", true, false, true},
    };
    file_on_lock_wait(recording_hook);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hook_calls.clear();
        hook_gives_up = c.give_up;
        lock_holder other(ROSTER, c.holder_exclusive, c.holder_ms);
        ASSERT_TRUE(other.ready());
        errno = 0;
        file_stream* fp = file_open(ROSTER, c.mode);
        const int why = errno;
        EXPECT_EQ(fp != nullptr, c.opened);
        if (fp != nullptr) {
            EXPECT_TRUE(file_close(fp));
        } else {
            EXPECT_EQ(why, ECANCELED);
            EXPECT_TRUE(other.holding());
        }
        if (!c.waited) {
            EXPECT_TRUE(hook_calls.empty());
            continue;
        }
        ASSERT_GE(hook_calls.size(), 2u);
        EXPECT_EQ(hook_calls.back(), -1);
        for (std::size_t i = 0; i + 1 < hook_calls.size(); ++i) {
            EXPECT_GE(hook_calls[i], 0);
            EXPECT_GE(hook_calls[i], i > 0 ? hook_calls[i - 1] : 0) << "the time waited grows";
        }
    }
}

// Esc at the notice gives the save up: neither file is written, the roster
// whose lock it had taken included, and both messages come; the keys typed
// before the Esc are dropped, the notice's row is put back as it was and the
// messages stand at the cursor. Once the lock is gone the edits are saved.
TEST_F(LockWait, EscAtTheNoticeGivesTheSaveUpAndWritesNothing)
{
    ASSERT_EQ(load_first(), 1);
    edit_everything();
    const file_set before = read_files(demo_files());
    const screen_state start = menu_like_screen();
    kb_.forget_screens();
    {
        lock_holder other(CAMP, true);
        ASSERT_TRUE(other.ready());
        script({'x', 0, scan::UP, ESC});
        EXPECT_FALSE(squad_save());
        EXPECT_TRUE(other.holding());
    }
    EXPECT_EQ(read_files(demo_files()), before) << "nothing of the save was written";

    EXPECT_TRUE(notice_was_shown());
    // The first message waits for its key with the row put back.
    const screen_state& at_message = kb_.at(kb_.shots().size() - 2);
    EXPECT_TRUE(same_row(at_message, start, NOTICE_Y));
    EXPECT_EQ(row_text(at_message, 17, 30, 29 + static_cast<int>(SAVE_SQUAD.size())), SAVE_SQUAD);
    EXPECT_TRUE(on_screen(SAVE_CAMP));

    EXPECT_TRUE(squad_save()) << "the edits are still there to save";
    for (const auto& [name, data] : read_files(demo_files()))
        EXPECT_TRUE(only_editable_bytes_differ(name, before.at(name), data)) << name;
    EXPECT_NE(read_files(demo_files()), before);
}

// A load given up leaves the squadron in memory as it was; both halves
// report their message.
TEST_F(LockWait, EscAtTheNoticeGivesTheLoadUp)
{
    ASSERT_EQ(load_first(), 1);
    edit_everything();
    const std::string first_name = pilot[0].get_name();
    lock_holder other(ROSTER, true);
    ASSERT_TRUE(other.ready());
    menu_like_screen();
    script({ESC});
    squad_load();
    EXPECT_TRUE(on_screen(LOAD_SQUAD));
    EXPECT_TRUE(on_screen(LOAD_CAMP));
    EXPECT_EQ(pilot[0].get_name(), first_name);
    EXPECT_EQ(num_pilots, (10 + 1) % 31);
}

// The lock that comes during the wait: the notice goes, its row is as it
// was, and the save goes on.
TEST_F(LockWait, TheNoticeGoesWhenTheLockComes)
{
    ASSERT_EQ(load_first(), 1);
    edit_everything();
    const file_set before = read_files(demo_files());
    const screen_state start = menu_like_screen();
    kb_.forget_screens();
    lock_holder other(ROSTER, true, 1500);
    ASSERT_TRUE(other.ready());
    EXPECT_TRUE(squad_save());
    EXPECT_TRUE(notice_was_shown());
    EXPECT_TRUE(same_row(console_screen(), start, NOTICE_Y));
    EXPECT_EQ(console_screen().cursor_x, 30);
    EXPECT_EQ(console_screen().cursor_y, 17);
    EXPECT_NE(read_files(demo_files()), before);
}

// A file open elsewhere without sharing (EBUSY, as Windows reports a
// sharing violation) is tried again in turns for two seconds; any other
// failure of the open is final at once, and a request held during the turns
// ends them at once.
struct sharing_plan {
    int busy_opens = 0; // the first so many opens find the file busy
    int other_error = 0;
    bool hold_request = false;
    int opens = 0;
};

int sharing_fault(long, file_call call, const char*, void* ctx)
{
    auto* p = static_cast<sharing_plan*>(ctx);
    if (call != file_call::open)
        return 0;
    ++p->opens;
    if (p->hold_request && p->opens == 2)
        transfer_hold(15);
    if (p->other_error != 0)
        return p->other_error;
    return p->opens <= p->busy_opens ? EBUSY : 0;
}

TEST_F(LockWait, AFileOpenElsewhereWithoutSharingIsTriedAgainForTwoSeconds)
{
    struct {
        const char* what;
        sharing_plan plan;
        bool opened;
        int error;
        int opens;
        int request;
    } const cases[] = {
        {"busy for three tries, then open", {3, 0, false, 0}, true, 0, 4, 0},
        {"busy to the last try, then open", {SHARE_TURNS, 0, false, 0}, true, 0, SHARE_TURNS + 1, 0},
        {"busy throughout", {1000, 0, false, 0}, false, EBUSY, SHARE_TURNS + 1, 0},
        {"another failure is not tried again", {0, EACCES, false, 0}, false, EACCES, 1, 0},
        {"a request held while busy ends the tries", {1000, 0, true, 0}, false, EINTR, 2, 15},
    };
    transfer_on_release(record_release);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        released_request = 0;
        sharing_plan plan = c.plan;
        file_fault_plan faults;
        faults.before_call = sharing_fault;
        faults.ctx = &plan;
        file_faults_arm(faults);
        const auto start = std::chrono::steady_clock::now();
        errno = 0;
        file_stream* fp = file_open(ROSTER, "r+b");
        const int why = errno;
        const auto took = std::chrono::steady_clock::now() - start;
        file_faults_disarm();
        EXPECT_EQ(fp != nullptr, c.opened);
        if (fp != nullptr) {
            EXPECT_TRUE(file_close(fp));
        } else {
            EXPECT_EQ(why, c.error);
        }
        EXPECT_EQ(plan.opens, c.opens);
        EXPECT_EQ(released_request, c.request);
        // The turns are pauses, not a busy loop.
        EXPECT_GE(took, std::chrono::milliseconds(SHARE_TURN_MS * (c.opens - 1) * 9 / 10));
    }
}

#ifdef _WIN32
// Another process has the file open without sharing: the open waits for it
// to close the file and then goes on; a load meeting it for longer than two
// seconds fails, and nothing is written.
TEST_F(LockWait, AnotherProcessWithoutSharingIsWaitedForTwoSeconds)
{
    {
        lock_holder other(ROSTER, "unshared", 8000);
        ASSERT_TRUE(other.ready());
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            other.release();
        });
        file_stream* fp = file_open(ROSTER, "r+b");
        release.join();
        EXPECT_NE(fp, nullptr) << "opened once the other process closed the file";
        if (fp != nullptr) {
            EXPECT_TRUE(file_close(fp));
        }
    }
    {
        const file_set before = read_files(demo_files());
        lock_holder other(ROSTER, "unshared", 8000);
        ASSERT_TRUE(other.ready());
        const auto start = std::chrono::steady_clock::now();
        errno = 0;
        file_stream* fp = file_open(ROSTER, "r+b");
        const int why = errno;
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(fp, nullptr);
        EXPECT_EQ(why, EBUSY);
        EXPECT_GE(took, std::chrono::milliseconds(1800));
        EXPECT_TRUE(other.holding());
        if (fp != nullptr)
            file_close(fp);
        other.release();
        EXPECT_EQ(read_files(demo_files()), before);
    }
}
#endif

} // namespace
