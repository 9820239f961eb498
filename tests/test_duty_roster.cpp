// The printed duty roster, byte for byte.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "clock.h"
#include "piloted.h"
#include "printer.h"
#include "testkit.h"

using namespace testkit;

namespace {

const char* const HEADING = "NAME         CALLSIGN         RANK   A-A  A-G  FLY  FATG STATUS     #MSNS";
const char* const SEPARATOR = "------------+----------------+------+----+----+----+----+----------+-----";
const char* const SOL = "                   PERSONNEL S.O.L.";

// A line of blanks with texts put at the printed columns (1-based).
struct columns {
    std::string s = std::string(70, ' ');
    columns& at(int column, const std::string& text)
    {
        s.replace(static_cast<std::size_t>(column - 1), text.size(), text);
        return *this;
    }
};

std::string num(int value) { return std::to_string(value); }
std::string right3(int value)
{
    std::string t = std::to_string(value);
    return std::string(t.size() < 3 ? 3 - t.size() : 0, ' ') + t;
}

class DutyRoster : public temp_dir_test {
protected:
    void SetUp() override
    {
        temp_dir_test::SetUp();
        set_fixed_date({1994, 3, 5});
        printer_capture(&page);
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
            PILOT& p = roster[i];
            p = PILOT{};
            char text[20];
            std::snprintf(text, sizeof text, "NAME%02d", i);
            p.set_name(text);
            std::snprintf(text, sizeof text, "CALL%02d", i);
            p.set_callsign(text);
            p.set_rank(static_cast<RANK_TYPE>(i % NUM_RANKS));
            p.set_dogfighting_skill(static_cast<std::uint8_t>(i * 3));
            p.set_bombing_skill(i == 0 ? 100 : 5);
            p.set_flying_skill(42);
            p.set_fatigue(static_cast<std::uint8_t>(100 - i));
            p.set_status(static_cast<STATUS_TYPE>(i % NUM_STATUSES));
            p.set_num_missions(static_cast<std::int16_t>(i == 1 ? 7 : i * 8));
        }
    }
    void TearDown() override
    {
        printer_capture(nullptr);
        set_fixed_date({0, 0, 0});
        temp_dir_test::TearDown();
    }

    std::string pilot_line(int i)
    {
        static const char* const ranks[] = {"ENSN", "LTJG", "LT", "LT.CM", "CMDR"};
        static const char* const statuses[] = {"ACTIVE", "FATIGUED", "INJURED", "KIA", "MIA", "POW", "COURT MAR"};
        PILOT& p = roster[i];
        char name[17];
        char callsign[17];
        p.copy_name(name);
        p.copy_callsign(callsign);
        columns c;
        c.at(1, name).at(14, callsign).at(31, ranks[i % 5]);
        c.at(38, num(p.get_dogfighting_skill())).at(43, num(p.get_bombing_skill()));
        c.at(48, num(p.get_flying_skill())).at(53, num(p.get_fatigue()));
        c.at(58, statuses[i % 7]).at(68, right3(p.get_num_missions()));
        return c.s;
    }

    std::string expected_page(int num_pilots, const std::string& squadron, const std::string& date)
    {
        std::vector<std::string> lines = {"  Squadron Duty Roster for " + squadron + " Squadron",
                                          "     Accurate as of " + date + " ", "", HEADING, SEPARATOR};
        auto section = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                lines.push_back(pilot_line(i));
                if (i % 5 == 4)
                    lines.push_back(SEPARATOR);
            }
        };
        section(0, num_pilots);
        if (num_pilots < 30) {
            lines.push_back("");
            lines.push_back(SOL);
            section(num_pilots, 30);
        }
        lines_before_fill = static_cast<int>(lines.size());
        std::string text;
        for (const std::string& l : lines)
            text += l + "\n";
        return text + std::string(static_cast<std::size_t>(67 - lines_before_fill), '\n');
    }

    std::string print(int num_pilots, const char* squadron = "VF-31 TOMCATTERS")
    {
        char name[80];
        std::snprintf(name, sizeof name, "%s", squadron);
        page.clear();
        print_duty_roster(roster, num_pilots, name);
        return page;
    }

    PILOT roster[NUM_PILOT_RECORDS];
    std::string page;
    int lines_before_fill = 0;
};

TEST_F(DutyRoster, PageByteForByte)
{
    const struct {
        int num_pilots;
        int lines_before_fill;
    } cases[] = {{30, 41}, {12, 43}, {0, 43}, {25, 43}, {29, 43}, {1, 43}};
    for (const auto& c : cases) {
        const std::string printed = print(c.num_pilots);
        EXPECT_EQ(printed, expected_page(c.num_pilots, "VF-31 TOMCATTERS", "5/3/1994")) << c.num_pilots;
        EXPECT_EQ(lines_before_fill, c.lines_before_fill) << c.num_pilots;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 67) << c.num_pilots;
        EXPECT_EQ(printed.find_first_of("\r\f"), std::string::npos) << c.num_pilots;
    }
}

TEST_F(DutyRoster, TwelveActiveSectionsAndSeparators)
{
    const std::string printed = print(12);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = printed.find('\n', start)) != std::string::npos; start = at + 1)
        lines.push_back(printed.substr(start, at - start));
    ASSERT_EQ(lines.size(), 67u);
    // Separators after the 5th and 10th pilot lines, none behind the 12th.
    EXPECT_EQ(lines[10], SEPARATOR);
    EXPECT_EQ(lines[16], SEPARATOR);
    EXPECT_EQ(lines[18].substr(0, 6), "NAME11");
    EXPECT_EQ(lines[19], "");
    EXPECT_EQ(lines[20], SOL);
    // The S.O.L. section opens with pilots 12 to 14, then groups of five.
    EXPECT_EQ(lines[21].substr(0, 6), "NAME12");
    EXPECT_EQ(lines[23].substr(0, 6), "NAME14");
    EXPECT_EQ(lines[24], SEPARATOR);
    EXPECT_EQ(lines[42], SEPARATOR);
    for (int i = 43; i < 67; ++i)
        EXPECT_EQ(lines[static_cast<std::size_t>(i)], "") << i;
}

TEST_F(DutyRoster, CellFormatsAndCuts)
{
    const std::string printed = print(30);
    // Pilot 0: skill 0, bombing 100; pilot 1: 7 missions, skill 3 and 5.
    EXPECT_NE(printed.find("NAME00       CALL00           ENSN   0    100  42   100  ACTIVE      0\n"), std::string::npos);
    EXPECT_NE(printed.find("NAME01       CALL01           LTJG   3    5    42   99   FATIGUED    7\n"), std::string::npos);
    EXPECT_NE(printed.find("NAME03       CALL03           LT.CM  9    5    42   97   KIA        24\n"), std::string::npos);
    EXPECT_NE(printed.find("NAME06       CALL06           LTJG   18   5    42   94   COURT MAR  48\n"), std::string::npos);
}

TEST_F(DutyRoster, DamagedTextsRankAndStatus)
{
    std::vector<unsigned char> record(PILOT_RECORD_SIZE, 0);
    for (int i = 2; i < 34; ++i)
        record[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i < 18 ? 'N' : 'C');
    record[1] = 0x80;   // rank -128
    record[38] = 9;     // status beyond the table
    record[39] = 255;   // missions
    write_file("record.bin", record);
    file_stream* fp = file_open("record.bin", "rb");
    ASSERT_NE(fp, nullptr);
    roster[0].read(fp);
    file_close(fp);

    const std::string printed = print(30);
    EXPECT_NE(printed.find("\nNNNNNNNNNNNN CCCCCCCCCCCCCCCC ?      0    0    0    0    ?         255\n"), std::string::npos)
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
        EXPECT_EQ(printed.substr(0, printed.find('\n', printed.find('\n') + 1) + 2),
                  std::string("  Squadron Duty Roster for RED RIPPERS Squadron\n     Accurate as of ") + c.shown + " \n\n");
    }
}

TEST_F(DutyRoster, DamagedCountStaysWithinTheRoster)
{
    // Sanitizer builds catch a read beyond the 30 records; the page is that of the nearest count.
    EXPECT_EQ(print(99), print(30));
    EXPECT_EQ(print(31), print(30));
    EXPECT_EQ(print(-3), print(0));
}

TEST_F(DutyRoster, OnePagePerReport)
{
    char name[80] = "X";
    page.clear();
    print_duty_roster(roster, 30, name);
    print_duty_roster(roster, 12, name);
    EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 134);
}

} // namespace
