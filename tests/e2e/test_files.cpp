// Saving through the real program: a save that changes nothing, and a save
// whose writes the system refuses.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "e2e_support.h"

using namespace e2e;

namespace {

class Files : public demo_test {};

} // namespace

TEST_F(Files, SaveWithoutEditsLeavesEveryFileByteIdentical)
{
    age_files();
    const auto before = snapshot_dir();
    auto s = start();
    ASSERT_TRUE(load_squadron(*s, 3));
    ASSERT_TRUE(choose_save(*s));
    ASSERT_TRUE(await_highlight(*s, program_menu(MAIN_ITEMS), 0)) << "the main menu again after the save";
    EXPECT_TRUE(modified("squad3.sqf")) << "SAVE CHANGES wrote the roster file";
    EXPECT_TRUE(modified("squad3.caf")) << "SAVE CHANGES wrote the campaign file";
    ASSERT_TRUE(quit(*s, "y"));
    EXPECT_EQ(s->exit_status(), 0);

    EXPECT_EQ(snapshot_dir(), before) << "no byte changed, no file was created or removed";
    for (const auto& f : before) {
        if (f.first != "squad3.sqf" && f.first != "squad3.caf") {
            EXPECT_FALSE(modified(f.first)) << f.first << " was written";
        }
    }
    EXPECT_FALSE(std::filesystem::exists(printer));
}

// A directory copied from DOS: every name in upper case. The files are
// found, loaded and saved under their own names; no other file appears.
TEST_F(Files, UpperCaseNamesFromDos)
{
    const menu_look chooser = chooser_menu(chooser_names());
    for (const auto& f : snapshot_dir()) {
        std::string upper = f.first;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::filesystem::rename(path(f.first), path(upper));
    }
    age_files();
    const auto before = snapshot_dir();
    ASSERT_EQ(before.front().first, "SQDNAMES.STF");
    auto s = start();
    ASSERT_TRUE(load_squadron(*s, 3, chooser));
    ASSERT_TRUE(choose_save(*s));
    ASSERT_TRUE(await_highlight(*s, program_menu(MAIN_ITEMS), 0)) << "the main menu again after the save";
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->exit_status(), 0);
    EXPECT_TRUE(modified("SQUAD3.SQF"));
    EXPECT_TRUE(modified("SQUAD3.CAF"));
    EXPECT_EQ(snapshot_dir(), before) << "the same names and bytes, nothing created";
}

// Writes beyond 1500 bytes fail (EFBIG, the program ignoring the signal the
// system sends for it): the roster records run from offset
// 61 to 2040 and the supply block lies at 11666, so both halves of the save
// fail after their files have opened, and both must say so.
TEST_F(Files, FailedWritesAreReported)
{
    struct route {
        const char* name;
        bool via_quit; // the save question's Y, else SAVE CHANGES
        int x, y;      // where the first message starts: at the cursor
    };
    for (const route r : {route{"SAVE CHANGES", false, 41, 14}, route{"QUIT, Y", true, 49, 20}}) {
        SCOPED_TRACE(r.name);
        auto s = start(25, 80, 1500);
        ASSERT_TRUE(load_squadron(*s, 0));
        if (r.via_quit) {
            s->send(key::esc);
            ASSERT_TRUE(s->wait_for_text_at(10, 20, SAVE_QUESTION)) << s->dump();
            s->send("y");
        } else {
            ASSERT_TRUE(choose_save(*s));
        }
        const std::string squad_error = "ERROR IN SAVING SQUAD!!!!!!!";
        const std::string camp_error = "ERROR SAVING CAMPAIGN FILE!!!!";
        ASSERT_TRUE(s->wait_for_text_at(r.x, r.y, squad_error)) << s->dump();
        ASSERT_TRUE(s->settle(100));
        EXPECT_EQ(flat(*s).find(camp_error), std::string::npos) << "the message waits for a key";
        EXPECT_FALSE(s->exited());
        s->send("x");
        const std::size_t camp_at = static_cast<std::size_t>((r.y - 1) * 80 + r.x - 1) + squad_error.size();
        ASSERT_TRUE(s->wait_for([&] {
            return flat(*s).compare(camp_at, camp_error.size(), camp_error) == 0;
        })) << s->dump();
        ASSERT_TRUE(s->settle(100));
        EXPECT_FALSE(s->exited()) << "the second message waits for a key too";
        s->send("x");
        // A failed save keeps the squadron and its edits, after QUIT too.
        ASSERT_TRUE(await_highlight(*s, program_menu(MAIN_ITEMS), 0)) << "the program goes on";
        ASSERT_TRUE(quit(*s, "n"));
        EXPECT_EQ(s->exit_status(), 0);
    }
}
