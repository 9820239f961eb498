// The file names that Windows would give another meaning.
#include <gtest/gtest.h>

#include "windows/file_names.h"

namespace {

// Both tests run fixed lists of names through the two checks and compare the answers. The table
// pairs each name with the expected result of win32_plain_file_name, which must refuse separators,
// colons, wildcards, control characters, a trailing dot or space, and device names in either case,
// even with an extension. The second test puts win32_device_name to the device names alone.
TEST(WindowsNames, OnlyPlainNamesOfTheCurrentDirectory)
{
    struct {
        const char* name;
        bool plain;
    } const cases[] = {
        {"squad0.sqf", true},
        {"SQUAD5.CAF", true},
        {"sqdnames.stf", true},
        {"wingdesk.prn", true},
        {"console.txt", true}, // a device name only as the whole base name
        {"nul1.sqf", true},
        {"com10", true},
        {"lpt", true},
        {"CONIN", true},
        {"", false},
        {"sub/squad0.sqf", false},
        {"sub\\squad0.sqf", false},
        {"C:squad0.sqf", false},
        {"squad0.sqf:stream", false},
        {"\\\\server\\share", false},
        {"squad?.sqf", false},
        {"squad*.sqf", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"\"squad0.sqf\"", false},
        {"tab\there", false},
        {"squad0.sqf.", false},
        {"squad0.sqf ", false},
        {"..", false},
        {"CON", false},
        {"con", false},
        {"Prn.txt", false},
        {"aux.sqf", false},
        {"NUL", false},
        {"nul.tar.gz", false},
        {"NUL .sqf", false},
        {"COM0", false},
        {"com1", false},
        {"COM9.caf", false},
        {"LPT1", false},
        {"lpt9.stf", false},
        {"COM\xC2\xB9", false},
        {"lpt\xC2\xB3.txt", false},
        {"CONIN$", false},
        {"conout$.x", false},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the streamed name tells which row
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(win32_plain_file_name(c.name), c.plain) << c.name;
    EXPECT_FALSE(win32_plain_file_name(nullptr));
}

// A device name as the last part of a directory path, with the same rules.
TEST(WindowsNames, DeviceNames)
{
    // "NUL .x" matches because neither the extension nor the space before it counts.
    for (const char* name : {"CON", "nul", "LPT1", "com9.caf", "NUL .x", "conout$"})
        EXPECT_TRUE(win32_device_name(name)) << name;
    // The empty name is no device, yet the first test refuses it as a file name.
    for (const char* name : {"", "falcon3", "console", "lpt", "COM10", "nul1"})
        EXPECT_FALSE(win32_device_name(name)) << name;
}

} // namespace
