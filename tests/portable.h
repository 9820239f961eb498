// What the tests need of the system that differs between POSIX systems and
// Windows: the environment, directories, file permissions and running the
// helper programs built beside the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace portable {

void set_env(const char* name, const char* value);
long process_id();
void unset_env(const char* name);
int make_dir(const char* path); // 0 on success

// Makes the file read-only; then whether that stops this user from opening
// it for update (it does not stop root on POSIX systems, nor wine's root).
bool make_read_only_and_check(const char* path);

#ifdef _WIN32
// The path of a program built beside the test program.
std::string program_beside(const char* name);
#endif

// Runs a program with the arguments, its standard output and error in the
// file out; its exit status, -1 when it could not run or did not exit.
int run_program(const std::string& program, const std::vector<std::string>& args, const char* out);

// The same in two halves: the program started (a process id, or a handle
// on Windows; NO_PROGRAM when it could not start), and later waited for.
using program_id = std::intptr_t;
constexpr program_id NO_PROGRAM = -1;
program_id start_program(const std::string& program, const std::vector<std::string>& args, const char* out);
int wait_program(program_id id);

// Other ways to write the path of the folder real, as a player may type
// them, each reaching it: on Windows in capitals, with a lower-case drive
// letter and by its 8.3 short name; elsewhere through a link made beside
// it and through "..".
struct spelling {
    const char* what;
    std::filesystem::path path;
};
std::vector<spelling> other_spellings(const std::filesystem::path& real);

} // namespace portable
