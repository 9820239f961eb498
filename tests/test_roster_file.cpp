/*
 * Checks that squadron roster and campaign files keep the bytes an edit does not concern when they
 * are loaded, changed and saved. The fixture holds one set of pilots, a count and supplies. Most
 * tests write a file of prepared bytes and load it into those members, and several then save over
 * the same file and compare the bytes read back. Load has to come before save, because the save
 * writes whatever the members hold. The image test sends the same members through the in-memory
 * codec instead.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "files.h"
#include "pilot.h"
#include "piloted.h"
#include "roster_fixture.h"
#include "scratch_dir.h"
#include "supplies.h"
#include "testkit.h"

using testkit::each_case;

namespace {

constexpr std::size_t ROSTER_SIZE = 3200;
constexpr std::size_t CAMP_SIZE = 12400;

// Records are 66 bytes long, so record 3 starts at 61 + 198 = 259 and its dogfighting byte, offset
// 34, is file byte 293. Record 29 is the last and ends at byte 2040, well before the two count
// bytes at 2701 and 2702.
std::size_t record_at(int k) { return 61 + 66 * static_cast<std::size_t>(k); }

// A roster and a campaign file in a scratch directory, loaded and saved the
// way the squadron load and save move them.
class RosterFileTest : public ::testing::Test {
protected:
    scratch_dir dir;
    PILOT roster[NUM_PILOT_RECORDS]{};
    int count = -99;
    supplies supply{};

    void load_roster(const char* name = "squad0.sqf")
    {
        file_stream* fp = file_open(name, "rb");
        ASSERT_NE(fp, nullptr);
        load_pilots(fp, roster);
        load_pilot_count(fp, count);
        EXPECT_FALSE(file_error(fp));
        EXPECT_TRUE(file_close(fp));
    }

    bytes save_roster(const char* name = "squad0.sqf")
    {
        // r+b opens the existing file for update without emptying it, so the bytes that the two
        // save calls leave alone are still there to compare. The file must already have been
        // written.
        file_stream* fp = file_open(name, "r+b");
        // A gtest ASSERT needs a function that returns void. This one returns bytes, so it uses
        // EXPECT and guards the stream by hand.
        EXPECT_NE(fp, nullptr);
        if (fp) {
            save_pilots(fp, roster);
            save_pilot_count(fp, count);
            EXPECT_TRUE(file_close(fp));
        }
        return read_whole_file(name);
    }

    void load_campaign()
    {
        file_stream* fp = file_open("squad0.caf", "rb");
        ASSERT_NE(fp, nullptr);
        supply.read(fp);
        EXPECT_TRUE(file_close(fp));
    }

    bytes save_campaign()
    {
        file_stream* fp = file_open("squad0.caf", "r+b");
        EXPECT_NE(fp, nullptr);
        if (fp) {
            supply.write(fp);
            EXPECT_TRUE(file_close(fp));
        }
        return read_whole_file("squad0.caf");
    }
};

TEST_F(RosterFileTest, ArbitraryRosterFilesSurviveLoadAndSave)
{
    // 2703 bytes is the shortest file that still holds both count bytes; 9000 adds a long tail
    // that the save must neither cut nor alter.
    for (std::size_t size : {std::size_t{2703}, ROSTER_SIZE, std::size_t{9000}}) {
        for (std::uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, seed " + std::to_string(seed));
            bytes file = random_bytes(size, seed);
            // With the top bit set, no record holds a zero byte, so neither text has a terminator,
            // and one-byte values are 128 or more, past limits such as 100 for a skill. The load
            // has to keep them raw, as clamping would change the file on the next save.
            if (seed == 2) {
                for (auto& b : file)
                    b |= 0x80;
            }
            file[2701] = 23; // a count the load keeps as it is
            file[2702] = 0;
            write_whole_file("squad0.sqf", file);
            load_roster();
            EXPECT_EQ(count, 23);
            EXPECT_EQ(changed_offsets(save_roster(), file), std::vector<std::size_t>{});
        }
    }
}

// Every record in file order with its typed fields, the unterminated texts
// read to their 16 bytes; written back unedited, the file is unchanged.
TEST_F(RosterFileTest, LoadsEveryRecordInFileOrder)
{
    const bytes file = roster_fixture::roster_file(23);
    write_whole_file("squad0.sqf", file);
    load_roster();
    EXPECT_EQ(count, 23);
    for (int k = 0; k < NUM_PILOT_RECORDS; ++k) {
        SCOPED_TRACE("pilot " + std::to_string(k));
        const roster_fixture::pilot_values v = roster_fixture::values_of(k);
        EXPECT_EQ(bytes(roster[k].raw(), roster[k].raw() + 66), roster_fixture::record_bytes(k));
        EXPECT_EQ(roster[k].get_num_missions(), v.missions);
        EXPECT_EQ(roster[k].get_rank(), v.rank);
        EXPECT_EQ(roster[k].get_dogfighting_skill(), v.dogfighting);
        EXPECT_EQ(roster[k].get_bombing_skill(), v.bombing);
        EXPECT_EQ(roster[k].get_flying_skill(), v.flying);
        EXPECT_EQ(roster[k].get_fatigue(), v.fatigue);
        EXPECT_EQ(roster[k].get_status(), v.status);
        EXPECT_EQ(roster[k].get_picture_num(), v.picture);
        // Sixteen text bytes plus a terminator, since a stored text may fill its field without a
        // zero byte.
        char name[17], callsign[17];
        roster[k].copy_name(name);
        roster[k].copy_callsign(callsign);
        EXPECT_EQ(std::string(name), v.name);
        EXPECT_EQ(std::string(callsign), v.callsign);
    }
    EXPECT_EQ(changed_offsets(save_roster(), file), std::vector<std::size_t>{});
}

TEST_F(RosterFileTest, PilotCountIsClampedToTheRoster)
{
    struct count_case {
        unsigned char low, high;
        int loaded;
    };
    // The two bytes form a signed 16-bit number, low byte first. 0x1E, 0x01 is 286 and loads as
    // 30; 0xE2, 0xFF is -30 and loads as 0, although its low byte alone, 226, would have given 30.
    const count_case cases[] = {
        {0, 0, 0},        {1, 0, 1},        {17, 0, 17},     {30, 0, 30},     {31, 0, 30},
        {0x1E, 0x01, 30}, {0xFF, 0x7F, 30}, {0xFF, 0xFF, 0}, {0x00, 0x80, 0}, {0xE2, 0xFF, 0},
    };
    each_case(cases, [&](const auto& c) {
        SCOPED_TRACE(std::to_string(c.low) + "," + std::to_string(c.high));
        bytes file = random_bytes(ROSTER_SIZE, 4);
        file[2701] = c.low;
        file[2702] = c.high;
        write_whole_file("squad0.sqf", file);
        load_roster();
        EXPECT_EQ(count, c.loaded);
    });
}

TEST_F(RosterFileTest, CountBeyondTheEndOfAShortFileIsKept)
{
    // The file ends after offset 2701, so only the low count byte exists. Half a count must not be
    // used: the 12 set before the load stays, and load_roster expects no stream error from the
    // short read.
    write_whole_file("squad0.sqf", random_bytes(2702, 5));
    count = 12;
    load_roster();
    EXPECT_EQ(count, 12);
}

TEST_F(RosterFileTest, ReadsTheSquadronNameNumber)
{
    // The number is byte 0 of the file and comes back unclamped, even 31 and 255.
    for (unsigned char number : {0, 4, 30, 31, 255}) {
        bytes file = random_bytes(ROSTER_SIZE, 6);
        file[0] = number;
        write_whole_file("squad2.sqf", file);
        file_stream* fp = file_open("squad2.sqf", "rb");
        ASSERT_NE(fp, nullptr);
        unsigned char got = 0;
        EXPECT_TRUE(read_squad_name_number(fp, got));
        EXPECT_EQ(got, number);
        file_close(fp);
    }
    // An empty file has no byte 0, so the return value has to report the failure.
    write_whole_file("squad2.sqf", bytes{});
    file_stream* fp = file_open("squad2.sqf", "rb");
    ASSERT_NE(fp, nullptr);
    unsigned char got = 0;
    EXPECT_FALSE(read_squad_name_number(fp, got));
    file_close(fp);
}

// A squadron image of arbitrary bytes through the codec: decoded, the
// pilots and supplies are those of the spans' offsets; encoded again, every
// byte comes back; encoded over other bytes, exactly the interpreted ones
// are written, the same ones the history's form of the image holds.
TEST_F(RosterFileTest, AnImageGoesThroughTheCodecByteForByte)
{
    // Offsets in the spans, which start at 61 and at 11666.
    const auto interpreted_in_roster = [](std::size_t o) { return o + 61 <= 2040 || o + 61 >= 2701; };
    // The campaign span runs from 11666 to 11714, 49 bytes, of which 11712 and 11713 belong to no
    // field. In the roster span the gap runs from 2041, just past the last record, to 2700.
    const auto interpreted_in_camp = [](std::size_t o) { return o + 11666 <= 11711 || o + 11666 == 11714; };
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        squadron_image image;
        const bytes r = random_bytes(sizeof image, seed);
        std::memcpy(&image, r.data(), sizeof image);
        ASSERT_EQ(sizeof image.roster, 2703u - 61u);
        ASSERT_EQ(sizeof image.campaign, 11715u - 11666u);
        image.roster[2701 - 61] = static_cast<unsigned char>(10 * seed); // a count the load keeps
        image.roster[2702 - 61] = 0;

        decode_roster(image, roster, count);
        decode_supplies(image, supply);
        EXPECT_EQ(count, static_cast<int>(10 * seed));
        for (int k : {0, 13, 29})
            EXPECT_EQ(bytes(roster[k].raw(), roster[k].raw() + 66),
                      bytes(image.roster + 66 * k, image.roster + 66 * (k + 1)));
        const unsigned char* block = image.campaign;
        // Fields of several bytes are stored low byte first. The top byte is widened to unsigned
        // 32 bits before the shift, since 128 or more shifted by 24 does not fit an int.
        EXPECT_EQ(supply.get_bullets(),
                  block[0] | block[1] << 8 | block[2] << 16 | std::uint32_t{block[3]} << 24);
        // Ordnance slots take two bytes each from block offset 4, so slot 15 is at 4 + 30 = 34,
        // file offset 11700. Only the first byte is the count, so the second is not added in.
        EXPECT_EQ(supply.get_ordnance(15), block[4 + 30]);
        EXPECT_EQ(supply.get_flares(), block[36] | block[37] << 8);
        EXPECT_EQ(supply.get_fuel(),
                  block[42] | block[43] << 8 | block[44] << 16 | std::uint32_t{block[45]} << 24);
        EXPECT_EQ(supply.get_planes(), block[11714 - 11666]);

        squadron_image again = image;
        encode_roster(again, roster, count);
        encode_supplies(again, supply);
        EXPECT_EQ(std::memcmp(&again, &image, sizeof image), 0);

        squadron_image other;
        // A byte the encoders skip still reads 0x5A in the loops below, while an interpreted one
        // must equal the source image. The copy is taken before encoding, so set_interpreted_bytes
        // starts from the same fill and must end on the same image.
        std::memset(&other, 0x5A, sizeof other);
        squadron_image copied = other;
        encode_roster(other, roster, count);
        encode_supplies(other, supply);
        for (std::size_t o = 0; o < sizeof other.roster; ++o)
            ASSERT_EQ(other.roster[o], interpreted_in_roster(o) ? image.roster[o] : 0x5A)
                << "roster offset " << o + 61;
        for (std::size_t o = 0; o < sizeof other.campaign; ++o)
            ASSERT_EQ(other.campaign[o], interpreted_in_camp(o) ? image.campaign[o] : 0x5A)
                << "campaign offset " << o + 11666;
        set_interpreted_bytes(copied, interpreted_bytes(image));
        EXPECT_EQ(std::memcmp(&copied, &other, sizeof other), 0);
        // With no earlier image to build on, the bytes between the fields come out as zero: 2041
        // is the first after the records, 11713 the second of the two after the fuel.
        const squadron_image zeros_between = image_of(interpreted_bytes(image));
        EXPECT_EQ(zeros_between.roster[2041 - 61], 0);
        EXPECT_EQ(zeros_between.campaign[11713 - 11666], 0);
        EXPECT_TRUE(interpreted_bytes(zeros_between) == interpreted_bytes(image));
    }
}

// Every kind of edit, and exactly the bytes of the two files it may change.
TEST_F(RosterFileTest, SaveChangesOnlyTheEditedBytes)
{
    // Random bytes fill whatever is not set below, so untouched records hold arbitrary values that
    // must survive the save. The bytes set by hand give the edited fields known start values that
    // differ from the result; otherwise an edit that did nothing could pass by chance.
    bytes roster_file = random_bytes(ROSTER_SIZE, 7);
    auto rec = [&](int k, int offset, unsigned char v) {
        roster_file[record_at(k) + static_cast<std::size_t>(offset)] = v;
    };
    rec(3, 34, 10); // dogfighting
    rec(5, 35, 11); // bombing
    rec(6, 36, 12); // flying
    rec(7, 37, 13); // fatigue
    rec(8, 38, 0);  // status
    rec(9, 39, 14); // missions
    rec(10, 1, 2);  // rank
    rec(0, 0, 20);  // picture
    for (int i = 0; i < 16; ++i) {
        rec(1, 2 + i, static_cast<unsigned char>('Q'));   // name without terminator
        rec(29, 18 + i, static_cast<unsigned char>('R')); // callsign without terminator
    }
    rec(2, 40 + 5, 0); // helicopter kills
    rec(2, 52 + 6, 0); // purple hearts
    rec(2, 59 + 3, 0); // soft targets
    roster_file[2701] = 22;
    roster_file[2702] = 0;

    bytes camp_file = random_bytes(CAMP_SIZE, 8);
    put_le(camp_file, 11666, 1, 4);
    camp_file[11676] = 7; // slot 3: count 7, second byte 1
    camp_file[11677] = 1;
    put_le(camp_file, 11702, 1, 2);
    put_le(camp_file, 11704, 1, 2);
    camp_file[11706] = 5; // ECM 261
    camp_file[11707] = 1;
    // All four fuel bytes start as 1, so storing 450000, which is 0x0006DDD0, has to change each
    // of them, the zero top byte included.
    put_le(camp_file, 11708, 0x01010101, 4);
    camp_file[11714] = 3;

    // The roster positions 4 and 7 exchanged, as a sort does.
    std::map<std::size_t, unsigned char> swapped;
    // Reads the prepared bytes, so it must come after the rec calls. An offset in record 4 gets
    // the byte from the same place in record 7 and the other way round; equal bytes need no entry.
    for (std::size_t i = 0; i < 66; ++i) {
        const unsigned char a = roster_file[record_at(4) + i], b = roster_file[record_at(7) + i];
        if (a != b) {
            swapped[record_at(4) + i] = b;
            swapped[record_at(7) + i] = a;
        }
    }

    using changes = std::map<std::size_t, unsigned char>;
    struct edit_case {
        const char* what;
        std::function<void(PILOT*, int&, supplies&)> edit;
        changes roster; // offset -> new byte
        changes camp;
    };
    const std::size_t r1 = record_at(1), r2 = record_at(2), r29 = record_at(29);
    // Some edits ask for more than a field allows and expect its limit: bombing skill 200 is
    // stored as 100, picture 51 as 50 and 25 aircraft as 18. An index outside its table, such as
    // ordnance slot 16, changes nothing.
    const edit_case cases[] = {
        {"nothing", [](PILOT*, int&, supplies&) {}, {}, {}},
        {"dogfighting skill, position 3",
         [](PILOT* p, int&, supplies&) { p[3].set_dogfighting_skill(77); },
         {{293, 77}},
         {}},
        {"bombing skill",
         [](PILOT* p, int&, supplies&) { p[5].set_bombing_skill(200); },
         {{record_at(5) + 35, 100}},
         {}},
        {"flying skill",
         [](PILOT* p, int&, supplies&) { p[6].set_flying_skill(0); },
         {{record_at(6) + 36, 0}},
         {}},
        {"fatigue", [](PILOT* p, int&, supplies&) { p[7].set_fatigue(100); }, {{record_at(7) + 37, 100}}, {}},
        {"status", [](PILOT* p, int&, supplies&) { p[8].set_status(COURT); }, {{record_at(8) + 38, 6}}, {}},
        {"missions",
         [](PILOT* p, int&, supplies&) { p[9].set_num_missions(255); },
         {{record_at(9) + 39, 255}},
         {}},
        {"rank", [](PILOT* p, int&, supplies&) { p[10].set_rank(LT); }, {{record_at(10) + 1, 4}}, {}},
        {"picture", [](PILOT* p, int&, supplies&) { p[0].set_picture_num(51); }, {{61, 50}}, {}},
        {"name: text and terminator only",
         [](PILOT* p, int&, supplies&) {
             // Stored in upper case with one zero behind it; the old Qs after that zero must stay.
             char name[] = "kim";
             p[1].set_name(name);
         },
         {{r1 + 2, 'K'}, {r1 + 3, 'I'}, {r1 + 4, 'M'}, {r1 + 5, 0}},
         {}},
        {"callsign of the last position",
         [](PILOT* p, int&, supplies&) {
             // Seventeen letters for sixteen bytes: the first fifteen are kept and the last byte,
             // record offset 33, becomes the terminator, so p and q are lost.
             char cs[] = "abcdefghijklmnopq";
             p[29].set_callsign(cs);
         },
         {{r29 + 18, 'A'},
          {r29 + 19, 'B'},
          {r29 + 20, 'C'},
          {r29 + 21, 'D'},
          {r29 + 22, 'E'},
          {r29 + 23, 'F'},
          {r29 + 24, 'G'},
          {r29 + 25, 'H'},
          {r29 + 26, 'I'},
          {r29 + 27, 'J'},
          {r29 + 28, 'K'},
          {r29 + 29, 'L'},
          {r29 + 30, 'M'},
          {r29 + 31, 'N'},
          {r29 + 32, 'O'},
          {r29 + 33, 0}},
         {}},
        {"kills and medals",
         [](PILOT* p, int&, supplies&) {
             p[2].set_aircraft_killed(5, 9);
             p[2].set_medal(6, 2);
             p[2].set_ground_killed(3, 40);
             p[2].set_medal(7, 1); // outside the table: nothing
         },
         {{r2 + 45, 9}, {r2 + 58, 2}, {r2 + 62, 40}},
         {}},
        {"pilot count 30", [](PILOT*, int& n, supplies&) { n = 30; }, {{2701, 30}}, {}},
        {"pilot count 0", [](PILOT*, int& n, supplies&) { n = 0; }, {{2701, 0}}, {}},
        {"sort-like swap of two records",
         [](PILOT* p, int&, supplies&) { std::swap(p[4], p[7]); },
         swapped,
         {}},
        {"fuel 450000",
         [](PILOT*, int&, supplies& s) { s.set_fuel(450000); },
         {},
         {{11708, 0xD0}, {11709, 0xDD}, {11710, 0x06}, {11711, 0x00}}},
        {"ammunition 98400",
         [](PILOT*, int&, supplies& s) { s.set_bullets(98400); },
         {},
         {{11666, 0x60}, {11667, 0x80}, {11668, 0x01}, {11669, 0x00}}},
        {"flares 5880",
         [](PILOT*, int&, supplies& s) { s.set_flares(5880); },
         {},
         {{11702, 0xF8}, {11703, 0x16}}},
        {"chaff 5880",
         [](PILOT*, int&, supplies& s) { s.set_chaff(5880); },
         {},
         {{11704, 0xF8}, {11705, 0x16}}},
        {"ECM clears its high byte",
         [](PILOT*, int&, supplies& s) { s.set_ecm(50); },
         {},
         {{11706, 50}, {11707, 0}}},
        {"ordnance keeps the slot's second byte",
         [](PILOT*, int&, supplies& s) { s.set_ordnance(3, 150); },
         {},
         {{11676, 150}}},
        {"ordnance slot 16 does not exist", [](PILOT*, int&, supplies& s) { s.set_ordnance(16, 9); }, {}, {}},
        {"aircraft", [](PILOT*, int&, supplies& s) { s.set_planes(25); }, {}, {{11714, 18}}},
    };

    each_case(cases, [&](const auto& c) {
        // Files and members are set up anew for each case, so none depends on the edit before it.
        write_whole_file("squad0.sqf", roster_file);
        write_whole_file("squad0.caf", camp_file);
        load_roster();
        load_campaign();
        c.edit(roster, count, supply);

        bytes roster_wanted = roster_file;
        for (const auto& [at, v] : c.roster)
            roster_wanted[at] = v;
        bytes camp_wanted = camp_file;
        for (const auto& [at, v] : c.camp)
            camp_wanted[at] = v;

        // Both files are compared whichever one the case edits, so a roster edit that reached the
        // campaign file would fail too.
        EXPECT_EQ(changed_offsets(save_roster(), roster_wanted), std::vector<std::size_t>{});
        EXPECT_EQ(changed_offsets(save_campaign(), camp_wanted), std::vector<std::size_t>{});
    });
}

} // namespace
