// The history's commands: --history lists a game folder's history (with
// --ids only the entries' ids, one a line, as the shells' completions read
// them),
// --restore=ID puts an entry's bytes back into its squadron's files (--yes
// without asking). Both work on the current directory.
#pragma once

// Each returns the program's exit status.
int history_list_command(bool ids_only);
int history_restore_command(const char* id, bool yes);
