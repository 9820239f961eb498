/*
 * Loads and saves the roster, edits it on a text screen, sorts it, applies batch changes and
 * prints it. The grid editor loops over drawing, naming click targets and reading a key; Enter
 * passes the current cell to the field editor, which types into a local buffer and changes the
 * pilot through its setters. Medal and kill cells open a second screen with a loop of its own, and
 * global_refresh_flag then tells the grid to repaint. Sorting goes through comparison routines
 * that share one contract, and reactivation and the printed report both treat the pilot count as
 * the border between active pilots and the rest.
 */
#include "piloted.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "clock.h"
#include "console.h"
#include "printer.h"

// ---------------------------------------------------------------------------
// Roster file access

void load_pilots(file_stream* fp, PILOT* plist)
{
    // The records lie one behind the other, so a single seek is enough and each read continues
    // where the last one ended.
    file_seek(fp, PILOT_RECORDS_OFFSET);
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        plist[i].read(fp);
}

// Each write compiles its pilot first, so changes still held in typed members reach the file.
void save_pilots(file_stream* fp, PILOT* plist)
{
    file_seek(fp, PILOT_RECORDS_OFFSET);
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        plist[i].write(fp);
}

void load_pilot_count(file_stream* fp, int& count)
{
    unsigned char bytes[2];
    file_seek(fp, PILOT_COUNT_OFFSET);
    // On a failed read count keeps the value the caller gave it.
    if (file_read(bytes, 2, 1, fp) != 1)
        return;
    // Low byte first, then taken as signed 16 bits: 1E 00 gives 30, while FF FF gives -1 and is
    // raised to 0 below.
    int value = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
    // A damaged file may hold any count; the roster has 30 places.
    if (value < 0)
        value = 0;
    if (value > NUM_PILOT_RECORDS)
        value = NUM_PILOT_RECORDS;
    count = value;
}

void save_pilot_count(file_stream* fp, int count)
{
    // Going through unsigned makes the shift below yield a plain high byte, also for a negative
    // count.
    auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(count));
    unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF),
                              static_cast<unsigned char>(value >> 8)};
    file_seek(fp, PILOT_COUNT_OFFSET);
    file_write(bytes, 2, 1, fp);
}

bool read_squad_name_number(file_stream* fp, unsigned char& number)
{
    // The read is tried only after a successful seek; number is meaningful only when this returns
    // true.
    return file_seek(fp, SQUAD_NAME_NUMBER_OFFSET) && file_read(&number, 1, 1, fp) == 1;
}

// ---------------------------------------------------------------------------
// Field input and highlight

char* get_a_string(char* str, int maxlen, int x, int y, int linelength)
{
    // The blanks clear the field on screen. They also stay in str when Enter is the first key, so
    // a numeric field then finds no number and keeps its value.
    int loc = 0;
    for (int i = 0; i < linelength; ++i)
        str[i] = ' ';
    str[linelength] = '\0';
    goto_xy(x, y);
    console_puts(str);

    int key;
    do {
        // An extended key (Home, a function key...) types nothing: its scan
        // code is not a character.
        key = read_key_press().code;
        // Codes up to ENTER are control keys and are not stored; a character beyond maxlen is
        // ignored.
        if (key > key_code::ENTER && loc < maxlen) {
            str[loc++] = static_cast<char>(key);
            str[loc] = '\0';
        } else if (key == key_code::BACKSPACE && loc > 0) {
            str[--loc] = '\0';
        }
        // The whole field is redrawn after each key. Padding to linelength wipes a character that
        // Backspace removed, and the extra blank clears the column behind the field before the
        // cursor steps back onto it.
        goto_xy(x, y);
        // A text as long as the field or longer shows its tail: with 20 characters typed in a
        // field of 18, printing starts at str + 2.
        if (loc < linelength)
            console_printf("%-*.*s \b", linelength, linelength, str);
        else
            console_printf("%s \b", str + loc - linelength);
    } while (key != key_code::ENTER);
    return str;
}

// Skips leading white space, takes an optional sign and reads digits up to the first other
// character, so "12ab" gives 12. Without a digit it returns false and leaves value untouched.
bool read_typed_number(const char* text, long& value)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    if (*text < '0' || *text > '9')
        return false;
    long magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const int digit = *text - '0';
        // The test is made before multiplying, so the product cannot overflow. Once at LONG_MAX
        // the value stays there, and its negative still fits in a long.
        magnitude = magnitude > (LONG_MAX - digit) / 10 ? LONG_MAX : magnitude * 10 + digit;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

// Picks highlight colours when the two numbers match. Callers with no column in mind use dc(1, 0)
// for normal colours and dc(0, 0) for the highlight.
void dc(int this_column, int highlighted_column)
{
    if (this_column == highlighted_column) {
        text_color(colour::GREEN);
        text_background(colour::WHITE);
    } else {
        text_color(colour::WHITE);
        text_background(colour::GREEN);
    }
}

// ---------------------------------------------------------------------------
// Roster editor screens

unsigned char column_start_locs[13] = {1, 15, 34, 40, 44, 48, 52, 56, 60, 62, 66, 70, 77};
// Set when the vanity screen has wiped the grid; edit_pilot_roster repaints everything on its next
// pass and clears it.
int global_refresh_flag = 0;

namespace {

constexpr int GRID_COLUMNS = 13;
constexpr int GRID_LAST_COLUMN = GRID_COLUMNS - 1;
constexpr int VISIBLE_PILOTS = 20;
constexpr int FIRST_PILOT_ROW = 3;
constexpr int LAST_PILOT = NUM_PILOT_RECORDS - 1;
// With 30 records and 20 rows the view starts at index 10 at most, so the last page is still full.
constexpr int LAST_TOP_PILOT = NUM_PILOT_RECORDS - VISIBLE_PILOTS;

const char* const PILOT_HEADING_1 =
    "LAST NAME     CALLSIGN           RANK   #  --SKILLS--  FAT M -KILLS- STATUS PIC\n\r";
const char* const PILOT_HEADING_2 =
    "_______________________________________MSN_A-A_BMB_FLY_____?_A-A_A-G___________";

// The legends end in blanks because show_legend does not clear the row: the blanks cover what is
// left of the legend before.
const char* const GRID_LEGEND = "TAB OR CURSOR CONTROL TO MOVE, ENTER TO EDIT, <ESC> to RETURN TO MENU      ";
const char* const FIELD_LEGEND =
    "TYPE NEW VALUE, HIT <ENTER> WHEN COMPLETE                                  ";
const char* const RANK_LEGEND = "0) ENSIGN  1) LTJG  2) LIEUTENANT  3) LT CMDR  4) COMMANDER                ";
const char* const STATUS_LEGEND =
    "0)ACTIVE  1)FATIGUED  2)INJURED  3)KIA  4)MIA  5)POW  6)COURT-MARSHALLED   ";

// The vanity screen numbers its counts in one run: medals, then aircraft classes, then ground
// classes. These constants mark where each group begins.
constexpr int NUM_VANITY_FIELDS = NUM_MEDALS + NUM_AC_CLASSES + NUM_GROUND_CLASSES; // 17
constexpr int FIRST_AC_FIELD = NUM_MEDALS;                                          // 7
constexpr int FIRST_GROUND_FIELD = NUM_MEDALS + NUM_AC_CLASSES;                     // 13

// Legends stand on the bottom row in light green on black.
void show_legend(const char* legend)
{
    goto_xy(1, 25);
    text_background(colour::BLACK);
    text_color(colour::LIGHT_GREEN);
    console_puts(legend);
}

// Skills and fatigue: "%-2d" and then a percent sign as plain text.
void write_percent_cell(int value)
{
    console_printf("%-2d", value);
    // Both forms fill four columns, 75 as "75% " and 100 as "100 ", which keeps the following
    // cells in place.
    console_puts(value < 100 ? "% " : " ");
}

int medal_total(PILOT& p)
{
    int total = 0;
    for (int i = 0; i < NUM_MEDALS; ++i)
        total += p.get_medal(static_cast<std::int8_t>(i));
    return total;
}

int aircraft_kill_total(PILOT& p)
{
    int total = 0;
    for (int i = 0; i < NUM_AC_CLASSES; ++i)
        total += p.get_aircraft_killed(static_cast<std::int8_t>(i));
    return total;
}

int ground_kill_total(PILOT& p)
{
    int total = 0;
    for (int i = 0; i < NUM_GROUND_CLASSES; ++i)
        total += p.get_ground_killed(static_cast<std::int8_t>(i));
    return total;
}

int clamp_count(int count)
{
    if (count < 0)
        return 0;
    if (count > NUM_PILOT_RECORDS)
        return NUM_PILOT_RECORDS;
    return count;
}

// The moves of the highlight from one pilot to the next; the view follows so
// that the current pilot stays among the 20 rows shown.
void step_up(int& current_pilot, int& top_pilot)
{
    if (current_pilot > 0)
        --current_pilot;
    // The view moves only when the highlight would leave it at the top.
    if (current_pilot < top_pilot)
        top_pilot = current_pilot;
}

void step_down(int& current_pilot, int& top_pilot)
{
    if (current_pilot < LAST_PILOT)
        ++current_pilot;
    // With top_pilot 0 the last visible index is 19, so stepping to 20 moves the view down by one.
    if (top_pilot + VISIBLE_PILOTS - 1 < current_pilot)
        ++top_pilot;
}

// Reads a numeric grid cell: false when the typed text holds no number.
// A number outside the field's range is refused by the caller, so the field
// keeps its value (unchanged, also when a damaged file put it out of range).
bool read_cell_number(int maxlen, int x, int y, int linelength, long& number)
{
    char string[80];
    get_a_string(string, maxlen, x, y, linelength);
    return read_typed_number(string, number);
}

bool in_range(long value, long low, long high) { return value >= low && value <= high; }

// The grid columns of the three skills and the fatigue, percentages 0 to 100.
void set_percentage(PILOT& p, int field, std::uint8_t value)
{
    switch (field) {
    case 4:
        p.set_dogfighting_skill(value);
        break;
    case 5:
        p.set_bombing_skill(value);
        break;
    case 6:
        p.set_flying_skill(value);
        break;
    default:
        p.set_fatigue(value);
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Roster grid

void display_pilot_heading(int where)
{
    goto_xy(1, where);
    text_color(colour::WHITE);
    text_background(colour::GREEN);
    console_puts(PILOT_HEADING_1);
    console_puts(PILOT_HEADING_2);
}

// Draws one grid row at the cursor. h is the column to highlight, or -1 for none, since no column
// has that number.
void display_pilot_brief(PILOT p, int h)
{
    char text[17];

    dc(0, h);
    p.copy_name(text);
    console_glyphs(text, 13);
    console_putc(' ');
    dc(1, h);
    p.copy_callsign(text);
    console_glyphs(text, 18);
    console_putc(' ');
    dc(2, h);
    // The precision cuts as well as pads, so LT.CMDR shows as LT.CM and cannot push the later
    // cells aside.
    console_printf("%-5.5s ", short_rank_text(p.get_rank()));
    dc(3, h);
    console_printf("%-3.3d ", p.get_num_missions());
    dc(4, h);
    write_percent_cell(p.get_dogfighting_skill());
    dc(5, h);
    write_percent_cell(p.get_bombing_skill());
    dc(6, h);
    write_percent_cell(p.get_flying_skill());
    dc(7, h);
    write_percent_cell(p.get_fatigue());
    dc(8, h);
    // The row has room only for whether there are medals at all; the counts are on the vanity
    // screen.
    console_puts(medal_total(p) != 0 ? "Y " : "N ");
    dc(9, h);
    console_printf("%-3.3d ", aircraft_kill_total(p));
    dc(10, h);
    console_printf("%-3.3d ", ground_kill_total(p));
    dc(11, h);
    console_printf("%-6.6s ", status_text(p.get_status()));
    dc(12, h);
    console_printf("%2d ", p.get_picture_num());
}

void normal_edit_menu() { show_legend(GRID_LEGEND); }

namespace {

// The grid's clicks: on a visible cell the highlight moves there as Up,
// Down, Tab and Backspace would move it; on the highlighted cell it is
// edited as Enter does. The wheel scrolls as Up and Down.
void name_grid_clicks(int top_pilot, int current_pilot, int current_field)
{
    const int end = std::min(top_pilot + VISIBLE_PILOTS, NUM_PILOT_RECORDS);
    for (int i = top_pilot; i < end; ++i)
        for (int f = 0; f <= GRID_LAST_COLUMN; ++f) {
            click_keys keys;
            // Steps are counted from the current highlight, so the targets must be named again
            // after it moves. A cell two rows below and one column to the left stands for two
            // Downs and one Backspace.
            if (i == current_pilot && f == current_field)
                keys.plain(key_code::ENTER).choosing();
            else
                keys.extended_steps(i - current_pilot, scan::DOWN, scan::UP)
                    .plain_steps(f - current_field, key_code::TAB, key_code::BACKSPACE);
            // A cell reaches to the column before its right neighbour, so the blank between them
            // belongs to it: the name cell covers columns 1 to 14. The last cell has no neighbour
            // and ends near the screen edge.
            const int to = f < GRID_LAST_COLUMN ? column_start_locs[f + 1] - 1 : SCREEN_COLS - 1;
            click_target(i - top_pilot + FIRST_PILOT_ROW, column_start_locs[f], to, keys);
        }
    wheel_keys(click_keys().extended(scan::UP), click_keys().extended(scan::DOWN));
}

} // namespace

// Runs the grid until Escape or F1. Edits go straight into parray, so leaving does not undo them;
// saving to a file is left to the caller.
void edit_pilot_roster(PILOT* parray)
{
    // 1 asks for all visible rows, 0 for the current row alone. A move to another row needs 1,
    // because the old row must lose its highlight.
    int new_line = 1;
    text_background(colour::GREEN);
    text_color(colour::WHITE);
    clear_screen();

    int current_field = 0;
    int current_pilot = 0;
    int done = 0;
    int top_pilot = 0;

    normal_edit_menu();
    display_pilot_heading(1);

    while (!done) {
        // Coming back from the vanity screen, heading, legend and rows are all gone, so everything
        // is drawn again before the next key is read.
        if (global_refresh_flag) {
            text_background(colour::GREEN);
            text_color(colour::WHITE);
            clear_screen();
            display_pilot_heading(1);
            normal_edit_menu();
            new_line = 1;
            global_refresh_flag = 0;
        }

        int end = top_pilot + VISIBLE_PILOTS;
        if (end > NUM_PILOT_RECORDS)
            end = NUM_PILOT_RECORDS;

        goto_xy(1, FIRST_PILOT_ROW);
        if (new_line) {
            for (int i = top_pilot; i < end; ++i) {
                // Each row from its own start, so a row pushed past the last
                // column by a wide kill total cannot shift the rows below it.
                goto_xy(1, i - top_pilot + FIRST_PILOT_ROW);
                display_pilot_brief(parray[i], i == current_pilot ? current_field : -1);
                console_puts("\n\r");
            }
        } else {
            goto_xy(1, current_pilot - top_pilot + FIRST_PILOT_ROW);
            display_pilot_brief(parray[current_pilot], current_field);
        }

        new_line = 0;
        name_grid_clicks(top_pilot, current_pilot, current_field);
        const key_press press = read_key_press();
        int input = press.code;

        // Extended keys either act here or are turned into the plain key with the same effect,
        // which the second switch then handles: Left becomes Backspace, Right becomes Tab and F1
        // becomes Escape.
        if (press.extended()) {
            switch (press.scan) {
            case scan::F1:
                input = key_code::ESC;
                break;
            case scan::UP:
                step_up(current_pilot, top_pilot);
                new_line = 1;
                break;
            case scan::PGUP:
                // Jumps to the first page and pulls the highlight into it: pilot 25 becomes 19,
                // pilot 4 stays.
                top_pilot = 0;
                if (current_pilot > VISIBLE_PILOTS - 1)
                    current_pilot = VISIBLE_PILOTS - 1;
                new_line = 1;
                break;
            case scan::LEFT:
                input = key_code::BACKSPACE;
                break;
            case scan::RIGHT:
                input = key_code::TAB;
                break;
            case scan::DOWN:
                step_down(current_pilot, top_pilot);
                new_line = 1;
                break;
            case scan::PGDN:
                // The mirror of Page Up: the view starts at index 10, and a highlight on pilot 3
                // moves to 10.
                top_pilot = LAST_TOP_PILOT;
                if (current_pilot < LAST_TOP_PILOT)
                    current_pilot = LAST_TOP_PILOT;
                new_line = 1;
                break;
            default:
                break;
            }
        }

        switch (input) {
        case key_code::TAB:
            // Tab past the last column goes to the first column of the next pilot. On the last
            // pilot step_down cannot move, so the highlight returns to the start of the same row.
            if (++current_field > GRID_LAST_COLUMN) {
                new_line = 1;
                current_field = 0;
                step_down(current_pilot, top_pilot);
            }
            break;
        case key_code::BACKSPACE:
            if (--current_field < 0) {
                new_line = 1;
                current_field = GRID_LAST_COLUMN;
                step_up(current_pilot, top_pilot);
            }
            break;
        case key_code::ENTER:
            // The screen row is worked out from the view, so the typing field lies over the
            // highlighted cell.
            edit_a_pilot(parray[current_pilot], current_field, current_pilot - top_pilot + FIRST_PILOT_ROW);
            break;
        case key_code::ESC:
            done = 1;
            break;
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Pilot field editing

void normal_field_menu() { show_legend(FIELD_LEGEND); }
void rank_menu() { show_legend(RANK_LEGEND); }
void status_menu() { show_legend(STATUS_LEGEND); }

// Reads a new value for one grid cell at its place on screen and stores it if acceptable;
// otherwise the pilot keeps the old one. The grid legend is put back at the end, and the caller
// redraws the row.
void edit_a_pilot(PILOT& p, int field, int linenum)
{
    if (field < 0 || field > GRID_LAST_COLUMN)
        return;
    const int newx = column_start_locs[field];
    char string[80];
    long temp;

    if (field != 2)
        normal_field_menu();
    // Only the vanity branch below sets this again, as the other fields overwrite no more than
    // their cell and the legend.
    global_refresh_flag = 0;

    switch (field) {
    case 0:
        get_a_string(string, 12, newx, linenum, 13);
        // set_name may shorten the buffer it is given, which is harmless for this local one.
        p.set_name(string);
        break;
    case 1:
        // More can be typed than is kept: set_callsign cuts the text to 15 characters.
        get_a_string(string, 20, newx, linenum, 18);
        p.set_callsign(string);
        break;
    case 2:
        rank_menu();
        if (read_cell_number(5, newx, linenum, 5, temp) && in_range(temp, 0, NUM_RANKS - 1))
            p.set_rank(static_cast<RANK_TYPE>(temp));
        break;
    case 3:
        // Three typed characters allow up to 999, so 300 passes the limits here and the setter
        // then stores 0.
        if (read_cell_number(3, newx, linenum, 3, temp)) {
            // Negative counts become 0; the setter turns counts above 255 into 0.
            if (temp < 0)
                temp = 0;
            if (temp > INT16_MAX)
                temp = INT16_MAX;
            p.set_num_missions(static_cast<std::int16_t>(temp));
        }
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        // temp is set only when a number was read, so the range test has to stand behind the &&.
        if (read_cell_number(3, newx, linenum, 3, temp) && in_range(temp, 0, 100))
            set_percentage(p, field, static_cast<std::uint8_t>(temp));
        break;
    case 8:
    case 9:
    case 10:
        edit_vanity(p);
        // edit_vanity leaves a cleared screen, so the grid must be painted anew.
        global_refresh_flag = 1;
        break;
    case 11:
        status_menu();
        if (read_cell_number(5, newx, linenum, 5, temp) && in_range(temp, 0, NUM_STATUSES - 1))
            p.set_status(static_cast<STATUS_TYPE>(temp));
        break;
    case 12:
        if (read_cell_number(2, newx, linenum, 2, temp) && in_range(temp, 0, 50))
            p.set_picture_num(static_cast<std::uint8_t>(temp));
        break;
    default:
        break;
    }

    normal_edit_menu();
}

// ---------------------------------------------------------------------------
// Vanity screen

namespace {

// Where list_vanity writes count `field`, and where it is typed in.
void vanity_place(int field, int& column, int& row)
{
    if (field < FIRST_AC_FIELD) {
        column = 16;
        row = field + 3;
    } else if (field < FIRST_GROUND_FIELD) {
        column = 19;
        row = field + 5;
    } else {
        column = 59;
        row = field - 1;
    }
}

// The vanity screen's clicks, as in the grid: on a count or its label the
// highlight moves there as Tab and Backspace would; on the highlighted count
// it is edited as Enter does. The wheel moves as Up and Down.
void name_vanity_clicks(int field)
{
    for (int f = 0; f < NUM_VANITY_FIELDS; ++f) {
        int column;
        int row;
        vanity_place(f, column, row);
        // Medal and aircraft labels begin in column 1, ground labels in column 40. The target runs
        // from the label through the three columns of the count.
        const int label = f < FIRST_GROUND_FIELD ? 1 : 40;
        click_keys keys;
        if (f == field)
            keys.plain(key_code::ENTER).choosing();
        else
            keys.plain_steps(f - field, key_code::TAB, key_code::BACKSPACE);
        click_target(row, label, column + 2, keys);
    }
    wheel_keys(click_keys().extended(scan::UP), click_keys().extended(scan::DOWN));
}

} // namespace

// Draws the whole vanity screen for one pilot, with count number field highlighted. It does not
// clear the screen, so the caller has to do that once beforehand.
void list_vanity(PILOT p, int field)
{
    char callsign[17];
    char name[17];
    p.copy_callsign(callsign);
    p.copy_name(name);

    goto_xy(1, 1);
    text_color(colour::WHITE);
    text_background(colour::GREEN);
    console_printf("PILOT: %s `", rank_text(p.get_rank()));
    console_glyphs(callsign);
    console_puts("' ");
    console_glyphs(name);

    for (int i = 0; i < NUM_MEDALS; ++i) {
        goto_xy(1, 3 + i);
        dc(1, 0);
        // Label and colon take 15 columns, which puts the count at 16. Longer names are cut:
        // "Distinguished Flying Cross" keeps its first 14 characters.
        console_printf("%-14.14s:", MEDAL_D[i]);
        goto_xy(16, 3 + i);
        dc(i, field);
        console_printf("%d ", p.get_medal(static_cast<std::int8_t>(i)));
    }

    goto_xy(32, 11);
    text_color(colour::WHITE);
    text_background(colour::GREEN);
    console_puts("CONFIRMED KILLS:");

    for (int i = 0; i < NUM_AC_CLASSES; ++i) {
        goto_xy(1, 12 + i);
        dc(1, 0);
        console_printf("%-16.16s: ", AC_D[i]);
        goto_xy(19, 12 + i);
        dc(FIRST_AC_FIELD + i, field);
        console_printf("%d ", p.get_aircraft_killed(static_cast<std::int8_t>(i)));
    }

    for (int i = 0; i < NUM_GROUND_CLASSES; ++i) {
        goto_xy(40, 12 + i);
        dc(1, 0);
        // Aligned to the right, and cut to 16 characters, so "DIFFICULT TARGETS" loses its last
        // letter.
        console_printf("%16.16s: ", GROUND_D[i]);
        goto_xy(59, 12 + i);
        dc(FIRST_GROUND_FIELD + i, field);
        console_printf("%d ", p.get_ground_killed(static_cast<std::int8_t>(i)));
    }
}

// Types one count over its place on screen and stores it through the setter of its group. If the
// input is refused the pilot is unchanged, and list_vanity writes the old count again on the next
// pass.
void edit_vanity_field(PILOT& p, int field)
{
    if (field < 0 || field >= NUM_VANITY_FIELDS)
        return;
    int column;
    int row;
    vanity_place(field, column, row);

    char string[80];
    dc(0, 0);
    get_a_string(string, 3, column, row, 3);

    // The count is drawn as "%d " without a fixed width: blank the input area
    // again so that a shorter count is not followed by typed leftovers.
    dc(1, 0);
    goto_xy(column, row);
    console_puts("    ");

    // "%u" into 16 bits: a minus sign negates modulo 65536, so -1 reads as
    // 65535 and is refused with every other count from 255 on.
    long typed;
    if (!read_typed_number(string, typed))
        return;
    const auto temp = static_cast<std::uint16_t>(typed);
    // The largest count that can be entered is therefore 254, although the record's byte can hold
    // 255.
    if (temp >= 255)
        return;
    const auto count = static_cast<std::uint8_t>(temp);
    // The running field number is turned back into an index within its group: field 9 is aircraft
    // class 9 - 7 = 2, field 14 is ground class 14 - 13 = 1.
    if (field < FIRST_AC_FIELD)
        p.set_medal(static_cast<std::int8_t>(field), count);
    else if (field < FIRST_GROUND_FIELD)
        p.set_aircraft_killed(static_cast<std::int8_t>(field - FIRST_AC_FIELD), count);
    else
        p.set_ground_killed(static_cast<std::int8_t>(field - FIRST_GROUND_FIELD), count);
}

// Works on the caller's pilot, so each accepted count takes effect at once and Escape only leaves
// the screen.
void edit_vanity(PILOT& s)
{
    int field = 0;
    int done = 0;
    dc(1, 0);
    clear_screen();

    while (!done) {
        list_vanity(s, field);

        name_vanity_clicks(field);
        const key_press in = read_key_press();
        if (in.extended()) {
            if (in.scan == scan::UP || in.scan == scan::LEFT)
                --field;
            else if (in.scan == scan::RIGHT || in.scan == scan::DOWN)
                ++field;
        }

        switch (in.code) {
        case key_code::BACKSPACE:
            --field;
            break;
        case key_code::TAB:
            ++field;
            break;
        case key_code::ENTER:
            edit_vanity_field(s, field);
            break;
        case key_code::ESC:
            done = 1;
            break;
        default:
            break;
        }

        // Moves change field by one at a time, so these two checks are enough to wrap it: 17
        // becomes 0 and -1 becomes 16.
        if (field > NUM_VANITY_FIELDS - 1)
            field = 0;
        if (field < 0)
            field = NUM_VANITY_FIELDS - 1;
    }

    dc(1, 0);
    clear_screen();
}

// ---------------------------------------------------------------------------
// Sorting and reactivation

namespace {

// An aircraft counts as much as three ground targets: 2 aircraft and 5 ground kills give 11. Even
// with all counts at 255 the score is 3 * 1530 + 1020 = 5610, well inside 16 bits.
std::int16_t kill_score(PILOT& p)
{
    return static_cast<std::int16_t>(3 * aircraft_kill_total(p) + ground_kill_total(p));
}

std::int16_t skill_sum(const PILOT& p)
{
    return static_cast<std::int16_t>(p.get_dogfighting_skill() + p.get_bombing_skill() +
                                     p.get_flying_skill());
}

// Higher rank first; equal ranks fall through to the routine's own key.
// 1: p1 first, 0: p2 first, -1: same rank.
int rank_order(const PILOT& p1, const PILOT& p2)
{
    if (p1.get_rank() > p2.get_rank())
        return 1;
    if (p1.get_rank() < p2.get_rank())
        return 0;
    return -1;
}

// Relies on the order of the status numbers: active, fatigued and injured lie below KIA, the
// others do not. A negative status from the record counts as active duty too.
bool is_active_duty(const PILOT& p) { return p.get_status() < KIA; }

using compare_fn = std::uint8_t (*)(PILOT, PILOT);

// Numbers other than 1 to 5 select the alphabetical order.
compare_fn comparison_for(std::int16_t sort_type)
{
    switch (sort_type) {
    case 1:
        return compare_fatigue;
    case 2:
        return compare_missions;
    case 3:
        return compare_kills;
    case 4:
        return compare_skills;
    case 5:
        return compare_active;
    default:
        return compare_alphabet;
    }
}

} // namespace

// The comparison routines return 1 when p1 belongs before p2 and 0 otherwise, equality included.
// Here rank decides first, and equal ranks go by name from A upwards.
std::uint8_t compare_alphabet(PILOT p1, PILOT p2)
{
    const int by_rank = rank_order(p1, p2);
    if (by_rank >= 0)
        return static_cast<std::uint8_t>(by_rank);
    char n1[17];
    char n2[17];
    p1.copy_name(n1);
    p2.copy_name(n2);
    // Byte by byte as unsigned values; a text that is the start of the other is smaller.
    for (int i = 0;; ++i) {
        const auto c1 = static_cast<unsigned char>(n1[i]);
        const auto c2 = static_cast<unsigned char>(n2[i]);
        if (c1 != c2)
            return c1 < c2 ? 1 : 0;
        // Both names ended together, so they are equal. This exit also bounds the loop, because
        // copy_name terminates both buffers.
        if (c1 == 0)
            return 0;
    }
}

// Within a rank the greater fatigue number comes first.
std::uint8_t compare_fatigue(PILOT p1, PILOT p2)
{
    const int by_rank = rank_order(p1, p2);
    if (by_rank >= 0)
        return static_cast<std::uint8_t>(by_rank);
    return p1.get_fatigue() > p2.get_fatigue() ? 1 : 0;
}

std::uint8_t compare_missions(PILOT p1, PILOT p2)
{
    const int by_rank = rank_order(p1, p2);
    if (by_rank >= 0)
        return static_cast<std::uint8_t>(by_rank);
    return p1.get_num_missions() > p2.get_num_missions() ? 1 : 0;
}

std::uint8_t compare_kills(PILOT p1, PILOT p2)
{
    const int by_rank = rank_order(p1, p2);
    if (by_rank >= 0)
        return static_cast<std::uint8_t>(by_rank);
    return kill_score(p1) > kill_score(p2) ? 1 : 0;
}

std::uint8_t compare_skills(PILOT p1, PILOT p2)
{
    const int by_rank = rank_order(p1, p2);
    if (by_rank >= 0)
        return static_cast<std::uint8_t>(by_rank);
    return skill_sum(p1) > skill_sum(p2) ? 1 : 0;
}

// Unlike the other orders, duty comes before rank: an active ensign stands ahead of a missing
// commander. handle_reactivation depends on this to gather the active pilots at the front.
std::uint8_t compare_active(PILOT p1, PILOT p2)
{
    const bool active1 = is_active_duty(p1);
    const bool active2 = is_active_duty(p2);
    if (active1 != active2)
        return active1 ? 1 : 0;
    return p1.get_rank() > p2.get_rank() ? 1 : 0;
}

// Selection sort over the first total records; records behind them stay where they are. Equal
// pilots may change order, because a swap carries the displaced one far back: ranks 2a, 2b, 3
// become 3, 2b, 2a.
void sort_pilot_roster(PILOT* plist, std::int16_t total, std::int16_t sort_type)
{
    const int count = clamp_count(total);
    const compare_fn compare = comparison_for(sort_type);

    for (int i = 0; i < count - 1; ++i) {
        int pick = i;
        for (int j = i + 1; j < count; ++j)
            if (compare(plist[j], plist[pick]) == 1)
                pick = j;
        if (pick != i) {
            // Whole objects are swapped, so typed members that are not compiled yet travel with
            // their record.
            PILOT storage = plist[i];
            plist[i] = plist[pick];
            plist[pick] = storage;
        }
    }
}

// Brings num_pilots into line with the statuses after they were changed. When the number differs,
// all records are sorted with active pilots first, so indexes below num_pilots are the active
// ones; an unchanged number leaves the order alone.
void handle_reactivation(PILOT* p, int& num_pilots)
{
    int new_total = 0;
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        if (is_active_duty(p[i]))
            ++new_total;
    if (new_total == num_pilots)
        return;
    sort_pilot_roster(p, NUM_PILOT_RECORDS, 5);
    num_pilots = new_total;
}

// ---------------------------------------------------------------------------
// Batch operations

void auto_unfatigue(PILOT* p)
{
    // 100 is the rested end of this scale; auto_perfect sets the same value.
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        p[i].set_fatigue(100);
}

void auto_perfect(PILOT* p)
{
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
        p[i].set_fatigue(100);
        p[i].set_dogfighting_skill(100);
        p[i].set_bombing_skill(100);
        p[i].set_flying_skill(100);
    }
}

// Changes statuses only. The pilot count and the order follow when handle_reactivation is called.
void auto_restore(PILOT* p)
{
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        p[i].set_status(ACTIVE);
}

// Only the low 16 bits of the clock become the seed, so two calls that see the same second start
// the same sequence.
void randomize() { rng_seed(static_cast<std::uint16_t>(clock_seconds() & 0xFFFFu)); }

std::int16_t random(std::int16_t n)
{
    const std::int32_t r = rng_next();
    // Scales a generator value of 0 to 32767 down to 0 to n - 1: with n = 51, 16384 gives 25 and
    // 32767 gives 50. The product is formed in 32 bits, as it does not fit in 16.
    return static_cast<std::int16_t>(r * n / 32768);
}

// Gives each pilot a different picture from 0 to 50. That works because there are more pictures
// than pilots, so a free one is left for the last pilot.
void random_pictures(PILOT* p)
{
    constexpr int NUM_PICTURES = 51;
    randomize();
    bool used[NUM_PICTURES] = {};
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
        int j = random(NUM_PICTURES);
        // A generator outside its range must not index outside the flags.
        j = ((j % NUM_PICTURES) + NUM_PICTURES) % NUM_PICTURES;
        // Steps of 7 share no factor with 51, so the search passes through all pictures before it
        // repeats and must meet a free one. From 48 it goes on to 55 - 51 = 4.
        while (used[j])
            j = (j + 7) % NUM_PICTURES;
        p[i].set_picture_num(static_cast<std::uint8_t>(j));
        used[j] = true;
    }
}

// ---------------------------------------------------------------------------
// Printed duty roster

namespace {

const char* const ROSTER_SEPARATOR =
    "------------+----------------+------+----+----+----+----+----------+-----\n";

void print_roster_line(PILOT& p)
{
    char name[17];
    char callsign[17];
    p.copy_name(name);
    p.copy_callsign(callsign);
    // Text columns are padded and cut to fixed widths, so a long status such as COURT MARSHALLED
    // cannot move the mission count out of line.
    printer_printf("%-12.12s %-16.16s %-5.5s  %-3d  %-3d  %-3d  %-3d  %-9.9s %3d\n", name, callsign,
                   short_rank_text(p.get_rank()), p.get_dogfighting_skill(), p.get_bombing_skill(),
                   p.get_flying_skill(), p.get_fatigue(), status_text(p.get_status()), p.get_num_missions());
}

// One pilot line, and the separator behind every fifth roster index.
void print_roster_entry(PILOT* p, int i, int& num_lines)
{
    print_roster_line(p[i]);
    ++num_lines;
    // Counted by roster index, not by lines in a section, so the groups of five run on across the
    // second heading.
    if (i % 5 == 4) {
        printer_printf("%s", ROSTER_SEPARATOR);
        ++num_lines;
    }
}

} // namespace

// Prints active pilots first, then the rest under their own heading, on a single page. Indexes
// below num_pilots are taken as active without looking at the status, so the roster should be in
// the order handle_reactivation makes.
void print_duty_roster(PILOT* p, int num_pilots, char* name)
{
    // A damaged count must not lead the report outside the 30 records.
    const int active = clamp_count(num_pilots);
    int num_lines = 0;
    const calendar_date d = get_date();

    printer_begin_page();
    printer_printf("  Squadron Duty Roster for %s Squadron\n", name);
    printer_printf("     Accurate as of %d/%d/%d \n\n", d.day, d.month, d.year);
    // Two title lines and the blank one behind them; num_lines has to follow each printed newline,
    // since the padding at the end is worked out from it.
    num_lines += 3;
    printer_printf("NAME         CALLSIGN         RANK   A-A  A-G  FLY  FATG STATUS     #MSNS\n");
    ++num_lines;
    printer_printf("%s", ROSTER_SEPARATOR);
    ++num_lines;

    int i;
    for (i = 0; i < active; ++i)
        print_roster_entry(p, i, num_lines);

    if (active < NUM_PILOT_RECORDS) {
        num_lines += 2;
        printer_printf("\n                   PERSONNEL S.O.L.\n");
        for (i = active; i < NUM_PILOT_RECORDS; ++i)
            print_roster_entry(p, i, num_lines);
    }

    // Fills up the page to 67 lines whatever was printed. Two full sections make 5 + 36 + 2 = 43
    // lines, and i then runs from 42 to 65, adding 24.
    for (i = num_lines - 1; i <= 65; ++i)
        printer_printf("\n");
    end_printed_page();
}

// Closes the page and reports a failure on screen, waiting for a key so that the message can be
// read before the screen changes.
void end_printed_page()
{
    if (printer_end_page())
        return;
    goto_xy(10, 21);
    text_color(colour::BLUE);
    text_background(colour::LIGHT_GREY);
    console_puts("ERROR PRINTING PAGE!!!!!!!");
    read_any_key();
}
