/*
 * Checks how a PILOT maps to its fixed-size record: load brings bytes in, the accessors and
 * setters work on them, and save or raw hands them back for comparison. Many tests start from a
 * random or constant background, change one field and build the wanted record by hand, so a write
 * that strays into a neighbouring field fails just as a wrong value does. The fields sit at fixed
 * offsets: picture 0, rank 1, name 2, callsign 18, skills from 34, count tables from 40. load and
 * save share one file name, so a later call replaces the earlier contents.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "files.h"
#include "pilot.h"
#include "scratch_dir.h"
#include "testkit.h"

using testkit::each_case;

namespace {

// A PILOT filled from given record bytes and written back, through a file
// in a scratch directory, as the roster load and save do.
class PilotTest : public ::testing::Test {
protected:
    scratch_dir dir;

    // Expects a full record and returns the PILOT by value once the file is closed. The checks
    // here and in save are EXPECT because gtest's ASSERT macros can be used only in functions that
    // return void.
    PILOT load(const bytes& record)
    {
        EXPECT_EQ(record.size(), static_cast<std::size_t>(PILOT_RECORD_SIZE));
        write_whole_file("record.bin", record);
        PILOT p{};
        file_stream* fp = file_open("record.bin", "rb");
        EXPECT_NE(fp, nullptr);
        p.read(fp);
        EXPECT_TRUE(file_close(fp));
        return p;
    }

    // What write puts into the file: the record written over bytes that
    // differ from it everywhere.
    bytes save(PILOT& p)
    {
        write_whole_file("record.bin", bytes(PILOT_RECORD_SIZE, 0x5A));
        // Mode "r+b" keeps the existing contents, where "wb" would empty the file first. A byte
        // that write skips therefore stays 0x5A and differs from a wanted record that holds
        // another value there.
        file_stream* fp = file_open("record.bin", "r+b");
        EXPECT_NE(fp, nullptr);
        p.write(fp);
        EXPECT_TRUE(file_close(fp));
        return read_whole_file("record.bin");
    }

    // Copies the in-memory image without going through write, for tests that ask what a setter did
    // to the object itself.
    static bytes raw(const PILOT& p) { return bytes(p.raw(), p.raw() + PILOT_RECORD_SIZE); }
};

TEST_F(PilotTest, ArbitraryRecordsSurviveReadAndWrite)
{
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
        bytes record = random_bytes(PILOT_RECORD_SIZE, seed);
        // Odd seeds set the top bit throughout, giving bytes that turn negative when held in a
        // signed type. They have to come back unchanged even where they are no legal rank, status
        // or percentage.
        if (seed % 2) {
            for (auto& b : record)
                b |= 0x80; // every byte 128..255
        }
        PILOT p = load(record);
        EXPECT_EQ(save(p), record) << "seed " << seed;
    }
}

TEST_F(PilotTest, DecodesTheRecordsOneByteFields)
{
    // The values set below all differ, so a getter that reads a neighbouring one of these bytes
    // returns a wrong number. Missions gets 200, which would read as -56 if the byte were taken as
    // signed.
    bytes record = random_bytes(PILOT_RECORD_SIZE, 99);
    record[0] = 17;   // picture
    record[1] = 3;    // rank
    record[34] = 91;  // dogfighting
    record[35] = 92;  // bombing
    record[36] = 93;  // flying
    record[37] = 94;  // fatigue
    record[38] = 5;   // status
    record[39] = 200; // missions
    PILOT p = load(record);
    EXPECT_EQ(p.get_picture_num(), 17);
    EXPECT_EQ(p.get_rank(), CAPT);
    EXPECT_EQ(p.get_dogfighting_skill(), 91);
    EXPECT_EQ(p.get_bombing_skill(), 92);
    EXPECT_EQ(p.get_flying_skill(), 93);
    EXPECT_EQ(p.get_fatigue(), 94);
    EXPECT_EQ(p.get_status(), POW);
    EXPECT_EQ(p.get_num_missions(), 200);
    // Both sides are pointers, so this compares addresses and not text: the getter has to point
    // into the PILOT's own record, at offset 2 for the name and 18 for the callsign.
    EXPECT_EQ(p.get_name(), reinterpret_cast<const char*>(p.raw()) + 2);
    EXPECT_EQ(p.get_callsign(), reinterpret_cast<const char*>(p.raw()) + 18);
}

TEST_F(PilotTest, DamagedRankAndStatusShowAsUnknown)
{
    struct byte_case {
        unsigned char stored;
        int decoded;
        const char* rank;
        const char* short_rank;
        const char* status;
    };
    // Rank and status decode as signed bytes, so 128 becomes 128 - 256 = -128 and 255 becomes -1.
    // The same byte goes into both fields, and their legal ranges differ: 5 is no rank but is the
    // status POW, while 7 is neither.
    const byte_case cases[] = {
        {0, 0, "ENSIGN", "ENSN", "ACTIVE"},
        {4, 4, "COMMANDER", "CMDR", "MIA"},
        {5, 5, "?", "?", "POW"},
        {6, 6, "?", "?", "COURT MARSHALLED"},
        {7, 7, "?", "?", "?"},
        {127, 127, "?", "?", "?"},
        {128, -128, "?", "?", "?"},
        {255, -1, "?", "?", "?"},
    };
    each_case(cases, [&](const auto& c) {
        SCOPED_TRACE(static_cast<int>(c.stored));
        bytes record(PILOT_RECORD_SIZE, 0);
        record[1] = c.stored;
        record[38] = c.stored;
        PILOT p = load(record);
        EXPECT_EQ(p.get_rank(), c.decoded);
        EXPECT_EQ(p.get_status(), c.decoded);
        EXPECT_STREQ(rank_text(p.get_rank()), c.rank);
        EXPECT_STREQ(short_rank_text(p.get_rank()), c.short_rank);
        EXPECT_STREQ(status_text(p.get_status()), c.status);
        EXPECT_EQ(save(p), record); // stored back as found
    });
    // The text functions are also called directly, for ranks the table leaves out and for 100000,
    // which no stored byte can decode to. A number outside the known range has to give the unknown
    // text.
    EXPECT_STREQ(rank_text(1), "LIEUTENANT J.G.");
    EXPECT_STREQ(short_rank_text(3), "LT.CMDR");
    EXPECT_STREQ(status_text(-1), UNKNOWN_D);
    EXPECT_STREQ(rank_text(100000), UNKNOWN_D);
}

TEST_F(PilotTest, SettersForceTheirFieldsRange)
{
    // One row per setter. The lambdas capture nothing, so they convert to plain function pointers,
    // and they narrow the int argument to the type that the setter takes.
    struct setter {
        const char* name;
        int offset; // the record byte the value reaches on write
        int (*set)(PILOT&, int);
        int (*get)(const PILOT&);
        std::vector<std::pair<int, int>> stored; // argument -> stored value
    };
    // Shared by the three skills and fatigue, which are clamped at the top: 100 is kept, 101 is
    // the first value cut to 100, and 255 is the largest a uint8_t can carry.
    const std::vector<std::pair<int, int>> percent = {{0, 0},     {1, 1},     {99, 99},
                                                      {100, 100}, {101, 100}, {255, 100}};
    // The out-of-range rule depends on the field. Picture is clamped to 50, but missions falls
    // back to 0 outside 0..255. The 1000 case tells that reset from both clamping, which would
    // give 255, and keeping the low byte, which would give 1000 - 3 * 256 = 232. Rank and status
    // are given legal values here.
    const setter setters[] = {
        {"dogfighting", 34,
         [](PILOT& p, int v) { return int{p.set_dogfighting_skill(static_cast<std::uint8_t>(v))}; },
         [](const PILOT& p) { return int{p.get_dogfighting_skill()}; }, percent},
        {"bombing", 35,
         [](PILOT& p, int v) { return int{p.set_bombing_skill(static_cast<std::uint8_t>(v))}; },
         [](const PILOT& p) { return int{p.get_bombing_skill()}; }, percent},
        {"flying", 36, [](PILOT& p, int v) { return int{p.set_flying_skill(static_cast<std::uint8_t>(v))}; },
         [](const PILOT& p) { return int{p.get_flying_skill()}; }, percent},
        {"fatigue", 37, [](PILOT& p, int v) { return int{p.set_fatigue(static_cast<std::uint8_t>(v))}; },
         [](const PILOT& p) { return int{p.get_fatigue()}; }, percent},
        {"missions",
         39,
         [](PILOT& p, int v) { return int{p.set_num_missions(static_cast<std::int16_t>(v))}; },
         [](const PILOT& p) { return int{p.get_num_missions()}; },
         {{0, 0}, {200, 200}, {255, 255}, {256, 0}, {1000, 0}, {32767, 0}, {-1, 0}, {-32768, 0}}},
        {"picture",
         0,
         [](PILOT& p, int v) { return int{p.set_picture_num(static_cast<std::uint8_t>(v))}; },
         [](const PILOT& p) { return int{p.get_picture_num()}; },
         {{0, 0}, {50, 50}, {51, 50}, {255, 50}}},
        {"rank",
         1,
         [](PILOT& p, int v) { return int{p.set_rank(static_cast<RANK_TYPE>(v))}; },
         [](const PILOT& p) { return int{p.get_rank()}; },
         {{0, 0}, {4, 4}}},
        {"status",
         38,
         [](PILOT& p, int v) { return int{p.set_status(static_cast<STATUS_TYPE>(v))}; },
         [](const PILOT& p) { return int{p.get_status()}; },
         {{0, 0}, {3, 3}, {6, 6}}},
    };
    for (const auto& s : setters) {
        for (const auto& [argument, expected] : s.stored) {
            SCOPED_TRACE(std::string(s.name) + " " + std::to_string(argument));
            // The seed follows the argument, so the background changes from case to case. For
            // negative arguments such as -32768 the sum is negative and the cast wraps it to a
            // large unsigned seed, which is well defined.
            const bytes record = random_bytes(PILOT_RECORD_SIZE, static_cast<std::uint32_t>(argument + 1000));
            PILOT p = load(record);
            // A setter returns the value it stored and not the one it was given, so 101 passed to
            // a skill setter returns 100.
            EXPECT_EQ(s.set(p, argument), expected);
            EXPECT_EQ(s.get(p), expected);

            bytes written = save(p);
            bytes wanted = record;
            wanted[static_cast<std::size_t>(s.offset)] = static_cast<unsigned char>(expected);
            EXPECT_EQ(written, wanted);
            // Loading the written bytes again shows that the forced value survives the file and is
            // not just held in memory.
            EXPECT_EQ(s.get(load(written)), expected);
        }
    }
}

TEST_F(PilotTest, IndexedCountsStayInsideTheirTables)
{
    // The index is a signed byte, so negative values reach the accessors and have to be refused as
    // well as those past the end.
    struct family {
        const char* name;
        int first; // record offset of entry 0
        int size;
        std::int16_t (*set)(PILOT&, std::int8_t, std::uint8_t);
        std::int16_t (*get)(const PILOT&, std::int8_t);
    };
    const family families[] = {
        {"aircraft kills", 40, NUM_AC_CLASSES,
         [](PILOT& p, std::int8_t t, std::uint8_t n) { return p.set_aircraft_killed(t, n); },
         [](const PILOT& p, std::int8_t t) { return p.get_aircraft_killed(t); }},
        {"medals", 52, NUM_MEDALS, [](PILOT& p, std::int8_t t, std::uint8_t n) { return p.set_medal(t, n); },
         [](const PILOT& p, std::int8_t t) { return p.get_medal(t); }},
        {"ground kills", 59, NUM_GROUND_CLASSES,
         [](PILOT& p, std::int8_t t, std::uint8_t n) { return p.set_ground_killed(t, n); },
         [](const PILOT& p, std::int8_t t) { return p.get_ground_killed(t); }},
    };
    // Covers both ends of int8_t and the values around the table edges. Medal index -1 would fall
    // on offset 51 in front of its table, and index 7 on offset 59, the first ground-kill count.
    const int indices[] = {-128, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 127};
    for (const auto& f : families) {
        for (int index : indices) {
            SCOPED_TRACE(std::string(f.name) + " index " + std::to_string(index));
            const auto t = static_cast<std::int8_t>(index);
            const bool valid = index >= 0 && index < f.size;
            // Non-zero neighbours show any read or write outside the table.
            const bytes record(PILOT_RECORD_SIZE, 0xC3);
            PILOT p = load(record);

            // An index outside the table reads as 0 and not as the neighbouring 0xC3. The setter
            // likewise returns 0 for it and leaves the record as it was.
            EXPECT_EQ(f.get(p, t), valid ? 0xC3 : 0);
            EXPECT_EQ(f.set(p, t, 200), valid ? 200 : 0);
            EXPECT_EQ(f.get(p, t), valid ? 200 : 0);

            bytes wanted = record;
            if (valid)
                wanted[static_cast<std::size_t>(f.first + index)] = 200;
            EXPECT_EQ(raw(p), wanted);
        }
    }
}

TEST_F(PilotTest, TextSettersCutUpperCaseAndStayInTheirField)
{
    // A text setter works on two strings: it cuts the caller's own buffer at the limit but leaves
    // its case alone, and stores the upper-case text in the record.
    struct text_case {
        const char* what;
        bool callsign;
        std::string given;
        std::string caller_after; // the caller's string after the call
        std::string stored;       // text in the field, then its terminator
    };
    // Names keep 12 characters and callsigns 15, though both fields are 16 bytes wide. The lengths
    // 12 and 13, and 15 and 16, lie on either side of those limits. The byte 0x8e has no
    // upper-case form here and passes through unchanged.
    const text_case cases[] = {
        {"lower case name", false, "smith", "smith", "SMITH"},
        {"mixed bytes", false, "o'brien-2\x8e", "o'brien-2\x8e", "O'BRIEN-2\x8e"},
        {"empty name", false, "", "", ""},
        {"12 characters", false, "abcdefghijkl", "abcdefghijkl", "ABCDEFGHIJKL"},
        {"13 blanks from the field input", false, std::string(13, ' '), std::string(12, ' '),
         std::string(12, ' ')},
        {"long name", false, "montgomery-smithson", "montgomery-s", "MONTGOMERY-S"},
        {"callsign", true, "viper", "viper", "VIPER"},
        {"15 characters", true, "abcdefghijklmno", "abcdefghijklmno", "ABCDEFGHIJKLMNO"},
        {"16 characters", true, "abcdefghijklmnop", "abcdefghijklmno", "ABCDEFGHIJKLMNO"},
        {"long callsign", true, std::string(79, 'z'), std::string(15, 'z'), std::string(15, 'Z')},
    };
    each_case(cases, [&](const auto& c) {
        const bytes record(PILOT_RECORD_SIZE, 0xEE);
        PILOT p = load(record);
        // Exactly as long as the text, so that reading past it is caught.
        std::unique_ptr<char[]> text(new char[c.given.size() + 1]);
        std::memcpy(text.get(), c.given.c_str(), c.given.size() + 1);

        // The argument must be a writable array, because the setter may put a terminator into it:
        // "montgomery-smithson" comes back as "montgomery-s".
        char* result = c.callsign ? p.set_callsign(text.get()) : p.set_name(text.get());
        EXPECT_EQ(result, c.callsign ? p.get_callsign() : p.get_name());
        EXPECT_EQ(std::string(text.get()), c.caller_after);

        bytes wanted = record;
        const std::size_t at = c.callsign ? 18 : 2;
        std::copy(c.stored.begin(), c.stored.end(), wanted.begin() + static_cast<long>(at));
        // For "smith" the letters take offsets 2 to 6 and the terminator 7, while 8 to 17 stay
        // 0xEE. An empty text changes just the first byte of the field.
        wanted[at + c.stored.size()] = 0; // bytes behind the terminator keep their values
        EXPECT_EQ(raw(p), wanted);
        EXPECT_STREQ(result, c.stored.c_str());
    });
}

TEST_F(PilotTest, TextsWithoutTerminatorAreCutAtTheirField)
{
    bytes record(PILOT_RECORD_SIZE, 0);
    // Fills both 16-byte fields to the last byte, A to P and a to p. The name then runs straight
    // into the callsign, so a copy that looked for a terminator would carry on into the next
    // field.
    for (int i = 0; i < 16; ++i) {
        record[static_cast<std::size_t>(2 + i)] = static_cast<unsigned char>('A' + i);
        record[static_cast<std::size_t>(18 + i)] = static_cast<unsigned char>('a' + i);
    }
    record[34] = 'X'; // the byte after the callsign field is no terminator either
    PILOT p = load(record);
    // The copies need 17 bytes, 16 for a full field and one for the terminator that they add.
    char name[17], callsign[17];
    p.copy_name(name);
    p.copy_callsign(callsign);
    EXPECT_STREQ(name, "ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(callsign, "abcdefghijklmnop");

    // With a zero inside the field the copy ends there: offset 7 is the sixth character, which
    // leaves "ABCDE" although more letters follow it. A zero in the first byte gives an empty
    // text.
    record[2 + 5] = 0;
    record[18] = 0;
    p = load(record);
    p.copy_name(name);
    p.copy_callsign(callsign);
    EXPECT_STREQ(name, "ABCDE");
    EXPECT_STREQ(callsign, "");
}

TEST_F(PilotTest, ACopyAnswersWithItsOwnTexts)
{
    PILOT original = load(bytes(PILOT_RECORD_SIZE, 0));
    char first[] = "hawkins";
    original.set_name(first);
    // Copied between the two set_name calls, so each object should hold a different name. If the
    // getters used a pointer kept from the original, the copy would answer "GARRETT".
    PILOT copy = original;
    char second[] = "garrett";
    original.set_name(second);
    char cs[] = "ghost";
    copy.set_callsign(cs);

    EXPECT_STREQ(copy.get_name(), "HAWKINS");
    EXPECT_STREQ(original.get_name(), "GARRETT");
    EXPECT_STREQ(copy.get_callsign(), "GHOST");
    EXPECT_STREQ(original.get_callsign(), "");
    // Equal text alone would not prove independence, so the address is checked too: it must lie in
    // the copy's own record.
    EXPECT_EQ(copy.get_name(), reinterpret_cast<const char*>(copy.raw()) + 2);
}

} // namespace
