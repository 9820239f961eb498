// The roster grid: layout, cell formats, highlight movement and how much of
// the screen each key redraws.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "piloted.h"
#include "testkit.h"

using namespace testkit;

namespace {

// An attribute holds the background in its high four bits and the foreground in the low four, so
// HIGHLIGHT is 0x72 and NORMAL is 0x2F. position() looks for an exact match, so a highlight in
// another colour would count as none.
constexpr unsigned char HIGHLIGHT = (7 << 4) | 2; // green on light grey
constexpr unsigned char NORMAL = (2 << 4) | 15;   // white on green

const char* const HEADING_1 =
    "LAST NAME     CALLSIGN           RANK   #  --SKILLS--  FAT M -KILLS- STATUS PIC";
const char* const HEADING_2 =
    "_______________________________________MSN_A-A_BMB_FLY_____?_A-A_A-G___________";
const char* const GRID_LEGEND = "TAB OR CURSOR CONTROL TO MOVE, ENTER TO EDIT, <ESC> to RETURN TO MENU      ";

void set_texts(PILOT& p, const char* name, const char* callsign)
{
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s", name);
    p.set_name(buf);
    std::snprintf(buf, sizeof buf, "%s", callsign);
    p.set_callsign(buf);
}

// Pilot i is named P00..P29 so that every row tells whose it is.
class RosterGrid : public temp_dir_test {
protected:
    void SetUp() override
    {
        temp_dir_test::SetUp();
        fill();
    }
    void fill()
    {
        // Starting from PILOT{} wipes kills and medals that an earlier case set, which the setters
        // below do not cover. The refresh flag is global and outlives a run, so it is cleared as
        // well.
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
            roster[i] = PILOT{};
            char name[8];
            char callsign[8];
            std::snprintf(name, sizeof name, "P%02d", i);
            std::snprintf(callsign, sizeof callsign, "C%02d", i);
            set_texts(roster[i], name, callsign);
            roster[i].set_rank(static_cast<RANK_TYPE>(i % NUM_RANKS));
            roster[i].set_num_missions(static_cast<std::int16_t>(i));
            roster[i].set_dogfighting_skill(50);
            roster[i].set_bombing_skill(60);
            roster[i].set_flying_skill(70);
            roster[i].set_fatigue(100);
            roster[i].set_status(ACTIVE);
            roster[i].set_picture_num(static_cast<std::uint8_t>(i));
        }
        global_refresh_flag = 0;
    }
    // Runs the grid on the scripted keys, then leaves it with Esc.
    void run(std::initializer_list<key> ks)
    {
        // Esc is queued last because the grid returns only on a key that leaves it; without one it
        // would go on asking for input after the script.
        keys(ks);
        key1(ESC);
        edit_pilot_roster(roster);
    }

    PILOT roster[NUM_PILOT_RECORDS]{};
};

// Where the highlight stands, read off the screen.
struct grid_position {
    int top;   // pilot shown on row 3
    int pilot; // pilot of the highlighted row
    int field; // highlighted column, -1 when the highlight is not on a cell start
    int cells; // number of highlighted screen cells
    bool operator==(const grid_position&) const = default;
};

std::ostream& operator<<(std::ostream& os, const grid_position& g)
{
    return os << "{top " << g.top << ", pilot " << g.pilot << ", field " << g.field << ", cells " << g.cells
              << "}";
}

// Columns 1 to 3 hold P and two digits, so P07 gives 7. For other text sscanf leaves n alone and
// the result is -1.
int pilot_on_row(int y)
{
    int n = -1;
    std::sscanf(text(y, 1, 3).c_str(), "P%d", &n);
    return n;
}

// Scans the twenty pilot rows from top to bottom, each from left to right. The first lit cell
// fixes pilot and field, later ones only raise the count. A second highlight elsewhere therefore
// shows as a count above the CELL_WIDTH entry, so one comparison checks both place and extent.
grid_position position()
{
    grid_position g{pilot_on_row(3), -1, -1, 0};
    for (int y = 3; y <= 22; ++y)
        for (int x = 1; x <= SCREEN_COLS; ++x)
            if (attr(x, y) == HIGHLIGHT) {
                if (g.cells++ == 0) {
                    g.pilot = pilot_on_row(y);
                    for (int f = 0; f < 13; ++f)
                        if (column_start_locs[f] == x)
                            g.field = f;
                }
            }
    return g;
}

// Width of each grid cell, in column order.
constexpr int CELL_WIDTH[13] = {14, 19, 6, 4, 4, 4, 4, 4, 2, 4, 4, 7, 3};

TEST_F(RosterGrid, OpensOnPilotsZeroToNineteenWithHeadingAndLegend)
{
    run({});
    EXPECT_EQ(text(1, 1, 79), HEADING_1);
    EXPECT_EQ(text(2, 1, 79), HEADING_2);
    for (int x = 1; x <= 79; ++x) {
        ASSERT_EQ(attr(x, 1), NORMAL) << x;
        ASSERT_EQ(attr(x, 2), NORMAL) << x;
    }
    for (int y = 3; y <= 22; ++y)
        EXPECT_EQ(pilot_on_row(y), y - 3) << dump();
    // fill() gives pilot 1 its index as rank, missions and picture, hence LTJG, 001 and 1. Fatigue
    // 100 has no percent sign because its digits take all three places before the blank.
    EXPECT_EQ(line(4), "P01           C01                LTJG  001 50% 60% 70% 100 N 000 000 ACTIVE  1");
    EXPECT_EQ(line(23), "");
    EXPECT_EQ(line(24), "");
    for (int x = 1; x <= SCREEN_COLS; ++x) {
        ASSERT_EQ(bg(x, 23), 2);
        ASSERT_EQ(bg(x, 24), 2);
    }
    EXPECT_EQ(text(25, 1, 75), GRID_LEGEND);
    for (int x = 1; x <= 75; ++x) {
        ASSERT_EQ(fg(x, 25), 10) << x;
        ASSERT_EQ(bg(x, 25), 0) << x;
    }
    EXPECT_EQ(position(), (grid_position{0, 0, 0, CELL_WIDTH[0]}));
    EXPECT_EQ(attr(15, 3), NORMAL);
    EXPECT_EQ(attr(1, 4), NORMAL);
}

TEST_F(RosterGrid, EveryCellDrawnWithItsWidthAndHighlightedAlone)
{
    // Tab through the row: at each stop exactly one cell of the full width is lit.
    for (int f = 0; f < 13; ++f) {
        // Each pass opens a new grid on pilot 0, column 0, so f Tabs reach column f. For f = 12
        // the highlight must start at screen column 77 and cover 3 cells, up to 79.
        console_reset();
        std::vector<key> ks(static_cast<std::size_t>(f), key{TAB, false});
        for (const key& k : ks)
            keys({k});
        key1(ESC);
        edit_pilot_roster(roster);
        EXPECT_EQ(position(), (grid_position{0, 0, f, CELL_WIDTH[f]})) << "field " << f;
    }
}

// The column is the screen column, counted from 1, where the cell starts. The expected text
// includes the padding blanks, and its length decides how many columns are compared.
struct cell_case {
    const char* what;
    std::function<void(PILOT&)> change;
    int column;
    std::string shown;
};

TEST_F(RosterGrid, CellFormats)
{
    // The columns are running sums of CELL_WIDTH: 1, then 1 + 14 = 15, 15 + 19 = 34, 34 + 6 = 40.
    // A cell ends in at least one blank, so the status cell of 7 has room for six letters and
    // FATIGUED becomes FATIGU. Values outside a table, such as rank 9 or status -1, show a
    // question mark.
    const cell_case cases[] = {
        {"name cut to 13", [](PILOT& p) { set_texts(p, "ABCDEFGHIJKL", "X"); }, 1, "ABCDEFGHIJKL  "},
        {"callsign 15", [](PILOT& p) { set_texts(p, "A", "abcdefghijklmno"); }, 15, "ABCDEFGHIJKLMNO    "},
        {"rank commander", [](PILOT& p) { p.set_rank(static_cast<RANK_TYPE>(4)); }, 34, "CMDR  "},
        {"rank lt cmdr cut", [](PILOT& p) { p.set_rank(static_cast<RANK_TYPE>(3)); }, 34, "LT.CM "},
        {"rank out of table", [](PILOT& p) { p.set_rank(static_cast<RANK_TYPE>(9)); }, 34, "?     "},
        {"missions 7", [](PILOT& p) { p.set_num_missions(7); }, 40, "007 "},
        {"missions 255", [](PILOT& p) { p.set_num_missions(255); }, 40, "255 "},
        {"skill 5", [](PILOT& p) { p.set_dogfighting_skill(5); }, 44, "5 % "},
        {"skill 42", [](PILOT& p) { p.set_bombing_skill(42); }, 48, "42% "},
        {"skill 100", [](PILOT& p) { p.set_flying_skill(100); }, 52, "100 "},
        {"skill 0", [](PILOT& p) { p.set_flying_skill(0); }, 52, "0 % "},
        {"fatigue 42", [](PILOT& p) { p.set_fatigue(42); }, 56, "42% "},
        {"no medal", [](PILOT&) {}, 60, "N "},
        {"one medal", [](PILOT& p) { p.set_medal(6, 1); }, 60, "Y "},
        {"aircraft kills summed",
         [](PILOT& p) {
             p.set_aircraft_killed(0, 3);
             p.set_aircraft_killed(5, 4);
         },
         62, "007 "},
        {"ground kills summed",
         [](PILOT& p) {
             p.set_ground_killed(0, 12);
             p.set_ground_killed(3, 30);
         },
         66, "042 "},
        {"status court cut", [](PILOT& p) { p.set_status(COURT); }, 70, "COURT  "},
        {"status fatigued cut", [](PILOT& p) { p.set_status(FATIGUED); }, 70, "FATIGU "},
        {"status out of table", [](PILOT& p) { p.set_status(static_cast<STATUS_TYPE>(-1)); }, 70, "?      "},
        {"picture 7", [](PILOT& p) { p.set_picture_num(7); }, 77, " 7 "},
        {"picture 50", [](PILOT& p) { p.set_picture_num(50); }, 77, "50 "},
    };
    each_case(cases, [&](const cell_case& c) {
        console_reset();
        // Undoes the previous case. The change then goes to pilot 1, on row 4, clear of the
        // opening highlight on row 3.
        fill();
        c.change(roster[1]);
        run({});
        EXPECT_EQ(text(4, c.column, c.column + static_cast<int>(c.shown.size()) - 1), c.shown)
            << c.what << "\n"
            << dump();
    });
}

TEST_F(RosterGrid, KillTotalAboveNineNineNinePushesOnlyItsRow)
{
    // Six entries of 170 make 1020, one digit more than the cell holds. The rest of row 4 moves
    // right by one and now reaches column 80, yet row 5 must still start with its own pilot.
    for (int i = 0; i < 6; ++i)
        roster[1].set_aircraft_killed(static_cast<std::int8_t>(i), 170);
    run({});
    EXPECT_EQ(text(4, 60), "N 1020 000 ACTIVE  1 ");
    EXPECT_EQ(pilot_on_row(5), 2);
    EXPECT_EQ(line(5).substr(59), "N 000 000 ACTIVE  2");
}

TEST_F(RosterGrid, NameWithoutTerminatorStaysInItsField)
{
    // A record whose 16 name bytes and 16 callsign bytes hold no zero byte.
    bytes record(PILOT_RECORD_SIZE, 0);
    // Bytes 2 to 17 are the name and 18 to 33 the callsign. The record is read from a file because
    // the name and callsign setters would store a terminator.
    for (int i = 2; i < 34; ++i)
        record[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i < 18 ? 'N' : 'C');
    record[34] = 200; // dogfighting skill beyond the setter's range
    write_file("rec.bin", record);
    file_stream* fp = file_open("rec.bin", "rb");
    ASSERT_NE(fp, nullptr);
    roster[0].read(fp);
    file_close(fp);

    run({});
    // The name cell shows 13 of the 16 letters and a blank; the callsign cell, 19 wide, shows all
    // 16. Neither may run on into the record bytes behind it. The skill of 200 is shown as stored.
    EXPECT_EQ(text(3, 1, 14), "NNNNNNNNNNNNN ");
    EXPECT_EQ(text(3, 15, 33), "CCCCCCCCCCCCCCCC   ");
    EXPECT_EQ(text(3, 34, 47), "ENSN  000 200 ");
}

struct move_case {
    const char* what;
    std::vector<key> ks;
    int top, pilot, field;
};

std::vector<key> repeat(key k, int n) { return std::vector<key>(static_cast<std::size_t>(n), k); }
std::vector<key> operator+(std::vector<key> a, const std::vector<key>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(RosterGrid, HighlightMovesAndView)
{
    const key tab{TAB, false}, bksp{BKSP, false};
    const key up = ext(scan::UP), down = ext(scan::DOWN), left = ext(scan::LEFT), right = ext(scan::RIGHT);
    const key pgup = ext(scan::PGUP), pgdn = ext(scan::PGDN);
    // The view holds 20 of the 30 pilots, so top runs from 0 to 10. Up and Down scroll only when
    // the highlight would leave the view: 21 Downs give top 2 on pilot 21, and 20 Ups from there
    // end with top 1 on pilot 1. PgDn and PgUp go to top 10 or 0 and move the highlight only if
    // its pilot drops out of view, so pilot 3 becomes 10 and pilot 25 becomes 19. At the roster's
    // ends Tab and Backspace wrap within the row.
    const move_case cases[] = {
        {"tab within the row", {tab}, 0, 0, 1},
        {"right as tab", {right, right}, 0, 0, 2},
        {"backspace back", {tab, tab, bksp}, 0, 0, 1},
        {"left as backspace", {tab, tab, left}, 0, 0, 1},
        {"tab 13 times from pilot 4", repeat(down, 4) + repeat(tab, 13), 0, 5, 0},
        {"right 13 times from pilot 4", repeat(down, 4) + repeat(right, 13), 0, 5, 0},
        {"backspace from column 0 of pilot 5", repeat(down, 5) + std::vector<key>{bksp}, 0, 4, 12},
        {"left from column 0 of pilot 5", repeat(down, 5) + std::vector<key>{left}, 0, 4, 12},
        {"backspace on column 0 of pilot 0", {bksp}, 0, 0, 12},
        {"tab on column 12 of pilot 29", repeat(down, 29) + repeat(tab, 13), 10, 29, 0},
        {"down keeps the column", {tab, tab, tab, down}, 0, 1, 3},
        {"up keeps the column", {down, down, tab, up}, 0, 1, 1},
        {"down to 19 no scroll", repeat(down, 19), 0, 19, 0},
        {"down past the last row scrolls by one", repeat(down, 20), 1, 20, 0},
        {"down stops at 29", repeat(down, 35), 10, 29, 0},
        {"up from the top row scrolls back", repeat(down, 20) + repeat(up, 20), 0, 0, 0},
        {"up from top row after scroll", repeat(down, 21) + repeat(up, 20), 1, 1, 0},
        {"up on pilot 0", {up}, 0, 0, 0},
        {"pgdn from pilot 3", repeat(down, 3) + std::vector<key>{pgdn}, 10, 10, 0},
        {"pgdn from pilot 25", repeat(down, 25) + std::vector<key>{pgdn}, 10, 25, 0},
        {"pgup from pilot 25", repeat(down, 25) + std::vector<key>{pgup}, 0, 19, 0},
        {"pgup from pilot 5", repeat(down, 5) + std::vector<key>{pgup}, 0, 5, 0},
        {"pgdn then pgup", {tab, pgdn, pgup}, 0, 10, 1},
        {"ignored keys",
         {tab, key{'x', false}, key{'5', false}, ext(scan::HOME), ext(scan::END), ext(scan::F2),
          key{0x7F, false}},
         0,
         0,
         1},
    };
    each_case(cases, [&](const move_case& c) {
        console_reset();
        for (const key& k : c.ks)
            keys({k});
        key1(ESC);
        edit_pilot_roster(roster);
        const int f = c.field;
        EXPECT_EQ(position(), (grid_position{c.top, c.pilot, f, CELL_WIDTH[f]})) << c.what << "\n" << dump();
        // The view is always 20 consecutive pilots.
        for (int y = 3; y <= 22; ++y)
            ASSERT_EQ(pilot_on_row(y), c.top + y - 3) << c.what;
    });
}

TEST_F(RosterGrid, F1LeavesAsEsc)
{
    keys({ext(scan::F1)});
    key1('Z'); // must remain unread
    edit_pilot_roster(roster);
    EXPECT_EQ(queued_key_count(), 1u);
}

TEST_F(RosterGrid, EachRunOpensOnPilotZero)
{
    // This run ends on pilot 10, column 2, so a position kept between calls would show in the
    // second run.
    run({ext(scan::PGDN), key{TAB, false}, key{TAB, false}});
    console_reset();
    run({});
    EXPECT_EQ(position(), (grid_position{0, 0, 0, CELL_WIDTH[0]}));
}

// Redraw scope: a marker planted on a row that is not the current pilot's
// while the grid waits for the key under test; at the next wait the screen
// tells whether the grid drew over that row.
constexpr int MARK_X = 41, MARK_Y = 12;

// In the opening view row 12 is pilot 9 and column 41 the middle digit of its missions cell, so
// drawing the row again replaces the mark. The cursor is put back so that the grid carries on
// undisturbed.
void plant_marker()
{
    const int x = where_x(), y = where_y();
    goto_xy(MARK_X, MARK_Y);
    console_putc('#');
    goto_xy(x, y);
}

struct scope_case {
    const char* what;
    std::vector<key> before; // queued ahead of the key under test
    std::vector<int> codes;  // the key under test and what it reads, as raw codes
    bool row_only;
};

TEST_F(RosterGrid, RedrawScopeOfEachKey)
{
    const key tab{TAB, false};
    // As raw codes an extended key is a zero and then its scan code. Keys that stay in the row
    // redraw that row alone, while Up, Down, PgUp and PgDn redraw everything, even when nothing
    // moves, as with Up on pilot 0. Eight Tabs reach the medals cell, where Enter opens another
    // screen; coming back needs a full redraw, but the next key must be down to one row again.
    const scope_case cases[] = {
        {"tab within the row", {}, {TAB}, true},
        {"backspace within the row", {tab}, {BKSP}, true},
        {"right", {}, {0, scan::RIGHT}, true},
        {"left", {tab}, {0, scan::LEFT}, true},
        {"letter", {}, {'q'}, true},
        {"home", {}, {0, scan::HOME}, true},
        {"f2", {}, {0, scan::F2}, true},
        {"skill edit", repeat(tab, 4), {ENTER, '5', '0', ENTER}, true},
        {"name edit", {}, {ENTER, 'x', ENTER}, true},
        {"tab off the row end", repeat(tab, 12), {TAB}, false},
        {"backspace off the row start", {ext(scan::DOWN)}, {BKSP}, false},
        {"down", {}, {0, scan::DOWN}, false},
        {"up on pilot 0", {}, {0, scan::UP}, false},
        {"pgdn", {}, {0, scan::PGDN}, false},
        {"pgup", {}, {0, scan::PGUP}, false},
        {"vanity screen", repeat(tab, 8), {ENTER, ESC}, false},
        {"a key after the vanity screen",
         repeat(tab, 8) + std::vector<key>{key{ENTER, false}, key{ESC, false}},
         {'q'},
         true},
    };
    each_case(cases, [&](const scope_case& c) {
        console_reset();
        scripted_keyboard kb;
        kb.codes(c.codes).codes({ESC});
        // Runs before the first scripted key, when the keys queued ahead have been handled, so
        // their redraws cannot wipe the mark.
        kb.before(0, plant_marker);
        for (const key& k : c.before)
            keys({k});
        edit_pilot_roster(roster);
        EXPECT_TRUE(kb.all_used()) << c.what;
        // The grid waits again for Esc: the marker is still there, or drawn over.
        const screen_state& at_esc = kb.shots().back();
        EXPECT_EQ(at_esc.cells[MARK_Y - 1][MARK_X - 1].ch == '#', c.row_only) << c.what;
    });
}

// Twenty Downs typed ahead at once on a slow line: the grid handles them all
// before the screen is shown again, and that one frame is the screen that
// twenty Downs drawn one by one end on.
TEST_F(RosterGrid, DownsTypedAheadShownInOneFrame)
{
    const std::size_t first_down = 1, esc = 41; // key reads: an extended key is two
    // Plays Tab, twenty Downs and Esc, and returns the frames shown. Entry i of shown_at is the
    // number of frames shown before key read i, so the difference of two entries counts the frames
    // between those reads.
    const auto run_downs = [&](bool ahead, std::vector<std::size_t>& shown_at) {
        console_reset();
        fill();
        scripted_keyboard kb;
        kb.keys({key{TAB, false}});
        for (int i = 0; i < 20; ++i)
            kb.keys({ext(scan::DOWN)});
        kb.keys({key{ESC, false}});
        // All forty codes of the Downs are ready at once but Esc is not, so the grid has to show
        // its result before it waits for that key.
        if (ahead)
            kb.typed_ahead(first_down, esc - 1);
        kb.before_each([&](std::size_t) { shown_at.push_back(kb.shown().size()); });
        edit_pilot_roster(roster);
        EXPECT_TRUE(kb.all_used());
        return kb.shown();
    };
    std::vector<std::size_t> one_by_one_at, ahead_at;
    const std::vector<screen_state> one_by_one = run_downs(false, one_by_one_at);
    const std::vector<screen_state> ahead = run_downs(true, ahead_at);
    // Reads 0 to 41 make 42 entries. These checks must stop the test on a mismatch, because the
    // lines below index by esc.
    ASSERT_EQ(one_by_one_at.size(), esc + 1);
    ASSERT_EQ(ahead_at.size(), esc + 1);
    EXPECT_EQ(one_by_one_at[esc] - one_by_one_at[first_down], 20u);
    ASSERT_EQ(ahead_at[esc] - ahead_at[first_down], 1u) << "one frame for the twenty Downs";
    // The number of frames shown before the Esc read, less one, is the index of the last of them.
    const screen_state& last = one_by_one[one_by_one_at[esc] - 1];
    const screen_state& shown = ahead[ahead_at[esc] - 1];
    EXPECT_EQ(std::memcmp(shown.cells, last.cells, sizeof last.cells), 0);
    EXPECT_EQ(shown.cursor_x, last.cursor_x);
    EXPECT_EQ(shown.cursor_y, last.cursor_y);
    // Tab chose column 1, and the twentieth Down scrolled the view by one, so row 3 shows pilot 1.
    EXPECT_EQ(position(), (grid_position{1, 20, 1, CELL_WIDTH[1]}));
}

TEST_F(RosterGrid, RowRedrawShowsTheNewHighlightOnly)
{
    // Three Tabs and a Backspace end on column 2, which is 6 cells wide. Cells of column 3 left
    // lit by the move back would raise that count.
    run({key{TAB, false}, key{TAB, false}, key{TAB, false}, key{BKSP, false}});
    EXPECT_EQ(position(), (grid_position{0, 0, 2, CELL_WIDTH[2]}));
    EXPECT_EQ(attr(44, 3), NORMAL);
}

} // namespace
