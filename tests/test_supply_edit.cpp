// Typing a value into each field of the supply screen: what is stored, and
// which bytes of the campaign file change when the block is written back.
#include <cstdint>
#include <string>
#include <vector>

#include "console.h"
#include "files.h"
#include "supplies.h"
#include "supply_fixture.h"
#include "supplyed.h"
#include "testkit.h"

using namespace testkit;
using namespace supply_fixture;

namespace {

// Opens the screen, moves to the field with Tab, types the text and leaves.
void type_into_field(supplies& s, int field, const std::string& typed)
{
    for (int i = 0; i < field; ++i)
        key1(TAB);
    key1(ENTER);
    keys(typed);
    key1(ENTER);
    key1(ESC);
    edit_supplies(s);
}

// Where a field lives in the campaign file: offset and width in bytes.
struct field_bytes {
    std::size_t at;
    int width;
};
field_bytes bytes_of(int field)
{
    if (field >= 1 && field <= 16)
        return {11670 + 2 * static_cast<std::size_t>(field - 1), 1}; // the count byte only
    switch (field) {
    case 0:
        return {11714, 1};
    case 17:
        return {11704, 2};
    case 18:
        return {11702, 2};
    case 19:
        return {11706, 2}; // the whole ECM word
    case 20:
        return {11666, 4};
    default:
        return {11708, 4};
    }
}

class SupplyEdit : public temp_dir_test {};

} // namespace

TEST_F(SupplyEdit, EachFieldStoresWhatItsRuleAllows)
{
    struct edit_case {
        int field;
        const char* typed;
        std::uint32_t stored; // the field's whole value in the file afterwards
    };
    std::vector<edit_case> cases = {
        // Aircraft: 1 to 18; anything else stores the current 12 again.
        {0, "18", 18},
        {0, "1", 1},
        {0, "7x", 7},
        {0, "+3", 3},
        {0, " 9", 9},
        {0, "0", 12},
        {0, "19", 12},
        {0, "99", 12},
        {0, "-1", 12},
        {0, "", 12},
        {0, "x5", 12},
        {0, "123", 12}, // only "12" fits the input area; 12 happens to be the old count
        {0, "175", 17}, // "17"
        // Ordnance: 0 to 255 into the count byte; otherwise nothing changes.
        {1, "255", 255},
        {1, "0", 0},
        {1, "42abc", 42},
        {1, "2555", 255},
        {1, "256", 10},
        {1, "999", 10},
        {1, "-1", 10},
        {1, "", 10},
        {1, "abc", 10},
        {1, "-", 10},
        {16, "7", 7},
        {16, "300", 25},
        // Chaff and flares: every number, taken modulo 65536.
        {17, "65535", 65535},
        {17, "70000", 4464},
        {17, "-1", 65535},
        {17, "0", 0},
        {17, "9q", 9},
        {17, "", 5880},
        {17, "-", 5880},
        {17, "q9", 5880},
        {18, "12345", 12345},
        {18, "-2", 65534},
        {18, "", 300},
        {18, "123456", 12345},
        // ECM: 0 to 255; otherwise the current count again. Either way the
        // word's high byte is cleared, so 261 becomes 5.
        {19, "255", 255},
        {19, "0", 0},
        {19, "12z", 12},
        {19, "256", 5},
        {19, "-1", 5},
        {19, "", 5},
        {19, "abc", 5},
        // Ammunition and fuel: every number, its signed 32 bits stored as they are.
        {20, "99999999", 99999999},
        {20, "-5", 4294967291u},
        {20, "0", 0},
        {20, "12ab", 12},
        {20, "-9999999", 4284967297u},
        {20, "123456789", 12345678},
        {20, "", 98400},
        {20, "+", 98400},
        {21, "9999999", 9999999},
        {21, "-5", 4294967291u},
        {21, "7000", 7000},
        {21, "12345678", 1234567},
        {21, "", 450000},
        {21, "fuel", 450000},
    };
    // Every ordnance slot takes a count into its own byte and refuses 256.
    for (int field = 1; field <= 16; ++field) {
        cases.push_back({field, "201", 201});
        cases.push_back({field, "256", static_cast<std::uint32_t>(10 + field - 1)});
    }
    each_case(cases, [&](const edit_case& c) {
        console_reset();
        supplies s = load_campaign(450000);
        type_into_field(s, c.field, c.typed);
        std::string what = "field " + std::to_string(c.field) + " typed \"" + c.typed + "\"";

        bytes want = campaign_bytes(450000);
        const field_bytes fb = bytes_of(c.field);
        for (int i = 0; i < fb.width; ++i)
            want[fb.at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(c.stored >> (8 * i));
        bytes got = saved_campaign(s);
        ASSERT_EQ(got.size(), want.size()) << what;
        for (std::size_t i = 0; i < want.size(); ++i)
            if (got[i] != want[i])
                ADD_FAILURE() << what << ": byte " << i << " is " << int(got[i]) << ", expected "
                              << int(want[i]);

        // The getters agree with the file.
        if (c.field == 0)
            EXPECT_EQ(s.get_planes(), c.stored) << what;
        else if (c.field <= 16)
            EXPECT_EQ(s.get_ordnance(static_cast<std::uint8_t>(c.field - 1)), c.stored) << what;
        else if (c.field == 17)
            EXPECT_EQ(s.get_chaff(), c.stored) << what;
        else if (c.field == 18)
            EXPECT_EQ(s.get_flares(), c.stored) << what;
        else if (c.field == 19)
            EXPECT_EQ(s.get_ecm(), c.stored) << what;
        else if (c.field == 20)
            EXPECT_EQ(s.get_bullets(), c.stored) << what;
        else
            EXPECT_EQ(s.get_fuel(), c.stored) << what;
    });
}

TEST_F(SupplyEdit, InputAreasAndTheirColours)
{
    // When Enter is pressed on a field its input area is blanked in the
    // highlight colours and the cursor waits just behind it; the key source
    // looks at the screen before handing out the keys that end the entry.
    struct area_case {
        int field;
        int x, y, width;
    };
    const area_case cases[] = {
        {0, 20, 3, 2},   {1, 15, 5, 4},   {16, 15, 20, 4}, {17, 8, 21, 5},
        {18, 24, 21, 5}, {19, 11, 22, 4}, {20, 38, 22, 8}, {21, 17, 23, 8},
    };
    each_case(cases, [&](const area_case& c) {
        console_reset();
        // The input area as the input routine waits for the first key.
        std::string seen;
        scripted_keyboard kb;
        kb.codes({ENTER, ESC});
        kb.before(0, [&] {
            for (int x = c.x; x < c.x + c.width; ++x)
                if (ch(x, c.y) != ' ' || fg(x, c.y) != 2 || bg(x, c.y) != 7)
                    seen += "column " + std::to_string(x) + " not a highlighted blank; ";
            if (fg(c.x - 1, c.y) != 15 || bg(c.x - 1, c.y) != 2)
                seen += "column before the area changed; ";
            if (where_x() != c.x + c.width || where_y() != c.y)
                seen += "cursor at " + std::to_string(where_x()) + "," + std::to_string(where_y()) + "; ";
        });
        supplies s = load_campaign(450000);
        for (int i = 0; i < c.field; ++i)
            key1(TAB);
        key1(ENTER);
        edit_supplies(s);
        EXPECT_TRUE(kb.all_used()) << "field " << c.field;
        EXPECT_EQ(seen, "") << "field " << c.field << "\n" << dump();
    });
}

TEST_F(SupplyEdit, EnterTwiceLeavesEverythingButTheEcmHighByte)
{
    supplies s = load_campaign(450000);
    for (int field = 0; field < 22; ++field) {
        key1(ENTER);
        key1(ENTER);
        key1(TAB);
    }
    key1(ESC);
    edit_supplies(s);
    bytes want = campaign_bytes(450000);
    want[11707] = 0;
    EXPECT_EQ(saved_campaign(s), want);
}
