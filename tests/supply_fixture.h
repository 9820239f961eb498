// A campaign file for the supply tests whose every byte is recognisable, the
// round trip of the supply block through it, and the printed inventory page
// a block should give.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "clock.h"
#include "files.h"
#include "supplies.h"
#include "testkit.h"

namespace supply_fixture {

constexpr char CAMPAIGN[] = "squad0.caf";
constexpr std::size_t CAMPAIGN_SIZE = 12000;

// The bytes v at offset `at`, as they stand in the file.
inline void put_bytes(bytes& b, std::size_t at, std::initializer_list<unsigned char> v)
{
    std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// A running pattern outside the block; 12 aircraft, slot i holding 10 + i
// with a second byte of 0xA0 + i, 300 flares, 5880 chaff, an ECM word of 261
// (5 pods, high byte 1), 98400 rounds and the given fuel.
inline bytes campaign_bytes(std::uint32_t fuel)
{
    bytes b(CAMPAIGN_SIZE);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<unsigned char>(i * 7 + 3);
    put_le(b, 11666, 98400, 4);
    for (std::size_t i = 0; i < 16; ++i) {
        b[11670 + 2 * i] = static_cast<unsigned char>(10 + i);
        b[11671 + 2 * i] = static_cast<unsigned char>(0xA0 + i);
    }
    put_le(b, 11702, 300, 2);
    put_le(b, 11704, 5880, 2);
    put_le(b, 11706, 261, 2);
    put_le(b, 11708, fuel, 4);
    b[11714] = 12;
    return b;
}

// campaign_bytes(7) after a full resupply: the preset in the block (98400
// rounds, the ordnance preset, 5880 flares and chaff, 50 ECM pods with the
// high byte cleared, 450000 fuel, 18 aircraft), every other byte as it was,
// the second bytes of the ordnance slots too.
inline bytes resupplied_campaign()
{
    bytes b = campaign_bytes(7);
    put_bytes(b, 11666, {0x60, 0x80, 0x01, 0x00}); // 98400 rounds
    const unsigned char counts[16] = {250, 192, 159, 150, 200, 142, 250, 200,
                                      175, 150, 250, 168, 100, 100, 100, 100};
    for (std::size_t i = 0; i < 16; ++i)
        b[11670 + 2 * i] = counts[i];
    put_bytes(b, 11702, {0xF8, 0x16});             // 5880 flares
    put_bytes(b, 11704, {0xF8, 0x16});             // 5880 chaff
    put_bytes(b, 11706, {50, 0});                  // 50 pods
    put_bytes(b, 11708, {0xD0, 0xDD, 0x06, 0x00}); // 450000 fuel
    b[11714] = 18;
    return b;
}

// The body of the printed inventory for the supply block in a campaign
// file's bytes, read from the file's layout: the aircraft, the low byte of
// each ordnance slot, chaff and flares, the whole ECM word, ammunition and
// fuel as signed 32-bit numbers, and the fuel's worth in aircraft of 7000
// (from the unsigned amount).
inline std::string inventory_body(const bytes& campaign)
{
    auto number = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | campaign[at + static_cast<std::size_t>(i)];
        return v;
    };
    auto as_signed = [](std::uint32_t v) { return std::to_string(static_cast<std::int32_t>(v)); };
    const char* const names[16] = {"AIM-9 R   ", "AIM-9M    ", "AIM-120E  ", "AGM-65B   ",
                                   "AGM65D/84A", "LAU-5003 A", "MK-82     ", "MK-83     ",
                                   "MK-84     ", "DURANDAL  ", "MK-82 HD  ", "CBU       ",
                                   "GBU-15    ", "UNKNOWN   ", "AGM-88A   ", "AGM-45A   "};
    std::string page = "# of F/A-18 Hornets: " + std::to_string(campaign[11714]) + "\n";
    for (std::size_t i = 0; i < 16; ++i)
        page += std::string("   ") + names[i] + ": " + std::to_string(campaign[11670 + 2 * i]) + "\n";
    page += "CHAFF: " + std::to_string(number(11704, 2)) +
            "     FLARES: " + std::to_string(number(11702, 2)) + " \n";
    page += "ECM PODS: " + std::to_string(number(11706, 2)) + "        20mm\n";
    page += "M61A1 AMMUNITION: " + as_signed(number(11666, 4)) + "\n";
    page += "FUEL REMAINING: " + as_signed(number(11708, 4)) + "  (ABOUT " +
            std::to_string(number(11708, 4) / 7000) + " F-16s)\n";
    return page;
}

// The whole printed inventory page of that block: the heading with the
// squadron and the date (day/month/year), the body, and blank lines to 65.
inline std::string inventory_page(const bytes& campaign, const std::string& squadron, calendar_date d)
{
    return "     INVENTORY FOR " + squadron + " SQUADRON " + std::to_string(d.day) + "/" +
           std::to_string(d.month) + "/" + std::to_string(d.year) + "\n" + inventory_body(campaign) +
           std::string(43, '\n');
}

// Writes the campaign file and reads its supply block.
inline supplies load_campaign(std::uint32_t fuel)
{
    testkit::write_file(CAMPAIGN, campaign_bytes(fuel));
    supplies s{};
    file_stream* fp = file_open(CAMPAIGN, "rb");
    EXPECT_NE(fp, nullptr);
    if (fp != nullptr) {
        s.read(fp);
        file_close(fp);
    }
    return s;
}

// Writes the block back into the campaign file and returns the file's bytes.
inline bytes saved_campaign(supplies s)
{
    file_stream* fp = file_open(CAMPAIGN, "r+b");
    EXPECT_NE(fp, nullptr);
    if (fp != nullptr) {
        s.write(fp);
        file_close(fp);
    }
    return testkit::read_file(CAMPAIGN);
}

} // namespace supply_fixture
