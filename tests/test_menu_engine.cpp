// The menu engine: layout, colours, key handling and redraw.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "sqdmenu.h"
#include "testkit.h"

using namespace testkit;

namespace {

// Each label is padded to seven characters, so the bar has the same width on every item, columns
// 20 to 26.
const char* const five[] = {"ALPHA  ", "BRAVO  ", "CHARLIE", "DELTA  ", "ECHO   "};

// Tests that call do_menu more than once repeat this reset between the calls, so that the screen,
// colours and keys of one run cannot pass for those of the next.
class menu_test : public ::testing::Test {
protected:
    void SetUp() override { console_reset(); }
    void TearDown() override { console_reset(); }
};

// The last item stands on row 14 and the others above it, so the first row depends on the count:
// five items take rows 10 (15 - 5 + 0) to 14 (15 - 5 + 4).
int row_of(int item, int num_items) { return 15 - num_items + item; }

// The row on which the highlight bar stands, 0 when none.
int highlighted_row(int num_items, int hiback)
{
    // Only column 20 is looked at, from the top down, and the first match wins. The mask turns
    // background 15 into 7, as the screen shows it. The menu's own background must differ from
    // hiback & 7, or the first row would match without a bar on it.
    for (int i = 0; i < num_items; ++i)
        if (bg(20, row_of(i, num_items)) == (hiback & 7))
            return row_of(i, num_items);
    return 0;
}

} // namespace

TEST_F(menu_test, ItemsStandAtColumn20EndingOnRow14)
{
    const char* const items[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
    for (int n : {1, 5, 8}) {
        SCOPED_TRACE(n);
        console_reset();
        key1(ENTER);
        do_menu(7, 1, 1, 15, items, n, "H");
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(ch(20, row_of(i, n)), items[i][0]);
            EXPECT_EQ(ch(19, row_of(i, n)), ' ');
        }
        // Eight items start on row 7, so row 6 must be blank; with the empty row 15 this shows
        // that the block has exactly n rows.
        EXPECT_EQ(line(15 - n - 1).find_first_not_of(' '), std::string::npos) << dump();
        EXPECT_EQ(line(15), "");
    }
}

TEST_F(menu_test, ProductLineHeadingAndColours)
{
    key1(ENTER);
    do_menu(7, 1, 1, 15, five, 5, "FLIGHT DUTY ROSTER CONTROL");

    // Product line centred on row 1 in white on the menu's background.
    const int title_x = 40 - static_cast<int>(std::strlen(TITLE2)) / 2;
    EXPECT_EQ(text(1, title_x, title_x + 25), "WINGDESK version 1.00 beta");
    EXPECT_EQ(fg(title_x, 1), 15);
    EXPECT_EQ(bg(title_x, 1), 7);
    // Heading of 26 characters from column 27 in the text colour.
    EXPECT_EQ(text(3, 27, 52), "FLIGHT DUTY ROSTER CONTROL");
    EXPECT_EQ(ch(26, 3), ' ');
    EXPECT_EQ(fg(27, 3), 1);
    // The whole screen takes the background.
    EXPECT_EQ(bg(1, 1), 7);
    EXPECT_EQ(bg(80, 25), 7);
    // Highlighted first item white on blue over its whole text, the others
    // blue on light grey.
    for (int x = 20; x < 27; ++x) {
        EXPECT_EQ(fg(x, 10), 15);
        EXPECT_EQ(bg(x, 10), 1);
    }
    EXPECT_EQ(bg(27, 10), 7);
    for (int y = 11; y <= 14; ++y) {
        EXPECT_EQ(fg(20, y), 1);
        EXPECT_EQ(bg(20, y), 7);
    }
}

TEST_F(menu_test, ChooserColoursShowBackground15AsLightGrey)
{
    // Down moves the bar from row 12 to row 13 of three items, so row 12 is back in the text
    // colours and row 13 is blue on 15 & 7 = 7.
    keys({ext(scan::DOWN), key{ENTER, false}});
    do_menu(1, 11, 15, 1, five, 3, "CHOOSE A SQUADRON TO LOAD:");
    EXPECT_EQ(fg(20, 12), 11);
    EXPECT_EQ(bg(20, 12), 1);
    EXPECT_EQ(fg(20, 13), 1);
    EXPECT_EQ(bg(20, 13), 7);
    EXPECT_EQ(bg(40, 20), 1);
}

TEST_F(menu_test, HeadingsAreCentredOnTheirFullLength)
{
    // The column is 40 - length / 2, rounded down in the division: 26 characters give 27, 38 give
    // 21, 1 gives 40 and 15 give 33. The percent signs show that a heading is not taken as a
    // printf format.
    struct {
        const char* heading;
        int column;
    } const cases[] = {
        {"CHOOSE A SQUADRON TO LOAD:", 27},
        {"SUPPLY REQUISITION & INVENTORY CONTROL", 21},
        {"X", 40},
        {"100% sure %s %d", 33},
    };
    each_case(cases, [&](const auto& c) {
        SCOPED_TRACE(c.heading);
        console_reset();
        key1(ENTER);
        do_menu(7, 1, 1, 15, five, 5, c.heading);
        const int len = static_cast<int>(std::strlen(c.heading));
        EXPECT_EQ(text(3, c.column, c.column + len - 1), c.heading) << dump();
        EXPECT_EQ(ch(c.column - 1, 3), ' ');
    });
}

TEST_F(menu_test, SortHeadingCarriesItsSecondLineDown)
{
    key1(ESC);
    squad_sort_menu();
    // Centred alone, these 23 characters would start at column 29 (40 - 11). Starting at 6 means a
    // half length of 34, so the second line counts towards the centring too.
    EXPECT_EQ(text(3, 6, 28), "FLIGHT DUTY ROSTER SORT");
    EXPECT_EQ(ch(5, 3), ' ');
    EXPECT_EQ(line(6), "NOTE: ALL LISTINGS SORTED BY RANK AS WELL");
    EXPECT_EQ(fg(1, 6), 1);
    EXPECT_EQ(line(4), "");
    EXPECT_EQ(line(5), "");
    EXPECT_EQ(text(9, 20, 47), "Sort by Alphabetical Order  ");
    EXPECT_EQ(text(14, 20, 47), "Exit                        ");
}

TEST_F(menu_test, KeysMoveTheHighlightAndChoose)
{
    const key down = ext(scan::DOWN), up = ext(scan::UP), pgup = ext(scan::PGUP), pgdn = ext(scan::PGDN),
              right = ext(scan::RIGHT), left = ext(scan::LEFT), f1 = ext(scan::F1), tab{TAB, false},
              bksp{BKSP, false}, enter{ENTER, false}, esc{ESC, false}, x{'x', false};
    // Only Esc makes chosen and bar_item differ: it returns the last index, 4, without moving the
    // bar. In the case for right, the bar goes from 0 to 1 to 2 and back to 1.
    struct {
        const char* name;
        std::vector<key> script;
        int chosen;
        int bar_item; // where the highlight stands when the menu returns
    } const cases[] = {
        {"enter at once", {enter}, 0, 0},
        {"down", {down, enter}, 1, 1},
        {"tab twice", {tab, tab, enter}, 2, 2},
        {"page down", {pgdn, pgdn, pgdn, enter}, 3, 3},
        {"up wraps to the last", {up, enter}, 4, 4},
        {"backspace wraps to the last", {bksp, enter}, 4, 4},
        {"page up wraps to the last", {pgup, enter}, 4, 4},
        {"right moves up", {down, down, right, enter}, 1, 1},
        {"down wraps to the first", {down, down, down, down, down, enter}, 0, 0},
        {"tab wraps to the first", {up, tab, enter}, 0, 0},
        {"left does nothing", {down, left, enter}, 1, 1},
        {"f1 does nothing", {f1, down, f1, enter}, 1, 1},
        {"a letter does nothing", {x, down, x, enter}, 1, 1},
        {"esc chooses the last", {esc}, 4, 0},
        {"esc leaves the bar where it stood", {down, down, esc}, 4, 2},
    };
    each_case(cases, [&](const auto& c) {
        console_reset();
        for (const key& k : c.script)
            keys({k});
        EXPECT_EQ(do_menu(7, 1, 1, 15, five, 5, "MENU"), c.chosen);
        EXPECT_EQ(highlighted_row(5, 1), row_of(c.bar_item, 5));
        // An empty queue proves that the menu read each key, the meaningless ones too, and did not
        // return early.
        EXPECT_EQ(queued_key_count(), 0u);
    });
}

TEST_F(menu_test, OneItemMenuStaysOnItsItem)
{
    const char* const one[] = {"ONLY"};
    const std::vector<key> moves = {ext(scan::DOWN),  ext(scan::UP),   ext(scan::PGUP), ext(scan::PGDN),
                                    ext(scan::RIGHT), key{TAB, false}, key{BKSP, false}};
    // With one item, index 0 is both first and last, so each move wraps onto itself and Enter and
    // Esc give the same result.
    for (int last : {ENTER, ESC}) {
        console_reset();
        for (const key& k : moves)
            keys({k});
        key1(last);
        EXPECT_EQ(do_menu(7, 1, 1, 15, one, 1, "MENU"), 0);
        EXPECT_EQ(bg(20, 14), 1);
        EXPECT_EQ(fg(20, 14), 15);
    }
}

TEST_F(menu_test, ReturnLeavesCursorAndColoursOfTheLastItem)
{
    key1(ENTER);
    do_menu(7, 1, 1, 15, five, 5, "MENU");
    // Items are drawn from top to bottom, so the cursor ends behind the last one, at column 20 +
    // 7, in that item's colours: 0x71 while the bar is on the first item, 0x1F below, where up has
    // wrapped the bar to the last.
    EXPECT_EQ(where_x(), 27);
    EXPECT_EQ(where_y(), 14);
    EXPECT_EQ(console_screen().attr, (7 << 4) | 1);

    console_reset();
    keys({ext(scan::UP), key{ENTER, false}});
    do_menu(7, 1, 1, 15, five, 5, "MENU");
    EXPECT_EQ(console_screen().attr, (1 << 4) | 15);
}

TEST_F(menu_test, KeyWithoutMeaningRedrawsItemsWithoutClearing)
{
    // Before the first key a marker goes onto the screen and an item is
    // defaced; after a key without meaning the item is whole again and the
    // marker is still there.
    scripted_keyboard kb;
    kb.codes({'x', ENTER});
    kb.before(0, [] {
        goto_xy(60, 20);
        console_puts("MARK");
        goto_xy(21, 12);
        console_puts("###");
    });
    EXPECT_EQ(do_menu(7, 1, 1, 15, five, 5, "MENU"), 0);
    EXPECT_TRUE(kb.all_used());
    EXPECT_EQ(text(20, 60, 63), "MARK");
    EXPECT_EQ(text(12, 20, 26), "CHARLIE");
    EXPECT_EQ(fg(21, 12), 1);
    EXPECT_EQ(bg(21, 12), 7);
}

TEST_F(menu_test, PercentSignsInItemsAreShownUnchanged)
{
    const char* const items[] = {"50% OFF %s", "%d%%%n   "};
    key1(ENTER);
    do_menu(1, 11, 15, 1, items, 2, "MENU");
    // Used as a printf format, %% would come out as a single % and %s would read an argument that
    // was never passed.
    EXPECT_EQ(text(13, 20, 29), "50% OFF %s");
    EXPECT_EQ(text(14, 20, 28), "%d%%%n   ");
}
