// The menu engine, the program's menus, the squadron chooser and the
// squadron load and save.
#pragma once

#include <string>
#include <vector>

#include "history.h"
#include "pilot.h"
#include "piloted.h"
#include "squadron_image.h"
#include "supplies.h"

extern const char* const TITLE2; // product line
extern const char* const TITLE;  // authorship line

// The loaded squadron.
extern PILOT pilot[NUM_PILOT_RECORDS];
extern int num_pilots;
extern supplies supply;
extern char current_squad_name[80];

int do_menu(int back, int fore, int hiback, int hifore, const char* const* menu, int num_items,
            const char* heading);

// The whole run; the program's exit status: 0 after QUIT, 1 after the
// missing-files message.
int main_menu();
// The save question. True when the squadron may be left: answered N, or
// saved. False when a save of a file that loaded failed, or the player
// would not overwrite another program's changes: the edits are still in
// memory.
bool maybe_save_changes();
void squad_edit_menu();
void squad_sort_menu();
void supply_menu();

int squad_load_menu();
// After the chooser found the files incomplete: one line about the first
// file that failed and why ("wingdesk: squad3.sqf is missing in DIR"), for
// the standard error once the terminal is restored; "" otherwise.
const std::string& missing_files_reason();
// The names of the squadrons in play as the chooser reads them (each cut to
// the 40 characters the reports print), without the screens. False, with
// missing_files_reason set, when a file is missing, short or refused.
bool squadron_names(std::vector<std::string>& names);
// For a program started by a double-click in a folder without the squadron
// files: the folder chosen at an earlier such start, where it still holds
// them, or else one the player picks (pick: the system's folder picker),
// becomes the current folder; a picked folder that holds them is kept for
// the next start. Nothing changes where the current folder holds them.
// False when no folder was entered (the picker cancelled): the current
// folder stays, and its missing files are told as ever.
bool enter_chosen_folder(bool (*pick)(std::string& folder));
// Whether the folder has squadron k, of count in play (-1 when the chooser
// cannot tell: then only 0 to 5): false with the usage line, "no squadron
// 5 in DIR: it has squadrons 0 to 4", DIR by its absolute path.
bool squadron_in_folder(int k, int count, std::string& why);
void squad_load();
// True when every file of the squadron that loaded was written (a file
// missing or refused at load is only reported); false when one of them
// failed, or the player would not overwrite another program's changes.
bool squad_save();

// Squadron squad's spans read from its two files, or its interpreted bytes
// read, or written into them as a save writes them, without the screens
// (the dump, the debrief, the history's restore). False when a file is
// missing, refused or fails.
bool squadron_read_image(int squad, squadron_image& out);
bool squadron_read_bytes(int squad, squadron_bytes& out);
bool squadron_write_bytes(int squad, const squadron_bytes& in);
// A restore's write: as squadron_write_bytes, with what the files hold
// (found) first kept in the history while they are held, as a "changed"
// entry unless the squadron's newest entry of the files holds it already.
// Nothing is written when it cannot be kept, nor, with expected given,
// when the files no longer hold it (changed_since: another program wrote
// them after in was made from them).
enum class restore_step { written, files_refused, not_kept, write_failed, changed_since };
restore_step squadron_restore_bytes(int squad, const char* name, const squadron_bytes& in,
                                    squadron_bytes& found, const squadron_bytes* expected = nullptr);
// Before each wait for a key: the squadron in memory, when it differs from
// what its files held at its last load or save, made ready to be kept as a
// recovered entry should the program be ended from outside.
void keep_for_recovery();
