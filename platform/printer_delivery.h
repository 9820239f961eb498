// Where a finished page goes, one implementation per system. Both give up
// on a page that the printer has not taken within PRINT_TIMEOUT, so that a
// printer that never takes it cannot hang the screens, and both pass the
// bytes unchanged. Failures are silent.
#pragma once

#include <chrono>
#include <string>

using print_clock = std::chrono::steady_clock;
constexpr auto PRINT_TIMEOUT = std::chrono::seconds(10);
// A print command still running this long after it has the page is left to
// finish on its own.
constexpr auto COMMAND_EXIT_WAIT = std::chrono::seconds(2);

// WINGDESK_PRINTER as UTF-8 (on Windows from the wide environment, so that
// a path outside the ANSI code page comes whole); empty when unset.
std::string printer_target();
// Appends the page to the file, creating it when needed.
void printer_append_to_file(const char* path, const std::string& page);
// Runs the command (the system's shell syntax) with the page on its
// standard input; what it prints itself is discarded.
void printer_pipe_to_command(const char* command, const std::string& page);

inline int print_ms_left(print_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - print_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
