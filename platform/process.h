// The program's start and end where the systems differ: its arguments,
// entering the squadron directory, writing its output and a message for
// the user, and
// keeping a console window that was opened for the program alone until its
// last message is read. Texts and names are UTF-8 on every system.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

// The arguments as the program's entry has them: wmain's UTF-16 on
// Windows (linked with -municode, so that a name outside the ANSI code page
// comes whole), main's bytes elsewhere.
#ifdef _WIN32
using program_char = wchar_t;
#else
using program_char = char;
#endif
// The arguments in UTF-8, argv[0] first.
std::vector<std::string> program_arguments(int argc, program_char** argv);

// A write to a pipe whose reader has gone fails (EPIPE) rather than ending
// the program by a signal, so that a command says so and ends with its
// status. Windows has no such signal.
void fail_writes_to_closed_pipes();

// Makes the directory the current one; false with errno set when it cannot.
bool enter_directory(const char* path);

// Writes the UTF-8 text to the stream, whole: on a Windows console as its
// characters (whatever the console's code page), elsewhere (a file, a
// pipe, a terminal) as its bytes. False with errno set when it cannot.
bool write_text(std::FILE* out, const std::string& text);
// The text's bytes to the stream, whole and flushed: write_text where the
// stream is no console. False with errno set (EIO when the system names no
// cause).
inline bool write_bytes(std::FILE* out, const std::string& text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0 &&
        !std::ferror(out))
        return true;
    if (errno == 0)
        errno = EIO;
    return false;
}
// Writes the text to standard error as write_text does; a failure is
// nowhere to be told.
void write_message(const std::string& text);

// After an ending with a message: when the console window was made for this
// program alone (Windows, started from Explorer), asks for a key before the
// window closes with the message in it, and waits for one. Started from a
// console, a script or a terminal, and on every other system, returns at
// once.
void hold_window_for_reading();

// Whether the console window was made for this program alone (Windows,
// started by a double-click in Explorer): the test of
// hold_window_for_reading. False on every other system.
bool started_alone();

// The system's folder picker: true with the folder the player chose (UTF-8);
// false on Cancel, when it cannot be shown, and on systems without one
// (every system but Windows).
bool pick_folder(std::string& folder);

#ifdef _WIN32
// The picker runs in a process of its own, this program started again
// with PICK_FOLDER_OPTION alone, which shows the dialog and writes the
// folder chosen on its standard output: the editor's process never loads
// the window libraries, whose loading would cost it the console's log-off
// and shut-down events. pick_folder_run is that process's whole run.
constexpr const char* PICK_FOLDER_OPTION = "--pick-folder";
int pick_folder_run();

// For the tests: stand-ins for the number of processes on the console
// (GetConsoleProcessList; 0 when it fails) and for whether the console has
// a window of its own (GetConsoleWindow, never under wine); nullptr: the
// system's own.
using console_process_count_fn = unsigned long (*)();
using console_has_window_fn = bool (*)();
void hold_window_probes(console_process_count_fn count, console_has_window_fn has_window);

// The prompt written before the wait.
constexpr const char* HOLD_WINDOW_PROMPT = "Press any key to close this window.";
#endif
