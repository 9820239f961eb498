// Shared pieces of the end-to-end tests: a fresh demo directory per test,
// the program started in it inside a pseudo-terminal, the menus' texts, and
// screen queries in the program's own (DOS) colour indices.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "console.h"
#include "pty_session.h"

namespace e2e {

inline constexpr const char* TITLE2 = "WINGDESK version 1.00 beta";
inline constexpr const char* CHOOSER_HEADING = "CHOOSE A SQUADRON TO LOAD:";
inline constexpr const char* SAVE_QUESTION = "Do you want to save your changes (Y/N)?";

inline const std::vector<std::string> MAIN_ITEMS = {"EDIT SQUADRON ROSTER ", "EDIT SUPPLY INVENTORY",
                                                    "CHANGE SQUADRONS     ", "SAVE CHANGES         ",
                                                    "QUIT                 "};
inline const std::vector<std::string> ROSTER_ITEMS = {
    "Detailed Roster Edit       ", "Auto Unfatigue             ", "Auto Perfect               ",
    "Auto Restore to Active Duty", "Randomize All Pictures     ", "Sort Squadron Roster       ",
    "Print Duty Roster          ", "Exit                       "};
inline const std::vector<std::string> SORT_ITEMS = {
    "Sort by Alphabetical Order  ", "Sort by Fatigue             ", "Sort by # of Combat Missions",
    "Sort by Composite Kills     ", "Sort by Composite Skills    ", "Exit                        "};
inline const std::vector<std::string> SUPPLY_ITEMS = {
    "FULL RESUPPLY    ", "EDIT INVENTORY   ", "FUEL REQUISITION ", "PRINT INVENTORY  ", "EXIT             "};

// DOS colour indices of the program's screens, by the program's own names.
using namespace ::colour;

// The cell shows DOS text colour fg on DOS background bg (only bg & 7 counts).
bool shows(const cell& c, int fg, int bg);

// A menu as do_menu lays it out: items from column 20, the last on row 14.
struct menu_look {
    std::vector<std::string> items; // as shown (UTF-8)
    int fore, back, hifore, hiback;
    int first_row() const { return 15 - static_cast<int>(items.size()); }
};
inline menu_look program_menu(const std::vector<std::string>& items)
{
    return {items, BLUE, LIGHT_GREY, WHITE, BLUE};
}
inline menu_look chooser_menu(const std::vector<std::string>& names)
{
    return {names, LIGHT_CYAN, BLUE, BLUE, WHITE};
}
// Cells a UTF-8 text takes (one per code point).
int cells_of(const std::string& utf8_text);

// All item texts in place (colours not looked at).
bool menu_items_shown(const pty_session& s, const menu_look& m);
// Index of the item drawn in the highlight colours, -1 when none or several.
int highlighted_item(const pty_session& s, const menu_look& m);
// Every row joined, for texts that wrap past column 80.
std::string flat(const pty_session& s);
// "" when equal, else the differing offsets (the first 20) and sizes.
std::string byte_diff(const bytes& got, const bytes& want);
// The CP437 bytes of a text as the terminal shows them (UTF-8).
std::string shown_as(const std::string& cp437_bytes);

// The line discipline as it was before the program: the modes raw mode
// changes, compared with those the terminal started with.
bool cooked_as_before(const pty_session& s);
// The terminal as the program found it: line modes, normal screen, cursor
// shown, default pen, normal cursor keys.
::testing::AssertionResult restored(pty_session& s);

class demo_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return dir + "/" + name; }
    bytes read(const std::string& name) const;
    void write(const std::string& name, const bytes& data) const;
    // Every file of the demo directory with its contents.
    std::vector<std::pair<std::string, bytes>> snapshot_dir() const;
    // Sets every file's modification time far into the past, so a write
    // shows even when it leaves the bytes as they were.
    void age_files() const;
    bool modified(const std::string& name) const;

    // The program in the demo directory.
    std::unique_ptr<pty_session> start(int rows = 25, int cols = 80, rlim_t file_size_limit = RLIM_INFINITY);
    // The program on a terminal of the given type (TERM).
    std::unique_ptr<pty_session> start_as(const std::string& term_type);

    // The chooser's entries as the files give them (raw CP437 bytes).
    std::vector<std::string> chooser_names_raw() const;
    std::vector<std::string> chooser_names() const; // as shown (UTF-8)

    // Flows, each waiting until the screen it leads to is shown.
    ::testing::AssertionResult await_menu(pty_session& s, const menu_look& m, const std::string& heading);
    ::testing::AssertionResult await_highlight(pty_session& s, const menu_look& m, int index);
    ::testing::AssertionResult await_chooser(pty_session& s);
    ::testing::AssertionResult await_main_menu(pty_session& s);
    // From the chooser: squadron k chosen with Down and Enter.
    ::testing::AssertionResult load_squadron(pty_session& s, int k);
    // The same with the chooser as given, where the files' names are not
    // the lower-case ones the kit reads.
    ::testing::AssertionResult load_squadron(pty_session& s, int k, const menu_look& chooser);
    // From the main menu with item 0 highlighted: SAVE CHANGES chosen (the
    // save's messages, if any, follow).
    ::testing::AssertionResult choose_save(pty_session& s);
    // From the chooser: squadron 0, Auto Perfect and FULL RESUPPLY, back at
    // the main menu with its first item highlighted.
    ::testing::AssertionResult load_and_edit(pty_session& s);
    // From the main menu: QUIT, the answer, the end.
    ::testing::AssertionResult quit(pty_session& s, const std::string& answer);

    std::string root; // holds the demo directory and the printer file
    std::string dir;
    std::string printer;
};

} // namespace e2e
