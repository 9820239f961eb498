// Texts from a damaged file on the screen: a last name, a callsign and a
// squadron name holding the bell, backspace, line feed and carriage return
// show those bytes as characters, and none of them acts on the screen.
#include <cstring>
#include <string>

#include "piloted.h"
#include "save_kit.h"

using namespace save_kit;

namespace {

const std::string HOSTILE = "A\x07"
                            "B\x08"
                            "C\x0a"
                            "D\x0d"
                            "E";

class FileTexts : public squadron_test {
protected:
    void SetUp() override
    {
        squadron_test::SetUp();
        bytes roster = read_whole_file("squad0.sqf");
        ASSERT_GE(roster.size(), 2703u) << "a whole roster file";
        for (std::size_t field : {2u, 18u}) { // last name, callsign
            std::memset(&roster[61 + field], 0, 16);
            std::memcpy(&roster[61 + field], HOSTILE.data(), HOSTILE.size());
        }
        write_whole_file("squad0.sqf", roster);
        // Squadron 0's name, as long as before: the hostile bytes, padded.
        bytes names = read_whole_file("sqdnames.stf");
        ASSERT_GT(names.size(), 2u * roster[0] + 1);
        const std::size_t at = names[2u * roster[0]];
        ASSERT_LT(at, names.size());
        const std::size_t len = strnlen(reinterpret_cast<const char*>(&names[at]), names.size() - at);
        ASSERT_GE(len, HOSTILE.size());
        squadron_name_ = HOSTILE + std::string(len - HOSTILE.size(), 'X');
        std::memcpy(&names[at], squadron_name_.data(), len);
        write_whole_file("sqdnames.stf", names);
    }
    std::string squadron_name_;
};

TEST_F(FileTexts, ControlBytesAreDrawnAsCharacters)
{
    ASSERT_EQ(load_first(), 1);
    const screen_state chooser = kb_.shots().back();
    int row = 0;
    for (int y = 1; y <= SCREEN_ROWS; ++y)
        if (row_text(chooser, y, 20, 19 + static_cast<int>(squadron_name_.size())) == squadron_name_)
            row = y;
    EXPECT_NE(row, 0) << "the squadron's name whole on one row of the chooser";

    script({ESC});
    edit_pilot_roster(pilot);
    const screen_state grid = kb_.shots().back();
    EXPECT_EQ(row_text(grid, 3, 1, 14), HOSTILE + std::string(13 - HOSTILE.size(), ' ') + " ");
    EXPECT_EQ(row_text(grid, 3, 15, 33), HOSTILE + std::string(18 - HOSTILE.size(), ' ') + " ");
    char second[17];
    pilot[1].copy_name(second);
    EXPECT_EQ(row_text(grid, 4, 1, static_cast<int>(std::strlen(second))), second) << "no row moved";

    script({ESC});
    edit_vanity(pilot[0]);
    const screen_state vanity = kb_.shots().back();
    const std::string heading =
        std::string("PILOT: ") + rank_text(pilot[0].get_rank()) + " `" + HOSTILE + "' " + HOSTILE;
    EXPECT_EQ(row_text(vanity, 1, 1, static_cast<int>(heading.size())), heading);

    for (const screen_state* s : {&chooser, &grid, &vanity})
        EXPECT_EQ(s->beeps, 0u) << "no bell rang";
}

} // namespace
