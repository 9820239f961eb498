// A campaign file for the supply tests whose every byte is recognisable, and
// the round trip of the supply block through it.
#pragma once

#include <cstdint>
#include <vector>

#include "files.h"
#include "supplies.h"
#include "testkit.h"

namespace supply_fixture {

constexpr char CAMPAIGN[] = "squad0.caf";
constexpr std::size_t CAMPAIGN_SIZE = 12000;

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
