#include "sqdmenu.h"

#include <cstring>

#include "console.h"
#include "files.h"
#include "supplyed.h"
#include "version.h"

const char* const TITLE2 = "WINGDESK version " WINGDESK_VERSION;
// Follows the product line on row 2 of the chooser's first screen, from
// column 10, so the two with a blank between must fit in 71 columns.
const char* const TITLE = "Squadron editor by the WINGDESK developers";

PILOT pilot[NUM_PILOT_RECORDS];
int num_pilots;
supplies supply;
char current_squad_name[80];

namespace {

constexpr int NUM_SQUADS = 6;
constexpr int NAME_SLOT = 80;
constexpr int SQUAD_NAME_LEN = 40;

// The highest name number of squad0.sqf that is still valid; in the other
// roster files a number below it marks a created squadron.
constexpr unsigned char LAST_NAME_NUMBER = 30;

int squadnumber;
file_stream* squadfile;
file_stream* campfile;

char squad_file_name[] = "squad0.sqf";
char camp_file_name[] = "squad0.caf";
constexpr int FILE_NAME_DIGIT = 5;

const char* const LOAD_SQUAD_ERROR = "ERROR IN LOADING SQUAD!!!!!!!";
const char* const LOAD_CAMP_ERROR = "ERROR LOADING CAMPAIGN FILE!!!!";
const char* const SAVE_SQUAD_ERROR = "ERROR IN SAVING SQUAD!!!!!!!";
const char* const SAVE_CAMP_ERROR = "ERROR SAVING CAMPAIGN FILE!!!!";

// The program's menus: blue on light grey, the highlighted item white on blue.
constexpr int MENU_BACK = colour::LIGHT_GREY, MENU_FORE = colour::BLUE, MENU_HIBACK = colour::BLUE,
              MENU_HIFORE = colour::WHITE;

// Load and save failures are printed where the cursor stands, in the colours
// of the moment, and wait for any key.
void report(const char* message)
{
    console_puts(message);
    read_key_press();
}

void set_file_digits()
{
    const char digit = static_cast<char>('0' + squadnumber);
    squad_file_name[FILE_NAME_DIGIT] = digit;
    camp_file_name[FILE_NAME_DIGIT] = digit;
}

// Opens one of the squadron's files, refusing it (closed again, nullptr)
// when it is too short to hold the bytes that the editor moves: such a file
// is neither read from nor extended.
file_stream* open_squadron_file(const char* name, const char* mode, long min_size)
{
    file_stream* fp = file_open(name, mode);
    if (fp != nullptr && file_size(fp) < min_size) {
        file_close(fp);
        fp = nullptr;
    }
    return fp;
}

// Name n of the squadron-names file into an 80-character slot: its table
// entry at offset 2n gives the name's offset in its first byte. The name is
// cut at 79 characters and at the end of the file; an entry beyond the end
// of the file gives an empty name.
void read_squad_name(file_stream* names, unsigned char number, char* slot)
{
    slot[0] = '\0';
    unsigned char offset;
    if (!file_seek(names, 2L * number) || file_read(&offset, 1, 1, names) != 1)
        return;
    if (!file_seek(names, offset))
        return;
    int len = 0;
    char c;
    while (len < NAME_SLOT - 1 && file_read(&c, 1, 1, names) == 1 && c != '\0')
        slot[len++] = c;
    slot[len] = '\0';
}

} // namespace

// ---------------------------------------------------------------------------
// Menu engine

int do_menu(int back, int fore, int hiback, int hifore, const char* const* menu, int num_items,
            const char* heading)
{
    int selection = 0;
    int locked = 0;

    text_color(colour::WHITE);
    text_background(back);
    clear_screen();
    goto_xy(40 - static_cast<int>(std::strlen(TITLE2)) / 2, 1);
    console_puts(TITLE2);
    text_color(fore);
    goto_xy(40 - static_cast<int>(std::strlen(heading)) / 2, 3);
    console_puts(heading);

    while (locked == 0) {
        for (int i = 0; i < num_items; ++i) {
            if (i == selection) {
                text_color(hifore);
                text_background(hiback);
            } else {
                text_color(fore);
                text_background(back);
            }
            goto_xy(20, 15 - num_items + i);
            console_puts(menu[i]);
        }

        const key_press in = read_key_press();
        switch (in.code) {
        case key_code::TAB:
            ++selection;
            break;
        case key_code::BACKSPACE:
            --selection;
            break;
        case key_code::ENTER:
            locked = 1;
            break;
        case key_code::ESC:
            locked = 1;
            selection = num_items - 1;
            break;
        case 0:
            switch (in.scan) {
            case scan::UP:
            case scan::RIGHT:
            case scan::PGUP:
                --selection;
                break;
            case scan::DOWN:
            case scan::PGDN:
                ++selection;
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }

        if (selection < 0)
            selection = num_items - 1;
        if (selection >= num_items)
            selection = 0;
    }
    return selection;
}

// ---------------------------------------------------------------------------
// Menus

void main_menu()
{
    static const char* const menu_list[] = {
        "EDIT SQUADRON ROSTER ",
        "EDIT SUPPLY INVENTORY",
        "CHANGE SQUADRONS     ",
        "SAVE CHANGES         ",
        "QUIT                 ",
    };

    int okay = squad_load_menu();
    if (okay != 0)
        console_set_work_in_memory(true); // a too-small terminal now waits, never quits
    int choice = 0;
    while (choice != 4 && okay != 0) {
        choice = do_menu(MENU_BACK, MENU_FORE, MENU_HIBACK, MENU_HIFORE, menu_list, 5, TITLE);
        switch (choice) {
        case 0:
            squad_edit_menu();
            break;
        case 1:
            supply_menu();
            break;
        case 2:
            clear_screen();
            maybe_save_changes();
            okay = squad_load_menu();
            break;
        case 3:
            squad_save();
            break;
        default:
            break;
        }
    }
    if (okay != 0)
        maybe_save_changes();

    text_color(colour::LIGHT_GREY);
    text_background(colour::BLACK);
    clear_screen();
    if (okay == 0) {
        console_puts("\n\n\nSOME OF YOUR FALCON 3 SQUAD FILES ARE MISSING or\n\r");
        console_puts("you have not created any squadrons yet!\n\n\r");
    }
}

void maybe_save_changes()
{
    goto_xy(10, 20);
    text_color(colour::BLUE);
    text_background(colour::LIGHT_GREY);
    console_puts("Do you want to save your changes (Y/N)?");

    // An extended key is no answer: its scan code is not a letter.
    for (;;) {
        const int key = read_key_press().code;
        if (key == 'y' || key == 'Y') {
            squad_save();
            return;
        }
        if (key == 'n' || key == 'N')
            return;
    }
}

void squad_edit_menu()
{
    static const char* const menu_list[] = {
        "Detailed Roster Edit       ",
        "Auto Unfatigue             ",
        "Auto Perfect               ",
        "Auto Restore to Active Duty",
        "Randomize All Pictures     ",
        "Sort Squadron Roster       ",
        "Print Duty Roster          ",
        "Exit                       ",
    };

    int choice = 0;
    while (choice != 7) {
        choice = do_menu(MENU_BACK, MENU_FORE, MENU_HIBACK, MENU_HIFORE, menu_list, 8, "FLIGHT DUTY ROSTER CONTROL");
        switch (choice) {
        case 0:
            edit_pilot_roster(pilot);
            handle_reactivation(pilot, num_pilots);
            break;
        case 1:
            auto_unfatigue(pilot);
            break;
        case 2:
            auto_perfect(pilot);
            break;
        case 3:
            auto_restore(pilot);
            num_pilots = NUM_PILOT_RECORDS;
            break;
        case 4:
            random_pictures(pilot);
            break;
        case 5:
            squad_sort_menu();
            break;
        case 6:
            print_duty_roster(pilot, num_pilots, current_squad_name);
            break;
        default:
            break;
        }
    }
}

void squad_sort_menu()
{
    static const char* const menu_list[] = {
        "Sort by Alphabetical Order  ",
        "Sort by Fatigue             ",
        "Sort by # of Combat Missions",
        "Sort by Composite Kills     ",
        "Sort by Composite Skills    ",
        "Exit                        ",
    };

    const int choice = do_menu(MENU_BACK, MENU_FORE, MENU_HIBACK, MENU_HIFORE, menu_list, 6,
                               "FLIGHT DUTY ROSTER SORT\n\n\n\rNOTE: ALL LISTINGS SORTED BY RANK AS WELL");
    if (choice < 5)
        sort_pilot_roster(pilot, static_cast<std::int16_t>(num_pilots), static_cast<std::int16_t>(choice));
}

void supply_menu()
{
    static const char* const menu_list[] = {
        "FULL RESUPPLY    ",
        "EDIT INVENTORY   ",
        "FUEL REQUISITION ",
        "PRINT INVENTORY  ",
        "EXIT             ",
    };

    int choice = 0;
    while (choice != 4) {
        choice = do_menu(MENU_BACK, MENU_FORE, MENU_HIBACK, MENU_HIFORE, menu_list, 5, "SUPPLY REQUISITION & INVENTORY CONTROL");
        switch (choice) {
        case 0:
            default_supply(supply);
            break;
        case 1:
            edit_supplies(supply);
            break;
        case 2:
            default_fuel(supply);
            break;
        case 3:
            print_supply(supply, current_squad_name);
            break;
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Squadron chooser, load and save

int squad_load_menu()
{
    unsigned char squad_name_nums[NUM_SQUADS] = {};
    char squadron_names[NUM_SQUADS][NAME_SLOT] = {};
    const char* menu_list[NUM_SQUADS];
    int num_squads = 1;
    int error = 0;
    squadnumber = 0;

    text_color(colour::WHITE);
    text_background(colour::BLUE);
    clear_screen();
    goto_xy(10, 2);
    console_printf("%s %s", TITLE2, TITLE);
    goto_xy(10, 12);
    text_color(colour::BLINK | colour::LIGHT_CYAN);
    console_puts("(HOLD ON - I'm loading information on your active squadrons)");
    flush_all();

    // Every roster file must be there; each one's name number is read.
    for (int k = 0; k < NUM_SQUADS; ++k) {
        char name[] = "squad0.sqf";
        name[FILE_NAME_DIGIT] = static_cast<char>('0' + k);
        file_stream* fp = file_open(name, "rb");
        if (fp == nullptr) {
            error = 1;
            continue;
        }
        const bool got_number = read_squad_name_number(fp, squad_name_nums[k]);
        file_close(fp);
        if (!got_number) {
            error = 1;
        } else if (k == 0) {
            if (squad_name_nums[k] > LAST_NAME_NUMBER)
                error = 1;
        } else if (squad_name_nums[k] < LAST_NAME_NUMBER) {
            num_squads = k + 1;
        }
    }

    file_stream* names = file_open("sqdnames.stf", "rb");
    if (names == nullptr)
        error = 1;
    if (error == 0) {
        for (int i = 0; i < num_squads; ++i)
            read_squad_name(names, squad_name_nums[i], squadron_names[i]);
    }
    if (names != nullptr)
        file_close(names);
    for (int k = 0; k < NUM_SQUADS; ++k)
        menu_list[k] = squadron_names[k];

    if (error == 1)
        return 0;

    squadnumber = do_menu(colour::BLUE, colour::LIGHT_CYAN, colour::WHITE, colour::BLUE, menu_list, num_squads, "CHOOSE A SQUADRON TO LOAD:");
    squad_load();

    // The reports print the name in 40 columns: keep its first 40 characters.
    std::memset(current_squad_name, 0, sizeof current_squad_name);
    const char* chosen = squadron_names[squadnumber];
    for (int i = 0; i < SQUAD_NAME_LEN && chosen[i] != '\0'; ++i)
        current_squad_name[i] = chosen[i];
    return 1;
}

void squad_load()
{
    set_file_digits();

    squadfile = open_squadron_file(squad_file_name, "rb", SQUAD_FILE_MIN_SIZE);
    if (squadfile == nullptr) {
        report(LOAD_SQUAD_ERROR);
    } else {
        load_pilots(squadfile, pilot);
        load_pilot_count(squadfile, num_pilots);
        const bool ok = file_close(squadfile);
        squadfile = nullptr;
        if (!ok)
            report(LOAD_SQUAD_ERROR);
    }

    campfile = open_squadron_file(camp_file_name, "rb", CAMP_FILE_MIN_SIZE);
    if (campfile == nullptr) {
        report(LOAD_CAMP_ERROR);
    } else {
        supply.read(campfile);
        const bool ok = file_close(campfile);
        campfile = nullptr;
        if (!ok)
            report(LOAD_CAMP_ERROR);
    }
}

void squad_save()
{
    set_file_digits();

    squadfile = open_squadron_file(squad_file_name, "r+b", SQUAD_FILE_MIN_SIZE);
    if (squadfile == nullptr) {
        report(SAVE_SQUAD_ERROR);
    } else {
        save_pilots(squadfile, pilot);
        save_pilot_count(squadfile, num_pilots);
        // The close flushes to the disk and reports any failed seek or write.
        const bool ok = file_close(squadfile);
        squadfile = nullptr;
        if (!ok)
            report(SAVE_SQUAD_ERROR);
    }

    campfile = open_squadron_file(camp_file_name, "r+b", CAMP_FILE_MIN_SIZE);
    if (campfile == nullptr) {
        report(SAVE_CAMP_ERROR);
    } else {
        supply.write(campfile);
        const bool ok = file_close(campfile);
        campfile = nullptr;
        if (!ok)
            report(SAVE_CAMP_ERROR);
    }
}
