// The roster editor: roster file access, the shared field input and cell
// highlight, the roster grid, pilot field editing, the vanity screen,
// sorting and reactivation, batch operations and the printed duty roster.
#pragma once

#include <cstdint>

#include "files.h"
#include "pilot.h"
#include "squadron_image.h"

// The roster file's records and pilot count, at the offsets of its layout.
void load_pilots(file_stream* fp, PILOT* plist);
void save_pilots(file_stream* fp, PILOT* plist);
// The pilot count at offset 2701 (2 bytes, little-endian). A loaded count
// outside 0..30 is clamped into it, so no loop can leave the 30 records.
void load_pilot_count(file_stream* fp, int& count);
void save_pilot_count(file_stream* fp, int count);
// The squadron name number; false when the byte could not be read.
bool read_squad_name_number(file_stream* fp, unsigned char& number);

// Field input and highlight, shared by every editing screen.
char* get_a_string(char* str, int maxlen, int x, int y, int linelength);
void dc(int this_column, int highlighted_column);
// The number at the start of a typed text, read as the C library's integer
// conversions read it: leading blanks skipped, an optional sign, decimal
// digits, the first other character ends it. The magnitude saturates rather
// than overflowing (input areas hold far fewer digits). False when the text
// holds no number.
bool read_typed_number(const char* text, long& value);

// Roster grid.
extern unsigned char column_start_locs[13];
extern int global_refresh_flag;
void edit_pilot_roster(PILOT* parray);
void display_pilot_heading(int where);
void display_pilot_brief(PILOT p, int h);
void normal_edit_menu();

// Pilot field editing.
void edit_a_pilot(PILOT& p, int field, int linenum);
void normal_field_menu();
void rank_menu();
void status_menu();

// Vanity screen.
void edit_vanity(PILOT& s);
void list_vanity(PILOT p, int field);
void edit_vanity_field(PILOT& p, int field);

// Sorting and reactivation.
void sort_pilot_roster(PILOT* plist, std::int16_t total, std::int16_t sort_type);
std::uint8_t compare_alphabet(PILOT p1, PILOT p2);
std::uint8_t compare_fatigue(PILOT p1, PILOT p2);
std::uint8_t compare_missions(PILOT p1, PILOT p2);
std::uint8_t compare_kills(PILOT p1, PILOT p2);
std::uint8_t compare_skills(PILOT p1, PILOT p2);
std::uint8_t compare_active(PILOT p1, PILOT p2);
void handle_reactivation(PILOT* p, int& num_pilots);

// Batch operations.
void auto_unfatigue(PILOT* p);
void auto_perfect(PILOT* p);
void auto_restore(PILOT* p);
void random_pictures(PILOT* p);
void randomize();
std::int16_t random(std::int16_t n);

// Printed duty roster.
void print_duty_roster(PILOT* p, int num_pilots, char* name);
// Ends a printed page (the duty roster, the inventory). A page that could
// not be delivered is reported over the menu, at column 10 of row 21 in the
// menu's colours, and a key is awaited; the menu then comes back as after
// any page.
void end_printed_page();
