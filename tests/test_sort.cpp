// Sorting the roster by the five keys within rank, and the re-sort that
// keeps the active-duty pilots in front when the grid is left.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "piloted.h"
#include "testkit.h"

using namespace testkit;

namespace {

// Checks the order that sort_pilot_roster and handle_reactivation leave, ties included. A traits
// value names just the fields that matter to a case; make turns it into a PILOT, and label turns a
// sorted PILOT back into "name/callsign", so an expected order is a list of strings. Thirty
// records read from a file show that a sort moves whole records, and thirty built in rank order
// serve the re-sort tests. There the pilots with a status below KIA must end in front and
// num_pilots must equal their number.
struct traits {
    const char* name;
    int rank = 0;
    int fatigue = 0;
    int missions = 0;
    int air = 0;    // aircraft kills, all in class 0
    int ground = 0; // ground kills, all in class 0
    int skills = 0; // dogfighting skill; bombing and flying stay 0
    int status = ACTIVE;
    const char* tag = ""; // callsign, tells equal names apart
    // These let a case reach the same skill sum by another mix, 30 + 20 + 20 against 70.
    // Designated initialisers must follow the order of declaration, so a case that sets them names
    // them after tag.
    int bombing = 0;
    int flying = 0;
};

// Starts from a zeroed PILOT, and traits a case leaves out take equal defaults, so they cannot
// decide an order. Fatigue, kills and skills are narrowed to 8 bits and must stay within 0 to 255.
PILOT make(const traits& s)
{
    PILOT p{};
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s", s.name);
    p.set_name(buf);
    std::snprintf(buf, sizeof buf, "%s", s.tag);
    p.set_callsign(buf);
    p.set_rank(static_cast<RANK_TYPE>(s.rank));
    p.set_fatigue(static_cast<std::uint8_t>(s.fatigue));
    p.set_num_missions(static_cast<std::int16_t>(s.missions));
    p.set_aircraft_killed(0, static_cast<std::uint8_t>(s.air));
    p.set_ground_killed(0, static_cast<std::uint8_t>(s.ground));
    p.set_dogfighting_skill(static_cast<std::uint8_t>(s.skills));
    p.set_bombing_skill(static_cast<std::uint8_t>(s.bombing));
    p.set_flying_skill(static_cast<std::uint8_t>(s.flying));
    p.set_status(static_cast<STATUS_TYPE>(s.status));
    return p;
}

// An empty callsign leaves out the slash, so untagged pilots are listed by name alone. Each buffer
// has room for 16 characters and a terminator.
std::string label(PILOT p)
{
    char name[17];
    char callsign[17];
    p.copy_name(name);
    p.copy_callsign(callsign);
    return callsign[0] ? std::string(name) + "/" + callsign : std::string(name);
}

std::vector<std::string> labels(const PILOT* p, int n)
{
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i)
        v.push_back(label(p[i]));
    return v;
}

struct sort_case {
    const char* what;
    int sort_type;
    std::vector<traits> pilots;
    std::vector<std::string> order;
};

// In the re-sort case A3, the highest active rank, first swaps with A1. Then A2, A1 and A4 each
// swap with K1, which gives A3, A2, A1, A4 and leaves K2, K1, K3 behind; K3 then swaps with K2.
// That is why A2 ends before A1 although both have rank 2.
TEST(RosterSort, OrdersWithinRank)
{
    // The ties follow a selection sort that takes the first of equal bests and exchanges it with
    // the record at the current place. With SAME/1, SAME/2 and a better MOST, place 0 swaps MOST
    // with SAME/1, giving MOST, SAME/2, SAME/1. With SAME/1, LOW, SAME/2, SAME/3 the swaps only
    // push LOW back, so the equals keep their order. A kill score is 3 * aircraft + ground: BIG
    // has 3 * 254 + 254 = 1016, MID 762 and SMALL 600, more than a byte can hold.
    const sort_case cases[] = {
        {"names, equal first one picked first",
         0,
         {{.name = "ABLE", .tag = "A1"}, {.name = "BAKER"}, {.name = "ABLE", .tag = "A2"}},
         {"ABLE/A1", "ABLE/A2", "BAKER"}},
        {"a name that starts another is smaller, digits first",
         0,
         {{.name = "ZED"}, {.name = "ZE"}, {.name = "1X"}, {.name = "Z9"}},
         {"1X", "Z9", "ZE", "ZED"}},
        {"rank before name",
         0,
         {{.name = "ABLE", .rank = 0},
          {.name = "ZULU", .rank = 4},
          {.name = "MIKE", .rank = 2},
          {.name = "ECHO", .rank = 2}},
         {"ZULU", "ECHO", "MIKE", "ABLE"}},
        {"fatigue: rested first",
         1,
         {{.name = "TIRED", .rank = 1, .fatigue = 40},
          {.name = "RESTED", .rank = 1, .fatigue = 100},
          {.name = "MID", .rank = 1, .fatigue = 70}},
         {"RESTED", "MID", "TIRED"}},
        {"fatigue: equals keep their order while only losers stand between",
         1,
         {{.name = "SAME", .fatigue = 60, .tag = "1"},
          {.name = "LOW", .fatigue = 20},
          {.name = "SAME", .fatigue = 60, .tag = "2"},
          {.name = "SAME", .fatigue = 60, .tag = "3"}},
         {"SAME/1", "SAME/2", "SAME/3", "LOW"}},
        {"fatigue within rank",
         1,
         {{.name = "ENS", .rank = 0, .fatigue = 100}, {.name = "CDR", .rank = 4, .fatigue = 0}},
         {"CDR", "ENS"}},
        {"missions: most first",
         2,
         {{.name = "THREE", .missions = 3},
          {.name = "TEN", .missions = 10},
          {.name = "MAX", .missions = 255},
          {.name = "SEVEN", .missions = 7}},
         {"MAX", "TEN", "SEVEN", "THREE"}},
        {"missions: a winner behind two equals exchanges them",
         2,
         {{.name = "SAME", .missions = 5, .tag = "1"},
          {.name = "SAME", .missions = 5, .tag = "2"},
          {.name = "MOST", .missions = 9}},
         {"MOST", "SAME/2", "SAME/1"}},
        {"kills: an aircraft kill weighs three",
         3,
         {{.name = "GROUND2", .ground = 2}, {.name = "AIR1", .air = 1}},
         {"AIR1", "GROUND2"}},
        {"kills: 3 against 3 is a tie, first stays first",
         3,
         {{.name = "AIR1", .air = 1}, {.name = "GROUND3", .ground = 3}},
         {"AIR1", "GROUND3"}},
        {"kills: tie the other way round",
         3,
         {{.name = "GROUND3", .ground = 3}, {.name = "AIR1", .air = 1}},
         {"GROUND3", "AIR1"}},
        {"kills: large counts",
         3,
         {{.name = "SMALL", .air = 200},
          {.name = "BIG", .air = 254, .ground = 254},
          {.name = "MID", .air = 254}},
         {"BIG", "MID", "SMALL"}},
        {"kills: a winner behind two equal scores exchanges them",
         3,
         {{.name = "SAME", .air = 1, .tag = "1"},
          {.name = "SAME", .ground = 3, .tag = "2"},
          {.name = "MOST", .air = 2}},
         {"MOST", "SAME/2", "SAME/1"}},
        {"skills: highest sum first",
         4,
         {{.name = "LOW", .skills = 10}, {.name = "HIGH", .skills = 100}, {.name = "MID", .skills = 50}},
         {"HIGH", "MID", "LOW"}},
        {"skills: equal sums of different skills",
         4,
         {{.name = "SAME", .skills = 70, .tag = "1"},
          {.name = "SAME", .skills = 30, .tag = "2", .bombing = 20, .flying = 20},
          {.name = "LOW", .skills = 10},
          {.name = "HIGH", .skills = 90}},
         {"HIGH", "SAME/2", "SAME/1", "LOW"}},
        {"names: a winner behind two equal names exchanges them",
         0,
         {{.name = "BAKER", .tag = "1"}, {.name = "BAKER", .tag = "2"}, {.name = "ABLE"}},
         {"ABLE", "BAKER/2", "BAKER/1"}},
        // The re-sort: active duty first, each side by rank, equal ranks
        // left wherever the exchanges carry them.
        {"active duty first, then rank",
         5,
         {{.name = "A1", .rank = 2},
          {.name = "K1", .rank = 3, .status = KIA},
          {.name = "A2", .rank = 2, .status = FATIGUED},
          {.name = "A3", .rank = 4},
          {.name = "K2", .rank = 3, .status = MIA},
          {.name = "A4", .rank = 2, .status = INJURED},
          {.name = "K3", .rank = 4, .status = POW}},
         {"A3", "A2", "A1", "A4", "K3", "K1", "K2"}},
        {"unknown sort type sorts by name",
         9,
         {{.name = "CHARLIE"}, {.name = "ALPHA"}, {.name = "BRAVO"}},
         {"ALPHA", "BRAVO", "CHARLIE"}},
        {"negative sort type sorts by name",
         -1,
         {{.name = "CHARLIE"}, {.name = "ALPHA"}},
         {"ALPHA", "CHARLIE"}},
    };
    each_case(cases, [&](const sort_case& c) {
        PILOT roster[NUM_PILOT_RECORDS] = {};
        const int n = static_cast<int>(c.pilots.size());
        for (int i = 0; i < n; ++i)
            roster[i] = make(c.pilots[static_cast<std::size_t>(i)]);
        sort_pilot_roster(roster, static_cast<std::int16_t>(n), static_cast<std::int16_t>(c.sort_type));
        EXPECT_EQ(labels(roster, n), c.order) << c.what;
    });
}

TEST(RosterSort, CommanderZuluBeforeEnsignAbleInEveryOrder)
{
    // ABLE wins on each of the other keys, so only rank can put ZULU first. 9 is an unknown type
    // and goes by name.
    for (int sort_type : {0, 1, 2, 3, 4, 9}) {
        PILOT roster[2] = {
            make({.name = "ABLE",
                  .rank = 0,
                  .fatigue = 100,
                  .missions = 200,
                  .air = 50,
                  .ground = 50,
                  .skills = 100}),
            make({.name = "ZULU", .rank = 4}),
        };
        sort_pilot_roster(roster, 2, static_cast<std::int16_t>(sort_type));
        EXPECT_EQ(labels(roster, 2), (std::vector<std::string>{"ZULU", "ABLE"})) << sort_type;
    }
}

TEST(RosterSort, UnstableExchangeAsTheStepsGive)
{
    // Equal ranks and fatigue except one: the exchange carries C1 behind C2.
    PILOT roster[3] = {
        make({.name = "C", .fatigue = 50, .tag = "1"}),
        make({.name = "C", .fatigue = 50, .tag = "2"}),
        make({.name = "B", .fatigue = 90}),
    };
    sort_pilot_roster(roster, 3, 1);
    EXPECT_EQ(labels(roster, 3), (std::vector<std::string>{"B", "C/2", "C/1"}));
}

// Thirty distinct pilots whose raw records differ in every interpreted and
// uninterpreted byte, read from a file so that the sort must move whole records.
class RosterOfThirty : public temp_dir_test {
protected:
    void SetUp() override
    {
        temp_dir_test::SetUp();
        bytes file;
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
            bytes r(PILOT_RECORD_SIZE);
            // The pattern goes in first and the fields over it, so the bytes behind a name's
            // terminator stay patterned and must move too. Byte 3 of record 2 starts as 14 + 39 =
            // 53. As 7 * 29 = 203 stays below 256, a given byte differs in all thirty records
            // until the fields are written.
            for (int b = 0; b < PILOT_RECORD_SIZE; ++b)
                r[static_cast<std::size_t>(b)] = static_cast<unsigned char>((i * 7 + b * 13) & 0xFF);
            r[1] = static_cast<unsigned char>((i * 3) % NUM_RANKS);                    // rank
            // 11 and 30 have no common factor, so the thirty names are distinct but out of order:
            // N00, N11, N22, N03 and so on.
            std::snprintf(reinterpret_cast<char*>(&r[2]), 16, "N%02d", (i * 11) % 30); // name
            std::snprintf(reinterpret_cast<char*>(&r[18]), 16, "CS%02d", i);
            r[37] = static_cast<unsigned char>(i * 3); // fatigue
            r[38] = ACTIVE;                            // status
            file.insert(file.end(), r.begin(), r.end());
        }
        write_file("roster.bin", file);
        file_stream* fp = file_open("roster.bin", "rb");
        ASSERT_NE(fp, nullptr);
        // The records come in through read, one after another in file order, so the bytes that no
        // field covers are loaded as well.
        for (PILOT& p : roster)
            p.read(fp);
        file_close(fp);
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
            original[i] = roster[i];
    }

    // The raw record as it would be saved, decoded fields included.
    static bytes saved(PILOT p)
    {
        p.compile();
        return {p.raw(), p.raw() + PILOT_RECORD_SIZE};
    }
    std::vector<bytes> all_saved(const PILOT* p) const
    {
        std::vector<bytes> v;
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
            v.push_back(saved(p[i]));
        return v;
    }

    PILOT roster[NUM_PILOT_RECORDS]{};
    PILOT original[NUM_PILOT_RECORDS]{};
};

TEST_F(RosterOfThirty, WholeRecordsMoveAndNoneIsLost)
{
    for (int sort_type = 0; sort_type <= 5; ++sort_type) {
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
            roster[i] = original[i];
        sort_pilot_roster(roster, NUM_PILOT_RECORDS, static_cast<std::int16_t>(sort_type));
        auto before = all_saved(original);
        auto after = all_saved(roster);
        // Sorting the saved bytes of both sides takes the order out of the comparison: a record
        // lost, doubled or mixed with another still shows.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before) << sort_type;
        // This holds for type 5 too, since all thirty are ACTIVE and form one group.
        for (int i = 0; i + 1 < NUM_PILOT_RECORDS; ++i)
            EXPECT_GE(roster[i].get_rank(), roster[i + 1].get_rank()) << sort_type;
    }
}

TEST_F(RosterOfThirty, OnlyTheFirstTotalRecordsTakePart)
{
    sort_pilot_roster(roster, 25, 0);
    // The last five must keep both bytes and places. The rank check below stops at record 24,
    // because record 25 took no part in the sort.
    for (int i = 25; i < NUM_PILOT_RECORDS; ++i)
        EXPECT_EQ(saved(roster[i]), saved(original[i])) << i;
    for (int i = 0; i + 1 < 25; ++i)
        EXPECT_GE(roster[i].get_rank(), roster[i + 1].get_rank());
}

TEST_F(RosterOfThirty, TotalsOfNoneOneAndOutOfRange)
{
    const struct {
        int total;
        bool changes;
    } cases[] = {{0, false}, {1, false}, {-5, false}, {99, true}, {30, true}};
    each_case(cases, [&](const auto& c) {
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
            roster[i] = original[i];
        // A damaged count sorts no more than the 30 records (sanitizers watch the rest).
        sort_pilot_roster(roster, static_cast<std::int16_t>(c.total), 0);
        // Compared place by place, unlike the sorted comparison in WholeRecordsMoveAndNoneIsLost,
        // so a mere change of order counts.
        EXPECT_EQ(all_saved(roster) != all_saved(original), c.changes) << c.total;
    });
}

// Reactivation: the roster as the grid leaves it.
class Reactivation : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "P%02d", i);
            // P00 to P05 get rank 4, P06 to P11 rank 3, and so on down to P24 to P29 with rank 0.
            // The status stays at its default ACTIVE, so the roster starts with thirty active
            // pilots.
            roster[i] = make({.name = name, .rank = 4 - i / 6}); // already by rank, 6 of each
        }
    }
    std::vector<std::string> names() const { return labels(roster, NUM_PILOT_RECORDS); }
    PILOT roster[NUM_PILOT_RECORDS]{};
};

// True when exactly the first num_active records are active and ranks do not rise within either
// group. The pair at the border is skipped, since the first inactive pilot may outrank the last
// active one: with P03 killed, its rank 4 follows a rank 0 there.
bool active_first_by_rank(const PILOT* p, int num_active)
{
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        if ((p[i].get_status() < KIA) != (i < num_active))
            return false;
    for (int i = 0; i + 1 < NUM_PILOT_RECORDS; ++i)
        if (i + 1 != num_active && p[i].get_rank() < p[i + 1].get_rank())
            return false;
    return true;
}

TEST_F(Reactivation, PilotKilledMovesBehindTheActive)
{
    int num_pilots = 30;
    roster[3].set_status(KIA);
    handle_reactivation(roster, num_pilots);
    EXPECT_EQ(num_pilots, 29);
    EXPECT_EQ(label(roster[29]), "P03");
    EXPECT_TRUE(active_first_by_rank(roster, 29));
}

TEST_F(Reactivation, InactiveGroupOrderedByRank)
{
    int num_pilots = 30;
    roster[2].set_status(MIA);                          // rank 4
    roster[20].set_status(POW);                         // rank 1
    roster[10].set_status(COURT);                       // rank 3
    roster[29].set_status(static_cast<STATUS_TYPE>(9)); // out of the table: inactive
    roster[5].set_status(static_cast<STATUS_TYPE>(-1)); // below KIA: active duty
    // Four of thirty are inactive, hence 26. Their ranks 4, 3, 1 and 0 all differ, which fixes the
    // order P02, P10, P20, P29 whatever the exchanges do to equal ranks.
    handle_reactivation(roster, num_pilots);
    EXPECT_EQ(num_pilots, 26);
    EXPECT_TRUE(active_first_by_rank(roster, 26));
    EXPECT_EQ(label(roster[26]), "P02");
    EXPECT_EQ(label(roster[27]), "P10");
    EXPECT_EQ(label(roster[28]), "P20");
    EXPECT_EQ(label(roster[29]), "P29");
}

TEST_F(Reactivation, OneLeavesOneReturnsNothingMoves)
{
    roster[29].set_status(MIA);
    int num_pilots = 29;
    // In one visit of the grid: pilot 4 killed, the missing pilot back on duty.
    roster[4].set_status(KIA);
    roster[29].set_status(ACTIVE);
    const auto before = names();
    // 29 pilots are active before and after, and the count alone decides whether to sort, so the
    // killed P04 stays among the records in front.
    handle_reactivation(roster, num_pilots);
    EXPECT_EQ(num_pilots, 29);
    EXPECT_EQ(names(), before);
}

TEST_F(Reactivation, NothingWhenTheCountMatches)
{
    int num_pilots = 30;
    std::swap(roster[0], roster[29]); // out of rank order, but the count is right
    const auto before = names();
    handle_reactivation(roster, num_pilots);
    EXPECT_EQ(num_pilots, 30);
    EXPECT_EQ(names(), before);
}

TEST_F(Reactivation, WrongCountFromTheFileCorrected)
{
    const struct {
        int loaded;
    } cases[] = {{30}, {12}, {0}, {99}, {-4}};
    each_case(cases, [&](const auto& c) {
        // The previous case left the roster reordered and with changed statuses, so it is rebuilt.
        SetUp();
        roster[7].set_status(KIA);
        roster[8].set_status(INJURED); // still active duty
        roster[0].set_status(POW);
        int num_pilots = c.loaded;
        handle_reactivation(roster, num_pilots);
        // P00 and P07 are out while the injured P08 still counts, which makes 28. None of the five
        // loaded counts equals 28, so each one leads to a re-sort.
        EXPECT_EQ(num_pilots, 28) << c.loaded;
        EXPECT_TRUE(active_first_by_rank(roster, 28)) << c.loaded;
    });
}

TEST_F(Reactivation, AfterTheGrid)
{
    // Status of pilot 0 set to KIA in the grid; the order changes only afterwards.
    console_reset();
    // Eleven Tabs in all lead to the status cell, Enter opens it, 3 is typed, Enter accepts it and
    // Esc leaves the grid. The keys are queued beforehand because edit_pilot_roster reads them
    // while it runs.
    keys({key{TAB, false}});
    for (int i = 0; i < 10; ++i)
        keys({key{TAB, false}});
    keys({key{ENTER, false}});
    keys("3");
    keys({key{ENTER, false}, key{ESC, false}});
    edit_pilot_roster(roster);
    EXPECT_EQ(label(roster[0]), "P00");
    int num_pilots = 30;
    handle_reactivation(roster, num_pilots);
    EXPECT_EQ(num_pilots, 29);
    EXPECT_EQ(label(roster[29]), "P00");
    console_reset();
}

} // namespace
