/*
 * Turns the program's arguments into a run_request and carries out whatever is not the editor.
 * read_command_line looks at which options are present, hands the line to one of three readers,
 * and gets back either a filled request or the reason for refusing it. run_command then works
 * through the request in a fixed order: help and version, the output file, the directory, and last
 * the command itself. Its return value tells the caller whether the run is dealt with, status
 * being set, or whether the editor is still to come.
 */
#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "export.h"
#include "history_commands.h"
#include "process.h"
#include "sqdmenu.h"
#include "version.h"

namespace {

// Adjacent literals join into one string. Each platform's branch at the end has to close it with
// its own semicolon, as nothing follows the #endif. Nothing ties this text to the readers below,
// so an option added there needs its lines here as well.
const char USAGE[] = "Usage: wingdesk [DIR]\n"
                     "       wingdesk --history [--ids] [--squadron=K] [DIR]\n"
                     "       wingdesk --history --pilot=NAME [--callsign=CALLSIGN] [--json]\n"
                     "                [--squadron=K] [DIR]\n"
                     "       wingdesk --restore=ID [--pilot=NAME [--callsign=CALLSIGN]] [--yes] [DIR]\n"
                     "       wingdesk --diff[=ID] [--json] [--squadron=K] [DIR]\n"
                     "       wingdesk --dump [--json | --csv [--supply]] [--squadron=K] [DIR]\n"
                     "       wingdesk --dump --csv [--supply] --excel --output=FILE [DIR]\n"
                     "       wingdesk -h | --help\n"
                     "       wingdesk -V | --version\n"
                     "\n"
                     "Edits the Falcon 3 squadrons in DIR, or in the current directory: the\n"
                     "rosters squad0.sqf to squad5.sqf, the campaign files squad0.caf to\n"
                     "squad5.caf and the names in sqdnames.stf. Needs a terminal of 80x25.\n"
                     "\n"
                     "  -h, --help     show this help and exit\n"
                     "  -V, --version  show the version and exit\n"
                     "  --history      list the campaign history of DIR: every load and save;\n"
                     "                 with --ids only the entries' ids, one a line\n"
                     "  --restore=ID   put the squadron back as history entry ID was; asks\n"
                     "                 first, unless --yes\n"
                     "  --pilot=NAME   with --history, that pilot's career, entry by entry; with\n"
                     "                 --restore=ID, that pilot alone put back, the rest kept as\n"
                     "                 the files hold it; --callsign=CALLSIGN when two share NAME\n"
                     "  --diff[=ID]    the debrief: what differs in each squadron's files from\n"
                     "                 history entry ID, or from the squadron's last entry\n"
                     "  --dump         every squadron's pilots and supplies in columns; --json\n"
                     "                 or --csv (the pilots; with --supply the supplies) in\n"
                     "                 UTF-8\n"
                     "  --squadron=K   --history, --diff and --dump of squadron K only\n"
                     "  --output=FILE  the dump into FILE, written whole or not at all\n"
                     "  --excel        with --csv: the table as a spreadsheet opens it in\n"
                     "                 columns (UTF-16 text, parted by tabs)\n"
                     "\n"
                     "Printouts are appended to wingdesk.prn in DIR, or go where WINGDESK_PRINTER\n"
                     "says: a file, or '|' and a command that reads each page. NO_COLOR set and\n"
                     "not empty draws the screens without colours. The history is kept in\n"
#ifdef _WIN32
                     "%LOCALAPPDATA%\\wingdesk, or where WINGDESK_HISTORY names a folder;\n"
                     "WINGDESK_HISTORY=off keeps none. See README.txt.\n";
#elif defined(__APPLE__)
                     "~/Library/Application Support/wingdesk, or WINGDESK_HISTORY=DIR;\n"
                     "WINGDESK_HISTORY=off keeps none. See wingdesk(1).\n";
#else
                     "$XDG_STATE_HOME/wingdesk (~/.local/state/wingdesk), or WINGDESK_HISTORY=DIR;\n"
                     "WINGDESK_HISTORY=off keeps none. See wingdesk(1).\n";
#endif

// A lone "-" is no option and so ends up as a directory name. "--" does count as one, which is why
// split and read_editor each test for it themselves.
bool is_option(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }
// The value behind the head may be empty: "--diff=" starts with "--diff=". Readers that need a
// value check for it separately.
bool starts_with(const char* arg, const char* head)
{
    return std::strncmp(arg, head, std::strlen(head)) == 0;
}
bool is(const char* arg, const char* option) { return std::strcmp(arg, option) == 0; }

// The arguments split once: the options are those before "--"; DIR and
// every argument after "--" are operands.
struct arguments {
    // Pointers into argv, not copies; they hold as long as argv does.
    std::vector<const char*> options, operands;
};

arguments split(int argc, char** argv)
{
    arguments a;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Only the first "--" is swallowed, a second one is an operand. "--dump -- --csv" gives
        // the option "--dump" and the operand "--csv".
        if (!options_done && is(arg, "--"))
            options_done = true;
        else if (!options_done && is_option(arg))
            a.options.push_back(arg);
        else
            a.operands.push_back(arg);
    }
    return a;
}

// Looks at the options alone, so a word behind "--" cannot choose the mode even if it reads
// "--history".
bool given(const arguments& a, bool (*match)(const char*))
{
    for (const char* o : a.options)
        if (match(o))
            return true;
    return false;
}

// --squadron=K: the number, any number of digits (one the folder does not
// have is told by the command, which knows the folder); false for anything
// else.
bool read_squadron(const char* o, int& k)
{
    // An empty value is refused here, and the callers then report "--squadron=" as an unknown
    // option. k is written only on success.
    if (!starts_with(o, "--squadron=") || o[std::strlen("--squadron=")] == '\0')
        return false;
    const char* digits = o + std::strlen("--squadron=");
    long n = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        // Further digits are still checked but no longer added, so a long number can neither
        // overflow nor wrap round to a small squadron number. n is below 1000000 before the last
        // step and so never passes 9999999: 12345678901 stops at 1234567.
        if (n < 1000000)
            n = n * 10 + (*p - '0');
    }
    k = static_cast<int>(n);
    return true;
}

// --pilot=NAME or --callsign=CALLSIGN; false for any other option.
bool read_pilot(const char* o, run_request& r)
{
    // An empty value is stored as well; read_history refuses it later with a message of its own.
    // Of repeated options the last one counts.
    if (starts_with(o, "--pilot="))
        r.pilot = o + std::strlen("--pilot=");
    else if (starts_with(o, "--callsign="))
        r.callsign = o + std::strlen("--callsign=");
    else
        return false;
    return true;
}

// Either of these sends the whole line to read_history, whatever else is on it. "--history --dump"
// is therefore answered there, with --dump as the unknown option.
bool is_history_option(const char* o) { return is(o, "--history") || starts_with(o, "--restore="); }
bool is_yes(const char* o) { return is(o, "--yes"); }
// "--diff" has to match whole or with its "=". A word such as "--differ" matches neither and goes
// on to read_editor, which refuses it.
bool is_export_option(const char* o)
{
    return is(o, "--dump") || is(o, "--diff") || starts_with(o, "--diff=");
}

// --history [--ids], or --restore=ID [--yes]; each with --pilot=NAME
// [--callsign=CALLSIGN]; --history also with --squadron=K, and a career
// with --json.
bool read_history(const arguments& a, run_request& r, std::string& why)
{
    // False after the loop means a restore, as the caller comes here only when one of the two
    // options is present.
    bool list = false;
    // This loop only collects; whether the options fit together is judged after it, so their order
    // does not matter. read_squadron and read_pilot store their value in the same call that
    // answers true.
    for (const char* o : a.options) {
        if (is(o, "--history"))
            list = true;
        else if (starts_with(o, "--restore="))
            r.id = o + std::strlen("--restore=");
        else if (is(o, "--yes"))
            r.yes = true;
        else if (is(o, "--json"))
            r.json = true;
        else if (read_squadron(o, r.squadron) || read_pilot(o, r))
            continue;
        else if (is(o, "--ids"))
            r.ids = true;
        else {
            why = std::string("unknown option with the history's '") + o + "'; try --help";
            return false;
        }
    }
    // The first rule broken gives the message, and later rules lean on earlier ones: past this
    // test a listing has neither an ID nor --yes.
    if (a.operands.size() > 1 || (list && (r.id != nullptr || r.yes)))
        why = "--history [DIR], or --restore=ID [--yes] [DIR]; try --help";
    else if (!list && r.ids)
        why = "--ids goes with --history; try --help";
    else if (r.ids && (r.pilot != nullptr || r.json))
        why = "--ids lists the entries' ids alone: not with --pilot or --json; try --help";
    else if ((r.pilot != nullptr && *r.pilot == '\0') || (r.callsign != nullptr && *r.callsign == '\0'))
        why = "--pilot=NAME and --callsign=CALLSIGN need a name; try --help";
    else if (r.callsign != nullptr && r.pilot == nullptr)
        why = "--callsign=CALLSIGN goes with --pilot=NAME; try --help";
    else if (r.json && (!list || r.pilot == nullptr))
        why = "--json goes with --history --pilot=NAME; try --help";
    else if (!list && r.squadron >= 0)
        why = "--restore=ID names its squadron; --squadron=K goes with --history; try --help";
    // An empty why is the sign of success, so it has to be empty on entry too; read_command_line
    // clears it.
    if (!why.empty())
        return false;
    r.mode = list ? run_mode::history : run_mode::restore;
    // Null stands for no DIR given, and run_command then does not call enter_directory.
    r.dir = a.operands.empty() ? nullptr : a.operands[0];
    return true;
}

// --dump or --diff[=ID], with the options of their formats.
bool read_export(const arguments& a, run_request& r, std::string& why)
{
    // Two passes, because the message for an unknown option names the mode, and the mode may stand
    // behind it: "--foo --dump" is still reported as unknown with --dump.
    bool dump = false, diff = false;
    for (const char* o : a.options) {
        if (is(o, "--dump"))
            dump = true;
        else if (is(o, "--diff") || starts_with(o, "--diff="))
            diff = true;
    }
    for (const char* o : a.options) {
        if (is(o, "--dump") || is(o, "--diff"))
            continue;
        // A bare "--diff" never gets here and sets no ID, while "--diff=" sets an empty one. The 9
        // further down is the length of "--output="; without a name behind it the option counts as
        // unknown.
        if (starts_with(o, "--diff="))
            r.id = o + std::strlen("--diff=");
        else if (is(o, "--json"))
            r.json = true;
        else if (is(o, "--csv"))
            r.csv = true;
        else if (is(o, "--supply"))
            r.supply = true;
        else if (is(o, "--excel"))
            r.excel = true;
        else if (starts_with(o, "--output=") && o[9] != '\0')
            r.output = o + std::strlen("--output=");
        else if (read_squadron(o, r.squadron))
            continue;
        else {
            why = std::string("unknown option with ") + (dump ? "--dump" : "--diff") + " '" + o +
                  "'; try --help";
            return false;
        }
    }
    const bool dirs = a.operands.size() > 1;
    // With both modes refused first, exactly one of the two is set in the tests below. Since
    // --json with --csv is refused before --excel is looked at, and --excel needs --csv, a
    // spreadsheet dump can never be JSON as well.
    if (dump && diff)
        why = "--dump or --diff, not both; try --help";
    else if (dump && (dirs || (r.json && r.csv) || (r.supply && !r.csv)))
        why = "--dump [--json | --csv [--supply]] [--squadron=K] [DIR]; try --help";
    else if (dump && r.excel && (!r.csv || r.output == nullptr))
        why = "--excel goes with --dump --csv and --output=FILE; try --help";
    else if (diff && (dirs || r.csv || r.supply || r.excel || r.output != nullptr))
        why = "--diff[=ID] [--json] [DIR]; try --help";
    if (!why.empty())
        return false;
    r.mode = dump ? run_mode::dump : run_mode::diff;
    r.dir = a.operands.empty() ? nullptr : a.operands[0];
    return true;
}

// The editor's own: -h, -V and one DIR, read in order, so that what comes
// first decides.
bool read_editor(int argc, char** argv, run_request& r, std::string& why)
{
    // Walks argv itself, since split loses the order between options and operands. "--help --bad"
    // shows the help, "--bad --help" is an error.
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options_done && is_option(arg)) {
            if (is(arg, "-h") || is(arg, "--help")) {
                r.mode = run_mode::help;
                return true;
            }
            if (is(arg, "-V") || is(arg, "--version")) {
                r.mode = run_mode::version;
                return true;
            }
            if (is(arg, "--")) {
                // From here on even "--help" is taken as a directory name.
                options_done = true;
                continue;
            }
            why = std::string("unknown option '") + arg + "'; try --help";
            return false;
        }
        // A DIR already stored makes this the second one.
        if (r.dir != nullptr) {
            why = std::string("one directory only, not also '") + arg + "'; try --help";
            return false;
        }
        r.dir = arg;
    }
    // The mode is left as read_command_line reset it.
    return true;
}

// Text for --help and --version; a failed write (a full disk, a closed
// pipe) is an error, not a success.
int print_text(const char* text) { return write_output(stdout, text, "the text"); }

// Has no caller when WINGDESK_NO_COMMANDS leaves the dump out, hence the attribute.
[[maybe_unused]] dump_format format_of(const run_request& r)
{
    // The narrower cases come first. read_export lets --excel and --supply through only with
    // --csv, so testing csv any earlier would hide both.
    return r.json                ? dump_format::json
           : r.supply && r.excel ? dump_format::excel_supply
           : r.supply            ? dump_format::csv_supply
           : r.excel             ? dump_format::excel
           : r.csv               ? dump_format::csv
                                 : dump_format::text;
}

} // namespace

bool read_command_line(int argc, char** argv, run_request& request, std::string& why)
{
    // A request used before carries nothing over. After a refusal it may be partly filled, so only
    // why is of use then.
    request = run_request{};
    why.clear();
    const arguments a = split(argc, argv);
    // The order of these tests decides who answers a mixed line. Help and version are known to
    // read_editor alone, so they work only without a history or export option beside them.
    if (given(a, is_history_option))
        return read_history(a, request, why);
    // Reached only without --history or --restore=. Asked before the export options, so that
    // "--dump --yes" is told where --yes belongs instead of being called unknown.
    if (given(a, is_yes)) {
        why = "--yes goes with --restore=ID; try --help";
        return false;
    }
    if (given(a, is_export_option))
        return read_export(a, request, why);
    return read_editor(argc, argv, request, why);
}

// Hands status back unchanged, so that a caller can report and set its status in one statement. An
// empty line writes nothing, but the window is still held.
int fail(int status, const std::string& line)
{
    if (!line.empty())
        write_message("wingdesk: " + line + "\n");
    // After the message, which would otherwise vanish with a window that closes at the program's
    // end.
    hold_window_for_reading();
    return status;
}

// On false, status is left untouched and the caller goes on to the editor. On true the run is
// over, whether it went well or not.
bool run_command(int argc, char** argv, int& status)
{
#ifdef _WIN32
    // Answered before the parsing, as none of the readers has a case for this option, and only
    // when it is the sole argument.
    if (argc == 2 && is(argv[1], PICK_FOLDER_OPTION)) {
        status = pick_folder_run();
        return true;
    }
#endif
    run_request r;
    std::string why;
    if (!read_command_line(argc, argv, r, why)) {
        status = fail(STATUS_USAGE, why);
        return true;
    }
    // Comes before the first output, that of help and version included; the editor goes without
    // it.
    if (r.mode != run_mode::editor)
        fail_writes_to_closed_pipes();
    if (r.mode == run_mode::help || r.mode == run_mode::version) {
        status = print_text(r.mode == run_mode::help ? USAGE : "wingdesk " WINGDESK_VERSION "\n");
        return true;
    }
    // A relative --output is where the command was given, not in DIR.
    output_file output;
    // Has to stay ahead of enter_directory, which changes what a relative path starts from. The
    // result lives in output until dump_command is given its address below.
    if (r.output != nullptr && !output_file_of(r.output, output, why)) {
        status = fail(STATUS_USAGE, why);
        return true;
    }
    // The squadron directory becomes the current one, as if started there.
    if (r.dir != nullptr && !enter_directory(r.dir)) {
        // enter_directory tells its reason through errno, which strerror puts into words here.
        status = fail(STATUS_USAGE,
                      std::string("cannot enter the directory '") + r.dir + "': " + std::strerror(errno));
        return true;
    }
    // A double-click on the program outside the game's folder: the folder
    // chosen before, or the folder picker.
    if (r.mode == run_mode::editor && r.dir == nullptr && started_alone())
        enter_chosen_folder(pick_folder);
    switch (r.mode) {
#ifdef WINGDESK_NO_COMMANDS
    case run_mode::history:
    case run_mode::restore:
    case run_mode::diff:
    case run_mode::dump:
        // The options are still parsed and checked in such a build, so a malformed line gets its
        // own message and only a well-formed one gets this.
        status = fail(STATUS_USAGE, "this build has no commands, only the editor");
        return true;
#else
    case run_mode::history:
        status = r.pilot != nullptr ? career_command(r.pilot, r.callsign, r.squadron, r.json)
                                    : history_list_command(r.squadron, r.ids);
        return true;
    case run_mode::restore:
        // The ID cannot be null here: the mode is restore only when a --restore= was read. It may
        // be empty, though.
        status = r.pilot != nullptr ? history_restore_pilot_command(r.id, r.pilot, r.callsign, r.yes)
                                    : history_restore_command(r.id, r.yes);
        return true;
    case run_mode::diff:
        status = diff_command(r.id, r.json, r.squadron);
        return true;
    case run_mode::dump:
        // A null pointer tells dump_command that no --output was given.
        status = dump_command(format_of(r), r.squadron, r.output != nullptr ? &output : nullptr);
        return true;
#endif
    // Help and version have returned above, so what arrives here is the editor.
    default:
        return false;
    }
}
