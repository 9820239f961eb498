// The program's menus, the squadron chooser and the squadron load and save,
// run headless on squadron files made in a private directory.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clock.h"
#include "console.h"
#include "portable.h"
#include "printer.h"
#include "sqdmenu.h"
#include "testkit.h"

using namespace testkit;
namespace fs = std::filesystem;

namespace {

// Both sizes exceed what the load and save need, 2703 bytes of a roster file and 11715 of a
// campaign file. The bytes behind the needed part show whether a save cuts, extends or overwrites
// the tail when a test compares whole files.
constexpr std::size_t ROSTER_SIZE = 3000;
constexpr std::size_t CAMP_SIZE = 12000;

std::string roster_name(int k) { return "squad" + std::to_string(k) + ".sqf"; }
std::string camp_name(int k) { return "squad" + std::to_string(k) + ".caf"; }

// A roster file whose every byte tells its squadron and offset apart, with
// the name number at 0 and the pilot count at 2701.
bytes roster_bytes(int squad, unsigned char name_number, int count, std::size_t size = ROSTER_SIZE)
{
    bytes b(size);
    // The cast keeps the low eight bits: offset 61 of squadron 0 holds 61 * 7 + 3 = 430, stored as
    // 174. Neighbouring bytes differ by 7 and the same offset in two squadrons by a nonzero
    // multiple of 41, so data taken from a shifted offset or from another squadron's file shows
    // up. The pattern repeats after 256 bytes.
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<unsigned char>(i * 7 + squad * 41 + 3);
    // An empty vector has no b[0] to write to, so size 0 must skip this.
    if (size > 0)
        b[0] = name_number;
    // The pilot count takes two bytes, low byte first, and is laid down when both fit. With size
    // 2702 the file ends after offset 2701 and keeps the pattern there, which makes it one byte
    // too short to load.
    if (size > 2702) {
        b[2701] = static_cast<unsigned char>(count);
        b[2702] = 0;
    }
    return b;
}

bytes camp_bytes(int squad, std::size_t size = CAMP_SIZE)
{
    // The multipliers differ from those of roster_bytes, so the two kinds of file do not share a
    // pattern. Offsets 11708 to 11711 hold the fuel and 11714 the number of planes; both are plain
    // pattern bytes here, which is why tests work out the expected values from the file.
    bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<unsigned char>(i * 13 + squad * 29 + 1);
    return b;
}

// Fuel of a campaign file as camp_bytes lays it out (offsets 11708..11711).
std::uint32_t fuel_of(const bytes& camp)
{
    // The value is little-endian. For squadron 0 the four bytes are 0x8D, 0x9A, 0xA7 and 0xB4,
    // which gives 0xB4A79A8D. The top byte is widened to an unsigned type before the shift because
    // 0xB4 << 24 does not fit in an int.
    return camp[11708] | (camp[11709] << 8) | (camp[11710] << 16) |
           (static_cast<std::uint32_t>(camp[11711]) << 24);
}

// Squadron-names file: a table entry for each number 0..highest, pointing
// at the given name, or at "?" for a number without one.
bytes names_bytes(const std::map<int, std::string>& names, const std::string& tail = "")
{
    // An empty map leaves highest at 0, so the table still has one entry.
    int highest = 0;
    for (const auto& [n, name] : names)
        highest = std::max(highest, n);
    // A table entry takes two bytes. With names 3 and 8 the table is 18 bytes long, the "?" lies
    // at offset 18 with its zero at 19, and the first name starts at 20.
    bytes b(2 * (highest + 1), 0);
    const std::size_t unknown_at = b.size();
    b.push_back('?');
    b.push_back(0);
    // Point the whole table at the "?" first; the loop below then overwrites the entries that have
    // a name. The offset must fit in one byte, which holds for numbers up to 126.
    for (int n = 0; n <= highest; ++n)
        b[2 * n] = static_cast<unsigned char>(unknown_at);
    for (const auto& [n, name] : names) {
        // An entry stores its offset in one byte, so a name starting at 256 or later would be cut
        // to a wrong offset. The start alone is limited; the text itself may run past 256.
        EXPECT_LT(b.size(), 256u) << "names must start within the first 256 bytes";
        b[2 * n] = static_cast<unsigned char>(b.size());
        b[2 * n + 1] = 0xEE; // the second byte of an entry is not read
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
    }
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

std::string squadron(int number) { return "SQUADRON " + std::to_string(number); }

// Six squadrons with the given name numbers, pilot counts 10 + k, campaign
// files, and a names file naming every number used.
void make_squadrons(const std::vector<int>& numbers, std::map<int, std::string> names = {})
{
    // The vector must hold at least six numbers, one for each file pair. Squadron k gets 10 + k
    // pilots, so num_pilots after a load tells which roster file was read.
    for (int k = 0; k < 6; ++k) {
        write_file(roster_name(k), roster_bytes(k, static_cast<unsigned char>(numbers[k]), 10 + k));
        write_file(camp_name(k), camp_bytes(k));
        // Names passed in by the caller win over the made-up ones. Numbers from 100 on, such as
        // the 200 and 255 of the chooser test, get no entry: a table reaching that far would push
        // the name offsets out of their single byte.
        if (numbers[k] < 100 && !names.count(numbers[k]))
            names[numbers[k]] = squadron(numbers[k]);
    }
    write_file("sqdnames.stf", names_bytes(names));
}

std::string shot_text(const screen_state& s, int y, int from, int to)
{
    std::string t;
    // Screen positions in these tests are column and row counted from 1, with both ends of a range
    // included, while the cells array counts from 0 and has the row first.
    for (int x = from; x <= to; ++x)
        t.push_back(static_cast<char>(s.cells[y - 1][x - 1].ch));
    return t;
}
bool shows(const screen_state& s, int x, int y, const std::string& t)
{
    // The width check comes first, so a text that would run over the right edge gives false and
    // shot_text is not asked for cells behind the end of the row.
    return x + static_cast<int>(t.size()) - 1 <= SCREEN_COLS &&
           shot_text(s, y, x, x + static_cast<int>(t.size()) - 1) == t;
}
// The first shot showing t at (x, y), or -1.
int first_shot(const scripted_keyboard& r, int x, int y, const std::string& t)
{
    for (std::size_t i = 0; i < r.shots().size(); ++i)
        if (shows(r.shots()[i], x, y, t))
            return static_cast<int>(i);
    return -1;
}
int count_shots(const scripted_keyboard& r, const std::string& t)
{
    int n = 0;
    for (const auto& s : r.shots()) {
        for (int y = 1; y <= SCREEN_ROWS; ++y) {
            // The break below makes a shot count once even if the text stands on several rows. A
            // text that wraps from one row to the next is not found, as rows are searched singly.
            if (shot_text(s, y, 1, SCREEN_COLS).find(t) != std::string::npos) {
                ++n;
                break;
            }
        }
    }
    return n;
}

// An extended key is served as two codes, 0 and the scan code, and the keyboard takes a shot for
// each code served. Shot indexes and kb.before positions therefore count codes, not keys: after
// Down and Enter, shots 0 and 1 belong to Down and shot 2 to Enter.
const key DOWN = ext(scan::DOWN);
const std::string QUESTION = "Do you want to save your changes (Y/N)?";
const std::string LOAD_SQUAD = "ERROR IN LOADING SQUAD!!!!!!!";
const std::string LOAD_CAMP = "ERROR LOADING CAMPAIGN FILE!!!!";
const std::string SAVE_SQUAD = "ERROR IN SAVING SQUAD!!!!!!!";
const std::string SAVE_CAMP = "ERROR SAVING CAMPAIGN FILE!!!!";

class sqdmenu_test : public temp_dir_test {
protected:
    void SetUp() override
    {
        // The base class sets up first; the globals are cleared after it. Tests rely on the zeros:
        // an untouched num_pilots or fuel of 0 is how they see that nothing was loaded.
        temp_dir_test::SetUp();
        // The loaded squadron lives in globals: start every test from zeros.
        std::memset(static_cast<void*>(pilot), 0, sizeof pilot);
        // The cast to void* states that overwriting the bytes of a class object is meant, which
        // compilers otherwise warn about.
        std::memset(static_cast<void*>(&supply), 0, sizeof supply);
        num_pilots = 0;
        std::memset(current_squad_name, 0, sizeof current_squad_name);
    }
    // Keys as codes; an extended key is 0 followed by its scan code.
    void script(std::initializer_list<key> ks) { kb.keys(ks); }
    void script(const std::vector<key>& ks) { kb.keys(ks); }
    void script(const std::string& typed) { kb.type(typed); }
    // Keys left over mean that the program read fewer than the test expected, for example because
    // a message did not wait. Tests add one key per expected message and check this at the end.
    bool all_keys_used() const { return kb.all_used(); }

    scripted_keyboard kb;
};

const key ENTER_K{ENTER, false}, ESC_K{ESC, false};

// ---------------------------------------------------------------------------
// The chooser

TEST_F(sqdmenu_test, ChooserListsSquadronsUpToTheLastCreated)
{
    // The cases pin down how long the list is. The last file with a number below 30 ends it, and
    // what lies before that file is listed whatever its number: in {0, 1, 40, 30, 5, 30} the 5 in
    // the fifth place brings in the 40 and the 30 before it. Squadron 0 is listed even with number
    // 30, when no file is below 30.
    struct {
        const char* name;
        std::vector<int> numbers;
        std::vector<std::string> items;
    } const cases[] = {
        {"only squad0 valid", {4, 30, 30, 31, 200, 255}, {squadron(4)}},
        {"squad0 number 30 accepted", {30, 30, 30, 30, 30, 30}, {squadron(30)}},
        {"a not created squadron below a created one is listed",
         {0, 1, 40, 30, 5, 30},
         {squadron(0), squadron(1), squadron(40), squadron(30), squadron(5)}},
        {"all six",
         {7, 6, 5, 4, 3, 29},
         {squadron(7), squadron(6), squadron(5), squadron(4), squadron(3), squadron(29)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture object, so the screen and the keyboard with its recorded
        // shots must start afresh here, or shot indexes and leftovers of the previous case would
        // mix in.
        console_reset();
        kb.reset();
        make_squadrons(c.numbers);
        script({ENTER_K});
        EXPECT_EQ(squad_load_menu(), 1);
        // The list grows upward from row 14, where its last item stands. With n = 5 the items fill
        // rows 10 to 14, and row 9 above them must be blank.
        const int n = static_cast<int>(c.items.size());
        EXPECT_EQ(text(3, 27, 52), "CHOOSE A SQUADRON TO LOAD:");
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(text(15 - n + i, 20, 19 + static_cast<int>(c.items[i].size())), c.items[i]) << dump();
        EXPECT_EQ(line(15 - n - 1), "") << dump();
        EXPECT_EQ(current_squad_name, c.items[0]);
        EXPECT_TRUE(all_keys_used());
    }
}

TEST_F(sqdmenu_test, ChooserFirstScreenWhileLoading)
{
    // The menu clears this screen before its first key, so it is looked at
    // on a run that fails before the menu.
    make_squadrons({0, 30, 30, 30, 30, 30});
    // All six roster files are in place, so the chooser gets as far as its loading screen before
    // the names file lets it fail. That screen is then what stays on the console.
    fs::remove("sqdnames.stf");
    EXPECT_EQ(squad_load_menu(), 0);
    const std::string head = std::string(TITLE2) + " " + TITLE;
    EXPECT_EQ(text(2, 10, 9 + static_cast<int>(head.size())), head);
    EXPECT_EQ(fg(10, 2), 15);
    EXPECT_EQ(bg(10, 2), 1);
    EXPECT_EQ(text(12, 10, 69), "(HOLD ON - I'm loading information on your active squadrons)");
    // 0x80 is the blink bit, 1 the blue background and 11 the light cyan text, together 0x9B.
    EXPECT_EQ(attr(10, 12), 0x80 | (1 << 4) | 11);
    EXPECT_EQ(bg(1, 25), 1);
}

// The loading note is shown before the files are read, and so before the
// chooser's menu replaces it: the flush hands it to the backend.
TEST_F(sqdmenu_test, ChooserLoadingNoteIsShownBeforeTheMenu)
{
    make_squadrons({0, 30, 30, 30, 30, 30});
    script({ENTER_K});
    EXPECT_EQ(squad_load_menu(), 1);
    // shown() holds the screens handed to the backend, including a flush that reads no key, while
    // shots() holds those at a key read. The loading note can therefore be looked at here although
    // the run succeeds.
    ASSERT_EQ(kb.shown().size(), 2u) << "the flush, then the menu's key";
    EXPECT_EQ(shot_text(kb.shown()[0], 12, 10, 69),
              "(HOLD ON - I'm loading information on your active squadrons)");
    EXPECT_EQ(shot_text(kb.shown()[1], 12, 10, 69), std::string(60, ' ')) << "the menu's screen replaced it";
}

TEST_F(sqdmenu_test, ChooserFailsWithoutShowingAMenu)
{
    struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; they find the
        // files by their relative names in the test's directory.
        void (*spoil)();
    } const cases[] = {
        {"squad5.sqf missing", [] { fs::remove("squad5.sqf"); }},
        {"squad0.sqf missing", [] { fs::remove("squad0.sqf"); }},
        {"squad0 number 31", [] { write_file("squad0.sqf", roster_bytes(0, 31, 10)); }},
        {"squad0 number 255", [] { write_file("squad0.sqf", roster_bytes(0, 255, 10)); }},
        {"empty roster file", [] { write_file("squad3.sqf", {}); }},
        {"names file missing", [] { fs::remove("sqdnames.stf"); }},
        {"roster file is a directory",
         [] {
             fs::remove("squad2.sqf");
             fs::create_directory("squad2.sqf");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console_reset();
        kb.reset();
        make_squadrons({0, 1, 2, 3, 4, 5});
        // The damage comes after make_squadrons, so a case differs from a complete set of files in
        // one point. Number 31 is the first value refused for squadron 0; 30 is still accepted by
        // the chooser test above.
        c.spoil();
        EXPECT_EQ(squad_load_menu(), 0);
        EXPECT_TRUE(kb.shots().empty()) << "no key may be read";
        EXPECT_EQ(num_pilots, 0) << "nothing may be loaded";
        // One case leaves a directory under this name, and a roster file could not be written over
        // it. Where it is a plain file, make_squadrons would write it again anyway.
        fs::remove_all("squad2.sqf");
    }
}

TEST_F(sqdmenu_test, NamesAreShownAsStoredAndCutTo40ForTheReports)
{
    // The %s and the lone % would come out changed if the name were ever used as a printf format.
    // The length of 50 also puts the cut for the reports, at 40, well inside the text.
    const std::string fifty = "The Fifty Character Squadron Name Of %s And 100% X";
    ASSERT_EQ(fifty.size(), 50u);
    make_squadrons({3, 8, 30, 30, 30, 30}, {{3, fifty}, {8, "Blue Angels 50%"}});
    script({ENTER_K});
    squad_load_menu();
    EXPECT_EQ(text(13, 20, 69), fifty);
    EXPECT_EQ(text(14, 20, 34), "Blue Angels 50%");
    EXPECT_EQ(std::string(current_squad_name), fifty.substr(0, 40));
    // The bytes behind the cut must be zero up to the end of the 80, so nothing of the longer name
    // is left behind the terminator.
    for (int i = 40; i < 80; ++i)
        EXPECT_EQ(current_squad_name[i], '\0') << i;
}

TEST_F(sqdmenu_test, NamesStopAt79CharactersAndAtTheEndOfTheFile)
{
    struct {
        const char* name;
        bytes names;
        std::string shown; // the item text, wrapped over rows 14 and 15
    } cases[] = {
        // Name 0 runs to the end of the file with no zero byte.
        {"unterminated at the end of the file", bytes{2, 0, 'T', 'A', 'I', 'L'}, "TAIL"},
        {"longer than a slot", {}, std::string(79, 'L')},
        {"table entry beyond the end of the file", bytes{}, ""},
    };
    // Entry 0 points at offset 2, straight behind the two-byte table, and 120 letters follow with
    // no zero byte. The name must stop at 79 by its length, since the file goes on.
    cases[1].names = {2, 0};
    cases[1].names.insert(cases[1].names.end(), 120, 'L');
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        console_reset();
        kb.reset();
        // An empty names member marks the case of a number beyond the table. Number 20 has its
        // entry at offset 40, but the file written below is four bytes long, so the name comes out
        // empty.
        make_squadrons({c.names.empty() ? 20 : 0, 30, 30, 30, 30, 30});
        // make_squadrons has just written a names file of its own, so the special one must be
        // written after it.
        if (!c.names.empty())
            write_file("sqdnames.stf", c.names);
        else
            write_file("sqdnames.stf", bytes{5, 0, 'X', 0}); // entries 0 and 1 only
        script({ENTER_K});
        EXPECT_EQ(squad_load_menu(), 1);
        // Row 14 has room for 61 characters from column 20 on, and the other 18 of a 79-character
        // name wrap to row 15. Column 19 of that row is read as well: an 80th character would
        // appear there and fail the check for blanks.
        const std::string row14 = text(14, 20, 80);
        const std::string shown = row14 + text(15, 1, 19);
        EXPECT_EQ(shown.substr(0, c.shown.size()), c.shown);
        EXPECT_EQ(shown.find_first_not_of(' ', c.shown.size()), std::string::npos) << dump();
        EXPECT_EQ(std::string(current_squad_name),
                  c.shown.substr(0, std::min<std::size_t>(40, c.shown.size())));
    }
}

TEST_F(sqdmenu_test, ChosenSquadronIsLoaded)
{
    // Numbers 0, 1 and 2 make a list of three. Esc acts as the last item, which makes squadron 2
    // the one loaded in the third case.
    make_squadrons({0, 1, 2, 30, 30, 30});
    struct {
        const char* name;
        std::vector<key> keys;
        int squad;
    } const cases[] = {
        {"enter takes the first", {ENTER_K}, 0},
        {"down enter takes the second", {DOWN, ENTER_K}, 1},
        {"esc takes the last listed", {ESC_K}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console_reset();
        kb.reset();
        script(c.keys);
        EXPECT_EQ(squad_load_menu(), 1);
        const bytes roster = read_file(roster_name(c.squad));
        const bytes camp = read_file(camp_name(c.squad));
        EXPECT_EQ(num_pilots, 10 + c.squad);
        // The pilot records start at offset 61 of the roster file and take 66 bytes each. Record
        // 29, the last, lies at 61 + 66 * 29 = 1975 and ends before the count at 2701. Checking
        // the first and the last record catches a wrong start as well as a wrong record size.
        EXPECT_EQ(std::memcmp(pilot[0].raw(), &roster[61], 66), 0);
        EXPECT_EQ(std::memcmp(pilot[29].raw(), &roster[61 + 66 * 29], 66), 0);
        EXPECT_EQ(supply.get_fuel(), fuel_of(camp));
        EXPECT_EQ(supply.get_planes(), camp[11714]);
        EXPECT_EQ(std::string(current_squad_name), squadron(c.squad));
    }
}

TEST_F(sqdmenu_test, PilotCountOutsideTheRosterIsClamped)
{
    make_squadrons({0, 30, 30, 30, 30, 30});
    bytes roster = read_file("squad0.sqf");
    // The high byte at 2702 is 0, so the file claims 200 pilots while the pilot array has 30
    // places. A count taken over unchecked would send loops over the roster past its end.
    roster[2701] = 200;
    write_file("squad0.sqf", roster);
    script({ENTER_K});
    squad_load_menu();
    EXPECT_EQ(num_pilots, 30);
}

// ---------------------------------------------------------------------------
// Load and save failures

TEST_F(sqdmenu_test, LoadFailuresAreReportedBehindTheLastItem)
{
    // The two files are loaded independently: a failure of one is reported and the other is still
    // taken. A roster file of 2702 bytes lacks the high byte of the pilot count, and a campaign
    // file of 11714 bytes lacks the number of planes, so both are short by a single byte.
    struct {
        const char* name;
        void (*spoil)();
        std::vector<std::string> messages;
        bool pilots_loaded, supply_loaded;
    } const cases[] = {
        {"campaign file missing", [] { fs::remove("squad1.caf"); }, {LOAD_CAMP}, true, false},
        {"campaign file a directory",
         [] {
             fs::remove("squad1.caf");
             fs::create_directory("squad1.caf");
         },
         {LOAD_CAMP},
         true,
         false},
        {"short campaign file",
         [] { write_file("squad1.caf", camp_bytes(1, 11714)); },
         {LOAD_CAMP},
         true,
         false},
        {"short roster file",
         [] { write_file("squad1.sqf", roster_bytes(1, 1, 11, 2702)); },
         {LOAD_SQUAD},
         false,
         true},
        {"both short",
         [] {
             write_file("squad1.sqf", roster_bytes(1, 1, 11, 2702));
             write_file("squad1.caf", camp_bytes(1, 11000));
         },
         {LOAD_SQUAD, LOAD_CAMP},
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console_reset();
        kb.reset();
        // SetUp runs once for the whole test, not once per case. Without clearing here, the
        // squadron loaded by one case would pass for data loaded by the next.
        std::memset(static_cast<void*>(pilot), 0, sizeof pilot);
        std::memset(static_cast<void*>(&supply), 0, sizeof supply);
        num_pilots = 0;
        // The directory left by an earlier case must go before make_squadrons can write a file of
        // that name.
        fs::remove_all("squad1.caf");
        make_squadrons({0, 1, 30, 30, 30, 30});
        c.spoil();
        script({DOWN, ENTER_K});
        for (std::size_t i = 0; i < c.messages.size(); ++i)
            script("k");
        EXPECT_EQ(squad_load_menu(), 1);
        EXPECT_TRUE(all_keys_used());

        // Each message waits for a key, printed at the cursor: behind the
        // last item ("SQUADRON 1", 10 characters, column 20, row 14), in its
        // colours (highlighted: blue on light grey).
        // A second message runs on over the end of the row.
        std::string printed;
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            const screen_state& s = kb.shots()[3 + i]; // after Down's two codes and Enter
            printed += c.messages[i];
            // Columns 30 to 80 hold 51 characters. The roster message has 29 and the campaign
            // message 31, so together they take 60: 51 on row 14 and the last 9 on row 15. The
            // character after them must be blank, or another message has followed.
            const std::string behind = shot_text(s, 14, 30, 80) + shot_text(s, 15, 1, 80);
            EXPECT_EQ(behind.substr(0, printed.size()), printed);
            EXPECT_EQ(behind[printed.size()], ' ');
            EXPECT_EQ(s.cells[13][29].attr, (7 << 4) | 1);
        }
        // The name comes from the chooser, not from the two files, so it changes even when both of
        // them are refused.
        EXPECT_EQ(std::string(current_squad_name), squadron(1));
        const bytes roster = read_file("squad1.sqf");
        if (c.pilots_loaded) {
            EXPECT_EQ(num_pilots, 11);
            EXPECT_EQ(std::memcmp(pilot[5].raw(), &roster[61 + 66 * 5], 66), 0);
        } else {
            EXPECT_EQ(num_pilots, 0) << "nothing of a refused file is taken";
            EXPECT_EQ(pilot[0].raw()[0], 0);
        }
        EXPECT_EQ(supply.get_fuel(), c.supply_loaded ? fuel_of(read_file("squad1.caf")) : 0u);
    }
    fs::remove_all("squad1.caf");
}

// An extended key answers one message with both of its codes: the next
// message still waits for a key of its own.
TEST_F(sqdmenu_test, AnExtendedKeyAnswersOneLoadMessage)
{
    make_squadrons({0, 1, 30, 30, 30, 30});
    write_file("squad1.sqf", roster_bytes(1, 1, 11, 2702));
    write_file("squad1.caf", camp_bytes(1, 11000));
    // F1 puts two codes in the queue. If the first message took the 0 alone, the scan code would
    // end the second message and the "k" would stay unread.
    script({DOWN, ENTER_K, ext(scan::F1)});
    script("k");
    EXPECT_EQ(squad_load_menu(), 1);
    EXPECT_TRUE(all_keys_used()) << "the second message took the scan code as its key";
    const screen_state& at_k = kb.shots().back();
    EXPECT_EQ(shot_text(at_k, 14, 30, 80) + shot_text(at_k, 15, 1, 9), LOAD_SQUAD + LOAD_CAMP);
}

// The chooser by clicks: a click on the second squadron highlights it, a
// second click loads it, and a click anywhere ends each load message, as
// Down, Enter and a key each would.
TEST_F(sqdmenu_test, ChooserAndLoadMessagesByClicks)
{
    make_squadrons({0, 1, 30, 30, 30, 30});
    write_file("squad1.sqf", roster_bytes(1, 1, 11, 2702));
    write_file("squad1.caf", camp_bytes(1, 11000));
    script({DOWN, ENTER_K});
    script("kk");
    EXPECT_EQ(squad_load_menu(), 1);
    // This has to be a copy, because the reset below clears the console before the run by clicks
    // is compared with it.
    const screen_state by_keys = console_screen();
    const std::string name_by_keys = current_squad_name;

    console_reset();
    kb.reset();
    // The list stands on rows 13 and 14 with the first item highlighted. The first click on row 14
    // moves the highlight, the second chooses, and the last two, in opposite corners of the
    // screen, answer the two messages.
    kb.click(25, 14).click(20, 14).click(1, 1).click(80, 25);
    EXPECT_EQ(squad_load_menu(), 1);
    EXPECT_EQ(kb.served(), kb.scripted() - 1) << "the last release is no key of the program's";
    EXPECT_EQ(current_squad_name, name_by_keys);
    EXPECT_EQ(std::memcmp(console_screen().cells, by_keys.cells, sizeof by_keys.cells), 0);
}

TEST_F(sqdmenu_test, FailedLoadKeepsThePreviousSquadron)
{
    // Squadron 2 loads fully, then squadron 4, whose campaign file is
    // missing: the supply block stays squadron 2's.
    make_squadrons({0, 1, 2, 3, 4, 30});
    fs::remove("squad4.caf");
    script({DOWN, DOWN, ENTER_K});
    squad_load_menu();
    const std::uint32_t fuel2 = fuel_of(read_file("squad2.caf"));
    // Checked first because the comparison after the second load would prove nothing if squadron 2
    // had not been loaded.
    ASSERT_EQ(supply.get_fuel(), fuel2);
    script({DOWN, DOWN, DOWN, DOWN, ENTER_K, key{'k', false}});
    squad_load_menu();
    EXPECT_EQ(num_pilots, 14);
    EXPECT_EQ(supply.get_fuel(), fuel2);
    EXPECT_EQ(std::string(current_squad_name), squadron(4));
    EXPECT_TRUE(all_keys_used());
}

TEST_F(sqdmenu_test, SaveWithoutEditsLeavesBothFilesByteIdentical)
{
    make_squadrons({0, 1, 2, 30, 30, 30});
    script({DOWN, ENTER_K});
    squad_load_menu();
    const bytes roster = read_file("squad1.sqf"), camp = read_file("squad1.caf");
    // squad_save takes no argument: it writes the loaded squadron back to the files it was chosen
    // from, here those of squadron 1.
    squad_save();
    EXPECT_EQ(read_file("squad1.sqf"), roster);
    EXPECT_EQ(read_file("squad1.caf"), camp);
    // Two codes for Down and one for Enter make three shots, so a fourth would mean that the save
    // had stopped for a key.
    EXPECT_EQ(kb.shots().size(), 3u) << "no message may wait for a key";
}

TEST_F(sqdmenu_test, SaveWritesTheEditsInPlace)
{
    make_squadrons({0, 1, 2, 30, 30, 30});
    script({DOWN, DOWN, ENTER_K});
    squad_load_menu();
    // The files are read before the save and the expected bytes are patched in below. Comparing
    // whole files then shows that nothing besides these bytes was touched.
    bytes roster = read_file("squad2.sqf"), camp = read_file("squad2.caf");
    pilot[3].set_dogfighting_skill(77);
    num_pilots = 30;
    supply.set_planes(5);
    squad_save();
    // Pilot 3 starts at 61 + 66 * 3 = 259, and the dogfighting skill is byte 34 of a record, which
    // gives 293.
    roster[293] = 77;
    roster[2701] = 30;
    roster[2702] = 0;
    camp[11714] = 5;
    EXPECT_EQ(read_file("squad2.sqf"), roster);
    EXPECT_EQ(read_file("squad2.caf"), camp);
    // The other squadrons' files are untouched.
    EXPECT_EQ(read_file("squad1.sqf"), roster_bytes(1, 1, 11));
}

TEST_F(sqdmenu_test, FilesOfExactlyTheNeededSizeLoadAndSave)
{
    make_squadrons({0, 30, 30, 30, 30, 30});
    // One byte less in either file is refused, as the tests of short files show: the roster file
    // ends right after the two-byte count and the campaign file with the number of planes.
    write_file("squad0.sqf", roster_bytes(0, 0, 7, 2703));
    write_file("squad0.caf", camp_bytes(0, 11715));
    script({ENTER_K});
    squad_load_menu();
    EXPECT_TRUE(all_keys_used()) << "no load message waits for a key";
    EXPECT_EQ(num_pilots, 7);
    EXPECT_EQ(supply.get_planes(), camp_bytes(0, 11715)[11714]);

    num_pilots = 12;
    supply.set_planes(3);
    squad_save();
    EXPECT_TRUE(all_keys_used()) << "no save message waits for a key";
    // The files are laid out afresh and patched, not read back, so an error in the load could not
    // hide in the expected bytes.
    bytes roster = roster_bytes(0, 0, 7, 2703), camp = camp_bytes(0, 11715);
    roster[2701] = 12;
    camp[11714] = 3;
    EXPECT_EQ(read_file("squad0.sqf"), roster);
    EXPECT_EQ(read_file("squad0.caf"), camp);
}

TEST_F(sqdmenu_test, SaveFailuresAreReportedAndNothingIsCreatedOrExtended)
{
    struct {
        const char* name;
        void (*spoil)();
        std::vector<std::string> messages;
        bool roster_written, camp_written;
    } const cases[] = {
        {"campaign file missing", [] { fs::remove("squad0.caf"); }, {SAVE_CAMP}, true, false},
        {"campaign file replaced by a directory",
         [] {
             fs::remove("squad0.caf");
             fs::create_directory("squad0.caf");
         },
         {SAVE_CAMP},
         true,
         false},
        {"roster file missing", [] { fs::remove("squad0.sqf"); }, {SAVE_SQUAD}, false, true},
        {"short roster file",
         [] { write_file("squad0.sqf", roster_bytes(0, 0, 10, 2702)); },
         {SAVE_SQUAD},
         false,
         true},
        {"short campaign file",
         [] { write_file("squad0.caf", camp_bytes(0, 11714)); },
         {SAVE_CAMP},
         true,
         false},
        {"both missing",
         [] {
             fs::remove("squad0.sqf");
             fs::remove("squad0.caf");
         },
         {SAVE_SQUAD, SAVE_CAMP},
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console_reset();
        kb.reset();
        // Clears away the directory a case may have left, since a campaign file cannot be written
        // in its place.
        fs::remove_all("squad0.caf");
        make_squadrons({0, 30, 30, 30, 30, 30});
        script({ENTER_K});
        squad_load_menu();
        // The values differ from those in the file, 10 pilots and 219 planes, so a written file is
        // sure to differ from the one before the save.
        num_pilots = 3; // an edit, so a write shows
        supply.set_planes(2);
        // The damage is done between load and save, so the load succeeds without a message and the
        // one shot so far is the chooser's Enter. The first save message is therefore shot 1.
        c.spoil();
        // A directory counts as not there: it has no bytes to compare, and it must not turn into a
        // file either.
        const bool roster_there = fs::is_regular_file("squad0.sqf");
        const bool camp_there = fs::is_regular_file("squad0.caf");
        const bytes roster_before = roster_there ? read_file("squad0.sqf") : bytes{};
        const bytes camp_before = camp_there ? read_file("squad0.caf") : bytes{};

        // Position and colours are set by hand so that the messages can be found: they are printed
        // at the cursor in the current colours, the second directly behind the first. After the 28
        // characters of the roster message, the campaign message starts in column 5 + 28 = 33.
        goto_xy(5, 20);
        text_color(14);
        text_background(4);
        for (std::size_t i = 0; i < c.messages.size(); ++i)
            script("k");
        squad_save();
        EXPECT_TRUE(all_keys_used());
        int x = 5;
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            const screen_state& s = kb.shots()[1 + i];
            EXPECT_TRUE(shows(s, x, 20, c.messages[i])) << shot_text(s, 20, 1, 80);
            EXPECT_EQ(s.cells[19][x - 1].attr, (4 << 4) | 14);
            x += static_cast<int>(c.messages[i].size());
        }
        EXPECT_EQ(text(20, x, x + 2), "   ") << "no other message";

        EXPECT_EQ(fs::is_regular_file("squad0.sqf"), roster_there) << "nothing is created";
        EXPECT_EQ(fs::is_regular_file("squad0.caf"), camp_there) << "nothing is created";
        if (roster_there) {
            const bytes after = read_file("squad0.sqf");
            EXPECT_EQ(after.size(), roster_before.size()) << "no file is extended";
            // A file was written exactly when its bytes changed. This also checks that a failure
            // on one side does not keep the other file from being saved.
            EXPECT_EQ(after != roster_before, c.roster_written);
            if (c.roster_written) {
                EXPECT_EQ(after[2701], 3);
            }
        }
        if (camp_there) {
            const bytes after = read_file("squad0.caf");
            EXPECT_EQ(after.size(), camp_before.size()) << "no file is extended";
            EXPECT_EQ(after != camp_before, c.camp_written);
            if (c.camp_written) {
                EXPECT_EQ(after[11714], 2);
            }
        }
    }
    fs::remove_all("squad0.caf");
}

// A write that fails after the file has opened.
TEST_F(sqdmenu_test, FailedWriteIsReportedNotPassedForSuccess)
{
    struct {
        const char* name;
        std::vector<std::string> failing;
        std::vector<std::string> messages;
    } const cases[] = {
        {"campaign write fails", {"squad0.caf"}, {SAVE_CAMP}},
        {"both writes fail", {"squad0.sqf", "squad0.caf"}, {SAVE_SQUAD, SAVE_CAMP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console_reset();
        kb.reset();
        make_squadrons({0, 30, 30, 30, 30, 30});
        script({ENTER_K});
        squad_load_menu();
        const std::size_t shots = kb.shots().size();
        goto_xy(1, 22);
        for (std::size_t i = 0; i < c.messages.size(); ++i)
            script("k");
        {
            // The block limits the failing writes to this one save. The chooser's load has
            // finished before it, and the checks of the files come after it.
            failing_calls refused(file_call::write, c.failing);
            EXPECT_FALSE(squad_save());
        }
        EXPECT_TRUE(all_keys_used());
        std::string expected;
        for (const auto& m : c.messages)
            expected += m;
        EXPECT_EQ(line(22), expected);
        ASSERT_EQ(kb.shots().size(), shots + c.messages.size());
        EXPECT_EQ(read_file("squad0.sqf").size(), ROSTER_SIZE);
        EXPECT_EQ(read_file("squad0.caf").size(), CAMP_SIZE);
    }
}

// A roster file that cannot be opened for update: read-only (where that
// binds this user), or refused by the system.
TEST_F(sqdmenu_test, UnwritableFilesAreNotWritten)
{
    for (const bool read_only : {true, false}) {
        SCOPED_TRACE(read_only ? "read-only file" : "open refused");
        console_reset();
        kb.reset();
        make_squadrons({0, 30, 30, 30, 30, 30});
        // Some users, such as root, can write to files marked read-only. The round is skipped for
        // them, because the save would rightly succeed.
        if (read_only && !portable::make_read_only_and_check("squad0.sqf"))
            continue; // file permissions do not stop this user
        script({ENTER_K});
        squad_load_menu();
        // An edit, so the comparison with the bytes from before would fail if the file were
        // written after all.
        num_pilots = 1;
        const bytes before = read_file("squad0.sqf");
        goto_xy(1, 22);
        script("k");
        {
            failing_calls refused(file_call::open, {read_only ? "" : "squad0.sqf"}, EACCES);
            EXPECT_FALSE(squad_save());
        }
        EXPECT_EQ(line(22), SAVE_SQUAD);
        EXPECT_EQ(read_file("squad0.sqf"), before);
        // Gives the permissions back, so that make_squadrons can write the file again in the next
        // round.
        fs::permissions("squad0.sqf", fs::perms::owner_all);
    }
}

// ---------------------------------------------------------------------------
// The main menu and the save question

TEST_F(sqdmenu_test, MissingFilesMessageEndsTheProgram)
{
    // The chooser needs all six roster files, even those behind the last squadron created:
    // squad3.sqf holds number 30 and would not be listed, yet its absence ends the program.
    make_squadrons({0, 1, 30, 30, 30, 30});
    fs::remove("squad3.sqf");
    main_menu();
    EXPECT_TRUE(kb.shots().empty()) << "no menu is shown";
    EXPECT_EQ(line(4), "SOME OF YOUR FALCON 3 SQUAD FILES ARE MISSING or");
    EXPECT_EQ(line(5), "you have not created any squadrons yet!");
    for (int y : {1, 2, 3, 6, 7, 25})
        EXPECT_EQ(line(y), "") << y;
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 7);
    EXPECT_EQ(attr(1, 4), 0x07);
    EXPECT_EQ(attr(80, 25), 0x07);
}

TEST_F(sqdmenu_test, QuitAsksTheSaveQuestionOverTheMainMenu)
{
    make_squadrons({0, 30, 30, 30, 30, 30});
    const bytes roster = read_file("squad0.sqf");
    // Esc in the main menu acts as its last item, QUIT. The codes give shot 0 for the chooser,
    // shot 1 for the main menu and shot 2 for the question.
    script({ENTER_K, ESC_K});
    script("n");
    main_menu();
    EXPECT_TRUE(all_keys_used());

    // The main menu: the authorship line centred as its heading, five items.
    const screen_state& menu = kb.shots()[1];
    // A text of length n starts at 40 - n / 2, so a heading of 38 characters would begin in column
    // 21.
    const int title_x = 40 - static_cast<int>(std::strlen(TITLE)) / 2;
    EXPECT_TRUE(shows(menu, title_x, 3, TITLE));
    const char* const items[] = {"EDIT SQUADRON ROSTER ", "EDIT SUPPLY INVENTORY", "CHANGE SQUADRONS     ",
                                 "SAVE CHANGES         ", "QUIT                 "};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(shows(menu, 20, 10 + i, items[i])) << i;

    const screen_state& question = kb.shots()[2];
    EXPECT_TRUE(shows(question, 10, 20, QUESTION));
    EXPECT_EQ(question.cells[19][9].attr, (7 << 4) | 1);
    EXPECT_TRUE(shows(question, 20, 14, items[4])) << "the menu stays under the question";
    // The cursor waits right behind the question: 39 characters from column 10 on put it in column
    // 49.
    EXPECT_EQ(question.cursor_x, 10 + static_cast<int>(QUESTION.size()));
    EXPECT_EQ(question.cursor_y, 20);

    // The final screen: cleared in light grey on black, cursor at the top.
    for (int y = 1; y <= SCREEN_ROWS; ++y)
        EXPECT_EQ(line(y), "") << y;
    EXPECT_EQ(attr(1, 1), 0x07);
    EXPECT_EQ(attr(80, 25), 0x07);
    EXPECT_EQ(console_screen().attr, 0x07);
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 1);
    EXPECT_EQ(read_file("squad0.sqf"), roster);
}

TEST_F(sqdmenu_test, OnlyYAndNAnswerTheSaveQuestion)
{
    struct {
        const char* name;
        // Raw codes, so a case can spell out an extended key: 0 and 'Y' form one key whose scan
        // code happens to equal the letter, and that must not count as a yes. For the clicks, the
        // question starts in column 10, which puts the Y in column 44, the slash in 45, the N in
        // 46 and the closing bracket in 47.
        std::vector<int> answer;
        bool saved;
    } const cases[] = {
        {"y", {'y'}, true},
        {"Y", {'Y'}, true},
        {"n", {'n'}, false},
        {"N", {'N'}, false},
        {"enter and esc ignored", {ENTER, ESC, 'Y'}, true},
        {"other letters ignored", {'x', 'q', '1', ' ', 'N'}, false},
        {"extended keys ignored whole", {0, 'Y', 0, 'y', 0, scan::F1, 'n'}, false},
        {"a click on the Y", {pointer_key({pointer_kind::press, 44, 20})}, true},
        {"a click on the N", {pointer_key({pointer_kind::press, 46, 20})}, false},
        {"clicks beside them ignored",
         {pointer_key({pointer_kind::press, 45, 20}), pointer_key({pointer_kind::press, 47, 20}),
          pointer_key({pointer_kind::press, 20, 14}), pointer_key({pointer_kind::press, 44, 21}), 'N'},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console_reset();
        kb.reset();
        make_squadrons({0, 30, 30, 30, 30, 30});
        bytes roster = read_file("squad0.sqf");
        script({ENTER_K, ESC_K});
        kb.codes(std::vector<int>(c.answer.begin(), c.answer.end()));
        // An edit made while the question waits shows whether it saved.
        kb.before(2, [] { pilot[3].set_dogfighting_skill(77); });
        main_menu();
        EXPECT_TRUE(all_keys_used());
        for (std::size_t i = 2; i < kb.shots().size(); ++i)
            EXPECT_TRUE(shows(kb.shots()[i], 10, 20, QUESTION)) << "no echo, no message";
        if (c.saved)
            roster[293] = 77;
        EXPECT_EQ(read_file("squad0.sqf"), roster);
    }
}

TEST_F(sqdmenu_test, SaveChangesSavesAtOnceAndReportsBehindTheMenu)
{
    make_squadrons({0, 30, 30, 30, 30, 30});
    fs::remove("squad0.caf");
    bytes roster = read_file("squad0.sqf");
    script({ENTER_K, key{'k', false}});  // chooser; key for the load message
    script({DOWN, DOWN, DOWN, ENTER_K}); // SAVE CHANGES
    script("k");                         // key for the save message
    script({ESC_K, key{'N', false}});    // QUIT, no
    // Code 2 is the first half of Down in the main menu. By then the load and its message are
    // over, so the edit is not lost.
    kb.before(2, [] { pilot[0].set_flying_skill(1); });
    main_menu();
    EXPECT_TRUE(all_keys_used());
    // The message stands behind the last item, not behind SAVE CHANGES: items are 21 characters
    // wide from column 20 on, so it starts in column 41 of row 14. The assertion below keeps a
    // result of -1 from being used as an index.
    const int at = first_shot(kb, 41, 14, SAVE_CAMP);
    ASSERT_GE(at, 0);
    const screen_state& s = kb.shots()[at];
    EXPECT_TRUE(shows(s, 20, 14, "QUIT                 " + SAVE_CAMP));
    EXPECT_EQ(s.cells[13][40].attr, (7 << 4) | 1);
    EXPECT_EQ(count_shots(kb, QUESTION), 1) << "no question before the save";
    // Byte 36 of pilot 0's record is the flying skill, so the edit shows at offset 97.
    roster[61 + 36] = 1;
    EXPECT_EQ(read_file("squad0.sqf"), roster) << "the roster file is still written";
    EXPECT_FALSE(fs::exists("squad0.caf"));
}

TEST_F(sqdmenu_test, ChangeSquadronsAsksThenChoosesAgain)
{
    make_squadrons({0, 1, 30, 30, 30, 30});
    script({ENTER_K});             // squadron 0
    script({DOWN, DOWN, ENTER_K}); // CHANGE SQUADRONS
    script("Y");
    script({DOWN, ENTER_K});               // squadron 1
    script({ESC_K, key{'n', false}});      // QUIT
    // Enter is code 0, the two Downs are codes 1 to 4 and the second Enter is code 5, which leaves
    // code 6 for the Y. The next code, 7, is read by the chooser, as the last check expects.
    kb.before(6, [] { num_pilots = 25; }); // an edit of squadron 0 before Y
    main_menu();
    EXPECT_TRUE(all_keys_used());
    // The question over a cleared screen.
    const screen_state& q = kb.shots()[6];
    EXPECT_TRUE(shows(q, 10, 20, QUESTION));
    EXPECT_EQ(shot_text(q, 3, 1, 80), std::string(80, ' '));
    EXPECT_EQ(shot_text(q, 14, 1, 80), std::string(80, ' '));
    // The edit went to squadron 0 because the question is answered before the chooser replaces the
    // loaded squadron. Asked afterwards, the save would have found squadron 1's data in the
    // globals.
    EXPECT_EQ(read_file("squad0.sqf")[2701], 25);
    EXPECT_EQ(std::string(current_squad_name), squadron(1));
    EXPECT_EQ(num_pilots, 11);
    EXPECT_TRUE(shows(kb.shots()[7], 27, 3, "CHOOSE A SQUADRON TO LOAD:"));
}

TEST_F(sqdmenu_test, ChooserFailingAfterChangeSquadronsEndsWithoutASecondQuestion)
{
    make_squadrons({0, 1, 30, 30, 30, 30});
    script({ENTER_K, DOWN, DOWN, ENTER_K, key{'n', false}});
    // The names file must still be there for the first chooser, so it is removed while the
    // question waits. The second chooser then fails, and the program ends with its message instead
    // of asking again about changes already given up.
    kb.before(6, [] { fs::remove("sqdnames.stf"); });
    main_menu();
    EXPECT_TRUE(all_keys_used());
    EXPECT_EQ(count_shots(kb, QUESTION), 1);
    EXPECT_EQ(line(4), "SOME OF YOUR FALCON 3 SQUAD FILES ARE MISSING or");
    EXPECT_EQ(line(5), "you have not created any squadrons yet!");
    EXPECT_EQ(where_y(), 7);
}

// ---------------------------------------------------------------------------
// The sub-menus

TEST_F(sqdmenu_test, RosterControlMenu)
{
    const char* const items[] = {"Detailed Roster Edit       ", "Auto Unfatigue             ",
                                 "Auto Perfect               ", "Auto Restore to Active Duty",
                                 "Randomize All Pictures     ", "Sort Squadron Roster       ",
                                 "Print Duty Roster          ", "Exit                       "};
    script({ESC_K});
    squad_edit_menu();
    EXPECT_EQ(text(3, 27, 52), "FLIGHT DUTY ROSTER CONTROL");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(text(7 + i, 20, 46), items[i]) << i;
    EXPECT_EQ(line(6), "");
    EXPECT_TRUE(all_keys_used());

    // Auto Restore to Active Duty puts every pilot on the roster's count.
    console_reset();
    kb.reset();
    num_pilots = 4;
    script({DOWN, DOWN, DOWN, ENTER_K, ESC_K});
    squad_edit_menu();
    EXPECT_EQ(num_pilots, 30);
    EXPECT_TRUE(all_keys_used());

    // Esc in the sort menu comes back to the roster control menu.
    console_reset();
    kb.reset();
    // Up from the first item wraps to the last: three of them pass Exit and Print Duty Roster and
    // stop on Sort Squadron Roster. They take codes 0 to 5 and Enter code 6, so shot 7 shows the
    // sort menu and shot 8 the roster control menu again.
    script({ext(scan::UP), ext(scan::UP), ext(scan::UP), ENTER_K, ESC_K, ESC_K});
    squad_edit_menu();
    EXPECT_TRUE(shows(kb.shots()[7], 6, 3, "FLIGHT DUTY ROSTER SORT"));
    EXPECT_TRUE(shows(kb.shots()[8], 27, 3, "FLIGHT DUTY ROSTER CONTROL"));
    EXPECT_TRUE(all_keys_used());
}

TEST_F(sqdmenu_test, DetailedRosterEditReturnsToTheRosterControlMenu)
{
    make_squadrons({0, 30, 30, 30, 30, 30});
    script({ENTER_K});
    squad_load_menu();
    // Drops the chooser's screen and shots, so that the checks below see the roster control menu's
    // own.
    console_reset();
    kb.reset();
    // Enter opens the grid, whose Esc leaves it; the last Esc leaves the menu.
    script({ENTER_K, ESC_K, ESC_K});
    squad_edit_menu();
    EXPECT_TRUE(all_keys_used());
    EXPECT_EQ(text(3, 27, 52), "FLIGHT DUTY ROSTER CONTROL");
    EXPECT_TRUE(shows(kb.shots().back(), 27, 3, "FLIGHT DUTY ROSTER CONTROL"));
    // The file's statuses put 16 pilots on active duty against its count of
    // 10: leaving the grid corrects the count and puts those 16 in front.
    EXPECT_EQ(num_pilots, 16);
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        EXPECT_EQ(pilot[i].get_status() < KIA, i < 16) << i;
}

// ---------------------------------------------------------------------------
// What each entry of the roster control and sort menus does to the roster

// Eight pilots on the count, out of rank order, one of them killed. Three
// pairs share a rank (1 and 5, 2 and 6, 0 and 3), and every sort key orders
// the pairs in its own way, unlike any other key and unlike the roster.
struct front_pilot {
    const char* name;
    int rank, status, fatigue, missions, air, ground, dogfighting, bombing, flying;
};
// The orders expected below follow from these numbers: the higher rank comes first, and the sort
// key decides within a rank. MIKE, with rank 4, leads even though killed, and ALPHA, with rank 0,
// stays last in spite of the best values. By fatigue TANGO (80) comes before DELTA (30); by name
// it is the other way round. By kills DELTA's 2 in the air go before TANGO's 4 on the ground.
const front_pilot FRONT[] = {
    {"ZULU", 1, ACTIVE, 10, 25, 0, 0, 50, 60, 70},
    {"DELTA", 3, ACTIVE, 30, 5, 2, 0, 10, 20, 30},
    {"SIERRA", 2, FATIGUED, 90, 3, 1, 0, 90, 80, 70},
    {"BRAVO", 1, ACTIVE, 60, 7, 3, 0, 20, 20, 20},
    {"MIKE", 4, KIA, 5, 1, 0, 0, 5, 5, 5},
    {"TANGO", 3, ACTIVE, 80, 12, 0, 4, 40, 50, 60},
    {"ECHO", 2, INJURED, 20, 40, 0, 2, 30, 30, 30},
    {"ALPHA", 0, ACTIVE, 95, 50, 9, 9, 99, 99, 99},
};
constexpr int FRONT_COUNT = 8;
constexpr int ACTIVE_DUTY = 10; // 7 in front, 3 behind

// The 30 pilots in the globals: the eight above on the count, then 22 of
// every rank, mostly inactive but three on active duty, so the count (8)
// disagrees with the statuses (10). Fatigue and skills below 100, pictures
// 20 to 49.
void set_up_roster()
{
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
        PILOT& p = pilot[i];
        // Starts from an empty record, so nothing of the previous case stays in fields that are
        // not set below.
        p = PILOT{};
        char name[17];
        char callsign[17];
        std::snprintf(callsign, sizeof callsign, "CS%02d", i);
        p.set_callsign(callsign);
        if (i < FRONT_COUNT) {
            const front_pilot& f = FRONT[i];
            std::snprintf(name, sizeof name, "%s", f.name);
            p.set_rank(static_cast<RANK_TYPE>(f.rank));
            p.set_status(static_cast<STATUS_TYPE>(f.status));
            p.set_fatigue(static_cast<std::uint8_t>(f.fatigue));
            p.set_num_missions(static_cast<std::int16_t>(f.missions));
            p.set_aircraft_killed(0, static_cast<std::uint8_t>(f.air));
            p.set_ground_killed(0, static_cast<std::uint8_t>(f.ground));
            p.set_dogfighting_skill(static_cast<std::uint8_t>(f.dogfighting));
            p.set_bombing_skill(static_cast<std::uint8_t>(f.bombing));
            p.set_flying_skill(static_cast<std::uint8_t>(f.flying));
        } else {
            std::snprintf(name, sizeof name, "P%02d", i);
            p.set_rank(static_cast<RANK_TYPE>(i % NUM_RANKS));
            // Active duty means a status below KIA: ACTIVE, FATIGUED or INJURED. The three
            // exceptions lie far behind the count, so an action that goes by the count and one
            // that goes by status give different results. The others run through the four statuses
            // from KIA on.
            const STATUS_TYPE status = i == 12   ? ACTIVE
                                       : i == 20 ? FATIGUED
                                       : i == 27 ? INJURED
                                                 : static_cast<STATUS_TYPE>(KIA + i % 4);
            p.set_status(status);
            p.set_fatigue(static_cast<std::uint8_t>(20 + i));
            p.set_num_missions(static_cast<std::int16_t>(i));
            p.set_aircraft_killed(1, static_cast<std::uint8_t>(i % 3));
            p.set_ground_killed(2, static_cast<std::uint8_t>(i % 4));
            p.set_dogfighting_skill(static_cast<std::uint8_t>(i));
            p.set_bombing_skill(static_cast<std::uint8_t>(i + 10));
            p.set_flying_skill(static_cast<std::uint8_t>(i + 20));
        }
        p.set_name(name);
        p.set_picture_num(static_cast<std::uint8_t>(20 + i));
    }
    num_pilots = FRONT_COUNT;
    std::snprintf(current_squad_name, sizeof current_squad_name, "VF-99");
}

// A pilot's record as it would be saved, decoded fields included.
bytes saved(PILOT p)
{
    // The pilot is passed by value, so folding the decoded fields into the raw bytes happens on a
    // copy and a check does not alter the roster it looks at.
    p.compile();
    return {p.raw(), p.raw() + PILOT_RECORD_SIZE};
}

// Wrapping the array in a struct lets the whole roster be copied with one assignment, which a bare
// array does not allow.
struct roster_copy {
    PILOT p[NUM_PILOT_RECORDS];
};

// The expected roster: the first eight in the given order, the rest in place.
std::function<void(roster_copy&)> front_in_order(std::vector<int> order)
{
    // order[i] is the old place of the pilot who ends up in place i: with {4, 1, 5, ...} MIKE goes
    // first and DELTA stays second. The lambda keeps its own copy of the list, because it runs
    // long after this call has returned.
    return [order](roster_copy& r) {
        // Reading from a copy is needed, as filling the places one by one would overwrite pilots
        // that a later place still needs.
        const roster_copy start = r;
        for (int i = 0; i < FRONT_COUNT; ++i)
            r.p[i] = start.p[order[static_cast<std::size_t>(i)]];
    };
}

std::vector<key> down_enter(int downs)
{
    // Menus open on their first item, so this runs the item with index downs, counted from 0:
    // down_enter(5) picks Sort Squadron Roster.
    std::vector<key> k(static_cast<std::size_t>(downs), DOWN);
    k.push_back(ENTER_K);
    return k;
}
std::vector<key> operator+(std::vector<key> a, const std::vector<key>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(sqdmenu_test, EachRosterEntryDoesExactlyItsJob)
{
    // Every draw 32767: random(51) is 50 each time, so pilot k receives
    // (50 + 7k) mod 51 through the probe past the pictures already given.
    const int draws[] = {32767};
    // The first pilot gets 50. The second draws 50 again, finds it taken and moves on by 7 to 57
    // mod 51 = 6; the third passes 50 and 6 and gets 13. Since 7 and 51 have no common factor, the
    // probe could reach all 51 pictures before it repeated itself.
    const std::uint8_t drawn[NUM_PILOT_RECORDS] = {50, 6, 13, 20, 27, 34, 41, 48, 4, 11, 18, 25, 32, 39, 46,
                                                   2,  9, 16, 23, 30, 37, 44, 0,  7, 14, 21, 28, 35, 42, 49};
    const std::vector<key> sort_menu = down_enter(5);
    struct {
        const char* name;
        std::vector<key> keys;                    // up to the Esc that leaves the roster control menu
        int count;                                // num_pilots afterwards
        // Left null where the roster must stay as it was.
        std::function<void(roster_copy&)> expect; // the start turned into the expected roster
        bool printed;
    } const cases[] = {
        {"auto unfatigue", down_enter(1) + std::vector<key>{ESC_K}, FRONT_COUNT,
         [](roster_copy& r) {
             // Goes over all 30 records, not just the 8 on the count; the three other automatic
             // entries reach the whole roster too.
             for (PILOT& p : r.p)
                 p.set_fatigue(100);
         },
         false},
        {"auto perfect", down_enter(2) + std::vector<key>{ESC_K}, FRONT_COUNT,
         [](roster_copy& r) {
             for (PILOT& p : r.p) {
                 p.set_fatigue(100);
                 p.set_dogfighting_skill(100);
                 p.set_bombing_skill(100);
                 p.set_flying_skill(100);
             }
         },
         false},
        {"auto restore", down_enter(3) + std::vector<key>{ESC_K}, NUM_PILOT_RECORDS,
         [](roster_copy& r) {
             for (PILOT& p : r.p)
                 p.set_status(ACTIVE);
         },
         false},
        {"randomize all pictures", down_enter(4) + std::vector<key>{ESC_K}, FRONT_COUNT,
         [&drawn](roster_copy& r) {
             for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
                 r.p[i].set_picture_num(drawn[i]);
         },
         false},
        {"sort by name", sort_menu + down_enter(0) + std::vector<key>{ESC_K}, FRONT_COUNT,
         front_in_order({4, 1, 5, 6, 2, 3, 0, 7}), false},
        {"sort by fatigue", sort_menu + down_enter(1) + std::vector<key>{ESC_K}, FRONT_COUNT,
         front_in_order({4, 5, 1, 2, 6, 3, 0, 7}), false},
        {"sort by missions", sort_menu + down_enter(2) + std::vector<key>{ESC_K}, FRONT_COUNT,
         front_in_order({4, 5, 1, 6, 2, 0, 3, 7}), false},
        {"sort by kills", sort_menu + down_enter(3) + std::vector<key>{ESC_K}, FRONT_COUNT,
         front_in_order({4, 1, 5, 2, 6, 3, 0, 7}), false},
        {"sort by skills", sort_menu + down_enter(4) + std::vector<key>{ESC_K}, FRONT_COUNT,
         front_in_order({4, 5, 1, 2, 6, 0, 3, 7}), false},
        {"sort menu exit", sort_menu + down_enter(5) + std::vector<key>{ESC_K}, FRONT_COUNT, nullptr, false},
        {"sort menu esc", sort_menu + std::vector<key>{ESC_K, ESC_K}, FRONT_COUNT, nullptr, false},
        {"print duty roster", down_enter(6) + std::vector<key>{ESC_K}, FRONT_COUNT, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console_reset();
        kb.reset();
        set_up_roster();
        roster_copy want;
        std::copy(std::begin(pilot), std::end(pilot), want.p);
        // An empty std::function throws when called, so the cases without a change must skip this.
        if (c.expect)
            c.expect(want);
        rng_script(draws, 1);
        std::string page;
        printer_capture(&page);
        script(c.keys);
        squad_edit_menu();
        // The capture points at a local string and the script at a local array, so both are taken
        // back before the next case or the end of the test.
        printer_capture(nullptr);
        rng_script(nullptr, 0);

        EXPECT_TRUE(all_keys_used());
        EXPECT_EQ(num_pilots, c.count);
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
            EXPECT_EQ(saved(pilot[i]), saved(want.p[i])) << "pilot " << i;
        if (!c.printed) {
            EXPECT_EQ(page, "");
            continue;
        }
        // The names of the page's pilot lines, in the active section (after
        // the column heading and its separator) and after the S.O.L. heading.
        std::vector<std::string> lines;
        // Cuts the page at its newlines; text behind the last newline would be dropped.
        for (std::size_t at = 0, nl; (nl = page.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(page.substr(at, nl - at));
        ASSERT_GT(lines.size(), 5u);
        EXPECT_EQ(lines[0], "  Squadron Duty Roster for VF-99 Squadron");
        std::vector<std::string> active, sol;
        std::vector<std::string>* section = &active;
        for (std::size_t i = 5; i < lines.size(); ++i) {
            if (lines[i] == "                   PERSONNEL S.O.L.")
                section = &sol;
            else if (!lines[i].empty() && lines[i][0] != '-')
                section->push_back(lines[i].substr(0, lines[i].find(' ')));
        }
        std::vector<std::string> want_active, want_sol;
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
            (i < FRONT_COUNT ? want_active : want_sol).push_back(pilot[i].get_name());
        EXPECT_EQ(active, want_active);
        EXPECT_EQ(sol, want_sol);
    }

    // Detailed Roster Edit, left at once: the re-sort on leaving the grid
    // puts the 10 active-duty pilots in front and corrects the count,
    // although nothing was edited. Equal ranks end as the sort's steps leave
    // them, so the order is checked by its rule; no record changes.
    console_reset();
    kb.reset();
    set_up_roster();
    std::vector<bytes> before;
    for (const PILOT& p : pilot)
        before.push_back(saved(p));
    script({ENTER_K, ESC_K, ESC_K});
    squad_edit_menu();
    EXPECT_TRUE(all_keys_used());
    EXPECT_EQ(num_pilots, ACTIVE_DUTY);
    std::vector<bytes> after;
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
        after.push_back(saved(pilot[i]));
        EXPECT_EQ(pilot[i].get_status() < KIA, i < ACTIVE_DUTY) << i;
        // Ranks fall within the active group and again within the rest. The pair across the
        // border, places 9 and 10, is left out because the second group starts over with its
        // highest rank.
        if (i + 1 < NUM_PILOT_RECORDS && i + 1 != ACTIVE_DUTY) {
            EXPECT_GE(pilot[i].get_rank(), pilot[i + 1].get_rank()) << i;
        }
    }
    // With both lists sorted, equality means the same 30 records in some order: none lost, doubled
    // or altered.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
}

TEST_F(sqdmenu_test, SupplyMenu)
{
    const char* const items[] = {"FULL RESUPPLY    ", "EDIT INVENTORY   ", "FUEL REQUISITION ",
                                 "PRINT INVENTORY  ", "EXIT             "};
    script({ESC_K});
    supply_menu();
    EXPECT_EQ(text(3, 21, 58), "SUPPLY REQUISITION & INVENTORY CONTROL");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(text(10 + i, 20, 36), items[i]) << i;
    EXPECT_TRUE(all_keys_used());

    // Each action returns to the menu, which is drawn afresh.
    console_reset();
    kb.reset();
    // The menu opens on its first item again after an action, so the two Downs count from the top
    // and reach FUEL REQUISITION.
    script({ENTER_K, DOWN, DOWN, ENTER_K, ESC_K});
    supply_menu();
    EXPECT_TRUE(all_keys_used());
    EXPECT_EQ(text(3, 21, 58), "SUPPLY REQUISITION & INVENTORY CONTROL");
}

// FULL RESUPPLY and FUEL REQUISITION from the main menu through SAVE
// CHANGES: the supply screen shows the preset, and the save changes exactly
// the bytes of the values that changed.
TEST_F(sqdmenu_test, ResupplyAndFuelRequisitionReachTheCampaignFile)
{
    const key TAB_K{TAB, false};
    struct {
        const char* name;
        std::vector<key> supply_keys; // in the supply menu, which ends with Esc
        void (*expect)(bytes& camp);
    } const cases[] = {
        {"full resupply",
         {ENTER_K, DOWN, ENTER_K, ESC_K, ESC_K},
         [](bytes& b) {
             // These 46 bytes cover offsets 11666 to 11711. Each of the 16 stores has its amount
             // in the low byte, and the high byte is taken from the file because the save must
             // leave it alone. The numbers are little-endian: 0x00018060 is 98400, 0x16F8 is 5880
             // and 0x0006DDD0 is 450000.
             const unsigned char block[46] = {
                 0x60, 0x80,     0x01, 0x00, // 98400 rounds
                 250,  b[11671], 192,  b[11673], 159,  b[11675], 150, b[11677], 200, b[11679],
                 142,  b[11681], 250,  b[11683], 200,  b[11685], 175, b[11687], 150, b[11689],
                 250,  b[11691], 168,  b[11693], 100,  b[11695], 100, b[11697], 100, b[11699],
                 100,  b[11701], 0xF8, 0x16,     0xF8, 0x16, // 5880 flares, 5880 chaff
                 50,   0,                                    // ECM, high byte cleared
                 0xD0, 0xDD,     0x06, 0x00,                 // 450000 fuel
             };
             std::copy(std::begin(block), std::end(block), b.begin() + 11666);
             b[11714] = 18;
         }},
        {"fuel requisition after a chaff edit",
         // EDIT INVENTORY: chaff (field 17) typed as 1234; then FUEL REQUISITION.
         [&] {
             // Seventeen Tabs lead from field 0 to field 17. Enter opens the field, the digits
             // replace its value, a second Enter takes it over and Esc goes back to the supply
             // menu. The requisition that follows must change the fuel and keep the 1234 just
             // typed.
             std::vector<key> k{DOWN, ENTER_K};
             for (int i = 0; i < 17; ++i)
                 k.push_back(TAB_K);
             k.insert(k.end(),
                      {ENTER_K, {'1', false}, {'2', false}, {'3', false}, {'4', false}, ENTER_K, ESC_K});
             k.insert(k.end(), {DOWN, DOWN, ENTER_K, ESC_K});
             return k;
         }(),
         [](bytes& b) {
             b[11704] = 0xD2; // 1234 chaff
             b[11705] = 0x04;
             b[11708] = 0xD0; // 450000 fuel
             b[11709] = 0xDD;
             b[11710] = 0x06;
             b[11711] = 0x00;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console_reset();
        kb.reset();
        make_squadrons({0, 30, 30, 30, 30, 30});
        script({ENTER_K});       // chooser
        script({DOWN, ENTER_K}); // EDIT SUPPLY INVENTORY
        script(c.supply_keys);
        // Back from the supply menu, the main menu starts on its first item, and three Downs lead
        // to the fourth, SAVE CHANGES.
        script({DOWN, DOWN, DOWN, ENTER_K}); // SAVE CHANGES
        script({ESC_K, key{'n', false}});    // QUIT without a second save
        main_menu();
        EXPECT_TRUE(all_keys_used());

        bytes want = camp_bytes(0);
        c.expect(want);
        EXPECT_EQ(read_file("squad0.caf"), want);
        EXPECT_EQ(read_file("squad0.sqf"), roster_bytes(0, 0, 10)) << "the roster file is written unchanged";
    }

    // The supply screen right after FULL RESUPPLY (the key read that leaves it).
    console_reset();
    kb.reset();
    make_squadrons({0, 30, 30, 30, 30, 30});
    script({ENTER_K, DOWN, ENTER_K, ENTER_K, DOWN, ENTER_K, ESC_K, ESC_K, ESC_K, key{'n', false}});
    main_menu();
    // Code 0 is the chooser, 1 to 3 open the supply menu, 4 is FULL RESUPPLY and 5 to 7 open the
    // inventory. Code 8 is the Esc that leaves it, so its shot holds the finished supply screen.
    const screen_state& shot = kb.shots()[8];
    EXPECT_EQ(shot_text(shot, 3, 1, 23), "# of F/A-18 Hornets: 18");
    EXPECT_EQ(shot_text(shot, 5, 3, 17), "AIM-9 R   : 250");
    EXPECT_EQ(shot_text(shot, 20, 3, 17), "AGM-45A   : 100");
    EXPECT_EQ(shot_text(shot, 21, 1, 29), "CHAFF: 05880   FLARES: 05880 ");
    EXPECT_EQ(shot_text(shot, 22, 1, 43), "ECM PODS: 50        20mm Ammunition: 98400 ");
    EXPECT_EQ(shot_text(shot, 23, 1, 48), "FUEL REMAINING: 450000       (EQUIV. 64 F/A-18s)");
}

TEST_F(sqdmenu_test, MainMenuEntriesReturnToTheMainMenu)
{
    make_squadrons({0, 30, 30, 30, 30, 30});
    script({ENTER_K});                // chooser
    script({ENTER_K, ESC_K});         // roster control, Esc leaves
    script({DOWN, ENTER_K, ESC_K});   // supply menu, Esc leaves
    script({ESC_K, key{'n', false}}); // QUIT
    main_menu();
    EXPECT_TRUE(all_keys_used());
    const int title_x = 40 - static_cast<int>(std::strlen(TITLE)) / 2;
    // Shots 2 and 6 are taken at the Esc that leaves a sub-menu, and shots 3 and 7 at the next
    // code, when the main menu must be back with its heading.
    EXPECT_TRUE(shows(kb.shots()[2], 27, 3, "FLIGHT DUTY ROSTER CONTROL"));
    EXPECT_TRUE(shows(kb.shots()[3], title_x, 3, TITLE));
    EXPECT_TRUE(shows(kb.shots()[6], 21, 3, "SUPPLY REQUISITION & INVENTORY CONTROL"));
    EXPECT_TRUE(shows(kb.shots()[7], title_x, 3, TITLE));
}

} // namespace
