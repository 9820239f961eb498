// WINGDESK: the squadron editor for Falcon 3.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backend.h"
#include "export.h"
#include "history.h"
#include "history_commands.h"
#include "process.h"
#include "recovery.h"
#include "sqdmenu.h"
#include "version.h"
#ifdef _WIN32
#include "windows/file_names.h"
#endif

namespace {

// Exit statuses besides 0 (the program ended normally) and 1 (no terminal
// to run on, or the user left the too-small notice).
constexpr int STATUS_USAGE = 2;

const char USAGE[] = "Usage: wingdesk [DIR]\n"
                     "       wingdesk --history [DIR]\n"
                     "       wingdesk --restore=ID [--yes] [DIR]\n"
                     "       wingdesk --diff[=ID] [--json] [DIR]\n"
                     "       wingdesk --dump [--json | --csv [--supply]] [--squadron=K] [DIR]\n"
                     "       wingdesk -h | --help\n"
                     "       wingdesk -V | --version\n"
                     "\n"
                     "Edits the Falcon 3 squadrons in DIR, or in the current directory: the\n"
                     "rosters squad0.sqf to squad5.sqf, the campaign files squad0.caf to\n"
                     "squad5.caf and the names in sqdnames.stf. Needs a terminal of 80x25.\n"
                     "\n"
                     "  -h, --help     show this help and exit\n"
                     "  -V, --version  show the version and exit\n"
                     "  --history      list the campaign history of DIR: every load and save\n"
                     "  --restore=ID   put the squadron back as history entry ID was; asks\n"
                     "                 first, unless --yes\n"
                     "  --diff[=ID]    the debrief: what differs in each squadron's files from\n"
                     "                 history entry ID, or from the squadron's last entry\n"
                     "  --dump         every squadron's pilots and supplies in columns; --json\n"
                     "                 or --csv (the pilots; with --supply the supplies) in\n"
                     "                 UTF-8; --squadron=K only squadron K\n"
                     "\n"
                     "Printouts are appended to wingdesk.prn in DIR, or go where WINGDESK_PRINTER\n"
                     "says: a file, or '|' and a command that reads each page. NO_COLOR set and\n"
                     "not empty draws the screens without colours. The history is kept in\n"
                     "$XDG_STATE_HOME/wingdesk (~/.local/state/wingdesk), or WINGDESK_HISTORY=DIR;\n"
                     "WINGDESK_HISTORY=off keeps none. See wingdesk(1).\n";

// Text for --help and --version; a failed write (a full disk, a closed
// pipe) is an error, not a success.
int print_and_exit(const char* text)
{
    std::fputs(text, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        write_message(std::string("wingdesk: cannot write the text: ") + std::strerror(errno) + "\n");
        return 1;
    }
    return 0;
}

// An ending with a message: where the window would close with it, it waits
// to be read first.
int end_with_message(const std::string& text, int status)
{
    write_message(text);
    hold_window_for_reading();
    return status;
}

int usage_error(const char* what, const char* arg)
{
    return end_with_message(std::string("wingdesk: ") + what + " '" + arg + "'; try --help\n", STATUS_USAGE);
}

// Why the squadron files could not be used, on the standard error once the
// terminal is restored; the screen's message says only that some are
// missing.
void report_missing_files()
{
    const std::string& reason = missing_files_reason();
    if (!reason.empty())
        std::fprintf(stderr, "%s\n", reason.c_str());
}

// Arguments and names in UTF-8.
int run(int argc, char** argv)
{
    if (int status; history_command(argc, argv, status))
        return status;
    if (int status; export_command(argc, argv, status))
        return status;
    const char* dir = nullptr;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options_done && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)
                return print_and_exit(USAGE);
            if (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0)
                return print_and_exit("wingdesk " WINGDESK_VERSION "\n");
            if (std::strcmp(arg, "--") == 0) {
                options_done = true;
                continue;
            }
            return usage_error("unknown option", arg);
        }
        if (dir != nullptr)
            return usage_error("one directory only, not also", arg);
        dir = arg;
    }

    // The squadron directory becomes the current one, as if started there.
    if (dir != nullptr && !enter_directory(dir))
        return end_with_message(std::string("wingdesk: cannot enter the directory '") + dir +
                                    "': " + std::strerror(errno) + "\n",
                                STATUS_USAGE);

    if (history_start()) {
        recovery_on_wait(keep_for_recovery);
        recovery_on_end(history_write_recovery);
    }
    if (!backend_open())
        return 1;
    const int status = main_menu();
    backend_close();
    if (!history_problem().empty())
        std::fprintf(stderr, "%s\n", history_problem().c_str());
    // Status 1: the missing-files message, left on the screen; why, on the
    // standard error, before the window waits to be read.
    if (status != 0) {
        report_missing_files();
        hold_window_for_reading();
    }
    return status;
}

} // namespace

#ifdef _WIN32
// The arguments as Windows has them, in UTF-16 (wmain, linked with
// -municode): a name outside the ANSI code page comes whole.
int wmain(int argc, wchar_t** wargv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(win32_utf8(wargv[i]));
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
