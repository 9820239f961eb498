// The supply screen: layout, colours, the current field and its movement.
#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "supplies.h"
#include "supplyed.h"
#include "testkit.h"

using namespace testkit;

namespace {

// Screen with every value distinct: 5 aircraft, slot i holds 17 * i, chaff
// 5880, flares 123, 7 ECM pods, 98400 rounds and 450000 fuel.
supplies sample_supplies()
{
    // The slots run from 0 to 17 * 15 = 255, the largest count that fits a byte, so the cast loses
    // nothing. With no two values equal, a value drawn in the wrong field is noticed.
    supplies s{};
    s.set_planes(5);
    for (int i = 0; i < NUM_ORDNANCE; ++i)
        s.set_ordnance(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(17 * i));
    s.set_chaff(5880);
    s.set_flares(123);
    s.set_ecm(7);
    s.set_bullets(98400);
    s.set_fuel(450000);
    return s;
}

// The cells of a value drawn in the highlight colours, for the sample.
struct span {
    // Row and columns count from 1, and both ends are included.
    int row, from, to;
};
// Indexed by field number: 0 aircraft, 1 to 16 the ordnance slots, 17 chaff, 18 flares, 19 ECM, 20
// ammunition, 21 fuel. The spans include the blanks drawn after a value, so they depend on the
// sample: 85 covers columns 15 to 18, while 102 reaches 19. Changing a value in sample_supplies
// can require a change here.
const span sample_field_cells[22] = {
    {3, 22, 24},                                                          // "05 "
    {5, 15, 17},  {6, 15, 18},  {7, 15, 18},  {8, 15, 18},  {9, 15, 18},  // "0  ", "17  ", ...
    {10, 15, 18}, {11, 15, 19}, {12, 15, 19}, {13, 15, 19}, {14, 15, 19}, // "102  " onwards
    {15, 15, 19}, {16, 15, 19}, {17, 15, 19}, {18, 15, 19}, {19, 15, 19},
    {20, 15, 19}, {21, 8, 13}, // "05880 "
    {21, 24, 29},              // "00123 "
    {22, 11, 13},              // "7  "
    {22, 38, 43},              // "98400 "
    {23, 17, 24},              // "450000  "
};

bool is_highlight(int x, int y) { return fg(x, y) == 2 && bg(x, y) == 7; }
bool is_normal(int x, int y) { return fg(x, y) == 15 && bg(x, y) == 2; }

// Every cell in the normal colours except exactly the given span, which is
// in the highlight colours.
::testing::AssertionResult only_highlighted(span want)
{
    // Looks at the whole screen, not just the wanted span, so a highlight left behind on a
    // previous field fails too. The first wrong cell ends the search and is reported with a dump.
    for (int y = 1; y <= SCREEN_ROWS; ++y) {
        for (int x = 1; x <= SCREEN_COLS; ++x) {
            bool inside = y == want.row && x >= want.from && x <= want.to;
            if (inside ? !is_highlight(x, y) : !is_normal(x, y))
                return ::testing::AssertionFailure() << "cell (" << x << "," << y << ") has attribute 0x"
                                                     << std::hex << int(attr(x, y)) << "\n"
                                                     << dump();
        }
    }
    return ::testing::AssertionSuccess();
}

class SupplyScreen : public temp_dir_test {
protected:
    void TearDown() override
    {
        // One test switches this shared setting off; restoring it here works even if that test
        // ends early.
        set_stdout_is_console(true);
        temp_dir_test::TearDown();
    }
};

} // namespace

TEST_F(SupplyScreen, OpensWithEveryLabelAndValueInPlace)
{
    supplies s = sample_supplies();
    keys({{ESC, false}});
    edit_supplies(s);

    // One entry for each screen row, blank ones included, because the loop below reads expected[y
    // - 1] up to SCREEN_ROWS.
    const std::vector<std::string> expected = {
        std::string(34, ' ') + "SUPPLY STATUS",
        "",
        "# of F/A-18 Hornets: 05",
        "",
        "  AIM-9 R   : 0",
        "  AIM-9M    : 17",
        "  AIM-120E  : 34",
        "  AGM-65B   : 51",
        "  AGM65D/84A: 68",
        "  LAU-5003 A: 85",
        "  MK-82     : 102",
        "  MK-83     : 119",
        "  MK-84     : 136",
        "  DURANDAL  : 153",
        "  MK-82 HD  : 170",
        "  CBU       : 187",
        "  GBU-15    : 204",
        "  UNKNOWN   : 221",
        "  AGM-88A   : 238",
        "  AGM-45A   : 255",
        "CHAFF: 05880   FLARES: 00123",
        "ECM PODS: 7         20mm Ammunition: 98400",
        "FUEL REMAINING: 450000       (EQUIV. 64 F/A-18s)",
        "",
        "",
    };
    for (int y = 1; y <= SCREEN_ROWS; ++y)
        EXPECT_EQ(line(y), expected[y - 1]) << "row " << y << "\n" << dump();

    // text takes exact columns, so these checks also cover blanks at the edges of a label, which
    // the row comparison does not show.
    EXPECT_EQ(text(21, 14, 23), "  FLARES: ");
    EXPECT_EQ(text(23, 17, 22), "450000");
    EXPECT_EQ(text(23, 30, 37), "(EQUIV. ");
    EXPECT_TRUE(only_highlighted(sample_field_cells[0]));
}

TEST_F(SupplyScreen, TabVisitsTheFieldsInOrder)
{
    for (int field = 0; field < 22; ++field) {
        // Each pass starts from a clean screen and a fresh block, so a highlight seen afterwards
        // belongs to this pass. Esc comes last in the queue because it is what ends edit_supplies.
        console_reset();
        supplies s = sample_supplies();
        for (int i = 0; i < field; ++i)
            key1(TAB);
        key1(ESC);
        edit_supplies(s);
        EXPECT_TRUE(only_highlighted(sample_field_cells[field])) << "field " << field;
    }
}

TEST_F(SupplyScreen, MovementKeysAndTheirWrap)
{
    struct move_case {
        const char* name;
        std::vector<key> script;
        int field;
    };
    const key up = ext(scan::UP), down = ext(scan::DOWN), left = ext(scan::LEFT), right = ext(scan::RIGHT);
    const key tab{TAB, false}, bksp{BKSP, false};
    // Sixteen Tabs from the aircraft stop on field 16, the last ordnance slot; the case that uses
    // them adds one more to reach chaff.
    std::vector<key> to_16(16, tab);
    // The last member is the field that must be highlighted once the script has run. For example,
    // Up three times, Left and Backspace go 21, 20, 19, 18, 17. Keys without effect are sent from
    // field 1 or 2, so a jump back to the first field would be noticed.
    const move_case cases[] = {
        {"Up from the aircraft wraps to fuel", {up}, 21},
        {"Left from the aircraft wraps to fuel", {left}, 21},
        {"Backspace from the aircraft wraps to fuel", {bksp}, 21},
        {"Down from fuel wraps to the aircraft", {up, down}, 0},
        {"Right from fuel wraps to the aircraft", {up, right}, 0},
        {"Tab from fuel wraps to the aircraft", {up, tab}, 0},
        {"Down and Right move on", {down, right}, 2},
        {"Up, Left and Backspace move back", {up, up, up, left, bksp}, 17},
        {"Tab from the last slot goes to chaff",
         [&] {
             // Appends to a copy, leaving to_16 as it was.
             auto v = to_16;
             v.push_back(tab);
             return v;
         }(),
         17},
        {"page keys, Home, End and F1 do nothing",
         {tab, ext(scan::PGUP), ext(scan::PGDN), ext(scan::HOME), ext(scan::END), ext(scan::F1)},
         1},
        {"letters and other codes do nothing",
         {tab, tab, {'a', false}, {'Q', false}, {' ', false}, {0x7F, false}},
         2},
    };
    each_case(cases, [&](const move_case& c) {
        console_reset();
        supplies s = sample_supplies();
        for (const key& k : c.script)
            keys({k});
        key1(ESC);
        edit_supplies(s);
        EXPECT_TRUE(only_highlighted(sample_field_cells[c.field])) << c.name;
    });
}

TEST_F(SupplyScreen, KeysWithoutMeaningRedrawTheScreen)
{
    // Before every key the source scribbles over the screen; the redraw that
    // follows each key must wipe it. Esc, the last key, is handed out clean.
    scripted_keyboard kb;
    // A 0 announces an extended key and the scan code follows as a separate read, so these six
    // codes are four keys: 'a', Page Up, F1 and Esc.
    kb.codes({'a', 0, scan::PGUP, 0, scan::F1, ESC});
    kb.before_each([&](std::size_t n) {
        // n counts reads from 0. The scribble is drawn before reads 0 to 4, and read 5, the Esc,
        // is left alone because no redraw is relied on after it.
        if (n + 1 < kb.scripted()) {
            // Row 24 is normally empty, so only a redraw that also clears unused rows removes this
            // text. The ## lands on the aircraft count at column 22, which a redraw has to write
            // again.
            goto_xy(1, 24);
            console_puts("SCRIBBLE");
            goto_xy(22, 3);
            console_puts("##");
        }
    });
    supplies s = sample_supplies();
    edit_supplies(s);
    EXPECT_TRUE(kb.all_used());
    EXPECT_EQ(line(24), "");
    EXPECT_EQ(line(3), "# of F/A-18 Hornets: 05");
    EXPECT_TRUE(only_highlighted(sample_field_cells[0]));
}

TEST_F(SupplyScreen, ValuesAsShown)
{
    // row and col give the place of the first expected character; the length of shown decides how
    // many columns are compared. Trailing blanks in shown are therefore part of the expectation.
    struct shown_case {
        const char* name;
        std::function<void(supplies&)> set;
        int row, col;
        std::string shown;
    };
    // The equivalence is fuel / 7000 rounded down: 9999999 gives 1428 and 6999 gives 0. The last
    // two cases use the same fuel, 4294967295: the amount is shown as signed, -1, but the division
    // uses the unsigned value, giving 613566.
    const shown_case cases[] = {
        {"aircraft with two digits", [](supplies& s) { s.set_planes(18); }, 3, 22, "18 "},
        {"no aircraft", [](supplies& s) { s.set_planes(0); }, 3, 22, "00 "},
        {"chaff pads to five digits", [](supplies& s) { s.set_chaff(4464); }, 21, 8, "04464 "},
        {"chaff at its top", [](supplies& s) { s.set_chaff(65535); }, 21, 8, "65535   FLARES: "},
        {"flares pad to five digits", [](supplies& s) { s.set_flares(0); }, 21, 24, "00000 "},
        {"ECM pads to three columns", [](supplies& s) { s.set_ecm(255); }, 22, 11, "255       20mm"},
        {"ammunition read as signed", [](supplies& s) { s.set_bullets(4294967291u); }, 22, 38, "-5 "},
        {"top ammunition", [](supplies& s) { s.set_bullets(2147483647u); }, 22, 38, "2147483647 "},
        {"fuel seven digits", [](supplies& s) { s.set_fuel(9999999); }, 23, 17, "9999999  "},
        {"its equivalence", [](supplies& s) { s.set_fuel(9999999); }, 23, 30, "(EQUIV. 1428 F/A-18s)"},
        {"6999 is no aircraft's worth", [](supplies& s) { s.set_fuel(6999); }, 23, 30, "(EQUIV. 0 F/A-18s)"},
        {"7000 is one", [](supplies& s) { s.set_fuel(7000); }, 23, 30, "(EQUIV. 1 F/A-18s)"},
        {"fuel read as signed", [](supplies& s) { s.set_fuel(4294967295u); }, 23, 17, "-1  "},
        {"equivalence from the unsigned fuel", [](supplies& s) { s.set_fuel(4294967295u); }, 23, 30,
         "(EQUIV. 613566 F/A-18s)"},
    };
    each_case(cases, [&](const shown_case& c) {
        console_reset();
        supplies s = sample_supplies();
        // Changes one value of the sample and leaves the others alone, so neighbouring text on the
        // row is known.
        c.set(s);
        list_supplies(s, 0);
        EXPECT_EQ(text(c.row, c.col, c.col + static_cast<int>(c.shown.size()) - 1), c.shown) << c.name << "\n"
                                                                                             << dump();
    });
}

TEST_F(SupplyScreen, AircraftLabelGoesToStandardOutput)
{
    supplies s = sample_supplies();
    // With standard output no longer the console, the label leaves the screen while the rest is
    // still drawn there.
    set_stdout_is_console(false);
    ::testing::internal::CaptureStdout();
    list_supplies(s, 0);
    // Ends the capture before the checks, so that their failure messages are not swallowed by it.
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "# of F/A-18 Hornets: ");
    EXPECT_EQ(line(3).find("Hornets"), std::string::npos) << dump();
    // The label is 21 characters long. Its columns stay blank on the screen, but the count still
    // starts at column 22.
    EXPECT_EQ(text(3, 1, 23), std::string(21, ' ') + "05") << dump();
    EXPECT_EQ(line(1), std::string(34, ' ') + "SUPPLY STATUS");
}

TEST_F(SupplyScreen, AircraftInputAreaCoversTheLabelsEnd)
{
    // Snapshots of row 3 while the aircraft count is being typed.
    scripted_keyboard kb;
    kb.codes({'1', ENTER, ESC});
    // This queued Enter opens the field before the scripted codes are used, so snapshot 0 is taken
    // while the input waits for its first character and snapshot 1 after the '1'.
    key1(ENTER);
    supplies s = sample_supplies();
    edit_supplies(s);
    ASSERT_TRUE(kb.all_used());
    const std::string waiting = text_of(kb.at(0), 3, 1, 24), typed = text_of(kb.at(1), 3, 1, 24);
    bool waiting_in_highlight = true;
    // cells counts from 0, so [2][x - 1] is row 3, column x. The mask drops the top attribute bit,
    // leaving background 7 and foreground 2.
    for (int x = 20; x <= 21; ++x)
        waiting_in_highlight =
            waiting_in_highlight && (kb.at(0).cells[2][x - 1].attr & 0x7F) == 0x72; // green on light grey

    // Before the first key: columns 20 and 21 blanked, the old count beside them.
    EXPECT_EQ(waiting, "# of F/A-18 Hornets  05 ");
    // The two-column input area starts at column 20, on the label's colon, while the value is
    // drawn from column 22. That is why the old count stays visible beside the entry.
    EXPECT_TRUE(waiting_in_highlight);
    // After a key the input routine also blanks the column it waits on (22).
    EXPECT_EQ(typed, "# of F/A-18 Hornets1  5 ");
    // Once the entry is accepted, the redraw brings back the colon and shows the new count padded
    // to two digits.
    EXPECT_EQ(s.get_planes(), 1);
    EXPECT_EQ(line(3), "# of F/A-18 Hornets: 01");
    EXPECT_TRUE(only_highlighted(sample_field_cells[0]));
}
