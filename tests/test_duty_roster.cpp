// The printed duty roster, byte for byte.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "clock.h"
#include "piloted.h"
#include "printer.h"
#include "roster_fixture.h"
#include "testkit.h"

using namespace testkit;

namespace {

// Cells take their width from the dashes of SEPARATOR: name 12, callsign 16, rank 6, four skill
// cells of 4, status 10, missions 5, with one column between neighbours. Counted from 1, the cells
// therefore start at columns 1, 14, 31, 38, 43, 48, 53, 58 and 69, which is where the column
// numbers in CellFormatsAndCuts come from. Missions are the exception: their three places end at
// column 70 and so begin at 68.
const char* const HEADING = "NAME         CALLSIGN         RANK   A-A  A-G  FLY  FATG STATUS     #MSNS";
const char* const SEPARATOR = "------------+----------------+------+----+----+----+----+----------+-----";
// Heads the section of pilots whose slot lies at or beyond the active count. The slot decides, not
// the status: DIAZ is KIA and still stands above this heading when 30 pilots are active.
const char* const SOL = "                   PERSONNEL S.O.L.";

const char* const TITLE = "  Squadron Duty Roster for VF-31 TOMCATTERS Squadron";
// The trailing blank is part of the printed line; dropping it breaks the byte comparison. The day
// comes first, so the fixed date {1994, 3, 5} gives 5/3/1994.
const char* const DATE = "     Accurate as of 5/3/1994 ";
const char* const HEAD = HEADING;
const char* const SEP = SEPARATOR;

// The pilot lines of the fixture roster, as the page prints them.
const char* const LINE[NUM_PILOT_RECORDS] = {
    "ADAMS        ACE              ENSN   0    0    100  100  ACTIVE      0",
    "BAKER        BANDIT           LTJG   7    13   97   42   FATIGUED    8",
    "CARTER       COBRA            LT     14   26   94   44   INJURED    16",
    "DIAZ         DAGGER           LT.CM  21   100  91   46   KIA        24",
    "EVANS        EAGLE            CMDR   28   52   88   48   MIA        32",
    "FOSTER       FALCON           ENSN   35   65   85   50   POW       255",
    "GARCIA       GHOST            LTJG   42   78   82   52   COURT MAR  48",
    "HUGHES       HAMMER           LT     49   91   79   54   ACTIVE     56",
    "INGRAM       ICEMAN           LT.CM  56   3    76   56   FATIGUED   64",
    "JENSEN       JESTER           CMDR   63   16   73   58   INJURED    72",
    "KOWALSKI     KNIGHT           ENSN   70   29   70   60   KIA        80",
    "LOPEZ        LANCER           LTJG   77   42   67   62   MIA        88",
    "MURPHY       MAVERICK         LT     84   55   64   64   POW        96",
    "NAKAMURA     NOMAD            LT.CM  91   68   61   66   COURT MAR 104",
    "OCONNOR      OUTLAW           CMDR   98   81   58   68   ACTIVE    112",
    "PATEL        PHOENIX          ENSN   4    94   55   70   FATIGUED  120",
    "QUINN        QUICKSILVER      LTJG   11   6    52   72   INJURED   128",
    "QUARTERMASTE RAPTOR           LT     18   19   49   74   KIA       136",
    "REYES        SABER            LT.CM  25   32   46   76   MIA       144",
    "SATO         TALON            CMDR   32   45   43   78   POW       152",
    "THOMPSON     VIPER            ENSN   39   58   40   80   COURT MAR 160",
    "UNDERWOOD    WARLOCK          LTJG   46   71   37   82   ACTIVE    168",
    "VARGAS       XRAY             LT     53   84   34   84   FATIGUED  176",
    "WALSH        YANKEE           LT.CM  60   97   31   86   INJURED   184",
    "XAVIER       ZEUS             CMDR   67   9    28   88   KIA       192",
    "YOUNG        ARCHANGEL        ENSN   74   22   25   90   MIA       200",
    "ZIMMERMAN    BLAZE            LTJG   81   35   22   92   POW       208",
    "ABBOTT       CYCLONE          LT     88   48   19   94   COURT MAR 216",
    "BRENNAN      DRIFTER          LT.CM  95   61   16   96   ACTIVE    224",
    "CASTILLO     ABCDEFGHIJKLMNOP CMDR   1    74   13   98   FATIGUED  232",
};
// 30 active pilots: 41 lines, then the fill to 67.
const std::vector<std::string> PAGE_30 = {
    TITLE,    DATE,     "",       HEAD,     SEP,      LINE[0],  LINE[1],  LINE[2],  LINE[3],
    LINE[4],  SEP,      LINE[5],  LINE[6],  LINE[7],  LINE[8],  LINE[9],  SEP,      LINE[10],
    LINE[11], LINE[12], LINE[13], LINE[14], SEP,      LINE[15], LINE[16], LINE[17], LINE[18],
    LINE[19], SEP,      LINE[20], LINE[21], LINE[22], LINE[23], LINE[24], SEP,      LINE[25],
    LINE[26], LINE[27], LINE[28], LINE[29], SEP,
};
// 12 active pilots: 43 lines, then the fill to 67.
const std::vector<std::string> PAGE_12 = {
    TITLE,    DATE,     "",       HEAD,     SEP,      LINE[0],  LINE[1],  LINE[2],  LINE[3],
    LINE[4],  SEP,      LINE[5],  LINE[6],  LINE[7],  LINE[8],  LINE[9],  SEP,      LINE[10],
    LINE[11], "",       SOL,      LINE[12], LINE[13], LINE[14], SEP,      LINE[15], LINE[16],
    LINE[17], LINE[18], LINE[19], SEP,      LINE[20], LINE[21], LINE[22], LINE[23], LINE[24],
    SEP,      LINE[25], LINE[26], LINE[27], LINE[28], LINE[29], SEP,
};
// 0 active pilots: 43 lines, then the fill to 67.
const std::vector<std::string> PAGE_0 = {
    TITLE,    DATE,     "",       HEAD,     SEP,      "",       SOL,      LINE[0],  LINE[1],
    LINE[2],  LINE[3],  LINE[4],  SEP,      LINE[5],  LINE[6],  LINE[7],  LINE[8],  LINE[9],
    SEP,      LINE[10], LINE[11], LINE[12], LINE[13], LINE[14], SEP,      LINE[15], LINE[16],
    LINE[17], LINE[18], LINE[19], SEP,      LINE[20], LINE[21], LINE[22], LINE[23], LINE[24],
    SEP,      LINE[25], LINE[26], LINE[27], LINE[28], LINE[29], SEP,
};
// 25 active pilots: 43 lines, then the fill to 67.
const std::vector<std::string> PAGE_25 = {
    TITLE,    DATE,     "",       HEAD,     SEP,      LINE[0],  LINE[1],  LINE[2],  LINE[3],
    LINE[4],  SEP,      LINE[5],  LINE[6],  LINE[7],  LINE[8],  LINE[9],  SEP,      LINE[10],
    LINE[11], LINE[12], LINE[13], LINE[14], SEP,      LINE[15], LINE[16], LINE[17], LINE[18],
    LINE[19], SEP,      LINE[20], LINE[21], LINE[22], LINE[23], LINE[24], SEP,      "",
    SOL,      LINE[25], LINE[26], LINE[27], LINE[28], LINE[29], SEP,
};
// 29 active pilots: 43 lines, then the fill to 67.
const std::vector<std::string> PAGE_29 = {
    TITLE,    DATE,     "",       HEAD,     SEP,      LINE[0],  LINE[1],  LINE[2],  LINE[3],
    LINE[4],  SEP,      LINE[5],  LINE[6],  LINE[7],  LINE[8],  LINE[9],  SEP,      LINE[10],
    LINE[11], LINE[12], LINE[13], LINE[14], SEP,      LINE[15], LINE[16], LINE[17], LINE[18],
    LINE[19], SEP,      LINE[20], LINE[21], LINE[22], LINE[23], LINE[24], SEP,      LINE[25],
    LINE[26], LINE[27], LINE[28], "",       SOL,      LINE[29], SEP,
};
// 1 active pilots: 43 lines, then the fill to 67.
const std::vector<std::string> PAGE_1 = {
    TITLE,    DATE,     "",       HEAD,     SEP,      LINE[0],  "",       SOL,      LINE[1],
    LINE[2],  LINE[3],  LINE[4],  SEP,      LINE[5],  LINE[6],  LINE[7],  LINE[8],  LINE[9],
    SEP,      LINE[10], LINE[11], LINE[12], LINE[13], LINE[14], SEP,      LINE[15], LINE[16],
    LINE[17], LINE[18], LINE[19], SEP,      LINE[20], LINE[21], LINE[22], LINE[23], LINE[24],
    SEP,      LINE[25], LINE[26], LINE[27], LINE[28], LINE[29], SEP,
};

// The page's lines (each ended by its line feed); a missing last line feed
// shows as a last element that is not empty.
std::vector<std::string> lines_of(const std::string& page)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The step expression still sees the position found by the last test, so the next search
    // starts just behind that line feed. "a\n\nb" gives "a", "" and "b": blank lines are kept,
    // which the page comparison needs.
    for (std::size_t at; (at = page.find('\n', start)) != std::string::npos; start = at + 1)
        lines.push_back(page.substr(start, at - start));
    // After a closing line feed start equals the page's size and nothing is added, so 67 line
    // feeds give exactly 67 elements.
    if (start < page.size())
        lines.push_back(page.substr(start));
    return lines;
}

// Fixture that sends the printer's output into a string and fixes the date, so that a printed page
// depends on the roster, the count and the squadron's name alone. Tests that need another date or
// a damaged record change them after SetUp has run.
class DutyRoster : public temp_dir_test {
protected:
    void SetUp() override
    {
        temp_dir_test::SetUp();
        set_fixed_date({1994, 3, 5});
        // The printer keeps the address of page, which therefore has to outlive the capture;
        // TearDown ends the capture while the member still exists.
        printer_capture(&page);
        roster_fixture::load(roster);
    }
    void TearDown() override
    {
        printer_capture(nullptr);
        // Takes back the date a test has set, so that it does not carry over into the next test.
        set_fixed_date({0, 0, 0});
        temp_dir_test::TearDown();
    }

    // Prints one report and returns its text as a copy. The copy matters where two calls stand in
    // one comparison, as in print(99) against print(30): both calls write to the same page member.
    std::string print(int num_pilots, const char* squadron = "VF-31 TOMCATTERS")
    {
        char name[80];
        // The name is handed over in a writable buffer of its own; snprintf cuts it at 79
        // characters and ends it with a zero.
        std::snprintf(name, sizeof name, "%s", squadron);
        // Captured text is added to what page already holds, as OnePagePerReport relies on, so the
        // previous report has to go first.
        page.clear();
        print_duty_roster(roster, num_pilots, name);
        return page;
    }

    PILOT roster[NUM_PILOT_RECORDS];
    std::string page;
};

// Compares complete pages for counts at the edges of the groups of five and inside them. With 25
// active the S.O.L. heading follows a separator, with 12 it splits a group, with 0 it comes before
// the first pilot, and with 30 it is absent.
TEST_F(DutyRoster, PageByteForByte)
{
    const struct {
        int num_pilots;
        const std::vector<std::string>& lines; // the lines before the fill
    } cases[] = {{30, PAGE_30}, {12, PAGE_12}, {0, PAGE_0}, {25, PAGE_25}, {29, PAGE_29}, {1, PAGE_1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.num_pilots) + " active");
        const std::string printed = print(c.num_pilots);
        // A copy, because the fill is added to it and the page tables are const.
        std::vector<std::string> want = c.lines;
        // Checks the tables themselves: 5 head lines, 30 pilots and 6 separators make 41, and the
        // blank line with the S.O.L. heading adds 2.
        EXPECT_EQ(want.size(), c.num_pilots == 30 ? 41u : 43u);
        // Adds 26 blank lines to the page of 41 and 24 to those of 43.
        want.resize(67, ""); // the fill
        EXPECT_EQ(lines_of(printed), want);
        // Counted on the raw text, independently of how lines_of splits it.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 67);
        // The page is advanced by line feeds alone; a form feed or a carriage return would be an
        // extra byte for the printer.
        EXPECT_EQ(printed.find_first_of("\r\f"), std::string::npos);
    }
}

TEST_F(DutyRoster, TwelveActiveSectionsAndSeparators)
{
    const std::vector<std::string> lines = lines_of(print(12));
    // The fixed indexes below need all 67 lines, so a shorter page ends the test here.
    ASSERT_EQ(lines.size(), 67u);
    // Separators after the 5th and 10th pilot lines, none behind the 12th.
    EXPECT_EQ(lines[10], SEPARATOR);
    EXPECT_EQ(lines[16], SEPARATOR);
    EXPECT_EQ(lines[18].substr(0, 6), "LOPEZ ");
    EXPECT_EQ(lines[19], "");
    EXPECT_EQ(lines[20], SOL);
    // The S.O.L. section opens with pilots 12 to 14, then groups of five.
    EXPECT_EQ(lines[21].substr(0, 6), "MURPHY");
    EXPECT_EQ(lines[23].substr(0, 7), "OCONNOR");
    // Groups are counted by slot through both sections, so the separator comes after pilot 14, the
    // third pilot of the S.O.L. section, and not after five pilots of that section.
    EXPECT_EQ(lines[24], SEPARATOR);
    EXPECT_EQ(lines[42], SEPARATOR);
    for (int i = 43; i < 67; ++i)
        EXPECT_EQ(lines[static_cast<std::size_t>(i)], "") << i;
}

// The cells' formats at their printed columns: numbers left-aligned in three
// places, missions right-aligned, rank and status cut to 5 and 9, a name
// cut to 12, a callsign of 16 whole (both stored without a terminator).
TEST_F(DutyRoster, CellFormatsAndCuts)
{
    const std::vector<std::string> lines = lines_of(print(30));
    // Finds a pilot's line on a page without the S.O.L. heading: 5 head lines, the pilots before
    // it and one separator for each full group of five. Pilot 8 is at 5 + 8 + 1 = 14.
    auto pilot_line = [&](int k) { return lines.at(static_cast<std::size_t>(5 + k + k / 5)); };
    const struct {
        const char* name;
        // The pilot is a slot counted from 0, the column is counted from 1. The shown text runs on
        // into the blanks or the next cell, so that it also proves where the cell ends.
        int pilot, column;
        std::string shown;
    } cases[] = {
        {"skill 3 and two blanks", 8, 43, "3    "},
        {"skill 100", 3, 43, "100  "},
        {"skill 0", 0, 38, "0    "},
        {"missions 8 after two blanks", 1, 68, "  8"},
        {"missions 255", 5, 68, "255"},
        {"LT.CMDR cut to 5", 3, 31, "LT.CM  "},
        {"COURT MARSHALLED cut to 9", 6, 58, "COURT MAR  "},
        {"unterminated name cut to 12", roster_fixture::UNTERMINATED_NAME, 1, "QUARTERMASTE R"},
        {"unterminated callsign of 16", roster_fixture::UNTERMINATED_CALLSIGN, 14, "ABCDEFGHIJKLMNOP C"},
    };
    each_case(cases, [&](const auto& c) {
        EXPECT_EQ(pilot_line(c.pilot).substr(static_cast<std::size_t>(c.column - 1), c.shown.size()),
                  c.shown);
    });
}

TEST_F(DutyRoster, DamagedTextsRankAndStatus)
{
    // Built as raw bytes and read through the record's own read, so the damage takes the same way
    // in as a record from a file. Bytes that are not set stay 0, which gives the four zero skills.
    bytes record(PILOT_RECORD_SIZE, 0);
    // Fills name (2 to 17) and callsign (18 to 33) without a zero between them: a print that
    // looked for a terminator would run from the N's into the C's.
    for (int i = 2; i < 34; ++i)
        record[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i < 18 ? 'N' : 'C');
    record[1] = 0x80; // rank -128
    record[38] = 9;   // status beyond the table
    record[39] = 255; // missions
    write_file("record.bin", record);
    file_stream* fp = file_open("record.bin", "rb");
    ASSERT_NE(fp, nullptr);
    roster[0].read(fp);
    file_close(fp);

    const std::string printed = print(30);
    // The line feeds at both ends make this match a whole line. Rank and status outside their
    // tables print as '?', and the columns after them keep their places.
    EXPECT_NE(printed.find("\nNNNNNNNNNNNN CCCCCCCCCCCCCCCC ?      0    0    0    0    ?         255\n"),
              std::string::npos)
        << printed;
}

TEST_F(DutyRoster, DateDayFirstWithoutLeadingZeros)
{
    const struct {
        calendar_date date;
        const char* shown;
    } cases[] = {{{1994, 3, 5}, "5/3/1994"}, {{2024, 12, 31}, "31/12/2024"}, {{2001, 1, 9}, "9/1/2001"}};
    for (const auto& c : cases) {
        set_fixed_date(c.date);
        const std::string printed = print(30, "RED RIPPERS");
        // Cuts the page behind its third line feed: the inner searches find the second one, and
        // the + 2 takes in that one and the line feed of the blank line.
        EXPECT_EQ(printed.substr(0, printed.find('\n', printed.find('\n') + 1) + 2),
                  std::string("  Squadron Duty Roster for RED RIPPERS Squadron\n     Accurate as of ") +
                      c.shown + " \n\n");
    }
}

TEST_F(DutyRoster, DamagedCountStaysWithinTheRoster)
{
    // Sanitizer builds catch a read beyond the 30 records; the page is that of the nearest count.
    EXPECT_EQ(print(99), print(30));
    // 31 is the first count beyond the roster and 99 one far beyond it; both print as 30, and a
    // negative count prints as 0.
    EXPECT_EQ(print(31), print(30));
    EXPECT_EQ(print(-3), print(0));
}

TEST_F(DutyRoster, OnePagePerReport)
{
    char name[80] = "X";
    // Calls print_duty_roster directly, since print() would clear the first report. Two pages of
    // 67 lines make 134 line feeds, so the second report starts at the top of a page.
    page.clear();
    print_duty_roster(roster, 30, name);
    print_duty_roster(roster, 12, name);
    EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 134);
}

} // namespace
