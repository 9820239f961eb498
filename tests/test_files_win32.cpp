// The file streams on Windows beside another program that has the file open,
// as DOSBox may keep the simulation's files: sharing, and the lock of a
// transfer, which Windows enforces on everybody's reads and writes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "file_system.h"
#include "files.h"
#include "scratch_dir.h"
#include "transfer.h"
#include "windows/file_names.h"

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

// The look-up by case that a case-sensitive directory needs: by the wide
// names, files only, the first in order of several, and any script.
TEST_F(WindowsSharing, TheLookUpByCaseFindsTheFileOfTheDirectory)
{
    write_whole_file("SQUAD1.SQF", random_bytes(10, 1));
    ASSERT_TRUE(CreateDirectoryW(L"SQUAD2.SQF", nullptr));
    const std::wstring greek = L"\u03A9mega.sqf";
    HANDLE h =
        CreateFileW(greek.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(file_system::find_ignoring_case("squad1.sqf"), "SQUAD1.SQF");
    EXPECT_EQ(file_system::find_ignoring_case("Squad0.Sqf"), "squad0.sqf");
    EXPECT_EQ(file_system::find_ignoring_case("squad2.sqf"), "") << "a directory is no match";
    EXPECT_EQ(file_system::find_ignoring_case("squad3.sqf"), "");
    EXPECT_EQ(file_system::find_ignoring_case("\xCF\x89MEGA.SQF"), "\xCE\xA9mega.sqf");
    DeleteFileW(greek.c_str());
    RemoveDirectoryW(L"SQUAD2.SQF");
}

// Names between UTF-8 (the program's) and UTF-16 (the system's): every
// script and the characters beyond the first 65536 both ways, and what is
// no UTF-8 refused.
TEST(WindowsNames, UtfEightAndSixteenBothWays)
{
    const struct {
        const char* utf8;
        std::wstring utf16;
    } cases[] = {
        {"squad0.sqf", L"squad0.sqf"},
        {"\xCE\xA9mega", L"\u03A9mega"},
        {"\xD0\xAD\xD1\x81\xD0\xBA", L"\u042D\u0441\u043A"},
        {"Squadron \xF0\x9F\x9B\xA9", L"Squadron \U0001F6E9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win32_wide(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(win32_utf8(c.utf16.c_str()), c.utf8) << c.utf8;
    }
    EXPECT_EQ(win32_wide("\xCE"), L"") << "half a character";
    EXPECT_EQ(win32_wide("\xC0\xAF"), L"") << "an overlong form";
    EXPECT_EQ(win32_utf8(L"\xD83D"), "\xEF\xBF\xBD") << "a lone surrogate";
    EXPECT_EQ(win32_utf8(L""), "");
}

} // namespace
