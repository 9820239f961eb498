// The batch operations over all 30 pilots, and the random pictures.
#include <cstdio>
#include <set>
#include <vector>

#include "clock.h"
#include "piloted.h"
#include "testkit.h"

namespace {

// The pilot comes in by value, so compile() works on a copy and taking the bytes leaves the roster
// as it was.
bytes saved(PILOT p)
{
    p.compile();
    return {p.raw(), p.raw() + PILOT_RECORD_SIZE};
}

// Smallest generator value r that random(51) scales to `picture`.
int draw_for(int picture) { return (picture * 32768 + 50) / 51; }

// SetUp keeps each pilot's saved bytes in `before`, a test runs one batch operation on the roster,
// and expect_only compares the two, so a stray change in an unrelated field shows up too.
class Batch : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
            PILOT& p = roster[i];
            p = PILOT{};
            char name[8];
            std::snprintf(name, sizeof name, "P%02d", i);
            p.set_name(name);
            p.set_rank(static_cast<RANK_TYPE>(i % NUM_RANKS));
            p.set_status(static_cast<STATUS_TYPE>(i % NUM_STATUSES)); // inactive ones too
            // At most 29 * 3 = 87, so setting the fatigue to 100 changes the byte of every pilot.
            p.set_fatigue(static_cast<std::uint8_t>(i * 3));
            p.set_dogfighting_skill(static_cast<std::uint8_t>(i));
            p.set_bombing_skill(static_cast<std::uint8_t>(i + 1));
            p.set_flying_skill(static_cast<std::uint8_t>(i + 2));
            p.set_num_missions(static_cast<std::int16_t>(i * 5));
            p.set_picture_num(static_cast<std::uint8_t>(i));
            p.set_medal(static_cast<std::int8_t>(i % NUM_MEDALS), 1);
            p.set_aircraft_killed(1, static_cast<std::uint8_t>(i));
            before[i] = saved(p);
        }
    }
    // A script of draws set by one test must not feed the next one.
    void TearDown() override { rng_script(nullptr, 0); }

    // Every byte of every saved record as before, except the listed offsets,
    // which must hold `value` (or any value when `value` is negative).
    void expect_only(std::initializer_list<int> offsets, int value)
    {
        // A listed offset with a negative `value` is passed over: its byte may have changed or
        // not.
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
            const bytes after = saved(roster[i]);
            for (int b = 0; b < PILOT_RECORD_SIZE; ++b) {
                bool listed = false;
                for (int o : offsets)
                    listed = listed || o == b;
                const auto at = static_cast<std::size_t>(b);
                if (!listed) {
                    EXPECT_EQ(after[at], before[i][at]) << "pilot " << i << " byte " << b;
                } else if (value >= 0) {
                    EXPECT_EQ(after[at], value) << "pilot " << i << " byte " << b;
                }
            }
        }
    }

    std::vector<int> pictures() const
    {
        std::vector<int> v;
        for (const PILOT& p : roster)
            v.push_back(p.get_picture_num());
        return v;
    }

    PILOT roster[NUM_PILOT_RECORDS];
    bytes before[NUM_PILOT_RECORDS];
};

TEST_F(Batch, UnfatigueChangesOnlyTheFatigue)
{
    auto_unfatigue(roster);
    expect_only({37}, 100);
}

TEST_F(Batch, PerfectSetsSkillsAndFatigue)
{
    auto_perfect(roster);
    expect_only({34, 35, 36, 37}, 100);
    // Pilot 3 starts with status 3 % NUM_STATUSES; making him perfect must not bring him back to
    // duty.
    EXPECT_EQ(roster[3].get_status(), KIA);
}

TEST_F(Batch, RestoreMakesEveryoneActive)
{
    auto_restore(roster);
    expect_only({38}, ACTIVE);
}

TEST_F(Batch, RandomPicturesDifferentAndInRange)
{
    random_pictures(roster);
    // Byte 0 holds the picture number; -1 leaves its value open here, and the range and the
    // duplicates are checked below.
    expect_only({0}, -1);
    const std::vector<int> pics = pictures();
    const std::set<int> distinct(pics.begin(), pics.end());
    EXPECT_EQ(distinct.size(), 30u);
    for (int pic : pics) {
        EXPECT_GE(pic, 0);
        EXPECT_LE(pic, 50);
    }
}

TEST_F(Batch, RandomPicturesProbeBySevens)
{
    // A taken picture moves on by 7, modulo 51: 47 + 7 = 54 gives 3, and 49 + 7 = 56 gives 5. As 7
    // and 51 share no factor, the steps reach all 51 pictures, so 30 pilots find a free one even
    // from a single repeated draw.
    const struct {
        const char* what;
        std::vector<int> draws; // pictures that random(51) returns, in turn (cycling)
        std::vector<int> first; // pictures of the first pilots
    } cases[] = {
        {"the same draw thrice", {10, 10, 10}, {10, 17, 24}},
        {"47 taken moves on to 3", {47, 47}, {47, 3}},
        {"probe passes 50 and wraps", {44, 44, 44}, {44, 0, 7}},
        {"picture 50 can be handed out", {50, 0}, {50, 0}},
        {"different draws", {5, 30, 12}, {5, 30, 12}},
        {"one value for all 30", {0}, {0, 7, 14, 21, 28, 35, 42, 49, 5, 12}},
    };
    testkit::each_case(cases, [&](const auto& c) {
        // The fixture runs SetUp once for the whole test; each case needs the untouched roster
        // again.
        SetUp();
        std::vector<int> values;
        for (int d : c.draws)
            values.push_back(draw_for(d));
        // The script takes generator values, not pictures: picture 10 goes in as (327680 + 50) /
        // 51 = 6426, which random(51) scales back to 10.
        rng_script(values.data(), static_cast<int>(values.size()));
        random_pictures(roster);
        const std::vector<int> pics = pictures();
        EXPECT_EQ(std::vector<int>(pics.begin(), pics.begin() + static_cast<long>(c.first.size())), c.first)
            << c.what;
        EXPECT_EQ(std::set<int>(pics.begin(), pics.end()).size(), 30u) << c.what;
    });
}

TEST(RandomScaling, ScaledIntoTheRange)
{
    // The result is r * n / 32768 rounded down: 6425 * 51 = 327675 stays just below 10 * 32768 =
    // 327680 and gives 9, while 6426 gives 10. The last case needs a product wider than 16 bits.
    const struct {
        int r;
        std::int16_t n;
        int result;
    } cases[] = {
        {0, 51, 0},       {32767, 51, 50}, {6425, 51, 9},         {6426, 51, 10},
        {16384, 100, 50}, {32767, 1, 0},   {32767, 32767, 32766},
    };
    testkit::each_case(cases, [&](const auto& c) {
        rng_script(&c.r, 1);
        EXPECT_EQ(random(c.n), c.result) << c.r << " * " << c.n;
    });
    // No fixture clears the script here, and it was set from this test's local table.
    rng_script(nullptr, 0);
}

TEST(RandomScaling, SameSecondSamePictures)
{
    PILOT a[NUM_PILOT_RECORDS] = {};
    PILOT b[NUM_PILOT_RECORDS] = {};
    for (int attempt = 0; attempt < 3; ++attempt) {
        const unsigned long t0 = clock_seconds();
        random_pictures(a);
        random_pictures(b);
        // The pictures repeat only within one second, so a pair of calls is compared only when the
        // clock reads the same before and after both.
        if (clock_seconds() != t0)
            continue; // a second boundary fell between the calls
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
            EXPECT_EQ(a[i].get_picture_num(), b[i].get_picture_num()) << i;
        return;
    }
}

} // namespace
