#include "sqdmenu.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console.h"
#include "files.h"
#include "history.h"
#include "process.h"
#include "state_place.h"
#include "supplyed.h"
#include "transfer.h"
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
const char* const OVERWRITE_QUESTION = "FILES CHANGED BY ANOTHER PROGRAM - OVERWRITE? (Y/N)";
const char* const LOCK_WAIT_NOTICE = "WAITING FOR ANOTHER PROGRAM TO RELEASE THE FILE - PRESS ESC TO GIVE UP";
// How long a wait for another program's lock goes on before the player is
// told and may give up.
constexpr long LOCK_NOTICE_AFTER_MS = 1000;

// One of the squadron's two files. Each moves one span of the squadron
// image in one piece: the roster file its records up to the pilot count
// (61 to 2702), the campaign file its supply block up to the aircraft count
// (11666 to 11714). A file too short to hold its span is refused.
struct squadron_file {
    const char* name;
    long from;
    long to;                               // one past the span's last byte
    unsigned char* (*in)(squadron_image&); // the span's place in an image
    // The last load of this squadron's file succeeded. A file missing,
    // too short or failing at load is never written: the roster or supply
    // block in memory is not this file's.
    bool loaded;
};

squadron_file roster_file = {squad_file_name, ROSTER_SPAN_FROM, ROSTER_SPAN_TO,
                             [](squadron_image& i) -> unsigned char* { return i.roster; }, false};
squadron_file camp_file = {camp_file_name, CAMPAIGN_SPAN_FROM, CAMPAIGN_SPAN_TO,
                           [](squadron_image& i) -> unsigned char* { return i.campaign; }, false};

// The spans as loaded or last saved, to see another program's changes.
squadron_image known;

std::size_t span_size(const squadron_file& f) { return static_cast<std::size_t>(f.to - f.from); }

// The program's menus: blue on light grey, the highlighted item white on blue.
constexpr int MENU_BACK = colour::LIGHT_GREY, MENU_FORE = colour::BLUE, MENU_HIBACK = colour::BLUE,
              MENU_HIFORE = colour::WHITE;

// Load and save failures are printed where the cursor stands, in the colours
// of the moment, and wait for any key.
void report(const char* message)
{
    console_puts(message);
    read_any_key();
}

// Reads keys until y, Y, n or N (an extended key is no answer: its scan
// code is not a letter); true for Y.
// The question ends just before the cursor, its "Y/N" on the cursor's row
// left of it (or, when the question ended in the last column, on the row
// above): a click on the Y or the N answers it.
void name_answer_clicks()
{
    const screen_state& screen = console_screen();
    int y = screen.cursor_y;
    int last = screen.cursor_x - 1;
    if (last < 1 && y > 1) {
        --y;
        last = SCREEN_COLS;
    }
    const screen_cell* row = screen.cells[y - 1];
    for (int x = last - 2; x >= 1; --x)
        if (row[x - 1].ch == 'Y' && row[x].ch == '/' && row[x + 1].ch == 'N') {
            click_target(y, x, x, click_keys().plain('Y').choosing());
            click_target(y, x + 2, x + 2, click_keys().plain('N').choosing());
            return;
        }
}

bool yes_or_no()
{
    for (;;) {
        name_answer_clicks();
        const int key = read_key_press().code;
        if (key == 'y' || key == 'Y')
            return true;
        if (key == 'n' || key == 'N')
            return false;
    }
}

// A line over row 21 from column 10, in blue on light grey: the question
// about another program's changes, the notice of a wait for its lock, the
// offer of unsaved edits kept. A line too long for that starts further
// left, so that it ends in the last column. What it covers, the cursor and
// the colours are kept, so that the save's messages stand where they would
// have without it.
class row_notice {
public:
    // The text drawn; the cursor is left behind it.
    void show(const char* text)
    {
        const screen_state& screen = console_screen();
        x_ = screen.cursor_x;
        y_ = screen.cursor_y;
        attr_ = screen.attr;
        len_ = static_cast<int>(std::strlen(text));
        if (len_ > SCREEN_COLS)
            len_ = SCREEN_COLS;
        from_ = len_ <= SCREEN_COLS - X + 1 ? X : SCREEN_COLS - len_ + 1;
        std::memcpy(under_, &screen.cells[Y - 1][from_ - 1],
                    sizeof(screen_cell) * static_cast<std::size_t>(len_));
        goto_xy(from_, Y);
        text_color(colour::BLUE);
        text_background(colour::LIGHT_GREY);
        char line[SCREEN_COLS + 1];
        std::memcpy(line, text, static_cast<std::size_t>(len_));
        line[len_] = '\0';
        console_puts(line);
        shown_ = true;
    }
    // The cursor and the colours as they were before the text.
    void restore_cursor() const
    {
        text_color(attr_ & 0x8F);
        text_background(attr_ >> 4);
        goto_xy(x_, y_);
    }
    // The covered cells back as they were, or blanked in their own colours.
    void take_down(bool blank)
    {
        if (!shown_)
            return;
        shown_ = false;
        screen_cell back[SCREEN_COLS];
        for (int i = 0; i < len_; ++i)
            back[i] = {blank ? static_cast<unsigned char>(' ') : under_[i].ch, under_[i].attr};
        console_put_cells(from_, Y, back, len_);
        restore_cursor();
    }
    bool shown() const { return shown_; }

private:
    static constexpr int X = 10;
    static constexpr int Y = 21;
    screen_cell under_[SCREEN_COLS] = {};
    int len_ = 0;
    int from_ = X;
    int x_ = 1;
    int y_ = 1;
    unsigned char attr_ = 0;
    bool shown_ = false;
};

// Asked before a save overwrites what another program changed; the
// question's cells are blanked again afterwards.
bool overwrite_confirmed()
{
    row_notice question;
    question.show(OVERWRITE_QUESTION);
    const bool yes = yes_or_no();
    question.take_down(true);
    return yes;
}

// The wait of a load or save for another program's lock: after a second the
// player is told, and may give up with Esc; the other keys typed meanwhile
// are dropped. Giving up fails the rest of that load or save as well: its
// other file is not opened.
row_notice lock_notice;
bool lock_wait_given_up = false;

bool on_lock_wait(long waited_ms)
{
    if (waited_ms < 0) {
        if (lock_notice.shown()) {
            lock_notice.take_down(false);
            flush_all();
        }
        return true;
    }
    if (waited_ms < LOCK_NOTICE_AFTER_MS)
        return true;
    if (!lock_notice.shown()) {
        lock_notice.show(LOCK_WAIT_NOTICE);
        lock_notice.restore_cursor();
        flush_all();
    }
    for (int key; (key = poll_key()) >= 0;) {
        if (key == 0) {
            poll_key(); // an extended key's scan code
        } else if (key == key_code::ESC) {
            lock_wait_given_up = true; // the keys after it are the messages'
            return false;
        }
    }
    return true;
}

// The start of a load, a save or the chooser's reading: the player has not
// given up yet, and the file layer tells this module of its lock waits.
void begin_transfers()
{
    lock_wait_given_up = false;
    file_on_lock_wait(on_lock_wait);
}

// A file of the squadron opened unless the player gave up a lock wait of
// this load or save.
file_stream* open_file(const char* name, const char* mode)
{
    return lock_wait_given_up ? nullptr : file_open(name, mode);
}

void set_file_digits()
{
    const char digit = static_cast<char>('0' + squadnumber);
    squad_file_name[FILE_NAME_DIGIT] = digit;
    camp_file_name[FILE_NAME_DIGIT] = digit;
}

// Opens one of the squadron's files and stages its span, refusing it
// (closed again, nullptr) when it is too short to hold the span: such a
// file is neither read from nor extended. A span that cannot be read
// leaves the stream failed, to be reported at its close.
file_stream* open_squadron_file(const squadron_file& f, const char* mode)
{
    file_stream* fp = open_file(f.name, mode);
    if (fp != nullptr && file_size(fp) < f.to) {
        file_close(fp);
        return nullptr;
    }
    file_stage(fp, f.from, f.to);
    return fp;
}

// The span of an open squadron file as the file holds it, into its place in
// image; a failed stream leaves the image as it was.
void read_span(file_stream* fp, const squadron_file& f, squadron_image& image)
{
    if (fp != nullptr && file_seek(fp, f.from))
        file_read(f.in(image), 1, span_size(f), fp);
}

// The file's span as the image holds it, staged to be written in one piece.
void put_span(file_stream* fp, const squadron_file& f, squadron_image& image)
{
    if (fp != nullptr && file_seek(fp, f.from))
        file_write(f.in(image), 1, span_size(f), fp);
}

// Closes a squadron file after its transfer; true when all of it went well.
bool close_squadron_file(file_stream*& fp)
{
    const bool ok = file_close(fp);
    fp = nullptr;
    return ok;
}

// Name n of the squadron-names file into an 80-character slot: its table
// entry at offset 2n gives the name's offset in its first byte. The name is
// cut at 79 characters and at the end of the file; an entry beyond the end
// of the file gives an empty name. False when the file could not be read.
bool read_squad_name(file_stream* names, unsigned char number, char* slot)
{
    slot[0] = '\0';
    unsigned char offset;
    if (!file_seek(names, NAME_ENTRY_SIZE * number) || file_read(&offset, 1, 1, names) != 1)
        return !file_error(names);
    if (!file_seek(names, offset))
        return false;
    int len = 0;
    char c;
    while (len < NAME_SLOT - 1 && file_read(&c, 1, 1, names) == 1 && c != '\0')
        slot[len++] = c;
    slot[len] = '\0';
    return !file_error(names);
}

} // namespace

// ---------------------------------------------------------------------------
// Menu engine

namespace {

// A click on an item moves the highlight there as Up or Down would; one on
// the highlighted item chooses it as Enter does.
void name_menu_clicks(const char* const* menu, int num_items, int selection)
{
    for (int i = 0; i < num_items; ++i) {
        const int width = static_cast<int>(std::strlen(menu[i]));
        click_keys keys;
        if (i == selection)
            keys.plain(key_code::ENTER).choosing();
        else
            keys.extended_steps(i - selection, scan::DOWN, scan::UP);
        if (width > 0)
            click_target(15 - num_items + i, 20, 20 + width - 1, keys);
    }
}

} // namespace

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
            // The chooser's items are names from a file.
            console_glyphs(menu[i]);
        }

        name_menu_clicks(menu, num_items, selection);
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

int main_menu()
{
    static const char* const menu_list[] = {
        "EDIT SQUADRON ROSTER ", "EDIT SUPPLY INVENTORY", "CHANGE SQUADRONS     ",
        "SAVE CHANGES         ", "QUIT                 ",
    };

    int okay = squad_load_menu();
    if (okay != 0)
        console_set_work_in_memory(true); // a too-small terminal now waits, never quits
    bool done = false;
    while (!done && okay != 0) {
        const int choice = do_menu(MENU_BACK, MENU_FORE, MENU_HIBACK, MENU_HIFORE, menu_list, 5, TITLE);
        switch (choice) {
        case 0:
            squad_edit_menu();
            break;
        case 1:
            supply_menu();
            break;
        case 2:
            // A save that failed keeps the squadron: back to the main menu.
            clear_screen();
            if (maybe_save_changes())
                okay = squad_load_menu();
            break;
        case 3:
            squad_save();
            break;
        default:
            done = maybe_save_changes();
            break;
        }
    }

    text_color(colour::LIGHT_GREY);
    text_background(colour::BLACK);
    clear_screen();
    if (okay == 0) {
        console_puts("\n\n\nSOME OF YOUR FALCON 3 SQUAD FILES ARE MISSING or\n\r");
        console_puts("you have not created any squadrons yet!\n\n\r");
        return 1;
    }
    return 0;
}

bool maybe_save_changes()
{
    goto_xy(10, 20);
    text_color(colour::BLUE);
    text_background(colour::LIGHT_GREY);
    console_puts("Do you want to save your changes (Y/N)?");
    return !yes_or_no() || squad_save();
}

void squad_edit_menu()
{
    static const char* const menu_list[] = {
        "Detailed Roster Edit       ", "Auto Unfatigue             ", "Auto Perfect               ",
        "Auto Restore to Active Duty", "Randomize All Pictures     ", "Sort Squadron Roster       ",
        "Print Duty Roster          ", "Exit                       ",
    };

    int choice = 0;
    while (choice != 7) {
        choice = do_menu(MENU_BACK, MENU_FORE, MENU_HIBACK, MENU_HIFORE, menu_list, 8,
                         "FLIGHT DUTY ROSTER CONTROL");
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
        "Sort by Alphabetical Order  ", "Sort by Fatigue             ", "Sort by # of Combat Missions",
        "Sort by Composite Kills     ", "Sort by Composite Skills    ", "Exit                        ",
    };

    const int choice = do_menu(MENU_BACK, MENU_FORE, MENU_HIBACK, MENU_HIFORE, menu_list, 6,
                               "FLIGHT DUTY ROSTER SORT\n\n\n\rNOTE: ALL LISTINGS SORTED BY RANK AS WELL");
    if (choice < 5)
        sort_pilot_roster(pilot, static_cast<std::int16_t>(num_pilots), static_cast<std::int16_t>(choice));
}

void supply_menu()
{
    static const char* const menu_list[] = {
        "FULL RESUPPLY    ", "EDIT INVENTORY   ", "FUEL REQUISITION ",
        "PRINT INVENTORY  ", "EXIT             ",
    };

    int choice = 0;
    while (choice != 4) {
        choice = do_menu(MENU_BACK, MENU_FORE, MENU_HIBACK, MENU_HIFORE, menu_list, 5,
                         "SUPPLY REQUISITION & INVENTORY CONTROL");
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

namespace {

std::string missing_files_line;

// Unsaved edits kept when an earlier run was ended from outside, found at
// the load of their squadron: its newest entry before this load.
struct kept_edits {
    bool found = false;
    bool files_changed = false; // the files are not those the edits started from
    std::int64_t time = 0;
    squadron_bytes bytes = {};
} kept;

// Before the load's own entry: whether the squadron's newest entry is a
// recovered one, and whether the files loaded (on_disk) still hold what
// those edits started from, the newest entry of the files before it.
void find_kept_edits(const squadron_bytes& on_disk)
{
    kept = kept_edits{};
    history_scan scan;
    std::string why;
    if (!history_on() || history_read(scan, why) != history_status::ok)
        return;
    for (std::size_t i = scan.entries.size(); i-- > 0;) {
        const history_entry& e = scan.entries[i];
        if (e.squadron != squadnumber)
            continue;
        if (e.event != history_event::recovered)
            return;
        const history_entry* from = history_newest_of_files(scan, squadnumber, i);
        kept.found = true;
        kept.files_changed = from == nullptr || !(from->bytes == on_disk);
        kept.time = e.time;
        kept.bytes = e.bytes;
        return;
    }
}

// Asked on row 21 once the squadron is loaded, before the main menu: Y puts
// the kept edits into memory, unsaved, for SAVE CHANGES to write as any
// edit; N leaves them in the history.
void offer_kept_edits()
{
    if (!kept.found)
        return;
    kept.found = false;
    // "YYYY-MM-DD HH:MM" of the local time.
    char when[17] = {};
    std::strncpy(when, history_local_time(kept.time), sizeof when - 1);
    char question[SCREEN_COLS + 1];
    std::snprintf(question, sizeof question, "UNSAVED EDITS FROM %s %s - RESTORE THEM? (Y/N)", when,
                  kept.files_changed ? "(FILES CHANGED SINCE)" : "WERE KEPT");
    row_notice notice;
    notice.show(question);
    const bool yes = yes_or_no();
    notice.take_down(true);
    if (!yes)
        return;
    squadron_image image = known;
    set_interpreted_bytes(image, kept.bytes);
    decode_roster(image, pilot, num_pilots);
    decode_supplies(image, supply);
}

// The squadron folder, the current directory, as the user knows it.
std::string folder_path() { return file_folder_name(); }

// The first file of the chooser's that failed, and why: ENOENT for a file
// that is not there, 0 for one too short to hold what is read from it.
void note_file_failure(const char* file, int error)
{
    if (!missing_files_line.empty())
        return;
    const std::string where = folder_path();
    if (error == ENOENT)
        missing_files_line = std::string("wingdesk: ") + file + " is missing in " + where;
    else
        missing_files_line = std::string("wingdesk: ") + file + " in " + where + " cannot be read: " +
                             (error == 0 ? "the file is too short" : std::strerror(error));
}

void note_name_number_above_range(unsigned char number)
{
    if (!missing_files_line.empty())
        return;
    missing_files_line = "wingdesk: squad0.sqf in " + folder_path() + " names squadron " +
                         std::to_string(number) + ", above " + std::to_string(LAST_NAME_NUMBER);
}

// Reads through the stream; the error of a read that failed, or 0 when the
// file ended first.
int stream_error(const file_stream* fp, int error) { return file_error(fp) ? error : 0; }

// The chooser's reading of the folder: every roster file's name number,
// then the names of the squadrons in play from the names file. 1 when a
// file is missing, short or refused (missing_files_reason says which), 0
// otherwise.
int read_chooser_names(char (&squadron_names)[NUM_SQUADS][NAME_SLOT], int& num_squads)
{
    unsigned char squad_name_nums[NUM_SQUADS] = {};
    int error = 0;
    num_squads = 1;
    // Every roster file must be there; each one's name number is read.
    begin_transfers();
    for (int k = 0; k < NUM_SQUADS; ++k) {
        char name[] = "squad0.sqf";
        name[FILE_NAME_DIGIT] = static_cast<char>('0' + k);
        file_stream* fp = open_file(name, "rb");
        if (fp == nullptr) {
            note_file_failure(name, errno);
            error = 1;
            continue;
        }
        bool got_number = read_squad_name_number(fp, squad_name_nums[k]);
        int why = stream_error(fp, errno);
        if (!file_close(fp) && got_number) {
            why = errno;
            got_number = false;
        }
        if (!got_number) {
            note_file_failure(name, why);
            error = 1;
        } else if (k == 0) {
            if (squad_name_nums[k] > LAST_NAME_NUMBER) {
                note_name_number_above_range(squad_name_nums[k]);
                error = 1;
            }
        } else if (squad_name_nums[k] < LAST_NAME_NUMBER) {
            num_squads = k + 1;
        }
    }

    // A names file that cannot be read counts as missing.
    file_stream* names = open_file("sqdnames.stf", "rb");
    if (names == nullptr) {
        note_file_failure("sqdnames.stf", errno);
        error = 1;
    }
    if (error == 0) {
        for (int i = 0; i < num_squads; ++i) {
            if (!read_squad_name(names, squad_name_nums[i], squadron_names[i])) {
                note_file_failure("sqdnames.stf", stream_error(names, errno));
                error = 1;
            }
        }
    }
    if (names != nullptr && !file_close(names)) {
        note_file_failure("sqdnames.stf", errno);
        error = 1;
    }
    return error;
}

} // namespace

const std::string& missing_files_reason() { return missing_files_line; }

bool squadron_in_folder(int k, int count, std::string& why)
{
    if (k >= 0 && k < (count < 0 ? NUM_SQUADS : count))
        return true;
    why = "no squadron " + std::to_string(k) + " in " + folder_path() + ": ";
    if (count < 0)
        why += "squadrons are numbered 0 to " + std::to_string(NUM_SQUADS - 1);
    else if (count == 1)
        why += "it has squadron 0";
    else
        why += "it has squadrons 0 to " + std::to_string(count - 1);
    return false;
}

bool squadron_names(std::vector<std::string>& names)
{
    char squadron_names[NUM_SQUADS][NAME_SLOT] = {};
    int num_squads = 1;
    names.clear();
    missing_files_line.clear();
    if (read_chooser_names(squadron_names, num_squads) != 0)
        return false;
    for (int i = 0; i < num_squads; ++i)
        names.emplace_back(squadron_names[i], std::strlen(squadron_names[i]) < SQUAD_NAME_LEN
                                                  ? std::strlen(squadron_names[i])
                                                  : static_cast<std::size_t>(SQUAD_NAME_LEN));
    return true;
}

bool enter_chosen_folder(bool (*pick)(std::string& folder))
{
    std::vector<std::string> names;
    if (squadron_names(names))
        return false;
    const std::string here = state_place::current_dir();
    const std::string chosen = history_chosen_folder();
    if (!chosen.empty() && enter_directory(chosen.c_str())) {
        if (squadron_names(names))
            return true;
        enter_directory(here.c_str());
    }
    std::string picked;
    if (!pick(picked) || !enter_directory(picked.c_str())) {
        squadron_names(names); // the current folder's missing files again
        return false;
    }
    if (squadron_names(names))
        history_keep_chosen_folder(state_place::final_path("."));
    return true;
}

int squad_load_menu()
{
    char squadron_names[NUM_SQUADS][NAME_SLOT] = {};
    const char* menu_list[NUM_SQUADS];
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

    int num_squads = 1;
    const int error = read_chooser_names(squadron_names, num_squads);
    for (int k = 0; k < NUM_SQUADS; ++k)
        menu_list[k] = squadron_names[k];

    if (error == 1)
        return 0;

    squadnumber = do_menu(colour::BLUE, colour::LIGHT_CYAN, colour::WHITE, colour::BLUE, menu_list,
                          num_squads, "CHOOSE A SQUADRON TO LOAD:");

    // The reports print the name in 40 columns: keep its first 40
    // characters. The history records it with the load.
    std::memset(current_squad_name, 0, sizeof current_squad_name);
    const char* chosen = squadron_names[squadnumber];
    for (int i = 0; i < SQUAD_NAME_LEN && chosen[i] != '\0'; ++i)
        current_squad_name[i] = chosen[i];
    squad_load();
    offer_kept_edits();
    return 1;
}

void squad_load()
{
    set_file_digits();
    begin_transfers();

    // Each half is read whole, and decoded only once its file has closed
    // without fault: a load that fails anywhere leaves the squadron in
    // memory as it was, and marks the file as one that is not to be written.
    roster_file.loaded = false;
    squadfile = open_squadron_file(roster_file, "rb");
    if (squadfile == nullptr) {
        report(LOAD_SQUAD_ERROR);
    } else {
        squadron_image image = known;
        read_span(squadfile, roster_file, image);
        if (close_squadron_file(squadfile)) {
            decode_roster(image, pilot, num_pilots);
            std::memcpy(known.roster, image.roster, sizeof known.roster);
            roster_file.loaded = true;
        } else {
            report(LOAD_SQUAD_ERROR);
        }
    }

    camp_file.loaded = false;
    campfile = open_squadron_file(camp_file, "rb");
    if (campfile == nullptr) {
        report(LOAD_CAMP_ERROR);
    } else {
        squadron_image image = known;
        read_span(campfile, camp_file, image);
        if (close_squadron_file(campfile)) {
            decode_supplies(image, supply);
            std::memcpy(known.campaign, image.campaign, sizeof known.campaign);
            camp_file.loaded = true;
        } else {
            report(LOAD_CAMP_ERROR);
        }
    }
    kept.found = false;
    if (roster_file.loaded && camp_file.loaded) {
        // The load's entry is in before the player is offered kept edits,
        // so that a Y loses nothing and the offer comes once.
        find_kept_edits(interpreted_bytes(known));
        history_note(squadnumber, history_event::loaded, current_squad_name, interpreted_bytes(known));
    }
}

namespace {

// Both files of the squadron that may be written, open and locked with
// their spans read. nullptr for a file not loaded, or that fails to open,
// and for both when the player gave up waiting for a lock.
void open_for_save()
{
    squadfile = roster_file.loaded ? open_squadron_file(roster_file, "r+b") : nullptr;
    campfile = camp_file.loaded ? open_squadron_file(camp_file, "r+b") : nullptr;
    // A save whose wait for a lock the player gave up writes nothing.
    if (lock_wait_given_up && squadfile != nullptr)
        close_squadron_file(squadfile);
}

// The spans of the files open, as they hold them now, over what is known
// of them.
squadron_image spans_on_disk()
{
    squadron_image image = known;
    read_span(squadfile, roster_file, image);
    read_span(campfile, camp_file, image);
    return image;
}

// Writes the span of one file in one piece, as written holds it, and closes
// the file; once the span is on the disk the program knows the file by it,
// whatever the close then reports.
bool commit_and_close(file_stream*& fp, const squadron_file& f, squadron_image& written)
{
    if (fp == nullptr)
        return false;
    put_span(fp, f, written);
    const bool committed = file_commit(fp);
    const bool ok = close_squadron_file(fp) && committed;
    // A failed commit has put the old bytes back.
    if (committed)
        std::memcpy(f.in(known), f.in(written), span_size(f));
    return ok;
}

// Both files loaded and open for the save with their spans read whole: the
// history may keep what they hold.
bool both_held()
{
    return roster_file.loaded && camp_file.loaded && squadfile != nullptr && campfile != nullptr &&
           !file_error(squadfile) && !file_error(campfile);
}

// The files as another program left them (the simulation's mission), kept
// in the history while they are held, before anything is written over them.
void keep_files_found(const squadron_image& on_disk)
{
    if (!both_held())
        return;
    history_note_found(squadnumber, current_squad_name, interpreted_bytes(on_disk));
}

} // namespace

bool squad_save()
{
    set_file_digits();
    begin_transfers();

    // The files are checked against what was loaded or last saved, and held
    // locked from that check to the write unless the player has to be
    // asked; no lock is held while the question waits. From the first open
    // to the history's entry the save is one transfer: a request to end the
    // program waits for the entry too, so a save is never without it. The
    // history's lock is taken only while the squadron's files are held
    // (here and in a restore) and the history opens no squadron file, so
    // the two are never taken the other way round.
    transfer_begin();
    open_for_save();
    squadron_image written = spans_on_disk();
    if (!(interpreted_bytes(written) == interpreted_bytes(known))) {
        keep_files_found(written);
        if (squadfile != nullptr)
            close_squadron_file(squadfile);
        if (campfile != nullptr)
            close_squadron_file(campfile);
        transfer_end();
        if (!overwrite_confirmed())
            return false;
        transfer_begin();
        const squadron_bytes asked_about = interpreted_bytes(written);
        open_for_save();
        written = spans_on_disk();
        if (!(interpreted_bytes(written) == asked_about)) // changed again while the player was asked
            keep_files_found(written);
    }

    // The squadron in memory encoded into the spans as the files hold them:
    // the bytes between the interpreted ones are written back unchanged.
    if (squadfile != nullptr)
        encode_roster(written, pilot, num_pilots);
    if (campfile != nullptr)
        encode_supplies(written, supply);
    const bool keeps_entry = both_held();
    // Should the history's entry not be appended before the program must
    // end, the end writes it in its place: the saved state, never taken
    // for unsaved edits.
    if (keeps_entry)
        history_prepare_recovery(squadnumber, history_event::saved, current_squad_name,
                                 interpreted_bytes(written));
    const squadron_bytes before = interpreted_bytes(known);
    const bool roster_saved = commit_and_close(squadfile, roster_file, written);
    const bool camp_saved = commit_and_close(campfile, camp_file, written);
    // The history keeps what the files hold once bytes have reached them.
    const squadron_bytes after = interpreted_bytes(known);
    bool noted = true;
    if (roster_file.loaded && camp_file.loaded && (roster_saved || camp_saved || !(after == before))) {
        if (keeps_entry && !(after == interpreted_bytes(written))) // a write put back
            history_prepare_recovery(squadnumber, history_event::saved, current_squad_name, after);
        noted = history_note(squadnumber, history_event::saved, current_squad_name, after);
    }
    // Once the entry is in, what an end would keep is the squadron in memory
    // against the files again (nothing, after a whole save); an entry given
    // up for a request to end the program is left to the end to write.
    if (noted || !transfer_pending())
        keep_for_recovery();
    transfer_end();

    // The messages come once both files are closed, so no key is waited for
    // in the middle of a transfer. A file that was not loaded is reported
    // but does not hold the player.
    if (!roster_saved)
        report(SAVE_SQUAD_ERROR);
    if (!camp_saved)
        report(SAVE_CAMP_ERROR);
    return (roster_saved || !roster_file.loaded) && (camp_saved || !camp_file.loaded);
}

// ---------------------------------------------------------------------------
// A squadron's bytes for the history's restore, without the screens

namespace {

// The lock waits of a restore run without a screen: given up after ten
// seconds.
bool restore_lock_wait(long waited_ms) { return waited_ms < 10000; }

// Both files opened as for a load ("rb") or a save ("r+b"), their spans
// read; false, with both closed, when either is missing or refused.
bool open_both(int squad, const char* mode)
{
    squadnumber = squad;
    set_file_digits();
    lock_wait_given_up = false;
    file_on_lock_wait(restore_lock_wait);
    squadfile = open_squadron_file(roster_file, mode);
    campfile = squadfile != nullptr ? open_squadron_file(camp_file, mode) : nullptr;
    if (squadfile != nullptr && campfile != nullptr && !file_error(squadfile) && !file_error(campfile))
        return true;
    if (squadfile != nullptr)
        close_squadron_file(squadfile);
    if (campfile != nullptr)
        close_squadron_file(campfile);
    return false;
}

} // namespace

bool squadron_read_image(int squad, squadron_image& out)
{
    if (!open_both(squad, "rb"))
        return false;
    squadron_image image = spans_on_disk();
    const bool roster_ok = close_squadron_file(squadfile);
    const bool camp_ok = close_squadron_file(campfile);
    if (!roster_ok || !camp_ok)
        return false;
    out = image;
    return true;
}

bool squadron_read_bytes(int squad, squadron_bytes& out)
{
    squadron_image image;
    if (!squadron_read_image(squad, image))
        return false;
    out = interpreted_bytes(image);
    return true;
}

// As a save: each file's span written in one piece with the bytes between
// the interpreted ones as the file holds them now, flushed, and put back as
// it was when the write fails.
bool squadron_write_bytes(int squad, const squadron_bytes& in)
{
    squadron_bytes found;
    return squadron_restore_bytes(squad, nullptr, in, found) == restore_step::written;
}

// With no name, nothing is kept.
restore_step squadron_restore_bytes(int squad, const char* name, const squadron_bytes& in,
                                    squadron_bytes& found, const squadron_bytes* expected)
{
    if (!open_both(squad, "r+b"))
        return restore_step::files_refused;
    squadron_image written = spans_on_disk();
    found = interpreted_bytes(written);
    if (name != nullptr && !history_note_found(squad, name, found)) {
        close_squadron_file(squadfile);
        close_squadron_file(campfile);
        return restore_step::not_kept;
    }
    if (expected != nullptr && !(found == *expected)) {
        close_squadron_file(squadfile);
        close_squadron_file(campfile);
        return restore_step::changed_since;
    }
    set_interpreted_bytes(written, in);
    const bool roster_ok = commit_and_close(squadfile, roster_file, written);
    const bool camp_ok = commit_and_close(campfile, camp_file, written);
    return roster_ok && camp_ok ? restore_step::written : restore_step::write_failed;
}

void keep_for_recovery()
{
    if (!history_on() || !roster_file.loaded || !camp_file.loaded) {
        history_cancel_recovery();
        return;
    }
    // The squadron in memory as a save would write it.
    squadron_image memory = known;
    encode_roster(memory, pilot, num_pilots);
    encode_supplies(memory, supply);
    const squadron_bytes now = interpreted_bytes(memory);
    if (now == interpreted_bytes(known))
        history_cancel_recovery();
    else
        history_prepare_recovery(squadnumber, history_event::recovered, current_squad_name, now);
}
