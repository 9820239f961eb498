// The file streams on Windows beside another program that has the file open,
// as DOSBox may keep the simulation's files: sharing, and the lock of a
// transfer, which Windows enforces on everybody's reads and writes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "files.h"
#include "scratch_dir.h"
#include "transfer.h"

#include <windows.h>

namespace {

class WindowsSharing : public ::testing::Test {
protected:
    scratch_dir dir;

    void SetUp() override { write_whole_file("squad0.sqf", random_bytes(3000, 9)); }

    // The file as another program opens it (the C library's default
    // sharing, as DOSBox has it).
    static HANDLE open_as_other_program()
    {
        return CreateFileW(L"squad0.sqf", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    static bool lock_all(HANDLE h)
    {
        OVERLAPPED ov{};
        return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                          &ov) != 0;
    }
    static void unlock_all(HANDLE h)
    {
        OVERLAPPED ov{};
        UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &ov);
    }
};

TEST_F(WindowsSharing, TheFileStaysOpenElsewhereAndIsLockedOnlyDuringTheTransfer)
{
    HANDLE other = open_as_other_program();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    for (const char* mode : {"rb", "r+b"}) {
        SCOPED_TRACE(mode);
        file_stream* fp = file_open("squad0.sqf", mode);
        ASSERT_NE(fp, nullptr) << "opened beside the other program";
        EXPECT_FALSE(lock_all(other)) << "the file is locked during the transfer";
        EXPECT_TRUE(file_close(fp));
        EXPECT_TRUE(lock_all(other)) << "and free at once after it";
        unlock_all(other);
    }
    CloseHandle(other);
}

TEST_F(WindowsSharing, ATransferWaitsForAnotherProgramsLock)
{
    HANDLE other = open_as_other_program();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(lock_all(other));
    std::atomic<bool> released{false};
    std::thread holder([&] {
        Sleep(300);
        released = true;
        unlock_all(other);
    });
    file_stream* fp = file_open("squad0.sqf", "r+b");
    EXPECT_TRUE(released) << "the open waited for the other program's lock";
    ASSERT_NE(fp, nullptr);
    EXPECT_TRUE(file_close(fp));
    holder.join();
    CloseHandle(other);
}

// A request to end the program (a console close event) while the open waits
// for another program's lock: the wait is given up, so that the program can
// end soon, and the file is not opened.
TEST_F(WindowsSharing, AHeldRequestGivesUpTheWaitForALock)
{
    HANDLE other = open_as_other_program();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(lock_all(other));
    std::atomic<bool> released{false};
    HANDLE open_returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread requester([&] {
        Sleep(200);
        EXPECT_TRUE(transfer_hold(1)) << "the open is a transfer";
        // A wait that does not give up ends here instead of hanging.
        if (WaitForSingleObject(open_returned, 5000) != WAIT_OBJECT_0)
            released = true;
        unlock_all(other);
    });
    file_stream* fp = file_open("squad0.sqf", "r+b");
    SetEvent(open_returned);
    EXPECT_EQ(fp, nullptr);
    EXPECT_FALSE(released) << "the wait ended before the lock went";
    if (fp != nullptr)
        file_close(fp);
    EXPECT_FALSE(transfer_pending()) << "the end of the transfer took the request";
    requester.join();
    CloseHandle(open_returned);
    CloseHandle(other);
}

} // namespace
