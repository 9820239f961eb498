#include "supplyed.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "clock.h"
#include "console.h"
#include "piloted.h"
#include "printer.h"

namespace {

// The numbers follow the order in which the arrow keys step through the screen. Slot fields are
// one above their ordnance index: field 7 is slot 6, MK-82.
constexpr int FIELD_AIRCRAFT = 0;
constexpr int FIELD_FIRST_SLOT = 1;
constexpr int FIELD_LAST_SLOT = 16;
constexpr int FIELD_CHAFF = 17;
constexpr int FIELD_FLARES = 18;
constexpr int FIELD_ECM = 19;
constexpr int FIELD_BULLETS = 20;
constexpr int FIELD_FUEL = 21;
constexpr int NUM_FIELDS = 22;

// Shared by the full resupply and the refuelling; 450000 / 7000 shows as 64 aircraft.
constexpr std::uint32_t FULL_FUEL = 450000;

// Ordnance counts of a full resupply, by slot.
constexpr std::uint8_t ordnance_preset[NUM_ORDNANCE] = {
    250, 192, 159, 150, 200, 142, 250, 200, 175, 150, 250, 168, 100, 100, 100, 100,
};

// Where each field is typed: input area and how many characters it takes.
struct input_area {
    int x;
    int y;
    int maxlen;
    int linelength;
};

input_area input_area_of(int field)
{
    // Row field + 4 is the row 5 + i of list_supplies: field 1, slot 0, is typed on row 5. Three
    // characters reach the slot's limit of 255.
    if (field >= FIELD_FIRST_SLOT && field <= FIELD_LAST_SLOT)
        return {15, field + 4, 3, 4};
    // Apart from the aircraft count, these are the columns where list_supplies puts the values:
    // "CHAFF: " fills columns 1 to 7, so its input starts at 8. A label that changes length moves
    // its input too.
    switch (field) {
    case FIELD_AIRCRAFT:
        return {20, 3, 2, 2}; // over the label's closing ": "
    case FIELD_CHAFF:
        return {8, 21, 5, 5};
    case FIELD_FLARES:
        return {24, 21, 5, 5};
    case FIELD_ECM:
        return {11, 22, 3, 4};
    case FIELD_BULLETS:
        return {38, 22, 8, 8};
    default:
        return {17, 23, 7, 8}; // fuel
    }
}

// "%d" reads into a 16-bit int, looked at as unsigned (-1 is 65535, 70000 is
// 4464); "%ld" into a 32-bit long whose bits go into the unsigned field.
bool parse_int16(const char* text, std::uint16_t& value)
{
    long typed;
    if (!read_typed_number(text, typed))
        return false;
    value = static_cast<std::uint16_t>(typed);
    return true;
}

// Leaves value untouched when the text is refused. A typed -1 becomes 4294967295 and is shown as
// -1 again through as_signed.
bool parse_long32(const char* text, std::uint32_t& value)
{
    long typed;
    if (!read_typed_number(text, typed))
        return false;
    value = static_cast<std::uint32_t>(typed);
    return true;
}

// The 32 bits of ammunition and fuel, shown as a signed number.
long as_signed(std::uint32_t v) { return static_cast<long>(static_cast<std::int32_t>(v)); }

// Passes two numbers that differ, as the value lines do for a field that is not the highlighted
// one; edit_supply_field passes two equal ones before its input.
void normal_colours() { dc(1, 0); }

// The cells a field's click takes: its label and its value as list_supplies
// draws them.
struct field_cells {
    int y;
    int from_x;
    int to_x;
};

// The width of v as "%ld" writes it.
int digits_of(long v) { return static_cast<int>(std::to_string(v).size()); }

field_cells cells_of(const supplies& s, int field)
{
    if (field >= FIELD_FIRST_SLOT && field <= FIELD_LAST_SLOT)
        return {field + 4, 3, 17};
    switch (field) {
    case FIELD_AIRCRAFT:
        return {3, 1, 23};
    case FIELD_CHAFF:
        return {21, 1, 12};
    case FIELD_FLARES:
        return {21, 16, 28};
    case FIELD_ECM:
        return {22, 1, 13};
    case FIELD_BULLETS:
        return {22, 21, 37 + digits_of(as_signed(s.get_bullets()))};
    default:
        return {23, 1, 16 + digits_of(as_signed(s.get_fuel()))};
    }
}

// A click on a field moves to it as Tab and Backspace would; one on the
// current field edits it as Enter does.
void name_supply_clicks(const supplies& s, int hite)
{
    for (int f = 0; f < NUM_FIELDS; ++f) {
        click_keys keys;
        if (f == hite)
            keys.plain(key_code::ENTER).choosing();
        else
            keys.plain_steps(f - hite, key_code::TAB, key_code::BACKSPACE);
        const field_cells c = cells_of(s, f);
        click_target(c.y, c.from_x, std::min(c.to_x, SCREEN_COLS), keys);
    }
}

} // namespace

void edit_supplies(supplies& s)
{
    int hite = FIELD_AIRCRAFT;
    bool done = false;
    normal_colours();
    clear_screen();
    while (!done) {
        list_supplies(s, static_cast<std::int16_t>(hite));
        name_supply_clicks(s, hite);
        const key_press key = read_key_press();
        if (key.extended()) {
            switch (key.scan) {
            case scan::UP:
            case scan::LEFT:
                --hite;
                break;
            case scan::DOWN:
            case scan::RIGHT:
                ++hite;
                break;
            default:
                break;
            }
        } else {
            switch (key.code) {
            case key_code::BACKSPACE:
                --hite;
                break;
            case key_code::TAB:
                ++hite;
                break;
            case key_code::ENTER:
                edit_supply_field(s, static_cast<std::int16_t>(hite));
                break;
            case key_code::ESC:
                done = true;
                break;
            default:
                break;
            }
        }
        if (hite < 0)
            hite = NUM_FIELDS - 1;
        if (hite >= NUM_FIELDS)
            hite = 0;
    }
}

void list_supplies(supplies s, std::int16_t hite)
{
    normal_colours();
    clear_screen();
    goto_xy(35, 1);
    console_puts("SUPPLY STATUS");

    // The one label written through standard output: on the console it takes
    // the colours already on the cleared screen and leaves the cursor behind it.
    // When standard output is redirected the label goes there, and the value
    // still stands in its own column.
    goto_xy(1, 3);
    stdout_write("# of F/A-18 Hornets: ");
    goto_xy(22, 3);
    dc(FIELD_AIRCRAFT, hite);
    console_printf("%-2.2d ", s.get_planes());

    for (int i = 0; i < NUM_ORDNANCE; ++i) {
        goto_xy(3, 5 + i);
        normal_colours();
        // Names are padded or cut to ten characters so that the counts line up in column 15, where
        // they are typed.
        console_printf("%-10.10s: ", ordnance_name[i]);
        dc(FIELD_FIRST_SLOT + i, hite);
        console_printf("%d  ", s.get_ordnance(static_cast<std::uint8_t>(i)));
    }

    goto_xy(1, 21);
    normal_colours();
    console_puts("CHAFF: ");
    dc(FIELD_CHAFF, hite);
    // Five digits with leading zeros, 5880 as 05880, keep the FLARES value at column 24.
    console_printf("%-5.5u ", static_cast<unsigned>(s.get_chaff()));
    normal_colours();
    console_puts("  FLARES: ");
    dc(FIELD_FLARES, hite);
    console_printf("%-5.5u ", static_cast<unsigned>(s.get_flares()));

    goto_xy(1, 22);
    normal_colours();
    console_puts("ECM PODS: ");
    dc(FIELD_ECM, hite);
    console_printf("%-3d", s.get_ecm());
    goto_xy(21, 22);
    normal_colours();
    console_puts("20mm Ammunition: ");
    dc(FIELD_BULLETS, hite);
    console_printf("%ld ", as_signed(s.get_bullets()));

    goto_xy(1, 23);
    normal_colours();
    console_puts("FUEL REMAINING: ");
    dc(FIELD_FUEL, hite);
    console_printf("%ld  ", as_signed(s.get_fuel()));
    goto_xy(30, 23);
    normal_colours();
    // Works on the unsigned amount: fuel shown as -1 counts as 613566 aircraft.
    console_printf("(EQUIV. %d F/A-18s)", fuel_equivalence(s.get_fuel()));
}

void edit_supply_field(supplies& s, std::int16_t field)
{
    // Must come before input_area_of, which takes an unknown number for the fuel field.
    if (field < 0 || field >= NUM_FIELDS)
        return;
    char str[80];
    const input_area area = input_area_of(field);
    dc(0, 0);
    get_a_string(str, area.maxlen, area.x, area.y, area.linelength);

    std::uint16_t n16 = 0;
    std::uint32_t n32 = 0;
    if (field == FIELD_AIRCRAFT) {
        // Accepts 1 to 18. A refused entry stores the old count through set_planes, which caps it:
        // a loaded 25 becomes 18.
        if (parse_int16(str, n16) && n16 >= 1 && n16 <= MAX_AIRCRAFT)
            s.set_planes(static_cast<std::uint8_t>(n16));
        else
            s.set_planes(s.get_planes());
    } else if (field <= FIELD_LAST_SLOT) {
        // A refused entry leaves the slot alone; -1 arrives as 65535 and 300 is over a byte, so
        // both are refused.
        if (parse_int16(str, n16) && n16 < 256)
            s.set_ordnance(static_cast<std::uint8_t>(field - FIELD_FIRST_SLOT),
                           static_cast<std::uint8_t>(n16));
    } else if (field == FIELD_CHAFF) {
        // The full 16 bits are accepted, so 99999 wraps to 34463.
        if (parse_int16(str, n16))
            s.set_chaff(n16);
    } else if (field == FIELD_FLARES) {
        if (parse_int16(str, n16))
            s.set_flares(n16);
    } else if (field == FIELD_ECM) {
        // Storing the count again on a refused entry also clears the high
        // byte of the ECM word, as every completed ECM entry does.
        if (parse_int16(str, n16) && n16 < 256)
            s.set_ecm(static_cast<std::uint8_t>(n16));
        else
            s.set_ecm(s.get_ecm());
    } else if (field == FIELD_BULLETS) {
        if (parse_long32(str, n32))
            s.set_bullets(n32);
    } else {
        if (parse_long32(str, n32))
            s.set_fuel(n32);
    }
    normal_colours();
}

// Replaces the old amounts rather than adding to them. Each slot's second byte survives, because
// set_ordnance leaves it alone.
void default_supply(supplies& s)
{
    s.set_planes(MAX_AIRCRAFT);
    s.set_fuel(FULL_FUEL);
    s.set_chaff(5880);
    s.set_flares(5880);
    s.set_bullets(98400);
    s.set_ecm(50);
    for (int i = 0; i < NUM_ORDNANCE; ++i)
        s.set_ordnance(static_cast<std::uint8_t>(i), ordnance_preset[i]);
}

void default_fuel(supplies& s) { s.set_fuel(FULL_FUEL); }

void print_supply(supplies s, char* squadname)
{
    const calendar_date today = get_date();
    printer_begin_page();
    printer_printf("     INVENTORY FOR %s SQUADRON %d/%d/%d\n", squadname != nullptr ? squadname : "",
                   today.day, today.month, today.year);
    s.dirtyprint();
    // The heading and dirtyprint's body take 22 lines; these bring them to 65.
    for (int i = 0; i < 43; ++i)
        printer_printf("\n");
    end_printed_page();
}
