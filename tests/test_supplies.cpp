/*
 * Checks how supplies reads, changes, writes and prints the supply block that lies from offset
 * 11666 to 11714 of a campaign file. SetUp builds a file with known values in that block before
 * each test, load reads it into an object, and save writes the object back and returns the
 * resulting file bytes. Tests compare those bytes with the original, so a write that strays
 * outside its field shows up. The print tests capture a page and compare it with inventory_body,
 * which gets the expected file bytes rather than the object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "files.h"
#include "printer.h"
#include "scratch_dir.h"
#include "supplies.h"
#include "supply_fixture.h"
#include "testkit.h"

using supply_fixture::inventory_body;
using testkit::each_case;

namespace {

constexpr std::size_t CAMP_SIZE = 12400;

class SuppliesTest : public ::testing::Test {
protected:
    scratch_dir dir;
    // Baseline copy of what SetUp wrote to squad0.caf; tests compare against it, restore the file
    // from it or patch a copy into expected bytes.
    bytes original;

    // A campaign file of arbitrary bytes with a known supply block.
    void SetUp() override
    {
        // The random fill has to come first, because the known fields below overwrite parts of it.
        original = random_bytes(CAMP_SIZE, 11);
        put_le(original, 11666, 12345, 4); // ammunition
        for (int i = 0; i < 16; ++i) {     // slot i: count 10 + i, second byte i
            // Each slot takes two bytes: slot 15 has its count, 25, at 11700 and its second byte
            // at 11701, directly before the flares at 11702.
            original[11670 + 2 * static_cast<std::size_t>(i)] = static_cast<unsigned char>(10 + i);
            original[11671 + 2 * static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
        }
        put_le(original, 11702, 1000, 2); // flares
        put_le(original, 11704, 2000, 2); // chaff
        original[11706] = 5;              // ECM 261: low byte 5, high byte 1
        original[11707] = 1;
        // Four different bytes, so a wrong byte order would change the value.
        put_le(original, 11708, 0x01020304, 4); // fuel
        original[11714] = 12;                   // aircraft
        write_whole_file("squad0.caf", original);
    }

    // Uses EXPECT rather than ASSERT because a fatal Google Test assertion can only be used in a
    // function returning void.
    supplies load(const char* name = "squad0.caf")
    {
        supplies s{};
        file_stream* fp = file_open(name, "rb");
        EXPECT_NE(fp, nullptr);
        s.read(fp);
        EXPECT_TRUE(file_close(fp));
        return s;
    }

    // Opens with "r+b" because the file must keep its existing contents: "wb" would empty it and
    // lose the bytes outside the supply block. The file is read back only after the close, when
    // buffered output has been written.
    bytes save(supplies& s, const char* name = "squad0.caf")
    {
        file_stream* fp = file_open(name, "r+b");
        EXPECT_NE(fp, nullptr);
        s.write(fp);
        EXPECT_TRUE(file_close(fp));
        return read_whole_file(name);
    }
};

TEST_F(SuppliesTest, ArbitraryCampaignFilesSurviveReadAndWrite)
{
    // 11715 is the smallest size that still holds the aircraft byte at offset 11714.
    for (std::size_t size : {std::size_t{11715}, std::size_t{11716}, CAMP_SIZE, std::size_t{40000}}) {
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, seed " + std::to_string(seed));
            bytes file = random_bytes(size, seed);
            // Setting the top bit makes every byte at least 128, so the aircraft count exceeds the
            // 18 that set_planes allows. It must still come back unchanged, which means neither
            // read nor write may clamp it.
            if (seed == 2) {
                for (auto& b : file)
                    b |= 0x80;
            }
            write_whole_file("squad3.caf", file);
            supplies s = load("squad3.caf");
            EXPECT_EQ(save(s, "squad3.caf"), file);
        }
    }
}

TEST_F(SuppliesTest, DecodesTheSupplyBlock)
{
    const supplies s = load();
    EXPECT_EQ(s.get_bullets(), 12345u);
    for (std::uint8_t i = 0; i < 16; ++i)
        EXPECT_EQ(s.get_ordnance(i), 10 + i);
    EXPECT_EQ(s.get_flares(), 1000);
    EXPECT_EQ(s.get_chaff(), 2000);
    // The file holds 261 (5 + 1 * 256), but the getter returns just the low byte.
    EXPECT_EQ(s.get_ecm(), 5);
    EXPECT_EQ(s.get_fuel(), 0x01020304u);
    EXPECT_EQ(s.get_planes(), 12);
}

TEST_F(SuppliesTest, SettersStoreWhatTheyReturn)
{
    // One row per setter call. The lambdas capture nothing, so they convert to plain function
    // pointers, and their common 32-bit signature lets 8-, 16- and 32-bit setters share the table.
    struct setter_case {
        const char* what;
        std::uint32_t (*set)(supplies&, std::uint32_t);
        std::uint32_t (*get)(const supplies&);
        std::uint32_t argument;
        std::uint32_t stored;
    };
    auto planes = [](supplies& s, std::uint32_t v) -> std::uint32_t {
        return s.set_planes(static_cast<std::uint8_t>(v));
    };
    auto get_planes = [](const supplies& s) -> std::uint32_t { return s.get_planes(); };
    auto chaff = [](supplies& s, std::uint32_t v) -> std::uint32_t {
        return s.set_chaff(static_cast<std::uint16_t>(v));
    };
    auto get_chaff = [](const supplies& s) -> std::uint32_t { return s.get_chaff(); };
    auto flares = [](supplies& s, std::uint32_t v) -> std::uint32_t {
        return s.set_flares(static_cast<std::uint16_t>(v));
    };
    auto get_flares = [](const supplies& s) -> std::uint32_t { return s.get_flares(); };
    auto bullets = [](supplies& s, std::uint32_t v) { return s.set_bullets(v); };
    auto get_bullets = [](const supplies& s) { return s.get_bullets(); };
    auto fuel = [](supplies& s, std::uint32_t v) { return s.set_fuel(v); };
    auto get_fuel = [](const supplies& s) { return s.get_fuel(); };
    auto ecm = [](supplies& s, std::uint32_t v) -> std::uint32_t {
        return s.set_ecm(static_cast<std::uint8_t>(v));
    };
    auto get_ecm = [](const supplies& s) -> std::uint32_t { return s.get_ecm(); };
    // Aircraft are capped at 18, so 19 and 255 both store 18; the other fields accept the full
    // range of their argument type.
    const setter_case cases[] = {
        {"planes 0", planes, get_planes, 0, 0},
        {"planes 18", planes, get_planes, 18, 18},
        {"planes 19", planes, get_planes, 19, 18},
        {"planes 255", planes, get_planes, 255, 18},
        {"chaff 65535", chaff, get_chaff, 65535, 65535},
        {"flares 0", flares, get_flares, 0, 0},
        {"flares 65535", flares, get_flares, 65535, 65535},
        {"bullets 4294967295", bullets, get_bullets, 4294967295u, 4294967295u},
        {"fuel 0", fuel, get_fuel, 0, 0},
        {"fuel 4294967295", fuel, get_fuel, 4294967295u, 4294967295u},
        {"ecm 0", ecm, get_ecm, 0, 0},
        {"ecm 255", ecm, get_ecm, 255, 255},
    };
    // Checks the stored value three ways: as the setter's result, through the getter and after a
    // save and reload. The file keeps the changes of earlier cases, which is harmless since each
    // case sets the field it checks.
    each_case(cases, [&](const auto& c) {
        supplies s = load();
        EXPECT_EQ(c.set(s, c.argument), c.stored);
        EXPECT_EQ(c.get(s), c.stored);
        save(s);
        EXPECT_EQ(c.get(load()), c.stored);
    });
}

TEST_F(SuppliesTest, OrdnanceIndexStaysInsideTheSlots)
{
    struct slot_case {
        int index;
        bool valid;
    };
    // 15 and 16 straddle the end of the slots; 128 and 255 would turn negative if the index were
    // treated as a signed byte.
    const slot_case cases[] = {{0, true},   {3, true},    {15, true},  {16, false},
                               {17, false}, {128, false}, {255, false}};
    each_case(cases, [&](const auto& c) {
        SCOPED_TRACE(c.index);
        // Undoes the previous case's save; otherwise the 99 written at 11670 for index 0 would
        // also be reported as a change for index 3.
        write_whole_file("squad0.caf", original);
        supplies s = load();
        const auto t = static_cast<std::uint8_t>(c.index);
        EXPECT_EQ(s.get_ordnance(t), c.valid ? 10 + c.index : 0);
        EXPECT_EQ(s.set_ordnance(t, 99), c.valid ? 99 : 0);
        EXPECT_EQ(s.get_ordnance(t), c.valid ? 99 : 0);
        EXPECT_EQ(s.get_ecm(), 5);

        // Only the count byte of a valid slot may change in the file.
        std::vector<std::size_t> wanted;
        // Index 3 gives 11676; the slot's second byte at 11677 must keep its value. For an invalid
        // index the list stays empty, so the saved file must equal the original.
        if (c.valid)
            wanted.push_back(11670 + 2 * static_cast<std::size_t>(c.index));
        EXPECT_EQ(changed_offsets(save(s), original), wanted);
    });
}

TEST_F(SuppliesTest, AShortFileLeavesTheMembersItDoesNotReach)
{
    // Filled from the complete file first, so that members the short read misses hold recognisable
    // values.
    supplies s = load();
    // Ends after the ammunition and the first three bytes of the slots.
    bytes short_file = random_bytes(11673, 5);
    put_le(short_file, 11666, 777, 4);
    short_file[11670] = 1;
    short_file[11671] = 2;
    // Last byte of the file: the count of slot 1, whose second byte is already missing.
    short_file[11672] = 3;
    write_whole_file("squad1.caf", short_file);
    file_stream* fp = file_open("squad1.caf", "rb");
    ASSERT_NE(fp, nullptr);
    s.read(fp);
    // Running out of data must not count as a stream error. This has to be asked before the close
    // ends the stream's use.
    EXPECT_FALSE(file_error(fp));
    EXPECT_TRUE(file_close(fp));

    EXPECT_EQ(s.get_bullets(), 777u);
    EXPECT_EQ(s.get_ordnance(0), 1);
    EXPECT_EQ(s.get_ordnance(1), 3);
    EXPECT_EQ(s.get_ordnance(2), 12); // former values from here on
    EXPECT_EQ(s.get_flares(), 1000);
    EXPECT_EQ(s.get_ecm(), 5);
    EXPECT_EQ(s.get_fuel(), 0x01020304u);
    EXPECT_EQ(s.get_planes(), 12);
}

// Returns the text dirtyprint produces for one page. Capture starts before the page begins and is
// switched off after it ends, so the printer no longer refers to the local string once this
// function returns.
std::string printed_body(supplies s)
{
    std::string page;
    printer_capture(&page);
    printer_begin_page();
    s.dirtyprint();
    printer_end_page();
    printer_capture(nullptr);
    return page;
}

TEST_F(SuppliesTest, PrintsTheInventoryBody)
{
    supplies s = load();
    s.set_planes(18);
    s.set_fuel(450000);
    s.set_chaff(40000);
    s.set_flares(5880);
    s.set_bullets(98400);
    const std::uint8_t counts[16] = {250, 192, 159, 150, 200, 142, 250, 200,
                                     175, 150, 250, 168, 100, 100, 100, 0};
    for (std::uint8_t i = 0; i < 16; ++i)
        s.set_ordnance(i, counts[i]);
    // The ECM value stays 261 as read: the page shows all 16 bits.
    bytes want = original;
    want[11714] = 18;
    put_le(want, 11708, 450000, 4);
    put_le(want, 11704, 40000, 2);
    put_le(want, 11702, 5880, 2);
    put_le(want, 11666, 98400, 4);
    for (std::size_t i = 0; i < 16; ++i)
        want[11670 + 2 * i] = counts[i];
    EXPECT_EQ(printed_body(s), inventory_body(want));
}

TEST_F(SuppliesTest, PrintsAmmunitionAndFuelAsSignedNumbers)
{
    struct value_case {
        std::uint32_t bullets;
        std::uint32_t fuel;
        const char* ammunition_line;
        const char* fuel_line;
    };
    // The F-16 figure is fuel divided by 7000, rounded down: 6999 gives 0, 7000 gives 1 and
    // 4294967295 gives 613566, though that same fuel prints as -1. Ammunition turns negative from
    // 2147483648, the first value beyond the signed 32-bit range.
    const value_case cases[] = {
        {0, 0, "M61A1 AMMUNITION: 0\n", "FUEL REMAINING: 0  (ABOUT 0 F-16s)\n"},
        {2147483647u, 6999, "M61A1 AMMUNITION: 2147483647\n", "FUEL REMAINING: 6999  (ABOUT 0 F-16s)\n"},
        {2147483648u, 7000, "M61A1 AMMUNITION: -2147483648\n", "FUEL REMAINING: 7000  (ABOUT 1 F-16s)\n"},
        // The equivalence comes from the unsigned value.
        {4294967295u, 4294967295u, "M61A1 AMMUNITION: -1\n", "FUEL REMAINING: -1  (ABOUT 613566 F-16s)\n"},
    };
    each_case(cases, [&](const auto& c) {
        SCOPED_TRACE(c.fuel_line);
        supplies s = load();
        s.set_bullets(c.bullets);
        s.set_fuel(c.fuel);
        const std::string page = printed_body(s);
        EXPECT_NE(page.find(c.ammunition_line), std::string::npos) << page;
        EXPECT_NE(page.find(c.fuel_line), std::string::npos) << page;
        bytes want = original;
        put_le(want, 11666, c.bullets, 4);
        put_le(want, 11708, c.fuel, 4);
        EXPECT_EQ(page, inventory_body(want));
    });
}

} // namespace
