/*
 * Runs the demo generator as a child process in a scratch directory and checks the squadron files
 * it leaves behind. The fixture generates one set into demo/nested and makes that the working
 * directory, so its tests open files by bare name; a test that needs another run first goes back
 * to the scratch root. Contents are checked both through the loaders and as raw bytes at fixed
 * offsets. Two tests do without the fixture, because they set up runs that must fail.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "pilot.h"
#include "piloted.h"
#include "portable.h"
#include "scratch_dir.h"
#include "supplies.h"

namespace {

// Runs the demo generator with its output in "mkdemo.out"; the exit status.
int run_mkdemo(const std::vector<std::string>& args)
{
#ifdef _WIN32
    return portable::run_program(portable::program_beside("mkdemo.exe"), args, "mkdemo.out");
#else
    return portable::run_program(MKDEMO_BIN, args, "mkdemo.out");
#endif
}

// Kept in sorted order: one test compares this list element by element with list_dir().
const char* const DEMO_FILES[] = {
    "sqdnames.stf", "squad0.caf", "squad0.sqf", "squad1.caf", "squad1.sqf", "squad2.caf", "squad2.sqf",
    "squad3.caf",   "squad3.sqf", "squad4.caf", "squad4.sqf", "squad5.caf", "squad5.sqf",
};

class MkdemoTest : public ::testing::Test {
protected:
    scratch_dir dir;

    void SetUp() override
    {
        // Neither level of this path is created here, so exit status 0 also shows that the
        // generator makes missing parent directories.
        ASSERT_EQ(run_mkdemo({"demo/nested"}), 0);
        EXPECT_EQ(read_whole_file("mkdemo.out"), bytes{}) << "prints nothing on success";
        ASSERT_EQ(::chdir("demo/nested"), 0);
    }
    // Leaves demo/nested before the dir member is destroyed, which happens after TearDown;
    // otherwise the working directory would still lie inside the tree.
    void TearDown() override { ASSERT_EQ(::chdir(dir.path().c_str()), 0); }

    // Looks a name up through the table at the start of the file: entries are two bytes apart, and
    // an entry's first byte is the offset of the text. For number 3 the entry is at 6; if that
    // byte is 64, the name runs from offset 64 to the next zero byte.
    static std::string name_of(const bytes& names, unsigned char number)
    {
        const std::size_t entry = 2 * static_cast<std::size_t>(number);
        // EXPECT only records the failure and carries on, so the test below it still has to return
        // before the index is used.
        EXPECT_LT(entry, names.size());
        if (entry >= names.size())
            return "";
        std::string name;
        for (std::size_t at = names[entry]; at < names.size() && names[at] != 0; ++at)
            name.push_back(static_cast<char>(names[at]));
        return name;
    }
};

TEST_F(MkdemoTest, WritesEveryFileAtFullSizeAndTheSameEachRun)
{
    std::vector<std::string> expected(std::begin(DEMO_FILES), std::end(DEMO_FILES));
    EXPECT_EQ(list_dir(), expected);
    for (int s = 0; s < 6; ++s) {
        const std::string digit(1, static_cast<char>('0' + s));
        EXPECT_EQ(read_whole_file("squad" + digit + ".sqf").size(), 3200u);
        EXPECT_EQ(read_whole_file("squad" + digit + ".caf").size(), 12400u);
    }
    // Both "again" and the demo/nested paths below are relative to the scratch root.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    ASSERT_EQ(run_mkdemo({"again"}), 0);
    for (const char* name : DEMO_FILES)
        EXPECT_EQ(read_whole_file(std::string("again/") + name),
                  read_whole_file(std::string("demo/nested/") + name))
            << name;
}

TEST_F(MkdemoTest, ListsFiveSquadronsUnderTheirNames)
{
    const bytes names = read_whole_file("sqdnames.stf");
    unsigned char number[6];
    for (int s = 0; s < 6; ++s) {
        const bytes roster = read_whole_file("squad" + std::to_string(s) + ".sqf");
        // Must stop the test on an empty file, as the next step reads byte 0, the squadron's name
        // number.
        ASSERT_FALSE(roster.empty()) << "squadron " << s;
        number[s] = roster[0];
    }

    EXPECT_LE(number[0], 30);
    std::set<unsigned char> created;
    for (int s : {0, 1, 3, 4}) {
        EXPECT_LT(number[s], 30) << s;
        created.insert(number[s]);
        // at() throws on a number beyond the table, which gtest reports as a failure, where []
        // would read outside the buffer.
        EXPECT_LT(names.at(2 * static_cast<std::size_t>(number[s])), names.size())
            << "the name lies inside the file";
        EXPECT_FALSE(name_of(names, number[s]).empty()) << s;
    }
    EXPECT_EQ(created.size(), 4u) << "each created squadron has its own name number";
    // Squadrons 2 and 5 carry numbers from 30 up, outside the range of the created ones.
    EXPECT_GE(number[2], 30);
    EXPECT_GE(number[5], 30);
    EXPECT_EQ(name_of(names, number[2]), "UNASSIGNED");
}

TEST_F(MkdemoTest, RostersHoldBelievableConsistentPilots)
{
    // Gathered over all six squadrons, so no single roster has to contain every rank or inactive
    // status.
    std::set<int> ranks_seen, inactive_seen;
    bool umlaut_found = false;
    for (int s = 0; s < 6; ++s) {
        SCOPED_TRACE("squadron " + std::to_string(s));
        const std::string file = "squad" + std::to_string(s) + ".sqf";
        PILOT roster[NUM_PILOT_RECORDS]{};
        // Two raw bytes give 0 to 65535, so -1 can't match below if the load leaves count
        // untouched.
        int count = -1;
        file_stream* fp = file_open(file.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        load_pilots(fp, roster);
        load_pilot_count(fp, count);
        file_close(fp);
        // The stored count, not a clamped one.
        const bytes raw = read_whole_file(file);
        ASSERT_GT(raw.size(), 2702u);
        // Low byte first: bytes 20 and 0 make 20.
        EXPECT_EQ(raw[2701] | (raw[2702] << 8), count);

        // Fresh for each squadron: a name may recur in another roster but not within one.
        std::set<std::string> names;
        for (int k = 0; k < NUM_PILOT_RECORDS; ++k) {
            SCOPED_TRACE("position " + std::to_string(k));
            PILOT& p = roster[k];
            // Ties order and count together: with a count of 20, positions 0 to 19 must have a
            // status below KIA and all later ones KIA or above.
            EXPECT_EQ(p.get_status() < KIA, k < count)
                << "active-duty pilots first, count marks the first inactive";
            EXPECT_GE(p.get_rank(), 0);
            EXPECT_LT(p.get_rank(), NUM_RANKS);
            EXPECT_GE(p.get_status(), 0);
            EXPECT_LT(p.get_status(), NUM_STATUSES);
            EXPECT_LE(p.get_dogfighting_skill(), 100);
            EXPECT_LE(p.get_bombing_skill(), 100);
            EXPECT_LE(p.get_flying_skill(), 100);
            EXPECT_LE(p.get_fatigue(), 100);
            EXPECT_GE(p.get_picture_num(), 0);
            EXPECT_LE(p.get_picture_num(), 50);
            ranks_seen.insert(p.get_rank());
            if (p.get_status() >= KIA)
                inactive_seen.insert(p.get_status());

            char name[17], callsign[17];
            p.copy_name(name);
            p.copy_callsign(callsign);
            const std::string n = name, c = callsign;
            EXPECT_GE(n.size(), 1u);
            EXPECT_LE(n.size(), 12u);
            EXPECT_GE(c.size(), 1u);
            EXPECT_LE(c.size(), 15u);
            // Rejects only ASCII lower case, so bytes above 127 pass.
            for (char ch : n + c)
                EXPECT_FALSE(ch >= 'a' && ch <= 'z') << n << " " << c;
            EXPECT_TRUE(names.insert(n).second) << "duplicate " << n;
            // 0x8E is the single-byte capital A umlaut of DOS code page 437.
            if (n == "M\x8E"
                     "RTENS") {
                EXPECT_EQ(s, 0);
                umlaut_found = true;
            }
        }
        if (s == 0) {
            EXPECT_LT(count, NUM_PILOT_RECORDS) << "squadron 0 has inactive pilots";
        }
    }
    EXPECT_EQ(ranks_seen, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(inactive_seen, (std::set<int>{KIA, MIA, POW, COURT}));
    EXPECT_TRUE(umlaut_found);
}

TEST_F(MkdemoTest, SupplyBlocksAreWithinTheEditorsRanges)
{
    bool second_bytes_used = false;
    for (int s = 0; s < 6; ++s) {
        SCOPED_TRACE("squadron " + std::to_string(s));
        const std::string file = "squad" + std::to_string(s) + ".caf";
        supplies supply{};
        file_stream* fp = file_open(file.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        supply.read(fp);
        file_close(fp);
        const bytes raw = read_whole_file(file);
        // 11707 is the highest offset read from raw below.
        ASSERT_GT(raw.size(), 11707u);
        EXPECT_GE(supply.get_planes(), 1);
        EXPECT_LE(supply.get_planes(), 18);
        EXPECT_EQ(raw[11707], 0) << "ECM high byte";
        EXPECT_GT(supply.get_fuel(), 0u);
        EXPECT_LE(supply.get_fuel(), 450000u);
        EXPECT_GT(supply.get_bullets(), 0u);
        // Looks at the odd offsets 11671 to 11701, the second bytes of sixteen two-byte entries.
        // One nonzero byte in any squadron is enough, which shows that the demo has amounts too
        // big for one byte.
        for (std::size_t i = 0; i < 16; ++i)
            second_bytes_used |= raw[11671 + 2 * i] != 0;
    }
    EXPECT_TRUE(second_bytes_used);
}

// A load followed by a save without edits must leave both files byte for byte as generated.
TEST_F(MkdemoTest, DemoFilesSurviveLoadAndSave)
{
    for (int s = 0; s < 6; ++s) {
        const std::string sqf = "squad" + std::to_string(s) + ".sqf",
                          caf = "squad" + std::to_string(s) + ".caf";
        // Taken before the files are opened for writing, as the reference for the comparison at
        // the end.
        const bytes roster_before = read_whole_file(sqf), camp_before = read_whole_file(caf);
        PILOT roster[NUM_PILOT_RECORDS]{};
        int count = 0;
        supplies supply{};
        file_stream* fp = file_open(sqf.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        load_pilots(fp, roster);
        load_pilot_count(fp, count);
        file_close(fp);
        fp = file_open(caf.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        supply.read(fp);
        file_close(fp);

        // "r+b" keeps the existing contents, so bytes the save doesn't write stay in place; "wb"
        // would empty the file first.
        fp = file_open(sqf.c_str(), "r+b");
        ASSERT_NE(fp, nullptr);
        save_pilots(fp, roster);
        save_pilot_count(fp, count);
        EXPECT_TRUE(file_close(fp));
        fp = file_open(caf.c_str(), "r+b");
        ASSERT_NE(fp, nullptr);
        supply.write(fp);
        EXPECT_TRUE(file_close(fp));
        // Comparing offsets with an empty list makes a failure print where the files differ.
        EXPECT_EQ(changed_offsets(read_whole_file(sqf), roster_before), std::vector<std::size_t>{}) << sqf;
        EXPECT_EQ(changed_offsets(read_whole_file(caf), camp_before), std::vector<std::size_t>{}) << caf;
    }
}

TEST(Mkdemo, FailsWithAMessage)
{
    scratch_dir dir;
    write_whole_file("taken", bytes{1, 2, 3});
    // A regular file stands where the directory should go, then where its parent should go; the
    // third run has no argument at all.
    EXPECT_NE(run_mkdemo({"taken"}), 0);
    EXPECT_NE(run_mkdemo({"taken/sub"}), 0);
    EXPECT_NE(run_mkdemo({}), 0);
    EXPECT_FALSE(read_whole_file("mkdemo.out").empty());
    EXPECT_EQ(read_whole_file("taken"), (bytes{1, 2, 3}));
}

TEST(Mkdemo, NeverReplacesAnExistingSquadronFile)
{
    scratch_dir dir;
    ASSERT_EQ(portable::make_dir("falcon3"), 0);
    // One existing file out of the set is enough to make the run fail, and its three odd bytes
    // would show any replacement.
    write_whole_file("falcon3/squad0.sqf", bytes{9, 9, 9});
    EXPECT_NE(run_mkdemo({"falcon3"}), 0);
    EXPECT_EQ(read_whole_file("falcon3/squad0.sqf"), (bytes{9, 9, 9}));
}

} // namespace

// The page's demo: the directory's files in one, each as name, 0, length
// (four bytes, least significant first), bytes; an existing file is never
// replaced.
TEST_F(MkdemoTest, BundlesTheSameFilesInOne)
{
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    ASSERT_EQ(run_mkdemo({"--bundle", "demo.bin"}), 0);
    const bytes bundle = read_whole_file("demo.bin");
    std::set<std::string> names;
    std::size_t at = 0;
    // Walks entry by entry. For squad0.sqf starting at 0, the zero is at 10, the length at 11 to
    // 14 (128, 12, 0, 0 for 3200) and the contents from 15, so the next entry starts at 3215.
    while (at < bundle.size()) {
        std::string name;
        while (at < bundle.size() && bundle[at] != 0)
            name.push_back(static_cast<char>(bundle[at++]));
        // Covers the zero and the four length bytes, and so also stops on a name that runs to the
        // end without a zero.
        ASSERT_LE(at + 5, bundle.size()) << name;
        // The top byte is widened before the shift, since 128 or more shifted by 24 doesn't fit a
        // 32-bit int.
        const std::size_t size = bundle[at + 1] | bundle[at + 2] << 8 | bundle[at + 3] << 16 |
                                 static_cast<std::size_t>(bundle[at + 4]) << 24;
        at += 5;
        // Without this stop, a wrong length would carry the iterators below past the end of the
        // bundle.
        ASSERT_LE(at + size, bundle.size()) << name;
        EXPECT_EQ(
            bytes(bundle.begin() + static_cast<long>(at), bundle.begin() + static_cast<long>(at + size)),
            read_whole_file("demo/nested/" + name))
            << name;
        names.insert(name);
        at += size;
    }
    // Compared as sets, so the order of entries in the bundle is free.
    EXPECT_EQ(names, std::set<std::string>(std::begin(DEMO_FILES), std::end(DEMO_FILES)));
    EXPECT_NE(run_mkdemo({"--bundle", "demo.bin"}), 0);
    EXPECT_EQ(read_whole_file("demo.bin"), bundle);
}
