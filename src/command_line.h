// The command line, read once for every mode of the program: the
// full-screen editor, --help and --version, the history's --history and
// --restore, the export's --dump and --diff; the program's exit statuses
// and its endings with a message.
#pragma once

#include <string>

// The exit statuses: 0 the run did what was asked; 1 it could not (no
// terminal, squadron files missing or refused, a write that failed, a
// restore declined, the size notice left); 2 the command line, its folder
// or the history it names cannot be used.
constexpr int STATUS_DONE = 0;
constexpr int STATUS_REFUSED = 1;
constexpr int STATUS_USAGE = 2;

enum class run_mode { editor, help, version, history, restore, diff, dump };

// What the command line asks for.
struct run_request {
    run_mode mode = run_mode::editor;
    const char* dir = nullptr; // DIR; null for the current directory
    const char* id = nullptr;  // --restore=ID, --diff=ID; null for --diff alone
    bool yes = false;          // --yes: --restore without asking
    bool ids = false;          // --ids: --history as the entries' ids alone
    bool json = false;         // --json
    bool csv = false;          // --csv
    bool supply = false;       // --supply
    int squadron = -1;         // --squadron=K, any number (the folder says); -1 for every squadron
    // --pilot=NAME (--restore's one pilot, --history's career) and
    // --callsign=CALLSIGN with it; null when not given.
    const char* pilot = nullptr;
    const char* callsign = nullptr;
    bool excel = false;           // --excel: the CSV as a spreadsheet's text form
    const char* output = nullptr; // --output=FILE: the dump into FILE
};

// Reads the arguments (argv[0] the program's name); false with the line for
// the standard error (after "wingdesk: ") when they cannot be used.
bool read_command_line(int argc, char** argv, run_request& request, std::string& why);

// An ending with a message: "wingdesk: ", the line and a new line on the
// standard error (nothing for an empty line: said already); where the
// window would close with it, it waits to be read first. Returns status.
int fail(int status, const std::string& line);

// Reads the command line and runs what it asks for, but the editor: sets
// status, the program's exit status, and returns true. For the editor it
// returns false once DIR is the current directory. Every mode enters DIR
// the same way.
bool run_command(int argc, char** argv, int& status);
