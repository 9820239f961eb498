// WINGDESK: the squadron editor for Falcon 3.
#include <string>
#include <vector>

#include "backend.h"
#include "command_line.h"
#include "history.h"
#include "process.h"
#include "recovery.h"
#include "sqdmenu.h"

namespace {

// Why the squadron files could not be used, on the standard error once the
// terminal is restored; the screen's message says only that some are
// missing.
void report_missing_files()
{
    const std::string& reason = missing_files_reason();
    if (!reason.empty())
        write_message(reason + "\n");
}

// Arguments and names in UTF-8.
int run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (int status; run_command(static_cast<int>(args.size()), argv.data(), status))
        return status;

    if (history_start()) {
        recovery_on_wait(keep_for_recovery);
        recovery_on_end(history_write_recovery);
    }
    if (!backend_open())
        return STATUS_REFUSED;
    const int status = main_menu();
    backend_close();
    if (!history_problem().empty())
        write_message(history_problem() + "\n");
    // Status 1: the missing-files message, left on the screen; why, on the
    // standard error, before the window waits to be read.
    if (status != STATUS_DONE) {
        report_missing_files();
        hold_window_for_reading();
    }
    return status;
}

} // namespace

// The entry: wmain on Windows, for the arguments in UTF-16.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    return run(program_arguments(argc, argv));
}
