// The history's options on the command line: --history lists a game
// folder's history, --restore=ID puts an entry's bytes back into its
// squadron's files (--yes without asking).
#pragma once

// When argv holds --history or --restore, runs it and sets status (the
// program's exit status), and returns true; false otherwise.
bool history_command(int argc, char** argv, int& status);
