// The roster editor through the real program: the grid, field edits, the
// vanity screen, and the bytes a save then changes in the roster file.
#include <gtest/gtest.h>

#include <cstring>

#include "e2e_support.h"

using namespace e2e;

namespace {

constexpr int RECORDS_AT = 61, RECORD_SIZE = 66;
constexpr const char* GRID_LEGEND = "TAB OR CURSOR CONTROL TO MOVE, ENTER TO EDIT, <ESC> to RETURN TO MENU";
constexpr const char* FIELD_LEGEND = "TYPE NEW VALUE, HIT <ENTER> WHEN COMPLETE";
constexpr int COLUMN_AT[13] = {1, 15, 34, 40, 44, 48, 52, 56, 60, 62, 66, 70, 77};
const char* const RANK_NAMES[5] = {"ENSIGN", "LIEUTENANT J.G.", "LIEUTENANT", "LT. COMMANDER", "COMMANDER"};

// Offsets within a pilot record.
constexpr int NAME = 2, CALLSIGN = 18, RANK = 1, DOGFIGHTING = 34, BOMBING = 35, FLYING = 36, FATIGUE = 37,
              AIRCRAFT_KILLS = 40;

std::string text_at(const bytes& f, std::size_t at, std::size_t max)
{
    std::string s;
    for (std::size_t i = 0; i < max && f[at + i] != 0; ++i)
        s.push_back(static_cast<char>(f[at + i]));
    return s;
}

std::size_t record(int k) { return static_cast<std::size_t>(RECORDS_AT + RECORD_SIZE * k); }

class Roster : public demo_test {
protected:
    // From the main menu: Detailed Roster Edit.
    ::testing::AssertionResult open_grid(pty_session& s)
    {
        s.send(key::enter);
        if (auto r = await_menu(s, program_menu(ROSTER_ITEMS), "FLIGHT DUTY ROSTER CONTROL"); !r)
            return r;
        s.send(key::enter);
        if (!s.wait_for([&] { return s.text(1).rfind("LAST NAME", 0) == 0 && s.line(25) == GRID_LEGEND; }))
            return ::testing::AssertionFailure() << "no roster grid; the screen:\n" << s.dump();
        s.settle(50);
        return ::testing::AssertionSuccess();
    }

    // The highlighted grid cell is column `column` of screen row `row`.
    ::testing::AssertionResult await_cell(pty_session& s, int column, int row)
    {
        if (s.wait_for([&] {
                return shows(s.at(COLUMN_AT[column], row), GREEN, LIGHT_GREY) &&
                       (column == 0 || shows(s.at(COLUMN_AT[column - 1], row), WHITE, GREEN));
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "highlight not on column " << column << " of row " << row << "; the screen:\n"
               << s.dump();
    }

    // Enter on the highlighted cell, the keys, Enter; back at the grid.
    ::testing::AssertionResult edit_cell(pty_session& s, const std::string& typed)
    {
        s.send(key::enter);
        if (!s.wait_for(
                [&] { return s.line(25).rfind(FIELD_LEGEND, 0) == 0 || s.line(25).rfind("0)", 0) == 0; }))
            return ::testing::AssertionFailure() << "no field legend; the screen:\n" << s.dump();
        s.send(typed);
        s.send(key::enter);
        if (!s.wait_for([&] { return s.line(25) == GRID_LEGEND; }))
            return ::testing::AssertionFailure() << "the edit did not end; the screen:\n" << s.dump();
        s.settle(50);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult tab_to(pty_session& s, int from, int to, int row)
    {
        for (int c = from + 1; c <= to; ++c) {
            s.send(key::tab);
            if (auto r = await_cell(s, c, row); !r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }

    // Out of the grid and the roster control menu, SAVE CHANGES, QUIT
    // without a second save.
    ::testing::AssertionResult leave_and_save(pty_session& s)
    {
        s.send(key::esc);
        if (auto r = await_menu(s, program_menu(ROSTER_ITEMS), "FLIGHT DUTY ROSTER CONTROL"); !r)
            return r;
        s.send(key::esc);
        if (auto r = await_main_menu(s); !r)
            return r;
        if (auto r = choose_save(s); !r)
            return r;
        if (auto r = await_highlight(s, program_menu(MAIN_ITEMS), 0); !r)
            return r;
        return quit(s, "n");
    }
};

} // namespace

TEST_F(Roster, EditsReachExactlyTheirBytesOfTheRosterFile)
{
    const bytes sqf = read("squad0.sqf");
    const auto others = snapshot_dir();
    auto s = start();
    ASSERT_TRUE(load_squadron(*s, 0));
    ASSERT_TRUE(open_grid(*s));

    // The grid as it opens: pilots 0 to 19, the CP437 name among them.
    ASSERT_TRUE(await_cell(*s, 0, 3));
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(s->text(3 + k, 1, 13),
                  shown_as(text_at(sqf, record(k) + NAME, 13)) +
                      std::string(13 - text_at(sqf, record(k) + NAME, 13).size(), ' '));
    EXPECT_EQ(s->text(5, 1, 8), "MÄRTENS ") << "the demo's pilot 2 of squadron 0";
    EXPECT_EQ(s->line(23), "");
    EXPECT_EQ(s->line(24), "");

    // Last name, typed in lower case.
    ASSERT_TRUE(edit_cell(*s, "smith"));
    EXPECT_EQ(s->text(3, 1, 14), "SMITH         ");
    ASSERT_TRUE(await_cell(*s, 0, 3));

    // Dogfighting skill.
    ASSERT_TRUE(tab_to(*s, 0, 4, 3));
    ASSERT_TRUE(edit_cell(*s, "42"));
    EXPECT_EQ(s->text(3, 44, 47), "42% ");

    // The vanity screen from the medal column: the first aircraft class.
    ASSERT_TRUE(tab_to(*s, 4, 8, 3));
    s->send(key::enter);
    ASSERT_TRUE(s->wait_for_text_at(32, 11, "CONFIRMED KILLS:")) << s->dump();
    s->settle(50);
    const std::string header = std::string("PILOT: ") + RANK_NAMES[sqf[record(0) + RANK]] + " `" +
                               text_at(sqf, record(0) + CALLSIGN, 16) + "' SMITH";
    EXPECT_EQ(s->line(1), header);
    EXPECT_TRUE(shows(s->at(16, 3), GREEN, LIGHT_GREY)) << "the cursor starts on the first medal";
    for (int i = 0; i < 7; ++i)
        s->send(key::down);
    ASSERT_TRUE(s->wait_for([&] { return shows(s->at(19, 12), GREEN, LIGHT_GREY); })) << s->dump();
    s->send(key::enter);
    s->send("200");
    s->send(key::enter);
    ASSERT_TRUE(s->wait_for_text_at(19, 12, "200 ")) << s->dump();
    s->send(key::esc);
    ASSERT_TRUE(
        s->wait_for([&] { return s->line(25) == GRID_LEGEND && s->text(1).rfind("LAST NAME", 0) == 0; }));
    ASSERT_TRUE(await_cell(*s, 8, 3)) << "the highlight stays on the medal cell";
    int kills = 200;
    for (int i = 1; i < 6; ++i)
        kills += sqf[record(0) + AIRCRAFT_KILLS + static_cast<std::size_t>(i)];
    char total[16];
    std::snprintf(total, sizeof total, "%-3.3d ", kills);
    EXPECT_EQ(s->text(3, 62, 65), total) << "the grid's aircraft-kill total";

    ASSERT_TRUE(leave_and_save(*s));
    EXPECT_EQ(s->exit_status(), 0);

    bytes expected = sqf;
    const char new_name[] = "SMITH"; // with its terminator; the bytes behind it stay
    std::memcpy(expected.data() + record(0) + NAME, new_name, sizeof new_name);
    expected[record(0) + DOGFIGHTING] = 42;
    expected[record(0) + AIRCRAFT_KILLS] = 200;
    EXPECT_EQ(byte_diff(read("squad0.sqf"), expected), "");
    for (const auto& f : others) {
        if (f.first != "squad0.sqf") {
            EXPECT_EQ(byte_diff(read(f.first), f.second), "") << f.first;
        }
    }
}

// Home inside an input area types nothing, in each of its encodings: a digit,
// Home, a digit gives the two-digit number, and Home alone then Enter keeps
// the value.
TEST_F(Roster, HomeInAnInputAreaTypesNothing)
{
    struct home_case {
        const char* form;
        std::string_view bytes;
        int column; // skill or fatigue column of pilot 0
        int offset;
    };
    const home_case cases[] = {
        {"CSI H", key::home, 5, BOMBING},
        {"CSI 1 ~", key::home_vt, 6, FLYING},
        {"SS3 H", key::home_ss3, 7, FATIGUE},
    };
    const bytes sqf = read("squad0.sqf");
    auto s = start();
    ASSERT_TRUE(load_squadron(*s, 0));
    ASSERT_TRUE(open_grid(*s));
    int column = 0;
    for (const home_case& c : cases) {
        SCOPED_TRACE(c.form);
        ASSERT_TRUE(tab_to(*s, column, c.column, 3));
        column = c.column;
        const int x = COLUMN_AT[c.column];
        const std::string before = s->text(3, x, x + 3);

        // Home alone: the value stays.
        s->send(key::enter);
        ASSERT_TRUE(s->wait_for([&] { return s->line(25).rfind(FIELD_LEGEND, 0) == 0; }));
        s->send(c.bytes);
        s->settle(60);
        EXPECT_EQ(s->text(3, x, x + 2), "   ") << "Home showed something in the input area";
        s->send(key::enter);
        ASSERT_TRUE(s->wait_for([&] { return s->line(25) == GRID_LEGEND; }));
        s->settle(50);
        EXPECT_EQ(s->text(3, x, x + 3), before);

        // Between two digits.
        s->send(key::enter);
        ASSERT_TRUE(s->wait_for([&] { return s->line(25).rfind(FIELD_LEGEND, 0) == 0; }));
        s->send("3");
        s->send(c.bytes);
        s->send("3");
        s->settle(100);
        EXPECT_EQ(s->text(3, x, x + 2), "33 ") << "Home typed a character";
        s->send(key::enter);
        ASSERT_TRUE(s->wait_for([&] { return s->line(25) == GRID_LEGEND; }));
        s->settle(50);
        EXPECT_EQ(s->text(3, x, x + 3), "33% ");
    }
    ASSERT_TRUE(leave_and_save(*s));

    bytes expected = sqf;
    for (const home_case& c : cases)
        expected[record(0) + static_cast<std::size_t>(c.offset)] = 33;
    EXPECT_EQ(byte_diff(read("squad0.sqf"), expected), "");
}

// What is typed into a name is stored as CP437 bytes and shown as glyphs: a
// lone Esc is a character of the name (there is no cancel), a letter outside
// ASCII arrives as its CP437 byte, one CP437 lacks is ignored, and nothing of
// it reaches the terminal as a control sequence.
TEST_F(Roster, TypedEscAndNonAsciiLettersInAName)
{
    const bytes sqf = read("squad0.sqf");
    auto s = start();
    ASSERT_TRUE(load_squadron(*s, 0));
    ASSERT_TRUE(open_grid(*s));
    ASSERT_TRUE(await_cell(*s, 0, 3));
    s->send(key::enter);
    ASSERT_TRUE(s->wait_for([&] { return s->line(25).rfind(FIELD_LEGEND, 0) == 0; }));
    s->send(key::esc);
    s->settle(80); // longer than the lone-Esc delay: a key of its own
    s->send("[31m\xc3\x84\xe2\x82\xacx");
    s->send(key::enter);
    ASSERT_TRUE(s->wait_for([&] { return s->line(25) == GRID_LEGEND; }));
    s->settle(50);
    EXPECT_EQ(s->text(3, 1, 14), "←[31MÄX       ");
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x)
            ASSERT_NE(s->at(x, y).fg, 1) << "red at (" << x << "," << y << ")";
    ASSERT_TRUE(leave_and_save(*s));

    bytes expected = sqf;
    const unsigned char name[] = {0x1b, '[', '3', '1', 'M', 0x8e, 'X', 0};
    std::memcpy(expected.data() + record(0) + NAME, name, sizeof name);
    EXPECT_EQ(byte_diff(read("squad0.sqf"), expected), "");
}

// Twenty Downs that come at once on a line set to 19200 baud: handled before
// the next frame, which is then the one frame they give, far fewer bytes
// than the twenty frames a line at full speed is sent for them; both end on
// the same screen.
TEST_F(Roster, DownsComingAtOnceOnASlowLineGiveOneFrame)
{
    std::size_t sent[2];
    std::vector<cell> shown[2];
    const long bauds[2] = {0, 19200};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(bauds[i]);
        options o;
        o.argv = {WINGDESK_BIN};
        o.cwd = dir;
        o.env = {{"WINGDESK_PRINTER", printer}};
        o.baud = bauds[i];
        pty_session s(o);
        ASSERT_TRUE(load_squadron(s, 0));
        ASSERT_TRUE(open_grid(s));
        std::string downs;
        for (int k = 0; k < 20; ++k)
            downs += key::down;
        const std::size_t from = s.bytes_out();
        s.send(downs);
        ASSERT_TRUE(s.wait_for([&] { return s.bytes_out() > from; }));
        ASSERT_TRUE(s.settle(300));
        sent[i] = s.bytes_out() - from;
        shown[i] = s.snapshot();
        s.send(key::esc);
        ASSERT_TRUE(await_menu(s, program_menu(ROSTER_ITEMS), "FLIGHT DUTY ROSTER CONTROL"));
        s.send(key::esc);
        ASSERT_TRUE(await_main_menu(s));
        ASSERT_TRUE(quit(s, "n"));
    }
    EXPECT_EQ(changed_cells(shown[0], shown[1]), 0);
    EXPECT_LT(sent[1] * 5, sent[0]) << sent[1] << " bytes on the slow line, " << sent[0] << " at full speed";
}
