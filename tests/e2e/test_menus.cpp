// The real program in a pseudo-terminal: the squadron chooser, the menus,
// their keys in the encodings terminals send, the save question.
#include <gtest/gtest.h>

#include "e2e_support.h"

using namespace e2e;

namespace {

// Drives the program through a pseudo-terminal and judges it by the screen, the exit status and
// the files it leaves. The tests send raw key bytes, wait until the expected highlight or text
// appears, and then read single cells, because output arrives in pieces. Screen coordinates count
// from 1: text() takes the row first, while at(), expect_cells() and wait_for_text_at() take the
// column first. Menu items count from 0, so item i of the main menu stands on row 10 + i.
class Menus : public demo_test {};

// Cells of the screen outside the given bar whose background is not bg.
int cells_off_background(const pty_session& s, int bg, int bar_row, int bar_from, int bar_len)
{
    int n = 0;
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            // The bar has a background of its own and is left out. Its end is exclusive: from 20
            // with length 21 covers columns 20 to 40.
            const bool in_bar = y == bar_row && x >= bar_from && x < bar_from + bar_len;
            // bg is a DOS colour number and the cells hold ANSI ones, so it is converted before
            // the comparison.
            if (!in_bar && s.at(x, y).bg != ansi_of_dos(bg))
                ++n;
        }
    return n;
}

void expect_cells(const pty_session& s, int x, int y, int len, int fg, int bg, const char* what)
{
    // EXPECT rather than ASSERT, so each wrong cell is reported with its position and the calling
    // test goes on.
    for (int i = 0; i < len; ++i)
        EXPECT_TRUE(shows(s.at(x + i, y), fg, bg)) << what << ": cell (" << x + i << "," << y << ") fg "
                                                   << s.at(x + i, y).fg << " bg " << s.at(x + i, y).bg;
}

} // namespace

TEST_F(Menus, ChooserScreenTextAndColours)
{
    auto s = start();
    ASSERT_TRUE(await_chooser(*s));
    const std::vector<std::string> names = chooser_names();
    // A hard stop, because the code below indexes names 0 to 4.
    ASSERT_EQ(names.size(), 5u) << "the demo lists squadrons 0 to 4";

    EXPECT_EQ(s->text(1, 27, 52), TITLE2);
    expect_cells(*s, 27, 1, 26, WHITE, BLUE, "product line");
    EXPECT_EQ(s->text(3, 27, 52), CHOOSER_HEADING);
    expect_cells(*s, 27, 3, 26, LIGHT_CYAN, BLUE, "heading");
    for (int i = 0; i < 5; ++i) {
        // Width in screen cells, which can differ from the byte count of a name with letters
        // outside ASCII. The end column of text() is inclusive: a name of 6 cells fills columns 20
        // to 25.
        const int len = cells_of(names[static_cast<std::size_t>(i)]);
        EXPECT_EQ(s->text(10 + i, 20, 19 + len), names[static_cast<std::size_t>(i)]);
        // Bytes against bytes this time: 19 blanks up to column 20, then the name. Anything drawn
        // behind it would make the line longer.
        EXPECT_EQ(s->line(10 + i).size(), 19 + names[static_cast<std::size_t>(i)].size())
            << "nothing after the name";
        if (i == 0)
            expect_cells(*s, 20, 10, len, BLUE, LIGHT_GREY, "highlighted entry");
        else
            expect_cells(*s, 20, 10 + i, len, LIGHT_CYAN, BLUE, "entry");
    }
    EXPECT_EQ(cells_off_background(*s, BLUE, 10, 20, cells_of(names[0])), 0) << "the whole screen is blue";
    // Row 14 is 10 + 4, the last of the five entries.
    EXPECT_EQ(s->cursor_y(), 14);
    EXPECT_EQ(s->cursor_x(), 20 + cells_of(names[4])) << "the cursor stands behind the last entry";
}

TEST_F(Menus, TourOfEveryMenuWithBothArrowEncodings)
{
    auto s = start();
    ASSERT_TRUE(load_squadron(*s, 1));

    // The main menu.
    const menu_look main = program_menu(MAIN_ITEMS);
    ASSERT_TRUE(await_highlight(*s, main, 0));
    EXPECT_EQ(s->text(1, 27, 52), TITLE2);
    expect_cells(*s, 27, 1, 26, WHITE, LIGHT_GREY, "product line");
    const std::string heading = s->line(3);
    // Only blanks stand before the heading, one byte each, so lead + 1 is its screen column even
    // if the heading itself holds multi-byte letters.
    const std::size_t lead = heading.find_first_not_of(' ');
    ASSERT_NE(lead, std::string::npos) << "the authorship line heads the main menu";
    const int heading_len = cells_of(heading.substr(lead));
    // The halving drops the remainder: headings of 30 and 31 cells both start at column 25.
    EXPECT_EQ(static_cast<int>(lead) + 1, 40 - heading_len / 2) << "the heading is centred";
    expect_cells(*s, static_cast<int>(lead) + 1, 3, heading_len, BLUE, LIGHT_GREY, "heading");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s->text(10 + i, 20, 40), MAIN_ITEMS[static_cast<std::size_t>(i)]);
        if (i == 0)
            expect_cells(*s, 20, 10, 21, WHITE, BLUE, "highlighted item");
        else
            expect_cells(*s, 20, 10 + i, 21, BLUE, LIGHT_GREY, "item");
    }
    EXPECT_EQ(cells_off_background(*s, LIGHT_GREY, 10, 20, 21), 0) << "the whole screen is light grey";

    // The roster control menu, moved through with SS3 and CSI arrows.
    const menu_look roster = program_menu(ROSTER_ITEMS);
    s->send(key::enter);
    ASSERT_TRUE(await_menu(*s, roster, "FLIGHT DUTY ROSTER CONTROL"));
    EXPECT_EQ(s->text(3, 27, 52), "FLIGHT DUTY ROSTER CONTROL");
    ASSERT_TRUE(await_highlight(*s, roster, 0));
    // Up from item 0 wraps to item 7, the last one; two more lead to item 5, which opens the sort
    // menu. Each move is awaited before the next key, so a failure names the encoding that was not
    // understood.
    s->send(key::up_ss3);
    ASSERT_TRUE(await_highlight(*s, roster, 7));
    s->send(key::up);
    ASSERT_TRUE(await_highlight(*s, roster, 6));
    s->send(key::up_ss3);
    ASSERT_TRUE(await_highlight(*s, roster, 5));

    // The sort menu and its two-line heading; Esc leaves it.
    const menu_look sort = program_menu(SORT_ITEMS);
    s->send(key::enter);
    ASSERT_TRUE(await_menu(*s, sort, "FLIGHT DUTY ROSTER SORT"));
    EXPECT_EQ(s->text(3, 6, 28), "FLIGHT DUTY ROSTER SORT");
    EXPECT_EQ(s->line(6), "NOTE: ALL LISTINGS SORTED BY RANK AS WELL");
    s->send(key::down_ss3);
    ASSERT_TRUE(await_highlight(*s, sort, 1));
    s->send(key::down);
    ASSERT_TRUE(await_highlight(*s, sort, 2));
    s->send(key::esc);
    ASSERT_TRUE(await_menu(*s, roster, "FLIGHT DUTY ROSTER CONTROL"));
    // Coming back from the sort menu puts the highlight on item 0 again, not on item 5 where it
    // was left.
    ASSERT_TRUE(await_highlight(*s, roster, 0));

    // A lone Esc leaves the roster control menu, and is answered at once
    // (not after a terminal library's usual second of waiting).
    ASSERT_TRUE(s->settle(100));
    // Count and time are taken while the output is quiet, so the first byte past the count belongs
    // to the answer to Esc. The time is that of this byte, so drawing the rest of the main menu
    // does not add to it.
    const std::size_t before = s->bytes_out();
    const auto t0 = clock::now();
    s->send(key::esc);
    ASSERT_TRUE(await_main_menu(*s));
    const auto answered =
        std::chrono::duration_cast<std::chrono::milliseconds>(s->first_byte_time_after(before) - t0);
    EXPECT_LT(answered.count(), 300) << "Esc answered after " << answered.count() << " ms";
    ASSERT_TRUE(await_highlight(*s, main, 0));

    // The supply menu.
    const menu_look supply = program_menu(SUPPLY_ITEMS);
    s->send(key::down_ss3);
    ASSERT_TRUE(await_highlight(*s, main, 1));
    s->send(key::enter);
    ASSERT_TRUE(await_menu(*s, supply, "SUPPLY REQUISITION & INVENTORY CONTROL"));
    EXPECT_EQ(s->text(3, 21, 58), "SUPPLY REQUISITION & INVENTORY CONTROL");
    s->send(key::down);
    ASSERT_TRUE(await_highlight(*s, supply, 1));
    s->send(key::down_ss3);
    ASSERT_TRUE(await_highlight(*s, supply, 2));
    s->send(key::esc);
    ASSERT_TRUE(await_main_menu(*s));
    ASSERT_TRUE(await_highlight(*s, main, 0));

    // SAVE CHANGES, then QUIT without saving again.
    s->send(key::up);
    // Up from item 0 wraps to item 4, and the next Up reaches SAVE CHANGES at item 3.
    ASSERT_TRUE(await_highlight(*s, main, 4));
    s->send(key::up_ss3);
    ASSERT_TRUE(await_highlight(*s, main, 3));
    // Aged right before the save, so that modified() can tell a file written by it from one left
    // alone. Comparing contents would not do: nothing was edited, and such a save writes the same
    // bytes.
    age_files();
    s->send(key::enter);
    ASSERT_TRUE(await_highlight(*s, main, 0)) << "the menu comes back after the save";
    EXPECT_TRUE(modified("squad1.sqf"));
    EXPECT_TRUE(modified("squad1.caf"));
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->exit_status(), 0);
}

// Every key in the main menu, as the terminals people use send it. Keys
// without a meaning in menus are each followed by a Down, which must then
// move the highlight by exactly one: a sequence that leaked out as Esc and
// letters would have ended the menu.
TEST_F(Menus, KeyEncodingsInTheMainMenu)
{
    // The expected item is a position in the menu, not a distance, and each step starts where the
    // one before ended. Adding, removing or moving a step therefore shifts the figures of those
    // behind it.
    struct step {
        const char* name;
        std::string bytes;
        int expect; // highlighted item afterwards
    };
    const std::string down(key::down);
    const std::vector<step> steps = {
        {"Down CSI", "\x1b[B", 1},
        {"Down SS3", "\x1bOB", 2},
        {"Up CSI", "\x1b[A", 1},
        {"Up SS3", "\x1bOA", 0},
        {"Up wraps to the last", "\x1b[A", 4},
        {"Down wraps to the first", "\x1bOB", 0},
        {"Tab", "\t", 1},
        {"Backspace as DEL", "\x7f", 0},
        {"Backspace as ^H", "\x08", 4},
        {"PgDn", "\x1b[6~", 0},
        {"PgUp", "\x1b[5~", 4},
        {"Right CSI moves up", "\x1b[C", 3},
        {"Right SS3 moves up", "\x1bOC", 2},
        {"Left CSI does nothing", "\x1b[D" + down, 3},
        {"Left SS3 does nothing", "\x1bOD" + down, 4},
        {"F1 xterm", "\x1bOP" + down, 0},
        {"F1 VT220", "\x1b[11~" + down, 1},
        {"F1 Linux console", "\x1b[[A" + down, 2},
        {"F5", "\x1b[15~" + down, 3},
        {"F12", "\x1b[24~" + down, 4},
        {"Home CSI", "\x1b[H" + down, 0},
        {"Home VT220", "\x1b[1~" + down, 1},
        {"Home SS3", "\x1bOH" + down, 2},
        {"End", "\x1b[F" + down, 3},
        {"End VT220", "\x1b[4~" + down, 4},
        {"Insert", "\x1b[2~" + down, 0},
        {"Delete", "\x1b[3~" + down, 1},
        {"unknown CSI sequence", "\x1b[99~" + down, 2},
        {"Ctrl-C", "\x03" + down, 3},
        {"Ctrl-Z", "\x1a" + down, 4},
        {"Ctrl-S", "\x13" + down, 0},
        {"Ctrl-\\", "\x1c" + down, 1},
        {"a letter", "x" + down, 2},
        {"a character outside CP437", "\xe2\x82\xac" + down, 3},
        {"Down", "\x1b[B", 4},
    };
    auto s = start();
    ASSERT_TRUE(load_squadron(*s, 0));
    const menu_look main = program_menu(MAIN_ITEMS);
    ASSERT_TRUE(await_highlight(*s, main, 0));
    for (const step& st : steps) {
        SCOPED_TRACE(st.name);
        s->send(st.bytes);
        // Stops at the first wrong position, since the later steps build on it.
        ASSERT_TRUE(await_highlight(*s, main, st.expect));
        // Esc acts as QUIT here, so a sequence cut apart would bring up this question.
        ASSERT_FALSE(s->contains(SAVE_QUESTION));
        ASSERT_TRUE(s->settle(40)); // past the lone-Esc delay before the next step
    }
    EXPECT_FALSE(s->exited());
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->exit_status(), 0);
}

// Only y, Y, n and N answer the save question; Y saves.
TEST_F(Menus, SaveQuestionOnQuit)
{
    struct answer {
        const char* key;
        bool saves;
    };
    // Each answer gets a run of its own, as an accepted answer ends the program.
    for (const answer a : {answer{"n", false}, answer{"N", false}, answer{"y", true}, answer{"Y", true}}) {
        SCOPED_TRACE(a.key);
        // Nothing is edited in these runs, so the contents must be the same after either answer;
        // only modified() separates y from n.
        const bytes sqf = read("squad1.sqf"), caf = read("squad1.caf");
        age_files();
        auto s = start();
        ASSERT_TRUE(load_squadron(*s, 1));
        s->send(key::esc); // Esc in the main menu acts as QUIT
        // Column 10 of row 20, below the menu's rows 10 to 14, which is why the items can stay
        // visible.
        ASSERT_TRUE(s->wait_for_text_at(10, 20, SAVE_QUESTION)) << s->dump();
        expect_cells(*s, 10, 20, 39, BLUE, LIGHT_GREY, "save question");
        EXPECT_TRUE(menu_items_shown(*s, program_menu(MAIN_ITEMS))) << "the question stands over the menu";
        // Enter, Esc and Down have a meaning in the menu behind the question and must have none
        // here. The pause after each key keeps the Esc from joining the q that follows into one
        // sequence.
        for (const char* ignored : {"\r", "\x1b", "q", "\x1b[B", " ", "1"}) {
            s->send(ignored);
            s->settle(60);
        }
        ASSERT_FALSE(s->exited()) << "only y, Y, n and N answer";
        EXPECT_TRUE(s->contains(SAVE_QUESTION));
        s->send(a.key);
        ASSERT_TRUE(s->wait_exit());
        EXPECT_EQ(s->exit_status(), 0);
        EXPECT_EQ(modified("squad1.sqf"), a.saves);
        EXPECT_EQ(modified("squad1.caf"), a.saves);
        EXPECT_EQ(read("squad1.sqf"), sqf);
        EXPECT_EQ(read("squad1.caf"), caf);
    }
}

// CHANGE SQUADRONS: the save question on a cleared screen, the chooser again,
// and the next save goes to the newly chosen squadron's files.
TEST_F(Menus, ChangeSquadronsThenSaveWritesTheNewSquadron)
{
    // Aged once, before the program starts, so the check of squadron 0's files at the end covers
    // the declined question as well as the later save.
    age_files();
    auto s = start();
    ASSERT_TRUE(load_squadron(*s, 0));
    const menu_look main = program_menu(MAIN_ITEMS);
    s->send(key::down);
    s->send(key::down);
    ASSERT_TRUE(await_highlight(*s, main, 2));
    s->send(key::enter);
    ASSERT_TRUE(s->wait_for_text_at(10, 20, SAVE_QUESTION)) << s->dump();
    // The check below is for something absent, so the drawing must have come to rest first.
    ASSERT_TRUE(s->settle(50));
    EXPECT_FALSE(menu_items_shown(*s, main)) << "the question stands on a cleared screen";
    s->send("n");
    // The same session goes on: the chooser is back and the whole loading sequence runs a second
    // time.
    ASSERT_TRUE(load_squadron(*s, 4));
    // From item 0 by way of item 4 to item 3.
    s->send(key::up);
    s->send(key::up);
    ASSERT_TRUE(await_highlight(*s, main, 3));
    s->send(key::enter); // SAVE CHANGES
    ASSERT_TRUE(await_highlight(*s, main, 0));
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->exit_status(), 0);
    // A save that still held the old squadron number would show up here.
    for (const char* f : {"squad0.sqf", "squad0.caf"})
        EXPECT_FALSE(modified(f)) << f;
    for (const char* f : {"squad4.sqf", "squad4.caf"})
        EXPECT_TRUE(modified(f)) << f;
}
