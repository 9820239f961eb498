// WINGDESK: the squadron editor for Falcon 3.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "backend.h"
#include "history.h"
#include "history_commands.h"
#include "recovery.h"
#include "sqdmenu.h"
#include "version.h"

namespace {

// Exit statuses besides 0 (the program ended normally) and 1 (no terminal
// to run on, or the user left the too-small notice).
constexpr int STATUS_USAGE = 2;

const char USAGE[] = "Usage: wingdesk [DIR]\n"
                     "       wingdesk --history [DIR]\n"
                     "       wingdesk --restore=ID [--yes] [DIR]\n"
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
        std::fprintf(stderr, "wingdesk: cannot write the text: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

int usage_error(const char* what, const char* arg)
{
    std::fprintf(stderr, "wingdesk: %s '%s'; try --help\n", what, arg);
    return STATUS_USAGE;
}

} // namespace

int main(int argc, char** argv)
{
    if (int status; history_command(argc, argv, status))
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
    if (dir != nullptr && chdir(dir) != 0) {
        std::fprintf(stderr, "wingdesk: cannot enter the directory '%s': %s\n", dir, std::strerror(errno));
        return STATUS_USAGE;
    }

    if (history_start()) {
        recovery_on_wait(keep_for_recovery);
        recovery_on_end(history_write_recovery);
    }
    if (!backend_open())
        return 1;
    const int status = main_menu();
    backend_close();
    for (const std::string* line : {&history_problem(), &history_notice()})
        if (!line->empty())
            std::fprintf(stderr, "%s\n", line->c_str());
    return status;
}
