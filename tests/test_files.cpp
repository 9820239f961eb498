/*
 * Runs the stream and folder calls on real files in a scratch directory and compares the bytes,
 * listings and errors they leave with expected ones. The first half opens streams by bare name, or
 * over the caller's memory, and takes them through seek, read, write, stage, commit and close,
 * where a failure must show up to the close. The second half works through a folder handle opened
 * once, so that names are resolved in that folder. Where a system failure is needed, a fault plan
 * is armed just before the calls it concerns and disarmed after them; its call numbers count from
 * the arming.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "file_faults.h"
#include "files.h"
#include "folder_files.h"
#include "portable.h"
#include "scratch_dir.h"
#include "state_place.h"
#include "testkit.h"

namespace {

// GoogleTest builds a new fixture object for each test, so the scratch directory and the files
// written in it belong to one test alone.
class FileStreamTest : public ::testing::Test {
protected:
    scratch_dir dir;
};

// Reads up to n bytes from the current position. The item size is 1, so the returned item count is
// a byte count and the result shrinks to what was there: asking 200 of a 100-byte file gives 100
// bytes, and a comparison then checks the length too.
bytes read_all(file_stream* fp, std::size_t n)
{
    bytes out(n);
    out.resize(file_read(out.data(), 1, n, fp));
    return out;
}

TEST_F(FileStreamTest, FindsTheFileWhateverTheCaseOfItsName)
{
    struct lookup_case {
        const char* on_disk;
        const char* asked;
    };
    // The pairs cover an exact match, each side in capitals against the other in small letters,
    // and mixed case on both sides, so folding only one of the two names would not be enough.
    const lookup_case cases[] = {
        {"squad0.sqf", "squad0.sqf"}, {"SQUAD0.SQF", "squad0.sqf"},     {"squad0.sqf", "SQUAD0.SQF"},
        {"Squad0.Sqf", "sQUAD0.sqF"}, {"SQDNAMES.STF", "sqdnames.stf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.on_disk) + " asked as " + c.asked);
        const bytes content = random_bytes(100, 7);
        write_whole_file(c.on_disk, content);
        // Taken after the file is written, so the later comparison shows a second file created
        // under the asked spelling.
        const auto before = list_dir();

        for (const char* mode : {"rb", "r+b"}) {
            file_stream* fp = file_open(c.asked, mode);
            ASSERT_NE(fp, nullptr) << mode;
            // Asks for more than the 100 bytes present, so surplus data would show as well as
            // missing data.
            EXPECT_EQ(read_all(fp, 200), content);
            EXPECT_TRUE(file_close(fp));
        }
        // An update reaches the file found, not a new one.
        file_stream* fp = file_open(c.asked, "r+b");
        ASSERT_NE(fp, nullptr);
        const unsigned char mark = 0xA7;
        ASSERT_TRUE(file_seek(fp, 10));
        EXPECT_EQ(file_write(&mark, 1, 1, fp), 1u);
        EXPECT_TRUE(file_close(fp));
        EXPECT_EQ(list_dir(), before);
        // Read by the name on disk, not the name asked for, so the changed byte proves which file
        // the update went to.
        const bytes written = read_whole_file(c.on_disk);
        ASSERT_GT(written.size(), 10u);
        EXPECT_EQ(written[10], mark);

        ::unlink(c.on_disk);
    }
}

// With both spellings present, the exact one must win over a match by folded case. Where the file
// system does not tell the two names apart, the second write lands on the first file and the
// expected byte is still 2.
TEST_F(FileStreamTest, PrefersTheExactNameOverOtherCases)
{
    write_whole_file("SQUAD1.SQF", bytes{1});
    write_whole_file("squad1.sqf", bytes{2});
    file_stream* fp = file_open("squad1.sqf", "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_all(fp, 1), bytes{2});
    EXPECT_TRUE(file_close(fp));
}

TEST_F(FileStreamTest, OpensNothingElseAndCreatesNothing)
{
    write_whole_file("squad0.sqf", random_bytes(50, 1));
    ASSERT_EQ(portable::make_dir("squad1.sqf"), 0);
    // In capitals, while the table asks for it in small letters: the search that ignores case
    // finds a directory here and must refuse it too.
    ASSERT_EQ(portable::make_dir("SQUAD2.SQF"), 0);
    ASSERT_EQ(portable::make_dir("sub"), 0);
#ifndef _WIN32
    // Opening a FIFO for reading normally blocks until a writer comes, so a wrong open would hang
    // the test instead of failing it. On Windows the name is simply missing, which is refused as
    // well.
    ASSERT_EQ(::mkfifo("squad5.sqf", 0600), 0);
#endif
    // The file exists, so the refusal of sub/squad3.sqf comes from the path in the name and not
    // from a missing file.
    write_whole_file("sub/squad3.sqf", random_bytes(50, 2));
    // The listing and the content are taken once all the setup is done; the checks at the end of
    // the test compare against them to find a file created, truncated or appended to by any of the
    // refused opens.
    const auto before = list_dir();
    const bytes content = read_whole_file("squad0.sqf");

    struct refused_case {
        const char* name;
        const char* mode;
    };
    const refused_case cases[] = {
        // Missing files.
        {"squad4.sqf", "rb"},
        {"squad4.sqf", "r+b"},
        {"squad0.sq", "rb"},
        {"", "rb"},
        // Directories, whatever the case of their names.
        {"squad1.sqf", "rb"},
        {"squad1.sqf", "r+b"},
        {"squad2.sqf", "rb"},
        {".", "rb"},
        // A FIFO would block the open: refused without waiting for a writer.
        {"squad5.sqf", "rb"},
        {"squad5.sqf", "r+b"},
        // Anything outside the current directory.
        {"sub/squad3.sqf", "rb"},
        {"./squad0.sqf", "rb"},
        {"/dev/null", "rb"},
        {"sub\\squad3.sqf", "rb"},
        {".\\squad0.sqf", "r+b"},
        {"C:squad0.sqf", "rb"},
        // Names that Windows takes for a device, or for another file.
        {"NUL", "rb"},
        {"con", "r+b"},
        {"aux.sqf", "rb"},
        {"COM1", "r+b"},
        {"lpt9.caf", "rb"},
        {"squad0.sqf.", "r+b"},
        {"squad0.sqf ", "r+b"},
        // Modes that would create, truncate or append.
        {"squad0.sqf", "wb"},
        {"squad0.sqf", "w+b"},
        {"squad0.sqf", "ab"},
        {"squad0.sqf", "a+b"},
        {"squad0.sqf", "r"},
        {"squad0.sqf", "r+"},
        {"squad0.sqf", "rb+"},
        {"squad0.sqf", "rbx"},
        {"squad0.sqf", ""},
        {"squad4.sqf", "wb"},
        {"squad4.sqf", "a+b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + c.mode);
        file_stream* fp = file_open(c.name, c.mode);
        EXPECT_EQ(fp, nullptr);
        // The check above does not stop the test, so a stream opened by mistake is closed here
        // before the next case.
        if (fp)
            file_close(fp);
    }
    EXPECT_EQ(file_open(nullptr, "rb"), nullptr);
    EXPECT_EQ(file_open("squad0.sqf", nullptr), nullptr);

    EXPECT_EQ(list_dir(), before);
    EXPECT_EQ(read_whole_file("squad0.sqf"), content);
}

// Follows one position through mixed reads and writes: the seek to 100 and the read of 4 bytes
// leave it at 104, the write of 3 bytes covers 104 to 106, and the next read returns byte 107.
TEST_F(FileStreamTest, UpdatesInPlaceWithoutTruncating)
{
    const bytes original = random_bytes(3000, 3);
    write_whole_file("squad0.caf", original);

    file_stream* fp = file_open("squad0.caf", "r+b");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(file_size(fp), 3000);
    unsigned char got[4];
    ASSERT_TRUE(file_seek(fp, 100));
    ASSERT_EQ(file_read(got, 4, 1, fp), 1u);
    // A write right after a read, and a read right after a write.
    const unsigned char patch[3] = {0x00, 0xFF, 0x80};
    // C's own stdio wants a seek or flush between a read and a write on an update stream. These
    // streams must manage the switch themselves, in both directions, without losing the position.
    EXPECT_EQ(file_write(patch, 1, 3, fp), 3u);
    unsigned char next = 0;
    EXPECT_EQ(file_read(&next, 1, 1, fp), 1u);
    EXPECT_EQ(file_size(fp), 3000);
    EXPECT_FALSE(file_error(fp));
    EXPECT_TRUE(file_close(fp));

    bytes expected = original;
    // 104 is the seek offset 100 plus the 4 bytes read. All other bytes must be as they were, the
    // tail included, which a truncating open would have lost.
    std::copy(patch, patch + 3, expected.begin() + 104);
    EXPECT_EQ(read_whole_file("squad0.caf"), expected);
    EXPECT_EQ(next, original[107]);
    EXPECT_EQ(bytes(got, got + 4), bytes(original.begin() + 100, original.begin() + 104));
}

TEST_F(FileStreamTest, ReadingPastTheEndIsNoError)
{
    write_whole_file("short.sqf", random_bytes(10, 4));
    file_stream* fp = file_open("short.sqf", "rb");
    ASSERT_NE(fp, nullptr);
    unsigned char buf[66];
    ASSERT_TRUE(file_seek(fp, 4));
    // From offset 4 of a 10-byte file 6 bytes are left, so a request for 66 single bytes returns
    // 6.
    EXPECT_EQ(file_read(buf, 1, sizeof buf, fp), 6u);
    ASSERT_TRUE(file_seek(fp, 5000)); // beyond the end is a valid position
    // One item of 66 bytes is asked for, and the result counts whole items, so it is 0. A short
    // read is told by the count alone; the error state stays clear and the close succeeds.
    EXPECT_EQ(file_read(buf, 66, 1, fp), 0u);
    EXPECT_EQ(file_size(fp), 10);
    EXPECT_FALSE(file_error(fp));
    EXPECT_TRUE(file_close(fp));
}

TEST_F(FileStreamTest, FailuresStayVisibleUntilTheClose)
{
    write_whole_file("squad0.sqf", random_bytes(100, 5));
    const bytes content = read_whole_file("squad0.sqf");

    // Each case names the open mode and an action that makes the stream fail. The actions capture
    // nothing, so they convert to plain function pointers and the table needs no other state.
    struct failure_case {
        const char* what;
        const char* mode;
        void (*fail)(file_stream*);
    };
    const failure_case cases[] = {
        {"write to a stream opened for reading", "rb",
         [](file_stream* fp) {
             const unsigned char one = 1;
             EXPECT_EQ(file_write(&one, 1, 1, fp), 0u);
         }},
        {"seek to a negative offset", "rb", [](file_stream* fp) { EXPECT_FALSE(file_seek(fp, -1)); }},
        {"seek to a negative offset on update", "r+b",
         [](file_stream* fp) { EXPECT_FALSE(file_seek(fp, -5)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        file_stream* fp = file_open("squad0.sqf", c.mode);
        ASSERT_NE(fp, nullptr);
        // Checked before the action, so the error seen afterwards is known to come from the action
        // and not from the open.
        EXPECT_FALSE(file_error(fp));
        c.fail(fp);
        EXPECT_TRUE(file_error(fp));
        // After a failure the stream does nothing more, and the failure stays.
        EXPECT_FALSE(file_seek(fp, 0));
        unsigned char got;
        // Offset 0 and a one-byte read are valid on either mode, so what refuses them is the
        // earlier failure and nothing about the request itself.
        EXPECT_EQ(file_read(&got, 1, 1, fp), 0u);
        const unsigned char one = 1;
        EXPECT_EQ(file_write(&one, 1, 1, fp), 0u);
        EXPECT_TRUE(file_error(fp));
        // A caller may skip the result of each single call and look only at the close, because the
        // close still reports a failure from long before.
        EXPECT_FALSE(file_close(fp));
    }
    EXPECT_EQ(read_whole_file("squad0.sqf"), content);
}

TEST_F(FileStreamTest, NothingIsWrittenAfterAFailedWrite)
{
    // A write that the system cuts short (half of it lands). The save's
    // next write, at another offset, must not land.
    write_whole_file("squad0.sqf", bytes(3000, 0));
    file_stream* fp = file_open("squad0.sqf", "r+b");
    ASSERT_NE(fp, nullptr);
    file_fault_plan plan;
    // The first call after arming is to fail. The open came before the arming and is not counted,
    // so call 1 is the write below; with no error number set, half of it lands.
    plan.fail_call = 1;
    file_faults_arm(plan);
    const bytes records(100, 0x55);
    EXPECT_TRUE(file_seek(fp, 1990));
    // Half of 100 bytes is 50, so offsets 1990 to 2039 are written and nothing from 2040 on.
    EXPECT_EQ(file_write(records.data(), 1, records.size(), fp), 50u);
    const unsigned char count[2] = {30, 0};
    // This seek and write stand for the count that a save stores after its records. Had they gone
    // through, the file would claim 30 at offset 61 while half of the data is missing.
    EXPECT_FALSE(file_seek(fp, 61));
    EXPECT_EQ(file_write(count, 2, 1, fp), 0u);
    EXPECT_FALSE(file_close(fp)) << "the close reports the failure";
    // The count also shows that the refused write never reached the system.
    EXPECT_EQ(file_faults_calls(), 2) << "the write and the close, nothing more";
    file_faults_disarm();
    const bytes after = read_whole_file("squad0.sqf");
    ASSERT_EQ(after.size(), 3000u);
    EXPECT_EQ(after[61], 0);
    EXPECT_EQ(after[62], 0);
    // 3000 minus 2040 is 960: every byte after the half that landed is still zero.
    EXPECT_EQ(std::count(after.begin() + 2040, after.end(), 0), 960);
}

// A staged span goes out in one write call, or not at all; after a failed
// write or flush the span's bytes as staged are written back.
TEST_F(FileStreamTest, StagedSpanIsWrittenInOneCallOrPutBack)
{
    const bytes original = random_bytes(3000, 9);
    // The expected write calls tell how the put-back works. A write that fails outright changed
    // nothing, so 1 call is enough; after half a write, or a full write whose flush failed, a
    // second call restores the old bytes.
    struct {
        const char* name;
        file_call fails;
        int error; // 0: half the write lands
        bool saved;
        int writes; // write calls made
    } const cases[] = {
        {"clean", file_call::open, 0, true, 1},
        {"write fails", file_call::write, EIO, false, 1},
        {"half a write", file_call::write, 0, false, 2},
        {"flush fails", file_call::sync, EIO, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_whole_file("squad0.sqf", original);
        file_stream* fp = file_open("squad0.sqf", "r+b");
        ASSERT_NE(fp, nullptr);
        // The end is exclusive: the span holds offsets 61 to 2702, which is 2642 bytes. The two
        // writes below touch its first 66 bytes and its last 2.
        ASSERT_TRUE(file_stage(fp, 61, 2703));
        const bytes first(66, 0xAB), count{30, 0};
        ASSERT_TRUE(file_seek(fp, 61));
        EXPECT_EQ(file_write(first.data(), 66, 1, fp), 1u);
        ASSERT_TRUE(file_seek(fp, 2701));
        EXPECT_EQ(file_write(count.data(), 2, 1, fp), 1u);
        unsigned char between = 0;
        ASSERT_TRUE(file_seek(fp, 2041));
        // A read inside the span, between the two staged writes, must give the file's own byte, so
        // staging has to load the span and not start from blank memory.
        EXPECT_EQ(file_read(&between, 1, 1, fp), 1u);
        EXPECT_EQ(between, original[2041]);

        // Shared with the callback through the plan's context pointer, because a callback without
        // captures has no other way to keep state between calls.
        struct counter {
            file_call fails;
            int error;
            int writes = 0;
            bool failed = false;
        } cnt{c.fails, c.error};
        file_fault_plan plan;
        plan.ctx = &cnt;
        plan.before_call = [](long, file_call call, const char*, void* ctx) {
            auto& k = *static_cast<counter*>(ctx);
            k.writes += call == file_call::write;
            // Fails the chosen kind of call once only. The flag lets later calls through, so that
            // the write that puts the old bytes back can succeed; an error of 0 leaves the failure
            // to the plan's call number instead.
            if (call != k.fails || k.failed || k.error == 0)
                return 0;
            k.failed = true;
            return k.error;
        };
        if (c.fails == file_call::write && c.error == 0) {
            plan.fail_call = 1; // half of the first write
        }
        // Armed after the open and the staging, so the calls counted are those of the commit and
        // the close. That makes the commit's write the first call, which the half-write case
        // relies on.
        file_faults_arm(plan);
        EXPECT_EQ(file_commit(fp), c.saved);
        // Putting the old bytes back does not clear the failure: the close still reports false, so
        // the caller knows that nothing was saved.
        EXPECT_EQ(file_close(fp), c.saved);
        file_faults_disarm();
        EXPECT_EQ(cnt.writes, c.writes);

        // A failed commit must leave the original file byte for byte. A good one changes offsets
        // 61 to 126, which is 61 plus 66 with the end excluded, and the two bytes at 2701.
        bytes expected = original;
        if (c.saved) {
            std::fill(expected.begin() + 61, expected.begin() + 127, 0xAB);
            expected[2701] = 30;
            expected[2702] = 0;
        }
        EXPECT_EQ(read_whole_file("squad0.sqf"), expected);
    }
}

TEST_F(FileStreamTest, StagedSpanBoundaries)
{
    write_whole_file("squad0.caf", random_bytes(200, 2));
    // Spans are half open. In a 200-byte file 100 to 200 is allowed and 150 to 201 is one byte too
    // far; in the span 100 to 150 offset 149 is the last that may be used, so two bytes from there
    // cross the end.
    struct {
        const char* name;
        long from, to;
        bool (*use)(file_stream*); // false: the stream fails
        bool ok;
    } const cases[] = {
        {"a span to the end", 100, 200, [](file_stream*) { return true; }, true},
        {"a span past the end", 150, 201, [](file_stream*) { return true; }, false},
        {"a read before the span", 100, 150,
         [](file_stream* fp) {
             unsigned char b;
             return file_seek(fp, 99) && file_read(&b, 1, 1, fp) == 1;
         },
         false},
        {"a write across its end", 100, 150,
         [](file_stream* fp) {
             const unsigned char b[2] = {1, 2};
             return file_seek(fp, 149) && file_write(b, 1, 2, fp) == 2;
         },
         false},
        {"a write at its last byte", 100, 150,
         [](file_stream* fp) {
             const unsigned char b = 1;
             return file_seek(fp, 149) && file_write(&b, 1, 1, fp) == 1;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes before = read_whole_file("squad0.caf");
        file_stream* fp = file_open("squad0.caf", "r+b");
        ASSERT_NE(fp, nullptr);
        const bool staged = file_stage(fp, c.from, c.to);
        // The action runs only on a stream that was staged. For the span past the end the staging
        // itself must fail, since that case's action would return true.
        const bool used = staged && c.use(fp);
        EXPECT_EQ(used, c.ok);
        EXPECT_EQ(file_close(fp), c.ok) << "an uncommitted span is not written";
        // Holds for the allowed write too: it changed the staged copy, and without a commit the
        // close drops it.
        EXPECT_EQ(read_whole_file("squad0.caf"), before);
    }
}

// A memory stream works on the caller's bytes as on a staged span, at the
// file offsets they stand for, and makes no system call at all.
TEST_F(FileStreamTest, AMemoryStreamKeepsToItsSpan)
{
    // Here too the span is 100 to 150 with the end excluded, but the memory behind it has 50
    // bytes, so file offset 100 is memory[0] and offset 149 is memory[49].
    struct {
        const char* name;
        bool writable;
        bool (*use)(file_stream*); // false: the stream fails
        bool ok;
    } const cases[] = {
        {"a read of the whole span", false,
         [](file_stream* fp) {
             bytes b(50);
             return file_seek(fp, 100) && file_read(b.data(), 50, 1, fp) == 1;
         },
         true},
        {"a read before the span", false,
         [](file_stream* fp) {
             unsigned char b;
             return file_seek(fp, 99) && file_read(&b, 1, 1, fp) == 1;
         },
         false},
        {"a read across its end", false,
         [](file_stream* fp) {
             unsigned char b[2];
             return file_seek(fp, 149) && file_read(b, 1, 2, fp) == 2;
         },
         false},
        {"a write at its first and last byte", true,
         [](file_stream* fp) {
             const unsigned char b = 1;
             return file_seek(fp, 100) && file_write(&b, 1, 1, fp) == 1 && file_seek(fp, 149) &&
                    file_write(&b, 1, 1, fp) == 1;
         },
         true},
        {"a write across its end", true,
         [](file_stream* fp) {
             const unsigned char b[2] = {1, 2};
             return file_seek(fp, 149) && file_write(b, 1, 2, fp) == 2;
         },
         false},
        {"a write to the read-only form", false,
         [](file_stream* fp) {
             const unsigned char b = 1;
             return file_seek(fp, 120) && file_write(&b, 1, 1, fp) == 1;
         },
         false},
        {"a failure holds", false,
         [](file_stream* fp) {
             unsigned char b;
             // The results of this seek and read outside the span are ignored on purpose. The same
             // read at offset 120 would be fine on a fresh stream and must now be refused.
             file_seek(fp, 10);
             file_read(&b, 1, 1, fp);
             return file_seek(fp, 120) && file_read(&b, 1, 1, fp) == 1;
         },
         false},
        {"nothing to stage or commit", true,
         [](file_stream* fp) { return file_stage(fp, 100, 150) || file_commit(fp); }, false},
    };
    long calls = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes memory = random_bytes(50, 3);
        const bytes before = memory;
        // An empty plan makes nothing fail; it is armed just to count the system calls.
        file_faults_arm(file_fault_plan{});
        // The overload taken decides the form: a pointer to const bytes gives the read-only
        // stream, a plain pointer the writable one. Hence the cast, as the vector's own data is
        // not const.
        file_stream* fp = c.writable
                              ? file_memory(memory.data(), 100, 150)
                              : file_memory(static_cast<const unsigned char*>(memory.data()), 100, 150);
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(c.use(fp), c.ok);
        EXPECT_EQ(file_error(fp), !c.ok);
        EXPECT_EQ(file_close(fp), c.ok);
        // The count is taken after the close, so that it covers the close, and while the plan is
        // still armed.
        calls = file_faults_calls();
        file_faults_disarm();
        EXPECT_EQ(calls, 0) << "no system call";
        // Only a writable stream whose action succeeded may have changed the bytes. A refused
        // write across the end must not store even the part that would fit.
        if (!c.writable || !c.ok) {
            EXPECT_EQ(memory, before);
        }
    }
    // A null pointer for a span that is not empty, and a span that ends before it starts, give no
    // stream at all rather than one that has failed.
    EXPECT_EQ(file_memory(static_cast<unsigned char*>(nullptr), 0, 10), nullptr);
    unsigned char one = 0;
    EXPECT_EQ(file_memory(&one, 10, 9), nullptr);
}

TEST_F(FileStreamTest, AMemoryStreamReadsBackWhatWasWritten)
{
    bytes memory(3000, 0);
    const bytes data = random_bytes(3000, 4); // every byte value
    // Memory offset 0 stands for file offset 11000, and 3000 bytes reach up to 14000, end
    // excluded.
    file_stream* fp = file_memory(memory.data(), 11000, 14000);
    ASSERT_TRUE(file_seek(fp, 11000));
    EXPECT_EQ(file_write(data.data(), 1, 1000, fp), 1000u);
    // Goes on where the write before stopped: 1000 items of 1 byte, then 2 items of 1000, fill the
    // 3000 bytes exactly and show that the position counts bytes, not items.
    EXPECT_EQ(file_write(data.data() + 1000, 1000, 2, fp), 2u);
    EXPECT_TRUE(file_close(fp));
    EXPECT_EQ(memory, data);

    bytes back(3000);
    fp = file_memory(static_cast<const unsigned char*>(memory.data()), 11000, 14000);
    // Reads the last byte first and then seeks back for the other 2999, so both ends of the span
    // and a backward seek are covered.
    ASSERT_TRUE(file_seek(fp, 13999));
    EXPECT_EQ(file_read(&back[2999], 1, 1, fp), 1u);
    ASSERT_TRUE(file_seek(fp, 11000));
    EXPECT_EQ(file_read(back.data(), 2999, 1, fp), 1u);
    EXPECT_TRUE(file_close(fp));
    EXPECT_EQ(back, data);
}

TEST_F(FileStreamTest, RefusesUpdateOfAReadOnlyFile)
{
    write_whole_file("squad0.sqf", bytes(10, 1));
    // Some users are not bound by permissions, root for one. The update would then be allowed and
    // the test could prove nothing, so it is skipped.
    if (!portable::make_read_only_and_check("squad0.sqf"))
        GTEST_SKIP() << "permissions do not bind this user";
    EXPECT_EQ(file_open("squad0.sqf", "r+b"), nullptr);
    file_stream* fp = file_open("squad0.sqf", "rb");
    // Does not stop the test on failure, because the permissions must still be restored at the end
    // for the file to be removable.
    EXPECT_NE(fp, nullptr);
    if (fp) {
        EXPECT_TRUE(file_close(fp));
    }
    std::filesystem::permissions("squad0.sqf", std::filesystem::perms::owner_all); // removable again
}

// An empty file has size 0, and -1 is kept for no stream. A null stream counts as failed in both
// the error check and the close, so a caller whose open failed still gets a failure at the end.
TEST_F(FileStreamTest, SizeIsKnownForOpenStreamsOnly)
{
    write_whole_file("empty.sqf", bytes{});
    file_stream* fp = file_open("empty.sqf", "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(file_size(fp), 0);
    EXPECT_TRUE(file_close(fp));
    EXPECT_EQ(file_size(nullptr), -1);
    EXPECT_TRUE(file_error(nullptr));
    EXPECT_FALSE(file_close(nullptr));
}

} // namespace

// ---------------------------------------------------------------------------
// The program's own folder (folder_files.h)

namespace {

// Gives each test a folder named own and an open handle to it. The handle is closed in TearDown,
// which runs before the members are destroyed, so the folder is no longer held open when the
// scratch directory goes.
class FolderFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_make("own"));
        ASSERT_TRUE(folder_open(own, "own"));
    }
    void TearDown() override { folder_close(own); }
    scratch_dir dir;
    folder_handle own;
};

std::string text_of(const std::string& path)
{
    const bytes b = read_whole_file(path);
    return std::string(b.begin(), b.end());
}

void write_text(const std::string& path, const char* text)
{
    // The length comes from strlen, so the terminating zero is not written and the file holds just
    // the characters.
    write_whole_file(path, bytes(text, text + std::strlen(text)));
}

// A link where one can be made: POSIX systems always; Windows only with the
// right to make links (developer mode) and a system that makes them.
bool make_link(const std::string& target, const std::string& link)
{
    // With an error code passed in, the library reports a refusal here instead of throwing, and
    // the caller can leave out the cases that need a link.
    std::error_code ec;
    std::filesystem::create_symlink(target, link, ec);
    return !ec;
}

using file_system::open_mode;

// Each mode on each thing that may stand at the name: nothing, a file, a
// link to a file, a link to nothing. A link is never opened, so nothing is
// read or written through it, whatever the mode; an exclusive create takes
// the name only when nothing is there.
TEST_F(FolderFilesTest, EachModeOnWhatStandsAtTheName)
{
    enum class at { nothing, file, link, dangling };
    // The error column is the errno expected. A link gives ELOOP in the modes that would open what
    // is there, but EEXIST for the exclusive create, which cares only that the name is taken, even
    // by a link to nothing.
    const struct {
        const char* what;
        open_mode mode;
        at there;
        int error;         // 0: opened
        const char* after; // the name's text after "X" is appended, when opened
    } cases[] = {
        {"read, missing", open_mode::read, at::nothing, ENOENT, nullptr},
        {"read", open_mode::read, at::file, 0, "OLD"},
        {"read through a link", open_mode::read, at::link, ELOOP, nullptr},
        {"append, missing", open_mode::append, at::nothing, 0, "X"},
        {"append", open_mode::append, at::file, 0, "OLDX"},
        {"append through a link", open_mode::append, at::link, ELOOP, nullptr},
        {"append, a link to nothing", open_mode::append, at::dangling, ELOOP, nullptr},
        {"append only, missing", open_mode::append_only, at::nothing, ENOENT, nullptr},
        {"append only", open_mode::append_only, at::file, 0, "OLDX"},
        {"append only through a link", open_mode::append_only, at::link, ELOOP, nullptr},
        {"create, missing", open_mode::create, at::nothing, 0, "X"},
        {"create over a file", open_mode::create, at::file, 0, "X"},
        {"create through a link", open_mode::create, at::link, ELOOP, nullptr},
        {"create, a link to nothing", open_mode::create, at::dangling, ELOOP, nullptr},
        {"create new, missing", open_mode::create_new, at::nothing, 0, "X"},
        {"create new over a file", open_mode::create_new, at::file, EEXIST, nullptr},
        {"create new over a link", open_mode::create_new, at::link, EEXIST, nullptr},
        {"create new, a link to nothing", open_mode::create_new, at::dangling, EEXIST, nullptr},
    };
    long links_skipped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the last case left. Removing a name that is a link removes the link and not
        // its target, and a missing name is no error.
        for (const char* old : {"own/name", "victim", "nowhere"})
            std::filesystem::remove(old);
        write_text("victim", "VICTIM");
        if (c.there == at::file)
            write_text("own/name", "OLD");
        // A relative target is resolved from the folder that holds the link, so from own/name the
        // path ../victim leads to the file beside own.
        if ((c.there == at::link || c.there == at::dangling) &&
            !make_link(c.there == at::link ? "../victim" : "../nowhere", "own/name")) {
            ++links_skipped;
            continue;
        }
        folder_file f;
        errno = 0;
        const bool opened = folder_file_open(own, "name", c.mode, f);
        // Saved at once, since the checks and calls that follow may change errno. It was set to 0
        // before the open so that an old value cannot pass for this one.
        const int why = errno;
        EXPECT_EQ(opened, c.error == 0);
        if (opened) {
            // The added X shows where a write lands: OLD becomes OLDX when appending, but X alone
            // when the file was created over. A stream opened for reading is only closed.
            if (c.mode != open_mode::read) {
                EXPECT_TRUE(folder_file_append(f, "X", 1));
            }
            EXPECT_TRUE(folder_file_close(f));
            if (c.after != nullptr) {
                EXPECT_EQ(text_of("own/name"), c.after);
            }
        } else {
            EXPECT_EQ(why, c.error) << std::strerror(why);
        }
        // Checked in every case that ran: the link's target keeps its text, and a link to nothing
        // has not brought its target into being.
        EXPECT_EQ(text_of("victim"), "VICTIM");
        EXPECT_FALSE(std::filesystem::exists("nowhere"));
    }
    if (links_skipped > 0)
        std::printf("links cannot be made here: %ld cases of links not tried\n", links_skipped);
}

// A folder opened once is the one its files are opened in, even when
// another folder has since taken its path; renames and removals stay in it
// too, and a link in a name's place is renamed over or removed itself.
TEST_F(FolderFilesTest, FilesAreOpenedRenamedAndRemovedInTheFolderOpened)
{
    write_text("victim", "VICTIM");
    // The path at which the folder behind the handle can be found. It changes below once that
    // folder is moved, while the handle stays the same.
    std::string in = "own/";
#ifndef _WIN32
    // Windows names the files by the folder's final path, which wine (8)
    // does not follow when the folder is moved.
    std::filesystem::rename("own", "moved");
    // A new, empty folder now stands at the old path. A call that went by the path instead of the
    // handle would put its files here.
    ASSERT_TRUE(folder_make("own"));
    in = "moved/";
#endif
    folder_file f;
    ASSERT_TRUE(folder_file_open(own, "a", open_mode::create_new, f));
    EXPECT_TRUE(folder_file_append(f, "A", 1));
    EXPECT_TRUE(folder_file_close(f));
    EXPECT_EQ(text_of(in + "a"), "A");
    // Where the folder was not moved the first half is true and nothing is tested; otherwise the
    // new own must not have received the file.
    EXPECT_TRUE(in == "own/" || !std::filesystem::exists("own/a"));

    const bool links = make_link("../victim", in + "b") && make_link("../victim", in + "c");
    // If b is a link, the rename must replace the link itself. Following it would put the A into
    // victim, which is checked at the end. Without links b is just a free name.
    EXPECT_TRUE(folder_rename(own, "a", "b"));
    EXPECT_EQ(text_of(in + "b"), "A");
    EXPECT_FALSE(std::filesystem::exists(in + "a"));
    if (links) {
        EXPECT_TRUE(folder_remove(own, "c"));
        // Asks about the entry itself. A plain exists follows links, so a link left behind after
        // its target was deleted would look as if it had been removed.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(in + "c")));
    }
    EXPECT_TRUE(folder_remove(own, "b"));
    EXPECT_FALSE(folder_remove(own, "b"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(text_of("victim"), "VICTIM");
    EXPECT_TRUE(std::filesystem::is_empty(in));
}

// A file cut back is appended to at its new end, as a failed append is
// undone.
TEST_F(FolderFilesTest, AFileCutBackIsAppendedToAtItsNewEnd)
{
    folder_file f;
    ASSERT_TRUE(folder_file_open(own, "h", open_mode::append, f));
    EXPECT_TRUE(folder_file_append(f, "ABCDEF", 6));
    EXPECT_TRUE(folder_file_truncate(f, 2));
    EXPECT_EQ(folder_file_size(f), 2);
    // After the cut to 2 bytes the file holds AB, so this must land at offset 2 and give ABXY.
    // Written at the old end, offset 6, it would leave a gap of 4 bytes.
    EXPECT_TRUE(folder_file_append(f, "XY", 2));
    std::vector<unsigned char> all;
    EXPECT_TRUE(folder_file_read(f, all));
    EXPECT_EQ(std::string(all.begin(), all.end()), "ABXY");
    EXPECT_TRUE(folder_file_close(f));
}

TEST_F(FolderFilesTest, TheFolderIsMadeWithItsParentsOnlyWhereNothingElseIs)
{
    EXPECT_TRUE(folder_make("a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory("a/b/c"));
    EXPECT_TRUE(folder_make("a/b/c")) << "there already";
#ifndef _WIN32
    for (const char* made : {"a", "a/b", "a/b/c"}) {
        struct stat st;
        ASSERT_EQ(::stat(made, &st), 0);
        // The mask drops the file type bits and leaves the permissions. The parents made on the
        // way must be as closed to others as the last folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
#endif
    write_text("a/file", "F");
    // A file at the name is not taken for a folder already there, nor can a folder be made below
    // it.
    EXPECT_FALSE(folder_make("a/file"));
    EXPECT_FALSE(folder_make("a/file/d"));
    folder_handle not_one;
    EXPECT_FALSE(folder_open(not_one, "a/file"));
    // The two errors let a caller tell something that is not a folder from nothing at all.
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(folder_open(not_one, "missing"));
    EXPECT_EQ(errno, ENOENT);
}

#ifndef _WIN32
TEST_F(FolderFilesTest, APrivateFolderIsTheUsersAndWritableByNoOneElse)
{
    const struct {
        mode_t mode;
        bool is_private;
    } cases[] = {{0700, true}, {0750, true}, {0755, true}, {0770, false}, {0702, false}, {0777, false}};
    // What decides is write permission for group or others, the bits 0022. 0755 has neither and
    // passes although others may read; 0770 has 0020 and 0702 has 0002, so both are refused. The
    // trace prints the mode in decimal: 0770 shows as 504.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod("own", c.mode), 0);
        EXPECT_EQ(folder_private(own), c.is_private);
    }
    ::chmod("own", 0700);
}
#endif

// Every call of the folder layer is one of the fault plan's, told by the
// path of its file, and each fails when the plan fails it.
TEST_F(FolderFilesTest, EachCallGoesThroughTheFaultPlan)
{
    // One pass through the folder calls, usable again and again. Each step runs only if those
    // before it succeeded, so one failure makes the whole result false.
    const auto run = [] {
        folder_handle d;
        folder_file f;
        std::vector<unsigned char> all;
        bool ok = folder_make("own/sub") && folder_open(d, "own/sub");
        ok = ok && folder_file_open(d, "a", open_mode::create_new, f);
        ok = ok && folder_file_append(f, "AB", 2) && folder_file_truncate(f, 1) && folder_file_sync(f);
        ok = ok && folder_file_lock(f) && folder_file_read(f, all);
        // The close stands first so that it runs even after a failure, while its own failure still
        // counts. The other way round, a failed step would leave the file open.
        ok = folder_file_close(f) && ok;
        ok = ok && folder_rename(d, "a", "b") && folder_remove(d, "b");
        folder_close(d);
        // Whatever a broken run left behind goes, so that the next one makes the folder anew and
        // its first call is again the same.
        std::filesystem::remove_all("own/sub");
        return ok;
    };
    std::vector<testkit::recorded_call> calls = testkit::calls_of([&] { EXPECT_TRUE(run()); });
    const char sep = state_place::separator();
    const std::string sub = std::string("own/sub") + sep;
    // The calls in order for one good run. Reading the whole file takes two, a status and a read,
    // and the rename is listed under the new name.
    const std::vector<std::pair<file_call, std::string>> want = {
        {file_call::control, "own/sub"}, {file_call::open, "own/sub"},     {file_call::open, sub + "a"},
        {file_call::write, sub + "a"},   {file_call::truncate, sub + "a"}, {file_call::sync, sub + "a"},
        {file_call::lock, sub + "a"},    {file_call::status, sub + "a"},   {file_call::read, sub + "a"},
        {file_call::close, sub + "a"},   {file_call::rename, sub + "b"},   {file_call::remove, sub + "b"},
        {file_call::close, "own/sub"},
    };
    // Stops the test on a difference, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(calls.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(calls[i].call, want[i].first) << i;
        EXPECT_EQ(calls[i].file, want[i].second) << i;
    }
    // The folder's close reports nothing: every other call failed is a
    // failure of the whole run.
    for (long n = 1; n < static_cast<long>(want.size()); ++n) {
        SCOPED_TRACE(n);
        file_fault_plan plan;
        plan.fail_call = n;
        plan.error = EIO;
        file_faults_arm(plan);
        EXPECT_FALSE(run());
        file_faults_disarm();
    }
}

} // namespace
