// Full resupply, fuel requisition and the printed inventory; a page that
// could not be printed, from either menu.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "clock.h"
#include "console.h"
#include "files.h"
#include "portable.h"
#include "printer.h"
#include "sqdmenu.h"
#include "supplies.h"
#include "supply_fixture.h"
#include "supplyed.h"
#include "testkit.h"

using namespace testkit;
using namespace supply_fixture;

namespace {

::testing::AssertionResult same_bytes(const bytes& got, const bytes& want)
{
    // Checked before the loop because the loop indexes want with positions taken from got. The
    // result is returned rather than asserted here, so it is the caller's EXPECT_TRUE that fails
    // and shows the message.
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "size " << got.size() << ", expected " << want.size();
    // Stops at the first differing byte. The int casts make the values print as numbers instead of
    // raw characters.
    for (std::size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure()
                   << "byte " << i << " is " << int(got[i]) << ", expected " << int(want[i]);
    return ::testing::AssertionSuccess();
}

// The campaign fixture with 40000 chaff, rounds of 4294967291 (-5 read
// signed) and 450000 fuel; its ECM word stays 261.
bytes aces_campaign()
{
    bytes b = campaign_bytes(450000);
    // Low byte first: 40000 is 0x9C40, so 11704 gets 0x40 and 11705 gets 0x9C. The rounds become
    // FB FF FF FF.
    put_le(b, 11704, 40000, 2);
    put_le(b, 11666, 4294967291u, 4);
    return b;
}

std::string printed(const supplies& s, const char* name)
{
    std::string page;
    // The printing call gets a writable, terminated copy that belongs to this function, so the
    // caller's literal is never handed over.
    std::string copy_of_name = name;
    printer_capture(&page);
    print_supply(s, copy_of_name.data());
    // The capture holds a pointer to the local page, so it has to be switched off before the
    // function returns.
    printer_capture(nullptr);
    return page;
}

class SupplyReport : public temp_dir_test {
protected:
    void TearDown() override
    {
        // Repeated here because a test that ends early would skip its own reset and leave the
        // capture pointing at a string that is gone. The date is shared in the same way and must
        // not carry over into the next test.
        printer_capture(nullptr);
        set_fixed_date({0, 0, 0});
        temp_dir_test::TearDown();
    }
};

} // namespace

TEST_F(SupplyReport, FullResupplyStoresThePreset)
{
    // Fuel starts at 7, well away from the preset 450000, so a resupply that left the fuel alone
    // would show up in the bytes.
    supplies s = load_campaign(7);
    default_supply(s);

    EXPECT_TRUE(same_bytes(saved_campaign(s), resupplied_campaign()));

    // Esc is queued first because edit_supplies takes its keys from the queue; the screen it drew
    // is still there to be read afterwards.
    key1(ESC);
    edit_supplies(s);
    const char* const rows[] = {
        "# of F/A-18 Hornets: 18",
        "",
        "  AIM-9 R   : 250",
        "  AIM-9M    : 192",
        "  AIM-120E  : 159",
        "  AGM-65B   : 150",
        "  AGM65D/84A: 200",
        "  LAU-5003 A: 142",
        "  MK-82     : 250",
        "  MK-83     : 200",
        "  MK-84     : 175",
        "  DURANDAL  : 150",
        "  MK-82 HD  : 250",
        "  CBU       : 168",
        "  GBU-15    : 100",
        "  UNKNOWN   : 100",
        "  AGM-88A   : 100",
        "  AGM-45A   : 100",
        "CHAFF: 05880   FLARES: 05880",
        "ECM PODS: 50        20mm Ammunition: 98400",
        "FUEL REMAINING: 450000       (EQUIV. 64 F/A-18s)",
    };
    // rows[0] belongs to screen row 3, so the 21 entries cover rows 3 to 23.
    for (int y = 3; y <= 23; ++y)
        EXPECT_EQ(line(y), rows[y - 3]) << "row " << y;
}

TEST_F(SupplyReport, FuelRequisitionRefillsOnlyTheFuel)
{
    supplies s = load_campaign(7);
    // Fields are numbered 0 to 21 and the screen opens on 0. One Up wraps to 21, the fuel, and
    // four more go 20, 19, 18, 17, which is chaff. The ECM field is passed without Enter, since
    // opening it would clear the high byte of its word and the expected bytes below would no
    // longer match.
    keys("\r3\r");                                                      // aircraft 3
    keys({ext(scan::UP)});                                              // to fuel
    keys("\r12\r");                                                     // fuel 12
    keys({ext(scan::UP), ext(scan::UP), ext(scan::UP), ext(scan::UP)}); // to chaff
    keys("\r77\r\x1b");
    edit_supplies(s);
    // Proves that the typed 12 arrived. Without it, the final 450000 would look the same even if
    // the entry had been ignored.
    ASSERT_EQ(s.get_fuel(), 12u);
    default_fuel(s);

    bytes want = campaign_bytes(7);
    want[11714] = 3;
    put_le(want, 11704, 77, 2);
    // 450000 is 0x0006DDD0, written out low byte first instead of through put_le.
    put_bytes(want, 11708, {0xD0, 0xDD, 0x06, 0x00});
    EXPECT_TRUE(same_bytes(saved_campaign(s), want));
    EXPECT_EQ(s.get_planes(), 3);
    EXPECT_EQ(s.get_chaff(), 77);
    EXPECT_EQ(s.get_fuel(), 450000u);

    // Draws the screen without reading a key. 450000 / 7000 is 64.28, shown as 64.
    list_supplies(s, 0);
    EXPECT_EQ(line(3), "# of F/A-18 Hornets: 03");
    EXPECT_EQ(text(21, 1, 12), "CHAFF: 00077");
    EXPECT_EQ(line(23), "FUEL REMAINING: 450000       (EQUIV. 64 F/A-18s)");
}

// The expected page is the page as the printer receives it, byte for byte:
// what the printed inventory tests compare with.
TEST(InventoryPage, IsThePrintedPageToTheByte)
{
    struct page_case {
        const char* name;
        bytes campaign;
        const char* squadron;
        calendar_date date;
        std::string page;
    };
    // The pages are spelled out in full so that inventory_page is checked against text it did not
    // build. Each has 22 printed lines and 43 empty ones, 65 newlines in total. The date is
    // day/month/year without padding, so {1994, 3, 5} gives 5/3/1994. In the second page the ECM
    // word 261 is 0x0105, printed whole, and 4294967291 is 2^32 - 5, printed as -5.
    const page_case cases[] = {
        {"after a full resupply",
         resupplied_campaign(),
         "RED RIPPERS",
         {1994, 3, 5},
         "     INVENTORY FOR RED RIPPERS SQUADRON 5/3/1994\n"
         "# of F/A-18 Hornets: 18\n"
         "   AIM-9 R   : 250\n"
         "   AIM-9M    : 192\n"
         "   AIM-120E  : 159\n"
         "   AGM-65B   : 150\n"
         "   AGM65D/84A: 200\n"
         "   LAU-5003 A: 142\n"
         "   MK-82     : 250\n"
         "   MK-83     : 200\n"
         "   MK-84     : 175\n"
         "   DURANDAL  : 150\n"
         "   MK-82 HD  : 250\n"
         "   CBU       : 168\n"
         "   GBU-15    : 100\n"
         "   UNKNOWN   : 100\n"
         "   AGM-88A   : 100\n"
         "   AGM-45A   : 100\n"
         "CHAFF: 5880     FLARES: 5880 \n"
         "ECM PODS: 50        20mm\n"
         "M61A1 AMMUNITION: 98400\n"
         "FUEL REMAINING: 450000  (ABOUT 64 F-16s)\n" +
             std::string(43, '\n')},
        {"the whole ECM word and negative rounds",
         aces_campaign(),
         "100% ACES",
         {2001, 12, 28},
         "     INVENTORY FOR 100% ACES SQUADRON 28/12/2001\n"
         "# of F/A-18 Hornets: 12\n"
         "   AIM-9 R   : 10\n"
         "   AIM-9M    : 11\n"
         "   AIM-120E  : 12\n"
         "   AGM-65B   : 13\n"
         "   AGM65D/84A: 14\n"
         "   LAU-5003 A: 15\n"
         "   MK-82     : 16\n"
         "   MK-83     : 17\n"
         "   MK-84     : 18\n"
         "   DURANDAL  : 19\n"
         "   MK-82 HD  : 20\n"
         "   CBU       : 21\n"
         "   GBU-15    : 22\n"
         "   UNKNOWN   : 23\n"
         "   AGM-88A   : 24\n"
         "   AGM-45A   : 25\n"
         "CHAFF: 40000     FLARES: 300 \n"
         "ECM PODS: 261        20mm\n"
         "M61A1 AMMUNITION: -5\n"
         "FUEL REMAINING: 450000  (ABOUT 64 F-16s)\n" +
             std::string(43, '\n')},
    };
    each_case(cases, [](const page_case& c) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inventory_page(c.campaign, c.squadron, c.date), c.page);
    });
}

TEST_F(SupplyReport, PrintedInventoryAfterFullResupply)
{
    set_fixed_date({1994, 3, 5});
    // Starting from a zeroed block means the counts on the page can only come from default_supply.
    supplies s{};
    default_supply(s);
    const std::string page = printed(s, "RED RIPPERS");
    EXPECT_EQ(page, inventory_page(resupplied_campaign(), "RED RIPPERS", {1994, 3, 5}));
    EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 65);
    // The page is filled up with newlines alone, with no carriage return or form feed.
    EXPECT_EQ(page.find_first_of("\r\f"), std::string::npos);
}

TEST_F(SupplyReport, PrintedInventoryShowsTheWholeEcmWord)
{
    set_fixed_date({2001, 12, 28});
    // The three setters bring the loaded block to the values of aces_campaign. The ECM word is
    // left as loaded, because 261 is the value under examination.
    supplies s = load_campaign(7);
    s.set_chaff(40000);
    s.set_bullets(4294967291u);
    s.set_fuel(450000);
    EXPECT_EQ(printed(s, "100% ACES"), inventory_page(aces_campaign(), "100% ACES", {2001, 12, 28}));

    // The screen shows only the low byte of the same ECM word.
    list_supplies(s, 0);
    // 261 & 0xFF is 5, padded to three columns.
    EXPECT_EQ(text(22, 1, 13), "ECM PODS: 5  ");
    EXPECT_EQ(text(21, 8, 12), "40000");
}

TEST_F(SupplyReport, SupplyMenuRunsTheResupplyAndPrintsTheLoadedSquadron)
{
    set_fixed_date({1994, 3, 5});
    // The menu works on the global supply block and squadron name, so both must be filled before
    // it runs.
    supply = load_campaign(7);
    std::snprintf(current_squad_name, sizeof current_squad_name, "%s", "BLUE BLASTERS");
    std::string page;
    printer_capture(&page);
    // FULL RESUPPLY; then down to PRINT INVENTORY; then Esc, which is EXIT.
    keys({{ENTER, false}, ext(scan::DOWN), ext(scan::DOWN), ext(scan::DOWN), {ENTER, false}, {ESC, false}});
    supply_menu();
    printer_capture(nullptr);

    // An empty queue shows that the menu took the whole script, including the final Esc.
    EXPECT_EQ(queued_key_count(), 0u);
    EXPECT_EQ(supply.get_planes(), 18);
    // Slot 5 is the LAU-5003 A line, 142 in the preset.
    EXPECT_EQ(supply.get_ordnance(5), 142);
    EXPECT_EQ(supply.get_fuel(), 450000u);
    // The page of the block as resupplied: 50 ECM pods, the high byte cleared.
    EXPECT_EQ(page, inventory_page(resupplied_campaign(), "BLUE BLASTERS", {1994, 3, 5}));

    const bytes written = saved_campaign(supply);
    EXPECT_EQ(written[11707], 0);    // ECM high byte
    EXPECT_EQ(written[11671], 0xA0); // second byte of slot 0 kept

    // Globals outlive the test, so they are emptied for whichever test runs next.
    supply = supplies{};
    current_squad_name[0] = '\0';
}

// A page that cannot be delivered (its folder does not exist) is reported
// over the menu that printed it, a key is awaited, and the menu comes back.
TEST_F(SupplyReport, APageThatCannotBePrintedIsReportedOverItsMenu)
{
    struct {
        const char* name;
        void (*menu)();
        int downs; // to the print entry
    } cases[] = {{"roster control", squad_edit_menu, 6}, {"supply menu", supply_menu, 3}};
    // The variable belongs to the whole process; it is set before either menu prints and removed
    // after the last case.
    portable::set_env("WINGDESK_PRINTER", "no-such-dir/pages.prn");
    each_case(cases, [&](const auto& c) {
        console_reset();
        scripted_keyboard kb;
        for (int i = 0; i < c.downs; ++i)
            kb.keys({ext(scan::DOWN)});
        // Enter chooses the print entry, 'x' answers the message, and Esc leaves the menu that
        // comes back.
        kb.keys({{ENTER, false}, {'x', false}, {ESC, false}});
        c.menu();
        EXPECT_TRUE(kb.all_used());
        // Reads count from 0. With 3 Downs, reads 0 to 5 are the Downs, 6 is Enter and 7 is the
        // 'x' awaited under the message; with 6 Downs it is read 13.
        const std::size_t message_read = 2 * static_cast<std::size_t>(c.downs) + 1; // a Down is two reads
        const screen_state& at_message = kb.at(message_read);
        EXPECT_EQ(text_of(at_message, 21, 10, 35), "ERROR PRINTING PAGE!!!!!!!");
        // cells counts from 0 while text_of counts from 1, so [20][9] is row 21, column 10, the
        // first letter of the message. [20][36] is column 37, beyond its end, and must look as it
        // did before the first key.
        EXPECT_EQ(at_message.cells[20][9].attr, 0x71);                         // blue on light grey
        EXPECT_EQ(at_message.cells[20][36].attr, kb.at(0).cells[20][36].attr); // the menu's row behind it
        // The menu again, without the message.
        EXPECT_EQ(line_of(kb.at(message_read + 1), 21), "");
    });
    portable::unset_env("WINGDESK_PRINTER");
}
