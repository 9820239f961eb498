// Leaving a squadron whose save did not go through: a failed save of a file
// that loaded, or N to the overwrite question, returns to the main menu
// with the edits; a file that never loaded is reported and does not hold
// the player; the exit status of a run.
#include <filesystem>
#include <string>

#include "save_kit.h"

using namespace save_kit;

namespace {

bool shows_main_menu(const screen_state& s)
{
    return row_text(s, 3, 40 - static_cast<int>(std::strlen(TITLE)) / 2,
                    39 - static_cast<int>(std::strlen(TITLE)) / 2 + static_cast<int>(std::strlen(TITLE))) ==
               TITLE &&
           row_text(s, 14, 20, 40) == "QUIT                 ";
}

class LeavingASquadron : public squadron_test {};

TEST_F(LeavingASquadron, AFailedSaveKeepsTheEditsAndTheProgram)
{
    struct {
        const char* name;
        std::vector<int> leave; // from the main menu to the save question
        void (*spoil)();
        std::vector<int> after_y; // the keys the failure asks for
        std::string message;
    } const cases[] = {
        {"QUIT, campaign file gone", {ESC}, [] { std::filesystem::remove("squad0.caf"); }, {'k'}, SAVE_CAMP},
        {"CHANGE SQUADRONS, campaign file gone",
         {0, scan::DOWN, 0, scan::DOWN, ENTER},
         [] { std::filesystem::remove("squad0.caf"); },
         {'k'},
         SAVE_CAMP},
        {"QUIT, roster changed, not overwritten",
         {ESC},
         [] {
             bytes b = read_whole_file("squad0.sqf");
             ASSERT_GT(b.size(), 100u);
             b[100] ^= 0xFF;
             write_whole_file("squad0.sqf", b);
         },
         {'n'},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_files(demo_files());
        fresh_screen();
        kb_.reset();
        fallback('k', 0);
        // The chooser's Enter, then the edits and the spoiling before the
        // main menu's first key.
        kb_.before(1, [&] {
            edit_everything();
            c.spoil();
        });
        script({ENTER});
        script(c.leave);
        script({'y'});
        script(c.after_y);
        const std::size_t back_at = kb_.scripted(); // the key read back at the main menu
        script({ESC, 'n'});
        EXPECT_EQ(main_menu(), 0);
        EXPECT_TRUE(kb_.all_used());
        ASSERT_GT(kb_.shots().size(), back_at);
        EXPECT_TRUE(shows_main_menu(kb_.at(back_at))) << "back at the main menu, not on";
        if (!c.message.empty()) {
            const screen_state& failed = kb_.at(back_at - 1);
            std::string all;
            for (int y = 1; y <= SCREEN_ROWS; ++y)
                all += row_text(failed, y, 1, SCREEN_COLS);
            EXPECT_NE(all.find(c.message), std::string::npos);
        }
        char name[17];
        pilot[0].copy_name(name);
        EXPECT_STREQ(name, "EDITEB") << "the edits are still in memory";
        EXPECT_EQ(num_pilots, 11);
    }
}

TEST_F(LeavingASquadron, AFileThatNeverLoadedDoesNotHoldThePlayer)
{
    std::filesystem::remove("squad0.caf");
    const bytes roster = read_whole_file("squad0.sqf");
    kb_.before(2, [] { edit_everything(); });
    fallback('k', 0);
    // Chooser, the load message's key, QUIT, Y, the save message's key.
    script({ENTER, 'k', ESC, 'y', 'k'});
    EXPECT_EQ(main_menu(), 0);
    EXPECT_TRUE(kb_.all_used()) << "the program ended after the message";
    EXPECT_NE(read_whole_file("squad0.sqf"), roster) << "the roster was saved";
    EXPECT_FALSE(std::filesystem::exists("squad0.caf")) << "nothing created";
}

TEST_F(LeavingASquadron, ExitStatus)
{
    script({ENTER, ESC, 'n'});
    EXPECT_EQ(main_menu(), 0) << "after QUIT";
    std::filesystem::remove("sqdnames.stf");
    EXPECT_EQ(main_menu(), 1) << "after the missing-files message";
    EXPECT_NE(screen_text().find("SOME OF YOUR FALCON 3 SQUAD FILES ARE MISSING or"), std::string::npos);
}

} // namespace
