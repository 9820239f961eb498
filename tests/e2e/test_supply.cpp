// The supply screen through the real program: edits of chaff, fuel and an
// ordnance slot, and the bytes a save then changes in the campaign file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "e2e_support.h"
#include "scratch_dir.h"

using namespace e2e;

namespace {

// Drives the supply screen through a pseudo-terminal and compares the saved campaign file byte by
// byte with a copy read beforehand. The fixture's helpers run in screen order: open_inventory goes
// from the main menu to the inventory, down_to moves the highlight relative to where it stands,
// and type_value edits the field it stands on. Each helper waits for its result on the screen, so
// the next keys meet the state they expect.
constexpr std::size_t SUPPLY_AT = 11666;
// Supply fields sit at fixed offsets from one block: ordnance starts at 11670 in two-byte slots,
// chaff is at 11704 and fuel at 11708.
constexpr std::size_t ORDNANCE_AT = SUPPLY_AT + 4, CHAFF_AT = SUPPLY_AT + 38, FUEL_AT = SUPPLY_AT + 42;

class Supply : public demo_test {
protected:
    // From the main menu: EDIT SUPPLY INVENTORY, EDIT INVENTORY.
    ::testing::AssertionResult open_inventory(pty_session& s)
    {
        // Both menus are taken to open with item 0 highlighted, so one Down reaches item 1.
        // Waiting for the highlight before Enter keeps Enter from choosing the wrong item.
        const menu_look main = program_menu(MAIN_ITEMS), supply = program_menu(SUPPLY_ITEMS);
        s.send(key::down);
        if (auto r = await_highlight(s, main, 1); !r)
            return r;
        s.send(key::enter);
        if (auto r = await_menu(s, supply, "SUPPLY REQUISITION & INVENTORY CONTROL"); !r)
            return r;
        s.send(key::down);
        if (auto r = await_highlight(s, supply, 1); !r)
            return r;
        s.send(key::enter);
        // The heading is on row 1 and the fuel label on row 23, so a partly painted screen does
        // not pass.
        if (!s.wait_for_text_at(35, 1, "SUPPLY STATUS") || !s.wait_for_text_at(1, 23, "FUEL REMAINING: "))
            return ::testing::AssertionFailure() << "no supply screen; the screen:\n" << s.dump();
        s.settle(50);
        return ::testing::AssertionSuccess();
    }

    // Moves the highlight down `steps` fields and waits for it at (x, y).
    ::testing::AssertionResult down_to(pty_session& s, int steps, int x, int y)
    {
        // The Downs go out in one burst and only the final position is checked.
        for (int i = 0; i < steps; ++i)
            s.send(key::down);
        if (s.wait_for([&] { return shows(s.at(x, y), GREEN, LIGHT_GREY); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "highlight not at (" << x << "," << y << "); the screen:\n"
                                             << s.dump();
    }

    ::testing::AssertionResult type_value(pty_session& s, const std::string& typed, int x, int y,
                                          const std::string& shown)
    {
        s.send(key::enter);
        s.send(typed);
        s.send(key::enter);
        // The expected text carries its trailing blanks, so digits left over from a longer old
        // value make the wait fail.
        if (s.wait_for_text_at(x, y, shown)) {
            s.settle(50);
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "\"" << shown << "\" not at (" << x << "," << y << "); the screen:\n"
               << s.dump();
    }
};

} // namespace

TEST_F(Supply, EditsReachExactlyTheirBytesOfTheCampaignFile)
{
    const bytes caf = read("squad0.caf");
    // Taken before the program starts, so whatever it writes shows up as a difference.
    const auto files = snapshot_dir();
    auto s = start();
    ASSERT_TRUE(load_squadron(*s, 0));
    ASSERT_TRUE(open_inventory(*s));
    // text() takes the row first, then the first and last column, while at() takes column, then
    // row.
    EXPECT_EQ(s->text(3, 1, 21), "# of F/A-18 Hornets: ");
    EXPECT_TRUE(shows(s->at(22, 3), GREEN, LIGHT_GREY)) << "the aircraft value is highlighted first";
    EXPECT_TRUE(shows(s->at(1, 3), WHITE, GREEN)) << "the label in the normal colours";
    EXPECT_EQ(s->text(8, 3, 14), "AGM-65B   : ");

    // The aircraft value is field 0, so four Downs reach slot 3 and thirteen more reach field 17,
    // chaff.
    ASSERT_TRUE(down_to(*s, 4, 15, 8)); // ordnance slot 3
    ASSERT_TRUE(type_value(*s, "7", 15, 8, "7  "));
    ASSERT_TRUE(down_to(*s, 13, 8, 21)); // chaff
    ASSERT_TRUE(type_value(*s, "40000", 8, 21, "40000   FLARES: "));
    ASSERT_TRUE(down_to(*s, 4, 17, 23)); // fuel
    ASSERT_TRUE(type_value(*s, "123456", 17, 23, "123456  "));
    EXPECT_EQ(s->text(23, 30, 48), "(EQUIV. 17 F/A-18s)");

    s->send(key::esc);
    ASSERT_TRUE(await_menu(*s, program_menu(SUPPLY_ITEMS), "SUPPLY REQUISITION & INVENTORY CONTROL"));
    s->send(key::esc);
    ASSERT_TRUE(await_main_menu(*s));
    ASSERT_TRUE(choose_save(*s));
    ASSERT_TRUE(await_highlight(*s, program_menu(MAIN_ITEMS), 0));
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->exit_status(), 0);

    bytes expected = caf;
    expected[ORDNANCE_AT + 2 * 3] = 7; // the slot's second byte stays
    // 40000 is above 32767, so it fits two bytes only as an unsigned number; 123456 is above 65535
    // and needs the wider fuel field.
    put_le(expected, CHAFF_AT, 40000, 2);
    put_le(expected, FUEL_AT, 123456, 4);
    EXPECT_EQ(byte_diff(read("squad0.caf"), expected), "");
    for (const auto& f : files) {
        if (f.first != "squad0.caf") {
            EXPECT_EQ(byte_diff(read(f.first), f.second), "") << f.first;
        }
    }
}

// With the process's standard output redirected, the aircraft label is
// still on the screen, as every other label: the program's standard output
// is its screen, and nothing of it reaches the redirected stream.
TEST_F(Supply, AircraftLabelStaysOnTheScreenWithStandardOutputRedirected)
{
    options o;
    // The argument after the -c string becomes $0, which passes the program's path without quoting
    // it into the command. exec then replaces the shell with the program.
    o.argv = {"/bin/sh", "-c", "exec \"$0\" > ../stdout.txt", WINGDESK_BIN};
    o.cwd = dir;
    pty_session s(o);
    ASSERT_TRUE(load_squadron(s, 0));
    ASSERT_TRUE(open_inventory(s));
    EXPECT_EQ(s.text(3, 1, 21), "# of F/A-18 Hornets: ");
    EXPECT_TRUE(shows(s.at(1, 3), WHITE, GREEN)) << "the label in the normal colours";
    EXPECT_TRUE(shows(s.at(22, 3), GREEN, LIGHT_GREY));
    EXPECT_NE(s.text(3, 22, 23), "  ");
    s.send(key::esc);
    ASSERT_TRUE(await_menu(s, program_menu(SUPPLY_ITEMS), "SUPPLY REQUISITION & INVENTORY CONTROL"));
    s.send(key::esc);
    ASSERT_TRUE(await_main_menu(s));
    ASSERT_TRUE(quit(s, "n"));
    // Read only after the program has quit, so output flushed at exit counts too.
    std::ifstream in(root + "/stdout.txt", std::ios::binary);
    const std::string out(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(out, "");
}
