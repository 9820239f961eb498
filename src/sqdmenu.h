// The menu engine, the program's menus, the squadron chooser and the
// squadron load and save.
#pragma once

#include "pilot.h"
#include "piloted.h"
#include "supplies.h"

extern const char* const TITLE2;  // product line
extern const char* const TITLE;   // authorship line

// The loaded squadron.
extern PILOT pilot[NUM_PILOT_RECORDS];
extern int num_pilots;
extern supplies supply;
extern char current_squad_name[80];

int do_menu(int back, int fore, int hiback, int hifore, const char* const* menu, int num_items,
            const char* heading);

void main_menu();
void maybe_save_changes();
void squad_edit_menu();
void squad_sort_menu();
void supply_menu();

int squad_load_menu();
void squad_load();
void squad_save();
