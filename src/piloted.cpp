#include "piloted.h"

#include <cstdint>

#include "console.h"

// ---------------------------------------------------------------------------
// Roster file access

void load_pilots(file_stream* fp, PILOT* plist)
{
    file_seek(fp, PILOT_RECORDS_OFFSET);
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        plist[i].read(fp);
}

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
    if (file_read(bytes, 2, 1, fp) != 1)
        return;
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
    auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(count));
    unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)};
    file_seek(fp, PILOT_COUNT_OFFSET);
    file_write(bytes, 2, 1, fp);
}

bool read_squad_name_number(file_stream* fp, unsigned char& number)
{
    return file_seek(fp, 0) && file_read(&number, 1, 1, fp) == 1;
}

// ---------------------------------------------------------------------------
// Field input and highlight

char* get_a_string(char* str, int maxlen, int x, int y, int linelength)
{
    int loc = 0;
    for (int i = 0; i < linelength; ++i)
        str[i] = ' ';
    str[linelength] = '\0';
    goto_xy(x, y);
    console_puts(str);

    int key;
    do {
        key = get_key();
        if (key > 13 && loc < maxlen) {
            str[loc++] = static_cast<char>(key);
            str[loc] = '\0';
        } else if (key == 8 && loc > 0) {
            str[--loc] = '\0';
        }
        goto_xy(x, y);
        if (loc < linelength)
            console_printf("%-*.*s \b", linelength, linelength, str);
        else
            console_printf("%s \b", str + loc - linelength);
    } while (key != 13);
    return str;
}

void dc(int this_column, int highlighted_column)
{
    if (this_column == highlighted_column) {
        text_color(2);
        text_background(15);
    } else {
        text_color(15);
        text_background(2);
    }
}

// ---------------------------------------------------------------------------
// Roster editor screens (being built)

unsigned char column_start_locs[13] = {1, 15, 34, 40, 44, 48, 52, 56, 60, 62, 66, 70, 77};
int global_refresh_flag = 0;

void edit_pilot_roster(PILOT*) {}
void display_pilot_heading(int) {}
void display_pilot_brief(PILOT, int) {}
void normal_edit_menu() {}
void edit_a_pilot(PILOT&, int, int) {}
void normal_field_menu() {}
void rank_menu() {}
void status_menu() {}
void edit_vanity(PILOT&) {}
void list_vanity(PILOT, int) {}
void edit_vanity_field(PILOT&, int) {}
void sort_pilot_roster(PILOT*, std::int16_t, std::int16_t) {}
std::uint8_t compare_alphabet(PILOT, PILOT) { return 0; }
std::uint8_t compare_fatigue(PILOT, PILOT) { return 0; }
std::uint8_t compare_missions(PILOT, PILOT) { return 0; }
std::uint8_t compare_kills(PILOT, PILOT) { return 0; }
std::uint8_t compare_skills(PILOT, PILOT) { return 0; }
std::uint8_t compare_active(PILOT, PILOT) { return 0; }
void handle_reactivation(PILOT*, int&) {}
void auto_unfatigue(PILOT*) {}
void auto_perfect(PILOT*) {}
void auto_restore(PILOT*) {}
void random_pictures(PILOT*) {}
void randomize() {}
std::int16_t random(std::int16_t) { return 0; }
void print_duty_roster(PILOT*, int, char*) {}
