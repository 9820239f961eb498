// Another program at the squadron's files: its changes since the load are
// caught by the overwrite question, its locks are waited for, and two saves
// at once never mix their bytes.
#ifndef _WIN32 // processes, signals and record locks of POSIX systems
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "files.h"
#include "save_kit.h"

using namespace save_kit;

namespace {

const char* const ROSTER = "squad0.sqf";
const char* const CAMP = "squad0.caf";

void poke(const char* name, std::size_t at, unsigned char delta)
{
    bytes b = read_whole_file(name);
    ASSERT_GT(b.size(), at) << name;
    b[at] = static_cast<unsigned char>(b[at] + delta);
    write_whole_file(name, b);
}

class OtherWriters : public squadron_test {
protected:
    void SetUp() override
    {
        squadron_test::SetUp();
        old_ = read_files(demo_files());
    }
    // The files as a save of the edits of `round` from the old files leaves
    // them; the files are then back as they were and nothing is loaded.
    file_set saved_by_round(int round)
    {
        write_files(old_);
        EXPECT_EQ(load_first(), 1);
        edit_everything(round);
        EXPECT_TRUE(squad_save());
        const file_set out = read_files(old_);
        write_files(old_);
        return out;
    }
    file_set old_;
};

TEST_F(OtherWriters, ChangesSinceTheLoadAreAskedAbout)
{
    struct {
        const char* name;
        const char* file;
        std::size_t at;
        bool asked;
    } const cases[] = {
        {"a pilot record", ROSTER, 61 + 66 * 29 + 65, true},
        {"the first record byte", ROSTER, 61, true},
        {"the pilot count", ROSTER, 2702, true},
        {"the ammunition", CAMP, 11666, true},
        {"the aircraft count", CAMP, 11714, true},
        {"roster bytes between records and count", ROSTER, 2041, false},
        {"roster bytes before the count", ROSTER, 2700, false},
        {"campaign bytes after the fuel", CAMP, 11712, false},
        {"roster name number", ROSTER, 0, false},
        {"campaign bytes before the block", CAMP, 11665, false},
    };
    for (const auto& c : cases) {
        for (const int answer : {'n', 'Y'}) {
            SCOPED_TRACE(std::string(c.name) + ", answered " + static_cast<char>(answer));
            write_files(old_);
            fresh_screen();
            ASSERT_EQ(load_first(), 1);
            edit_everything();
            poke(c.file, c.at, 1);
            const file_set theirs = read_files(old_);

            // The save from the main menu: the cursor behind its last item.
            text_color(1);
            text_background(7);
            clear_screen();
            goto_xy(41, 14);
            const screen_state before = console_screen();
            kb_.forget_screens();
            // Other keys do not answer; an extended key is skipped whole.
            script({ENTER, ESC, 'x', 0, 'y', 0, 'n', answer});
            fallback('k', 0);
            const std::size_t served_before = kb_.reads();
            const bool saved = squad_save();

            if (!c.asked) {
                EXPECT_TRUE(saved);
                EXPECT_EQ(kb_.reads(), served_before) << "no question";
                kb_.drop_rest();
                const file_set now = read_files(old_);
                EXPECT_EQ(now.at(c.file)[c.at], theirs.at(c.file)[c.at]) << "their byte kept";
                continue;
            }
            ASSERT_EQ(kb_.reads() - served_before, 8u) << "one question, answered by the last key";
            const screen_state& asking = kb_.shots().front();
            EXPECT_EQ(row_text(asking, 21, 10, 9 + static_cast<int>(OVERWRITE.size())), OVERWRITE);
            EXPECT_EQ(asking.cells[20][9].attr, (7 << 4) | 1);
            EXPECT_EQ(asking.cursor_y, 21);
            // Afterwards the row is blank again in its colours, and the
            // cursor and colours are as they were.
            for (int x = 1; x <= SCREEN_COLS; ++x) {
                EXPECT_EQ(console_screen().cells[20][x - 1].ch, ' ') << x;
                EXPECT_EQ(console_screen().cells[20][x - 1].attr, before.cells[20][x - 1].attr) << x;
            }
            EXPECT_EQ(where_x(), 41);
            EXPECT_EQ(where_y(), 14);
            EXPECT_EQ(console_screen().attr, before.attr);

            const file_set now = read_files(old_);
            if (answer == 'n') {
                EXPECT_FALSE(saved);
                EXPECT_EQ(now, theirs) << "N writes nothing";
                EXPECT_FALSE(on_screen(SAVE_SQUAD) || on_screen(SAVE_CAMP));
            } else {
                EXPECT_TRUE(saved);
                write_files(old_);
                fresh_screen();
                ASSERT_EQ(load_first(), 1);
                edit_everything();
                ASSERT_TRUE(squad_save());
                EXPECT_EQ(now, read_files(old_)) << "Y saves the edits as if nothing had changed";
            }
        }
    }
}

TEST_F(OtherWriters, AskedAgainUntilSavedThenNotAgain)
{
    ASSERT_EQ(load_first(), 1);
    edit_everything();
    poke(CAMP, 11700, 3);
    poke(ROSTER, 100, 3);
    fallback('k', 0);
    const std::size_t start = kb_.reads();
    script({'n'});
    EXPECT_FALSE(squad_save());
    script({'y'});
    EXPECT_TRUE(squad_save());
    EXPECT_EQ(kb_.reads() - start, 2u) << "one question per save, covering both files";
    EXPECT_TRUE(squad_save()) << "what was saved is what the program knows";
    edit_everything(2);
    EXPECT_TRUE(squad_save());
    EXPECT_EQ(kb_.reads() - start, 2u);
}

// Another WINGDESK saved the same squadron since this one loaded it.
TEST_F(OtherWriters, AnotherProcessSaveIsCaught)
{
    const file_set mine = saved_by_round(1);
    const file_set theirs = saved_by_round(2);
    for (const int answer : {'N', 'y'}) {
        SCOPED_TRACE(static_cast<char>(answer));
        write_files(old_);
        fresh_screen();
        ASSERT_EQ(load_first(), 1);
        edit_everything(1);
        const pid_t other = fork();
        if (other == 0) {
            console_reset();
            if (load_first() != 1)
                _exit(2);
            edit_everything(2);
            _exit(squad_save() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(other, &status, 0), other);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        script({answer});
        fallback('k', 0);
        EXPECT_EQ(squad_save(), answer == 'y');
        EXPECT_EQ(read_files(old_), answer == 'y' ? mine : theirs);
    }
}

// A process holding a lock on the roster file: a save waits for it, then
// reads what the holder left, its bytes between the records and the count
// included, and writes them back as they are.
TEST_F(OtherWriters, TransfersWaitForAnotherProgramsLock)
{
    ASSERT_EQ(load_first(), 1);
    edit_everything();
    for (const short lock_type : {F_RDLCK, F_WRLCK}) {
        SCOPED_TRACE(lock_type == F_RDLCK ? "read lock held" : "write lock held");
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        const pid_t holder = fork();
        if (holder == 0) {
            const int fd = open(ROSTER, lock_type == F_RDLCK ? O_RDONLY : O_RDWR);
            struct flock lk {};
            lk.l_type = lock_type;
            lk.l_whence = SEEK_SET;
            if (fd < 0 || fcntl(fd, F_SETLKW, &lk) != 0)
                _exit(2);
            if (write(go[1], "g", 1) != 1)
                _exit(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            if (lock_type == F_WRLCK) {
                const unsigned char mark[2] = {0xA5, 0x5A};
                if (pwrite(fd, mark, 2, 2041) != 2 || pwrite(fd, mark, 1, 61) != 1)
                    _exit(2);
            }
            _exit(0);
        }
        close(go[1]);
        char byte;
        ASSERT_EQ(read(go[0], &byte, 1), 1);
        close(go[0]);
        const auto start = std::chrono::steady_clock::now();
        fallback('y', fallback_limit_); // the holder's change is overwritten
        ASSERT_TRUE(squad_save());
        const auto waited = std::chrono::steady_clock::now() - start;
        int status = 0;
        ASSERT_EQ(waitpid(holder, &status, 0), holder);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_GE(waited, std::chrono::milliseconds(100)) << "the save waited for the lock";
        const bytes roster = read_whole_file(ROSTER);
        ASSERT_GT(roster.size(), 2042u);
        if (lock_type == F_WRLCK) {
            EXPECT_EQ(roster[2041], 0xA5) << "bytes between read after the holder's write";
            EXPECT_EQ(roster[2042], 0x5A);
            EXPECT_EQ(roster[61], pilot[0].raw()[0]) << "the edits written over the holder's change";
        }
    }
}

// Two processes saving the same squadron over and over, each answering Y
// to every question, while a third loads it: every load and the end show
// each file wholly as one of them saved it (or as it was).
TEST_F(OtherWriters, SimultaneousSavesNeverInterleave)
{
    const file_set a = saved_by_round(1);
    const file_set b = saved_by_round(2);
    constexpr int SAVES = 40;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        if (writers[w] == 0) {
            console_reset();
            fallback('y', 1000000);
            if (load_first() != 1)
                _exit(2);
            edit_everything(w + 1);
            for (int i = 0; i < SAVES; ++i)
                if (!squad_save())
                    _exit(1);
            _exit(0);
        }
    }
    int loads = 0, mixed = 0;
    for (int alive = 2; alive > 0;) {
        for (const char* name : {ROSTER, CAMP}) {
            file_stream* fp = file_open(name, "rb");
            ASSERT_NE(fp, nullptr);
            bytes now(old_.at(name).size());
            ASSERT_EQ(file_read(now.data(), 1, now.size(), fp), now.size());
            ASSERT_TRUE(file_close(fp));
            ++loads;
            if (now != old_.at(name) && now != a.at(name) && now != b.at(name))
                ++mixed;
        }
        alive = 0;
        for (pid_t& pid : writers) {
            if (pid == 0)
                continue;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                pid = 0;
            } else {
                ++alive;
            }
        }
    }
    EXPECT_EQ(mixed, 0) << "of " << loads << " reads during the saves";
    for (const char* name : {ROSTER, CAMP}) {
        const bytes end = read_whole_file(name);
        EXPECT_TRUE(end == a.at(name) || end == b.at(name)) << name;
    }
}

} // namespace

#endif
