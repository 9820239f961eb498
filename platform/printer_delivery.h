// Where a finished page goes, one implementation per system. Both give up
// on a page that the printer has not taken within PRINT_TIMEOUT, so that a
// printer that never takes it cannot hang the screens, and both pass the
// bytes unchanged. Each reports whether the page was delivered whole; a
// failed append to a file is cut back while the file still ends where this
// page left it.
#pragma once

#include <chrono>
#include <string>

#include "fault_seam.h"
#include "file_faults.h"

using print_clock = std::chrono::steady_clock;
constexpr auto PRINT_TIMEOUT = std::chrono::seconds(10);
// A print command still running this long after it has the page is left to
// finish on its own, and the page counts as not delivered.
constexpr auto COMMAND_EXIT_WAIT = std::chrono::seconds(2);

// WINGDESK_PRINTER as UTF-8 (on Windows from the wide environment, so that
// a path outside the ANSI code page comes whole); empty when unset.
std::string printer_target();
// Appends the page to the file, creating it when needed.
bool printer_append_to_file(const char* path, const std::string& page);
// Runs the command (the system's shell syntax) with the page on its
// standard input; what it prints itself is discarded. Delivered when the
// command took the whole page and ended with status 0 in time.
bool printer_pipe_to_command(const char* command, const std::string& page);

// What the printer's fault plan makes of its next call: run it, fail it
// (errno set), or let a write move half of its bytes.
fault_verdict printer_before(printer_call call);
// The limit in force: the plan's, when it sets one.
print_clock::duration printer_limit(print_clock::duration usual);

inline int print_ms_left(print_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - print_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The bytes of this page that a file holds, so that a failed append cuts
// back only its own: the last unbroken run of them, from start to end.
struct appended_run {
    long long start = -1;
    long long end = -1;
    // One write of n bytes that left the file's end at new_end.
    void add(long long new_end, long long n)
    {
        if (end != new_end - n)
            start = new_end - n;
        end = new_end;
    }
};
