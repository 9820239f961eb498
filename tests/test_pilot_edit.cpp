// Editing one cell of a pilot in the roster grid: what each field accepts,
// what it refuses, the legends shown while typing and the grid afterwards.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "piloted.h"
#include "testkit.h"

using namespace testkit;

namespace {

const char* const GENERAL_LEGEND =
    "TYPE NEW VALUE, HIT <ENTER> WHEN COMPLETE                                  ";
const char* const RANK_LEGEND = "0) ENSIGN  1) LTJG  2) LIEUTENANT  3) LT CMDR  4) COMMANDER                ";
const char* const STATUS_LEGEND =
    "0)ACTIVE  1)FATIGUED  2)INJURED  3)KIA  4)MIA  5)POW  6)COURT-MARSHALLED   ";
const char* const GRID_LEGEND = "TAB OR CURSOR CONTROL TO MOVE, ENTER TO EDIT, <ESC> to RETURN TO MENU      ";

constexpr int ROW = 7; // the pilot's screen row in these tests

PILOT sample_pilot()
{
    PILOT p{};
    char name[] = "OLDNAME";
    char callsign[] = "OLDCS";
    p.set_name(name);
    p.set_callsign(callsign);
    p.set_rank(static_cast<RANK_TYPE>(2));
    p.set_num_missions(12);
    p.set_dogfighting_skill(33);
    p.set_bombing_skill(44);
    p.set_flying_skill(55);
    p.set_fatigue(66);
    p.set_status(FATIGUED);
    p.set_picture_num(9);
    return p;
}

// The value of grid column `field` as text, for comparing in one table.
std::string value_of(const PILOT& pilot, int field)
{
    PILOT p = pilot;
    char text[17];
    switch (field) {
    case 0:
        p.copy_name(text);
        return text;
    case 1:
        p.copy_callsign(text);
        return text;
    case 2:
        return std::to_string(p.get_rank());
    case 3:
        return std::to_string(p.get_num_missions());
    case 4:
        return std::to_string(p.get_dogfighting_skill());
    case 5:
        return std::to_string(p.get_bombing_skill());
    case 6:
        return std::to_string(p.get_flying_skill());
    case 7:
        return std::to_string(p.get_fatigue());
    case 11:
        return std::to_string(p.get_status());
    case 12:
        return std::to_string(p.get_picture_num());
    default:
        return "";
    }
}

// The screen as it stood when the first typed key was read and when Enter
// was read.
struct typing {
    screen_state at_first{};
    screen_state at_enter{};
};

std::string row_of(const screen_state& s, int y, int from = 1, int to = SCREEN_COLS)
{
    std::string r;
    for (int x = from; x <= to; ++x)
        r.push_back(static_cast<char>(s.cells[y - 1][x - 1].ch));
    return r;
}

class PilotEdit : public temp_dir_test {
protected:
    // Edits grid column `field` of `p` with `typed` and Enter.
    typing edit(PILOT& p, int field, const std::string& typed)
    {
        scripted_keyboard kb;
        kb.type(typed).codes({ENTER});
        edit_a_pilot(p, field, ROW);
        EXPECT_TRUE(kb.all_used());
        if (kb.shots().empty())
            return {};
        return {kb.at(0), kb.shots().back()};
    }
};

struct edit_case {
    int field;
    std::string typed;
    std::string stored;
};

TEST_F(PilotEdit, WhatEachFieldStores)
{
    const edit_case cases[] = {
        // last name: the text itself, upper case, at most 12
        {0, "smith", "SMITH"},
        {0, "", "            "},
        {0, "abcdefghijklmnop", "ABCDEFGHIJKL"},
        {0, "x1-z", "X1-Z"},
        // callsign: at most 20 typed, 15 stored
        {1, "viper", "VIPER"},
        {1, "", "               "},
        {1, "abcdefghijklmnopqrst", "ABCDEFGHIJKLMNO"},
        // rank 0..4
        {2, "4", "4"},
        {2, "0", "0"},
        {2, "5", "2"},
        {2, "-1", "2"},
        {2, "99999", "2"},
        {2, "-99999", "2"},
        {2, "", "2"},
        {2, "-", "2"},
        {2, "x", "2"},
        {2, "3x", "3"},
        {2, "+1", "1"},
        {2, "  3", "3"},
        // missions: negative becomes 0, above 255 stores 0 through the setter
        {3, "255", "255"},
        {3, "300", "0"},
        {3, "-3", "0"},
        {3, "0", "0"},
        {3, "7ab", "7"},
        {3, "", "12"},
        {3, "-", "12"},
        {3, "a7", "12"},
        // skills and fatigue 0..100
        {4, "100", "100"},
        {4, "101", "33"},
        {4, "-5", "33"},
        {4, "0", "0"},
        {4, "", "33"},
        {5, "42", "42"},
        {5, "999", "44"},
        {6, "7ab", "7"},
        {6, "abc", "55"},
        {7, "100", "100"},
        {7, "101", "66"},
        {7, "", "66"},
        // status 0..6
        {11, "6", "6"},
        {11, "3", "3"},
        {11, "0", "0"},
        {11, "7", "1"},
        {11, "-1", "1"},
        {11, "99999", "1"},
        {11, "", "1"},
        // picture 0..50
        {12, "50", "50"},
        {12, "0", "0"},
        {12, "51", "9"},
        {12, "-1", "9"},
        {12, "", "9"},
    };
    each_case(cases, [&](const edit_case& c) {
        console_reset();
        PILOT p = sample_pilot();
        edit(p, c.field, c.typed);
        EXPECT_EQ(value_of(p, c.field), c.stored) << "field " << c.field << " typed \"" << c.typed << "\"";
        // Only the edited field changes.
        const PILOT before = sample_pilot();
        for (int other : {0, 1, 2, 3, 4, 5, 6, 7, 11, 12}) {
            if (other != c.field) {
                EXPECT_EQ(value_of(p, other), value_of(before, other))
                    << "field " << c.field << " changed " << other;
            }
        }
        EXPECT_EQ(global_refresh_flag, 0);
    });
}

TEST_F(PilotEdit, LegendWhileTypingAndGridLegendAfter)
{
    const struct {
        int field;
        const char* legend;
    } cases[] = {
        {0, GENERAL_LEGEND}, {1, GENERAL_LEGEND},  {2, RANK_LEGEND},    {3, GENERAL_LEGEND},
        {4, GENERAL_LEGEND}, {5, GENERAL_LEGEND},  {6, GENERAL_LEGEND}, {7, GENERAL_LEGEND},
        {11, STATUS_LEGEND}, {12, GENERAL_LEGEND},
    };
    each_case(cases, [&](const auto& c) {
        console_reset();
        PILOT p = sample_pilot();
        const typing t = edit(p, c.field, "1");
        EXPECT_EQ(row_of(t.at_first, 25, 1, 75), c.legend) << "field " << c.field;
        for (int x = 0; x < 75; ++x) {
            ASSERT_EQ(t.at_first.cells[24][x].attr, 0x0A) << "field " << c.field << " column " << x + 1;
        }
        EXPECT_EQ(text(25, 1, 75), GRID_LEGEND) << "field " << c.field;
        EXPECT_EQ(fg(1, 25), 10);
        EXPECT_EQ(bg(1, 25), 0);
    });
}

TEST_F(PilotEdit, InputAreaOnThePilotsRowInLegendColours)
{
    const struct {
        int field;
        int width; // input area
    } cases[] = {{0, 13}, {1, 18}, {2, 5}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {11, 5}, {12, 2}};
    each_case(cases, [&](const auto& c) {
        console_reset();
        PILOT p = sample_pilot();
        const typing t = edit(p, c.field, "1");
        const int x = column_start_locs[c.field];
        const std::string shown = "1" + std::string(static_cast<std::size_t>(c.width), ' ');
        EXPECT_EQ(row_of(t.at_enter, ROW, x, x + c.width), shown) << "field " << c.field;
        EXPECT_EQ(t.at_enter.cells[ROW - 1][x - 1].attr, 0x0A) << "field " << c.field;
        EXPECT_EQ(t.at_enter.cursor_x, x + c.width) << "field " << c.field;
        EXPECT_EQ(t.at_enter.cursor_y, ROW) << "field " << c.field;
    });
}

TEST_F(PilotEdit, LongCallsignShowsItsLastEighteenWhileTyped)
{
    PILOT p = sample_pilot();
    const typing t = edit(p, 1, "abcdefghijklmnopqrstuv"); // two beyond the limit are ignored
    EXPECT_EQ(row_of(t.at_enter, ROW, 15, 33), "cdefghijklmnopqrst ");
    EXPECT_EQ(value_of(p, 1), "ABCDEFGHIJKLMNO");
}

// The medal and kill columns open the vanity screen, which Esc leaves; the
// grid's whole repaint after it is watched on the grid's screen (the
// roster grid's redraw scope).
TEST_F(PilotEdit, MedalAndKillColumnsOpenTheVanityScreen)
{
    for (int field : {8, 9, 10}) {
        console_reset();
        PILOT p = sample_pilot();
        scripted_keyboard kb;
        kb.codes({ESC});
        edit_a_pilot(p, field, ROW);
        ASSERT_TRUE(kb.all_used()) << field;
        EXPECT_EQ(line_of(kb.at(0), 11).find("CONFIRMED KILLS:"), 31u)
            << "the vanity screen waits for the key";
        EXPECT_EQ(text(25, 1, 75), GRID_LEGEND);
        global_refresh_flag = 0;
    }
}

// Through the grid: the cell shows what was stored, and the order stays.
class PilotEditInGrid : public temp_dir_test {
protected:
    void SetUp() override
    {
        temp_dir_test::SetUp();
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
            roster[i] = sample_pilot();
            char name[8];
            std::snprintf(name, sizeof name, "P%02d", i);
            roster[i].set_name(name);
            roster[i].set_status(ACTIVE);
        }
    }
    PILOT roster[NUM_PILOT_RECORDS];
};

TEST_F(PilotEditInGrid, StoredValuesShownInTheRow)
{
    const key tab{TAB, false}, enter{ENTER, false};
    // Rank 4 on pilot 0, a lower-case name on pilot 1, KIA on pilot 1.
    keys({tab, tab, enter});
    keys("4");
    keys({enter, ext(scan::DOWN), key{BKSP, false}, key{BKSP, false}, enter}); // pilot 1, column 0
    keys("jones");
    keys({enter});
    for (int i = 0; i < 11; ++i)
        keys({tab});
    keys({enter});
    keys("3");
    keys({enter, key{ESC, false}});
    edit_pilot_roster(roster);

    EXPECT_EQ(text(3, 34, 39), "CMDR  ");
    EXPECT_EQ(text(4, 1, 14), "JONES         ");
    EXPECT_EQ(text(4, 70, 76), "KIA    ");
    // Cells redrawn in the grid's colours, the highlight on the status cell.
    EXPECT_EQ(attr(34, 3), (2 << 4) | 15);
    EXPECT_EQ(attr(70, 4), (7 << 4) | 2);
    EXPECT_EQ(text(25, 1, 75), GRID_LEGEND);
    // The new status does not move the pilot while the grid is open.
    char name[17];
    roster[1].copy_name(name);
    EXPECT_STREQ(name, "JONES");
    EXPECT_EQ(roster[1].get_status(), KIA);
    EXPECT_EQ(roster[0].get_rank(), 4);
}

} // namespace
