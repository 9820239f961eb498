// The history's commands: --history lists a game folder's history (with
// --ids only the entries' ids, one a line, as the shells' completions read
// them),
// --restore=ID puts an entry's bytes back into its squadron's files (--yes
// without asking). Both work on the current directory.
#pragma once

// Each returns the program's exit status. only: one squadron's entries,
// -1 for all; ids_only: only the entries' ids, one a line.
int history_list_command(int only = -1, bool ids_only = false);
int history_restore_command(const char* id, bool yes);
// --restore=ID --pilot=NAME [--callsign=CALLSIGN]: that pilot's record as
// entry ID holds it put into the squadron as its files hold it now, the
// rest kept.
int history_restore_pilot_command(const char* id, const char* name, const char* callsign, bool yes);
