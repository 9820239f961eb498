// Clicks and the wheel on the screens that take them: each reaches the
// screen as the keys a player would press, so the screen a script of
// pointer events leaves is the screen its keys leave.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "clock.h"
#include "console.h"
#include "console_backend.h"
#include "piloted.h"
#include "sqdmenu.h"
#include "supplies.h"
#include "supplyed.h"
#include "testkit.h"

using namespace testkit;

namespace {

using codes = std::vector<int>;

// The left operand is taken by value, so the constants below are copied and never changed when a
// script is built from them.
codes operator+(codes a, const codes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Repeats a whole script, not a single code: times(DOWN, 2) gives 0, scan::DOWN, 0, scan::DOWN. An
// n of 0 gives an empty script.
codes times(const codes& c, int n)
{
    codes all;
    for (int i = 0; i < n; ++i)
        all = all + c;
    return all;
}
codes text(const std::string& typed) { return codes(typed.begin(), typed.end()); }

// A pointer event is packed into one int, so it can stand in the same script as key codes, in the
// order the screen is to read them.
int at(pointer_kind kind, int x, int y) { return pointer_key({kind, x, y}); }
codes press(int x, int y) { return {at(pointer_kind::press, x, y)}; }
// Two codes, press then release. A script whose last press makes a menu return must end with
// press() instead, or the release stays unread and all_used is false.
codes click(int x, int y) { return {at(pointer_kind::press, x, y), at(pointer_kind::release, x, y)}; }
codes wheel_down(int x, int y) { return {at(pointer_kind::wheel_down, x, y)}; }
codes wheel_up(int x, int y) { return {at(pointer_kind::wheel_up, x, y)}; }

// An extended key is two codes, a 0 and then its scan code; Tab, Backspace, Enter and Esc are one
// code each.
const codes DOWN{0, scan::DOWN}, UP{0, scan::UP}, PGDN{0, scan::PGDN}, TAB_K{TAB}, BKSP_K{BKSP},
    ENTER_K{ENTER}, ESC_K{ESC};

// One run of a screen: what it returned and the screen it left.
struct outcome {
    int value;
    screen_state screen;
    // False when the screen returned with codes still unread, which shows that it ended earlier
    // than the script meant it to.
    bool all_used;
};

// Runs the screen on the script (a menu's last press is a press alone: the
// menu returns before its release is read); the steady clock goes on a second per key
// read, so that no two presses make a double click unless a case says so.
outcome run(const codes& script, const std::function<int()>& screen)
{
    console_reset();
    scripted_keyboard kb;
    kb.codes(script);
    kb.before_each([](std::size_t n) { set_fixed_clock_ms(1000 * static_cast<long long>(n + 1)); });
    const int value = screen();
    set_fixed_clock_ms(-1);
    // The screen is copied into the outcome, so the console_reset of the next run does not disturb
    // it and two runs can be compared afterwards.
    return {value, console_screen(), kb.all_used()};
}

// Characters, colours and the cursor must agree. The count of beeps is not compared.
bool same_screen(const screen_state& a, const screen_state& b)
{
    return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 && a.cursor_x == b.cursor_x &&
           a.cursor_y == b.cursor_y;
}

std::string dump_of(const screen_state& s)
{
    std::string d;
    for (int y = 1; y <= SCREEN_ROWS; ++y)
        d += text_of(s, y) + "\n";
    return d;
}

// A case of a table: the pointer's script and the keys it stands for.
struct click_case {
    const char* name;
    codes pointer;
    codes keys;
};

// Each case's pointer script leaves the screen and the result its keys
// leave; both scripts used up.
void expect_as_keys(
    const std::vector<click_case>& cases, const std::function<int()>& screen,
    const std::function<void()>& fresh = [] {})
{
    each_case(cases, [&](const click_case& c) {
        // The screens edit data that both runs share, so it is set up anew before each run;
        // otherwise the pointer's run would start from what the keys' run had typed.
        fresh();
        const outcome by_keys = run(c.keys, screen);
        fresh();
        const outcome by_pointer = run(c.pointer, screen);
        EXPECT_TRUE(by_keys.all_used);
        EXPECT_TRUE(by_pointer.all_used);
        // The value carries what the picture may not show, such as the item chosen or the numbers
        // stored.
        EXPECT_EQ(by_pointer.value, by_keys.value);
        EXPECT_TRUE(same_screen(by_pointer.screen, by_keys.screen)) << "pointer:\n"
                                                                    << dump_of(by_pointer.screen) << "keys:\n"
                                                                    << dump_of(by_keys.screen);
    });
}

const char* const five[] = {"ALPHA  ", "BRAVO  ", "CHARLIE", "DELTA  ", "ECHO   "}; // rows 10 to 14

// Gives the chosen item's index from 0. The items are 7 characters wide and take clicks in columns
// 20 to 26, so columns 19 and 27 are the nearest misses.
int five_menu() { return do_menu(7, 1, 1, 15, five, 5, "FLIGHT DUTY ROSTER CONTROL"); }

} // namespace

TEST(Clicks, Menu)
{
    // The menu opens with row 10 highlighted, so a click on row 12 stands for two Downs. In
    // "upwards" four Downs reach row 14, the click on row 11 stands for three Ups, and the press
    // there, now on the highlighted item, stands for Enter.
    expect_as_keys(
        {
            {"a click on an item highlights it", click(20, 12) + ESC_K, DOWN + DOWN + ESC_K},
            {"a second click on it chooses it", click(22, 12) + press(26, 12), DOWN + DOWN + ENTER_K},
            {"a click on the highlighted item chooses it", press(20, 10), ENTER_K},
            {"upwards", times(DOWN, 4) + click(20, 11) + press(20, 11),
             times(DOWN, 4) + times(UP, 3) + ENTER_K},
            {"beside the items, the heading and the product line ignored",
             click(19, 12) + click(27, 12) + click(20, 9) + click(20, 15) + click(30, 3) + click(30, 1) +
                 ENTER_K,
             ENTER_K},
            {"releases and the wheel ignored",
             codes{at(pointer_kind::release, 20, 12)} + wheel_down(20, 12) + wheel_up(20, 13) + ENTER_K,
             ENTER_K},
            {"off the screen dropped", press(0, 12) + press(81, 12) + press(20, 26) + press(20, 0) + ENTER_K,
             ENTER_K},
        },
        five_menu);
}

// The first press of a double click on the highlighted item chose it: its
// second press is not taken by the menu that follows, unless it came later.
TEST(Clicks, DoubleClickThatChoseIsNotTakenByTheNextScreen)
{
    // The two delays lie on either side of the limit. One millisecond short of it the second press
    // is swallowed, and Down and Enter choose item 1; at exactly DOUBLE_CLICK_MS the press counts
    // by itself and chooses item 0.
    const struct {
        const char* name;
        long long second_press_after_ms;
        int second_menu;
    } cases[] = {
        {"within the double click", DOUBLE_CLICK_MS - 1, 1},
        {"later: a click of its own", DOUBLE_CLICK_MS, 0},
    };
    each_case(cases, [](const auto& c) {
        console_reset();
        scripted_keyboard kb;
        kb.codes(press(20, 10) + press(20, 10) + DOWN + ENTER_K);
        set_fixed_clock_ms(5000);
        // Codes are counted from 0, so this moves the clock just before the second press is read;
        // the first is read at 5000.
        kb.before(1, [&] { set_fixed_clock_ms(5000 + c.second_press_after_ms); });
        EXPECT_EQ(five_menu(), 0);
        EXPECT_EQ(five_menu(), c.second_menu);
        set_fixed_clock_ms(-1);
        // When the second press chooses by itself, the second menu returns before Down and Enter
        // are read, so they are dropped for the check below to hold.
        if (c.second_menu == 0)
            kb.drop_rest();
        EXPECT_TRUE(kb.all_used());
    });
}

namespace {

// Holds the roster that both runs of a case edit; fresh() has to be called before each grid().
class GridClicks : public temp_dir_test {
protected:
    void fresh()
    {
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
            roster[i] = PILOT{};
            char name[8];
            // Each pilot gets a name of its own, P00, P01 and so on, so a view scrolled to the
            // wrong place differs on the screen.
            std::snprintf(name, sizeof name, "P%02d", i);
            roster[i].set_name(name);
            roster[i].set_callsign(name);
            roster[i].set_status(ACTIVE);
        }
        // This flag is global and outlives a run, so it is cleared with the roster to give both
        // runs the same start.
        global_refresh_flag = 0;
    }
    // The result is a constant, so for the grid a case rests on the screen and on both scripts
    // being used up.
    int grid()
    {
        edit_pilot_roster(roster);
        return 0;
    }
    PILOT roster[NUM_PILOT_RECORDS]{};
};

} // namespace

// Pilot i of the view stands on row i + 3; the cells begin at columns 1,
// 15, 34, 40, 44, 48, 52, 56, 60, 62, 66, 70 and 77.
TEST_F(GridClicks, AsTheKeys)
{
    // The highlight starts at pilot 0 in the first cell. A click at column 40, row 8 is pilot 5 in
    // the fourth cell: five Downs and three Tabs. Column 14 still belongs to the first cell, so
    // the click on row 4 from pilot 7, cell 6, takes six Ups and six Backspaces.
    expect_as_keys(
        {
            {"a click on a cell moves the highlight there", click(40, 8) + ESC_K,
             times(DOWN, 5) + times(TAB_K, 3) + ESC_K},
            {"the last cell of a row, to its last column", click(79, 3) + ESC_K, times(TAB_K, 12) + ESC_K},
            {"up and left", times(DOWN, 7) + times(TAB_K, 6) + click(14, 4) + ESC_K,
             times(DOWN, 7) + times(TAB_K, 6) + times(UP, 6) + times(BKSP_K, 6) + ESC_K},
            {"in the view PgDn shows", PGDN + click(77, 22) + ESC_K,
             PGDN + times(DOWN, 19) + times(TAB_K, 12) + ESC_K},
            {"a click on the highlighted cell edits it", click(1, 3) + text("ZED") + ENTER_K + ESC_K,
             ENTER_K + text("ZED") + ENTER_K + ESC_K},
            {"a double click edits the cell", click(15, 5) + click(20, 5) + text("CALL") + ENTER_K + ESC_K,
             DOWN + DOWN + TAB_K + ENTER_K + text("CALL") + ENTER_K + ESC_K},
            {"clicks while a field is typed are ignored",
             ENTER_K + click(40, 8) + text("AB") + click(1, 3) + ENTER_K + ESC_K,
             ENTER_K + text("AB") + ENTER_K + ESC_K},
            {"the wheel scrolls as Down and Up",
             wheel_down(40, 10) + times(wheel_down(1, 1), 22) + wheel_up(5, 5) + ESC_K,
             times(DOWN, 23) + UP + ESC_K},
            {"the heading, the empty rows, the legend and the last column ignored",
             click(1, 1) + click(1, 2) + click(1, 23) + click(1, 24) + click(1, 25) + click(80, 3) + ESC_K,
             ESC_K},
        },
        [this] { return grid(); }, [this] { fresh(); });
}

TEST(Clicks, Vanity)
{
    PILOT p{};
    const auto fresh = [&] {
        p = PILOT{};
        // Medal i starts with a count of i, so the rows differ from each other and medal 0 starts
        // at 0.
        for (int i = 0; i < 7; ++i)
            p.set_medal(static_cast<std::int8_t>(i), static_cast<std::uint8_t>(i));
    };
    const auto vanity = [&] {
        edit_vanity(p);
        // Packs two counts into one result: a medal count of 7 alone gives 7, a ground count of 12
        // alone gives 12000.
        return static_cast<int>(p.get_medal(0)) + 1000 * p.get_ground_killed(1);
    };
    // In "backwards" both scripts open with one Backspace, so the click stands for the other
    // three. In the double click the first press stands for the 14 Tabs and the second, one column
    // on but on the same count, for Enter.
    expect_as_keys(
        {
            {"a click on a count moves there", click(19, 14) + ESC_K, times(TAB_K, 9) + ESC_K},
            {"a click on its label too", click(1, 7) + ESC_K, times(TAB_K, 4) + ESC_K},
            {"backwards, to a ground count", BKSP_K + click(40, 12) + ESC_K, times(BKSP_K, 4) + ESC_K},
            {"a click on the highlighted count edits it", click(16, 3) + text("7") + ENTER_K + ESC_K,
             ENTER_K + text("7") + ENTER_K + ESC_K},
            {"a double click edits", click(59, 13) + click(60, 13) + text("12") + ENTER_K + ESC_K,
             times(TAB_K, 14) + ENTER_K + text("12") + ENTER_K + ESC_K},
            {"the wheel moves as Down and Up", times(wheel_down(1, 20), 3) + wheel_up(70, 1) + ESC_K,
             times(DOWN, 3) + UP + ESC_K},
            {"the header, the kills' title and between the columns ignored",
             click(1, 1) + click(35, 11) + click(30, 3) + click(39, 12) + click(63, 12) + ESC_K, ESC_K},
        },
        vanity, fresh);
}

TEST(Clicks, SupplyScreen)
{
    supplies s{};
    const auto fresh = [&] {
        s = supplies{};
        s.set_planes(5);
        s.set_chaff(5880);
        s.set_bullets(98400);
        s.set_fuel(450000);
    };
    const auto screen = [&] {
        edit_supplies(s);
        // Packs the planes and one ordnance slot into one result: 5 planes and 99 in the slot give
        // 9905. The two stay apart while there are fewer than 100 planes.
        return static_cast<int>(s.get_planes()) + 100 * s.get_ordnance(2);
    };
    // Fields are counted in Tabs from the planes on row 3. In "backwards" 21 Tabs less 17
    // Backspaces leave field 4, the slot on row 8. The double click presses at columns 3 and 16 of
    // row 7, both within field 3. Unlike the roster and the vanity screen, this one ignores the
    // wheel.
    expect_as_keys(
        {
            {"a click on a field moves to it", click(1, 23) + ESC_K, times(TAB_K, 21) + ESC_K},
            {"on a value", click(40, 22) + ESC_K, times(TAB_K, 20) + ESC_K},
            {"backwards, to a slot", times(TAB_K, 21) + click(3, 8) + ESC_K,
             times(TAB_K, 21) + times(BKSP_K, 17) + ESC_K},
            {"the flares", click(16, 21) + ESC_K, times(TAB_K, 18) + ESC_K},
            {"a click on the current field edits it", click(22, 3) + text("12") + ENTER_K + ESC_K,
             ENTER_K + text("12") + ENTER_K + ESC_K},
            {"a double click edits a slot", click(3, 7) + click(16, 7) + text("99") + ENTER_K + ESC_K,
             times(TAB_K, 3) + ENTER_K + text("99") + ENTER_K + ESC_K},
            {"the title, the equivalence, the gap and the wheel ignored",
             click(35, 1) + click(30, 23) + click(14, 21) + wheel_down(1, 23) + ESC_K, ESC_K},
        },
        screen, fresh);
}
