// The vanity screen: a pilot's medals and kills, the cursor over the three
// groups, the counts it accepts, and the roster grid after it.
#include <cstdio>
#include <string>
#include <vector>

#include "piloted.h"
#include "testkit.h"

using namespace testkit;

namespace {

// The background is in the upper four bits: 0x72 is green on light grey, and 0x2F below is white
// on green.
constexpr unsigned char HIGHLIGHT = (7 << 4) | 2;
constexpr unsigned char NORMAL = (2 << 4) | 15;

PILOT decorated_pilot()
{
    PILOT p{};
    char name[] = "smith";
    char callsign[] = "viper";
    p.set_name(name);
    p.set_callsign(callsign);
    p.set_rank(static_cast<RANK_TYPE>(4));
    // The values tell the groups apart and cover each width: medals 0 to 6, aircraft 10 to 15,
    // ground targets 100 to 103. No two counts are equal, so a value shown or changed in the wrong
    // field is noticed.
    for (int i = 0; i < NUM_MEDALS; ++i)
        p.set_medal(static_cast<std::int8_t>(i), static_cast<std::uint8_t>(i));
    for (int i = 0; i < NUM_AC_CLASSES; ++i)
        p.set_aircraft_killed(static_cast<std::int8_t>(i), static_cast<std::uint8_t>(10 + i));
    for (int i = 0; i < NUM_GROUND_CLASSES; ++i)
        p.set_ground_killed(static_cast<std::int8_t>(i), static_cast<std::uint8_t>(100 + i));
    return p;
}

// Where count `field` stands on the screen.
struct place {
    int x, y;
};
// Fields are numbered through the three groups in cursor order. 0..6 are the medals in rows 3 to
// 9, 7..12 the aircraft in rows 12 to 17, and 13..16 the ground targets in rows 12 to 15 of the
// right-hand column. Positions count from 1.
place place_of(int field)
{
    if (field < 7)
        return {16, field + 3};
    if (field < 13)
        return {19, field + 5};
    return {59, field - 1};
}

// Uses the same numbering as place_of, so field 13 is ground class 0. The two must be changed
// together.
int count_of(PILOT& p, int field)
{
    if (field < 7)
        return p.get_medal(static_cast<std::int8_t>(field));
    if (field < 13)
        return p.get_aircraft_killed(static_cast<std::int8_t>(field - 7));
    return p.get_ground_killed(static_cast<std::int8_t>(field - 13));
}

// The field whose count is highlighted, -1 when none or more than one run.
int highlighted_field(const screen_state& s)
{
    // Looks at the first column of each count. A second lit count gives -1 as well, so a highlight
    // left behind by a move fails the test like a missing one.
    int found = -1;
    for (int f = 0; f < 17; ++f) {
        const place at = place_of(f);
        if (s.cells[at.y - 1][at.x - 1].attr == HIGHLIGHT) {
            if (found != -1)
                return -1;
            found = f;
        }
    }
    return found;
}

class VanityLayout : public temp_dir_test {};

// Paints the screen once without reading keys. The pilot is passed by value, so the caller's
// record stays as it was.
void draw(PILOT p, int field)
{
    console_reset();
    dc(1, 0);
    clear_screen();
    list_vanity(p, field);
}

TEST_F(VanityLayout, LabelsValuesAndHeader)
{
    draw(decorated_pilot(), 0);
    EXPECT_EQ(line(1), "PILOT: COMMANDER `VIPER' SMITH");
    EXPECT_EQ(attr(1, 1), NORMAL);
    EXPECT_EQ(line(2), "");
    // Medal names are cut to 14 characters, which puts the colon in column 15 and the count in
    // column 16 for each of them.
    const char* const medal_rows[] = {
        "Medal of Honor:0", "Air Force Cros:1", "Silver Star   :2", "Distinguished :3",
        "Bronze Star   :4", "Air Medal     :5", "Purple Heart  :6",
    };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(line(3 + i), medal_rows[i]) << i;
    EXPECT_EQ(line(10), "");
    EXPECT_EQ(line(11), std::string(31, ' ') + "CONFIRMED KILLS:");
    // The aircraft counts start in column 19 and the ground counts in column 59, the places that
    // place_of gives.
    const char* const kill_rows[] = {
        "CLASS A FIGHTERS: 10                   DIFFICULT TARGET:  100",
        "CLASS B FIGHTERS: 11                   HARDENED TARGETS:  101",
        "STRIKE/BOMBERS  : 12                     MEDIUM TARGETS:  102",
        "CAS/ATTACK AIRCR: 13                       SOFT TARGETS:  103",
        "TRANSPORTS/AWACS: 14",
        "HELICOPTERS     : 15",
    };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(line(12 + i), kill_rows[i]) << i;
    for (int y = 18; y <= 25; ++y)
        EXPECT_EQ(line(y), "") << y;
    // Labels in the normal colours.
    EXPECT_EQ(attr(1, 3), NORMAL);
    // The colon directly before the lit count must stay in the normal colours, so the highlight
    // begins exactly at the number.
    EXPECT_EQ(attr(15, 3), NORMAL);
    EXPECT_EQ(attr(1, 12), NORMAL);
    EXPECT_EQ(attr(40, 12), NORMAL);
    EXPECT_EQ(attr(32, 11), NORMAL);
}

TEST_F(VanityLayout, HeaderWithDamagedRankAndUnterminatedTexts)
{
    bytes record(PILOT_RECORD_SIZE, 0);
    // A rank that has no name must show as a question mark.
    record[1] = 7;
    // Bytes 2 to 17 are the name and 18 to 33 the callsign, both filled to the end without a zero
    // byte. The header has to stop after 16 characters of each, or the name would run on into the
    // callsign.
    for (int i = 2; i < 34; ++i)
        record[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i < 18 ? 'N' : 'C');
    write_file("record.bin", record);
    file_stream* fp = file_open("record.bin", "rb");
    ASSERT_NE(fp, nullptr);
    PILOT p{};
    p.read(fp);
    file_close(fp);

    draw(p, 0);
    EXPECT_EQ(line(1), "PILOT: ? `" + std::string(16, 'C') + "' " + std::string(16, 'N'));
}

TEST_F(VanityLayout, EachFieldHighlightsOnlyItsCount)
{
    for (int f = 0; f < 17; ++f) {
        PILOT p = decorated_pilot();
        draw(p, f);
        const place at = place_of(f);
        // The lit run is the digits and one blank after them: two columns for 5, four for 100.
        const int width = static_cast<int>(std::to_string(count_of(p, f)).size()) + 1;
        int lit = 0;
        // Counts over the whole screen, so a lit cell anywhere else breaks the equality even when
        // the field itself is right.
        for (int y = 1; y <= SCREEN_ROWS; ++y)
            for (int x = 1; x <= SCREEN_COLS; ++x)
                lit += attr(x, y) == HIGHLIGHT;
        EXPECT_EQ(lit, width) << f;
        for (int x = at.x; x < at.x + width; ++x)
            EXPECT_EQ(attr(x, at.y), HIGHLIGHT) << f;
        EXPECT_EQ(text(at.y, at.x, at.x + width - 1), std::to_string(count_of(p, f)) + " ") << f;
    }
}

// The screen as it was when the last key (Esc) was read.
struct script {
    screen_state at_last{};
};

class Vanity : public temp_dir_test {
protected:
    // Runs the vanity screen on `p` with `codes` and a final Esc.
    script run(PILOT& p, std::vector<int> codes)
    {
        // The vanity screen clears the console when it ends, so its contents are taken from the
        // picture kept when Esc was read. By then the keys before it have taken effect.
        scripted_keyboard kb;
        kb.codes(codes).codes({ESC});
        edit_vanity(p);
        // Keys left over would mean that the screen closed early, and the picture would belong to
        // another moment.
        EXPECT_TRUE(kb.all_used());
        return {kb.shots().empty() ? screen_state{} : kb.shots().back()};
    }
};

// With n = 0 the result is empty, which is what a test needs to stay on field 0.
std::vector<int> times(std::vector<int> codes, int n)
{
    std::vector<int> all;
    for (int i = 0; i < n; ++i)
        all.insert(all.end(), codes.begin(), codes.end());
    return all;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Vanity, CursorMovesAndWraps)
{
    // Cursor keys arrive as two codes, a 0 and then the scan code, so seven times down is 14
    // codes.
    const std::vector<int> up{0, scan::UP}, down{0, scan::DOWN}, left{0, scan::LEFT}, right{0, scan::RIGHT};
    // There are 17 fields in a ring: 16 steps down reach the last and one more the first. The case
    // without meaning also shows that the scan code after a 0 is taken along with it and not read
    // as a key of its own.
    const struct {
        const char* what;
        std::vector<int> codes;
        int field;
    } cases[] = {
        {"opens on the first medal", {}, 0},
        {"tab", {TAB}, 1},
        {"down", down, 1},
        {"right", right, 1},
        {"last medal to first aircraft class", times(down, 7), 7},
        {"last aircraft class to first ground class", times({TAB}, 13), 13},
        {"back from the first ground class", times({TAB}, 13) + up, 12},
        {"back from the first aircraft class", times({TAB}, 7) + left, 6},
        {"down on the last ground class", times(down, 16) + down, 0},
        {"tab on the last ground class", times({TAB}, 17), 0},
        {"up on the first medal", up, 16},
        {"left on the first medal", left, 16},
        {"backspace on the first medal", {BKSP}, 16},
        {"keys without meaning", {'x', '5', 0, scan::PGUP, 0, scan::PGDN, 0, scan::F1, 0, scan::HOME}, 0},
    };
    each_case(cases, [&](const auto& c) {
        console_reset();
        PILOT p = decorated_pilot();
        const script s = run(p, c.codes);
        EXPECT_EQ(highlighted_field(s.at_last), c.field) << c.what;
    });
}

TEST_F(Vanity, OpensClearedAndLeavesCleared)
{
    console_reset();
    // Text from before must be gone both while the screen is up and after it closes.
    console_puts("LEFTOVER");
    PILOT p = decorated_pilot();
    const script s = run(p, {});
    std::string first;
    for (int x = 0; x < 8; ++x)
        first.push_back(static_cast<char>(s.at_last.cells[2][x].ch));
    EXPECT_EQ(first, "Medal of");
    EXPECT_EQ(s.at_last.cells[23][0].attr, NORMAL); // cleared in white on green
    for (int y = 1; y <= SCREEN_ROWS; ++y)
        EXPECT_EQ(line(y), "") << y;
}

TEST_F(Vanity, CountsAcceptedAndRefused)
{
    // Digits are read up to the first other character, and blanks or a sign may come before them,
    // so 7ab gives 7 and -0 gives 0. Input without digits, negative numbers and anything from 255
    // up leave the old count.
    const struct {
        const char* typed;
        bool stored;
        int value;
    } entries[] = {
        {"254", true, 254}, {"0", true, 0},    {"7ab", true, 7}, {" 12", true, 12},
        {"255", false, 0},  {"999", false, 0}, {"-1", false, 0}, {"-0", true, 0},
        {"", false, 0},     {"abc", false, 0}, {"-", false, 0},  {"+9", true, 9},
    };
    // The first and last field of each group, where a wrong group border or offset would show.
    for (int field : {0, 6, 7, 12, 13, 16}) {
        for (const auto& e : entries) {
            console_reset();
            PILOT p = decorated_pilot();
            const PILOT before = p;
            // The input is queued before the call, because edit_vanity_field reads until Enter and
            // returns only then.
            keys(e.typed);
            key1(ENTER);
            edit_vanity_field(p, field);
            // An empty queue shows that the field took its input up to Enter, refused or not, and
            // left nothing for the screen to act on.
            EXPECT_EQ(queued_key_count(), 0u) << field << " " << e.typed;
            PILOT old = before;
            const int expected = e.stored ? e.value : count_of(old, field);
            EXPECT_EQ(count_of(p, field), expected) << "field " << field << " typed \"" << e.typed << "\"";
            // Guards against a count being stored in a neighbouring field or in the same place of
            // another group.
            for (int other = 0; other < 17; ++other)
                if (other != field) {
                    EXPECT_EQ(count_of(p, other), count_of(old, other)) << field << " changed " << other;
                }
        }
    }
}

TEST_F(Vanity, InputAtTheCountInHighlightColours)
{
    for (int field : {0, 6, 7, 12, 13, 16}) {
        console_reset();
        PILOT p = decorated_pilot();
        // Let the screen be shown, move to the field, and look while the input waits.
        std::vector<int> codes = times({TAB}, field) + std::vector<int>{ENTER, '4', '2', ENTER};
        scripted_keyboard kb;
        kb.codes(codes).codes({ESC});
        edit_vanity(p);
        ASSERT_TRUE(kb.all_used());
        // The screen at the second Enter: the last key of the input.
        const screen_state& at_enter = kb.at(codes.size() - 1);
        // Field numbers and tab presses agree, since the cursor starts on field 0 and each tab
        // goes on by one.
        const place at = place_of(field);
        // Four columns are compared, so the three digits of an old count such as 103 must have
        // been blanked when typing began.
        std::string shown;
        for (int x = at.x; x < at.x + 4; ++x)
            shown.push_back(static_cast<char>(at_enter.cells[at.y - 1][x - 1].ch));
        EXPECT_EQ(shown, "42  ") << field;
        EXPECT_EQ(at_enter.cells[at.y - 1][at.x - 1].attr, HIGHLIGHT) << field;
        EXPECT_EQ(at_enter.cursor_x, at.x + 3) << field;
        EXPECT_EQ(count_of(p, field), 42) << field;
    }
}

TEST_F(Vanity, ShorterOrRefusedCountLeavesNoTypedRemains)
{
    // The typed text may be longer than what is shown in the end. After the refused 999 the 5
    // returns, and the two remaining nines must be wiped; after 254 the 7 must stand alone.
    const struct {
        int old_count;
        const char* typed;
        const char* shown; // four columns from the count's place
    } cases[] = {
        {254, "7", "7   "},
        {5, "999", "5   "},
        {5, "abc", "5   "},
        {255, "3", "3   "},
    };
    each_case(cases, [&](const auto& c) {
        console_reset();
        PILOT p = decorated_pilot();
        p.set_medal(0, static_cast<std::uint8_t>(c.old_count));
        std::vector<int> codes{ENTER};
        // The cast keeps the codes from being negative where char is signed.
        for (const char* t = c.typed; *t; ++t)
            codes.push_back(static_cast<unsigned char>(*t));
        codes.push_back(ENTER);
        const script s = run(p, codes);
        std::string shown;
        for (int x = 16; x < 20; ++x)
            shown.push_back(static_cast<char>(s.at_last.cells[2][x - 1].ch));
        EXPECT_EQ(shown, c.shown) << c.typed;
        // Only the count itself is lit.
        EXPECT_EQ(s.at_last.cells[2][15].attr, HIGHLIGHT) << c.typed;
        EXPECT_EQ(s.at_last.cells[2][18].attr, NORMAL) << c.typed;
    });
}

// 255 cannot be typed in, but it fits the byte of a record, so it must still be shown in full,
// followed by its blank.
TEST_F(Vanity, CountOf255FromTheFileIsShown)
{
    PILOT p = decorated_pilot();
    p.set_ground_killed(3, 255);
    draw(p, 16);
    EXPECT_EQ(text(15, 59, 62), "255 ");
}

// The grid around the vanity screen.
class VanityFromGrid : public temp_dir_test {
protected:
    void SetUp() override
    {
        temp_dir_test::SetUp();
        // Every pilot is named after his index, so the rows of the repainted grid can be told
        // apart later.
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
            roster[i] = PILOT{};
            char name[8];
            std::snprintf(name, sizeof name, "P%02d", i);
            roster[i].set_name(name);
        }
        // This flag is shared by the whole program, so a value left by an earlier test could
        // change when the grid repaints.
        global_refresh_flag = 0;
    }
    PILOT roster[NUM_PILOT_RECORDS]{};
};

TEST_F(VanityFromGrid, GridRepaintsWithNewTotalsAndSameHighlight)
{
    // The vanity screen opens from any of these three columns, and the highlight must return to
    // the one it came from.
    for (int column : {8, 9, 10}) {
        SCOPED_TRACE(column);
        console_reset();
        // The roster lives through the three passes, so the medal typed in the pass before has to
        // be taken away again.
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
            for (int k = 0; k < 7; ++k)
                roster[i].set_medal(static_cast<std::int8_t>(k), 0);
        // One step down selects pilot 1, leaving pilot 0 above as an untouched row to compare
        // with.
        keys({ext(scan::DOWN)});
        for (int i = 0; i < column; ++i)
            keys({key{TAB, false}});
        keys({key{ENTER, false}});
        // In the vanity screen: medal 6 = 1, aircraft class 0 = 12, ground class 3 = 4.
        for (int i = 0; i < 6; ++i)
            keys({key{TAB, false}});
        keys({key{ENTER, false}});
        keys("1");
        keys({key{ENTER, false}, key{TAB, false}, key{ENTER, false}});
        keys("12");
        keys({key{ENTER, false}});
        // From field 7 seven steps up reach field 0, and the eighth wraps to 16, the last ground
        // class.
        for (int i = 0; i < 8; ++i) // back over the first medal to the last ground class
            keys({ext(scan::UP)});
        keys({key{ENTER, false}});
        keys("4");
        keys({key{ENTER, false}, key{ESC, false}});
        key1(ESC); // leaves the grid
        // Runs through the whole queued script, including the vanity screen in the middle, and
        // returns at the last Esc.
        edit_pilot_roster(roster);

        EXPECT_EQ(roster[1].get_medal(6), 1);
        EXPECT_EQ(roster[1].get_aircraft_killed(0), 12);
        EXPECT_EQ(roster[1].get_ground_killed(3), 4);
        EXPECT_EQ(line(1).substr(0, 9), "LAST NAME");
        EXPECT_EQ(line(2).substr(0, 5), "_____");
        for (int y = 3; y <= 22; ++y) {
            char expected[8];
            std::snprintf(expected, sizeof expected, "P%02d", y - 3);
            EXPECT_EQ(text(y, 1, 3), expected) << dump();
        }
        // Pilot 1 now shows a medal and his new totals, each padded to three digits. Row 3 with
        // pilot 0 must still show N and zeros.
        EXPECT_EQ(text(4, 60, 69), "Y 012 004 ");
        EXPECT_EQ(text(3, 60, 69), "N 000 000 ");
        EXPECT_EQ(line(23), "");
        EXPECT_EQ(line(24), "");
        // Background 2 is the green of the normal colours, so the empty rows were cleared in the
        // grid's own colour.
        EXPECT_EQ(bg(1, 23), 2);
        EXPECT_EQ(text(25, 1, 9), "TAB OR CU");
        EXPECT_EQ(fg(1, 25), 10);
        // Highlight still on the chosen cell of pilot 1.
        const int x = column_start_locs[column];
        EXPECT_EQ(attr(x, 4), HIGHLIGHT);
        // The cell to the left and the same column in the other rows must not be lit, or the
        // repaint would have left a second highlight or one that is too wide.
        EXPECT_EQ(attr(x - 1, 4), NORMAL);
        for (int y = 3; y <= 22; ++y)
            if (y != 4) {
                EXPECT_NE(attr(x, y), HIGHLIGHT) << y;
            }
    }
}

} // namespace
