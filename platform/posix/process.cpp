// The program's start and end on POSIX systems: a terminal's window belongs
// to its shell, so nothing is held.
#include "process.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

std::vector<std::string> program_arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

void fail_writes_to_closed_pipes() { std::signal(SIGPIPE, SIG_IGN); }

bool enter_directory(const char* path) { return ::chdir(path) == 0; }

bool write_text(std::FILE* out, const std::string& text) { return write_bytes(out, text); }

void write_message(const std::string& text) { write_text(stderr, text); }

void hold_window_for_reading() {}

bool started_alone() { return false; }

bool pick_folder(std::string&) { return false; }
