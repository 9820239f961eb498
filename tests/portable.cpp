/*
 * Gives the tests one set of calls for the environment, directories, file permissions and child
 * processes, with a Windows and a POSIX body chosen by the preprocessor. A child process passes
 * through two steps: start_program sends its output to a file and returns an id, and wait_program
 * turns that id into an exit status and gives up what the id holds. Each started id is therefore
 * waited for once; run_program does both steps in a row.
 */
#include "portable.h"

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include <sys/stat.h>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace portable {

void set_env(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

long process_id()
{
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(::getpid());
#endif
}

void unset_env(const char* name)
{
#ifdef _WIN32
    _putenv_s(name, ""); // an empty value removes the variable
#else
    ::unsetenv(name);
#endif
}

int make_dir(const char* path)
{
#ifdef _WIN32
    return ::_mkdir(path);
#else
    return ::mkdir(path, 0700);
#endif
}

// True only when the open was refused, and the file then stays read-only. False also covers a
// failed permission change.
bool make_read_only_and_check(const char* path)
{
#ifdef _WIN32
    if (::_chmod(path, _S_IREAD) != 0)
        return false;
#else
    if (::chmod(path, 0444) != 0)
        return false;
#endif
    // Mode r+b asks for write access without truncating, so the contents survive an open that
    // succeeds.
    std::FILE* f = std::fopen(path, "r+b");
    if (f == nullptr)
        return true;
    std::fclose(f);
    // Writable again, so that the test's directory can be removed (Windows
    // refuses to delete a read-only file).
#ifdef _WIN32
    ::_chmod(path, _S_IREAD | _S_IWRITE);
#else
    ::chmod(path, 0644);
#endif
    return false;
}

#ifdef _WIN32
std::string program_beside(const char* name)
{
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, n);
    const std::size_t slash = path.find_last_of("\\/");
    // The + 1 keeps the separator: C:\t\tests.exe has its last one at 4, so the first five
    // characters, C:\t\, go before name.
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}
#endif

program_id start_program(const std::string& program, const std::vector<std::string>& args, const char* out)
{
#ifdef _WIN32
    std::string line = "\"" + program + "\"";
    for (const auto& a : args)
        line += " \"" + a + "\"";
    // The TRUE here makes the file handle inheritable; the child gets it only because
    // CreateProcessA is also told to inherit handles.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileA(out, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return NO_PROGRAM;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = file;
    si.hStdError = file;
    PROCESS_INFORMATION pi{};
    const BOOL started =
        CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // The child has its own inherited handle, so this one is closed whether or not the start
    // succeeded.
    CloseHandle(file);
    if (!started)
        return NO_PROGRAM;
    CloseHandle(pi.hThread);
    // The process handle stays open for wait_program, which closes it.
    return reinterpret_cast<program_id>(pi.hProcess);
#else
    std::vector<char*> argv;
    std::string copy = program;
    argv.push_back(copy.data());
    // argv needs writable char pointers, and these point into the copies, which must not be
    // resized before the spawn.
    std::vector<std::string> copies = args;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in order: descriptor 1 is the file by now, so 2 joins it and shares its
    // offset. Reversed, errors would go to the parent's output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? static_cast<program_id>(pid) : NO_PROGRAM;
#endif
}

int wait_program(program_id id)
{
    // Lets run_program pass on a failed start unchecked.
    if (id == NO_PROGRAM)
        return -1;
#ifdef _WIN32
    HANDLE process = reinterpret_cast<HANDLE>(id);
    WaitForSingleObject(process, INFINITE);
    DWORD status = 0;
    const BOOL got = GetExitCodeProcess(process, &status);
    CloseHandle(process);
    return got ? static_cast<int>(status) : -1;
#else
    int status = 0;
    const pid_t pid = static_cast<pid_t>(id);
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A child ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

int run_program(const std::string& program, const std::vector<std::string>& args, const char* out)
{
    return wait_program(start_program(program, args, out));
}

std::vector<spelling> other_spellings(const std::filesystem::path& real)
{
    std::vector<spelling> out;
#ifdef _WIN32
    std::wstring capitals = real.wstring(), drive = real.wstring();
    for (wchar_t& c : capitals)
        c = static_cast<wchar_t>(std::towupper(c));
    out.push_back({"in capitals", capitals});
    drive[0] = static_cast<wchar_t>(std::towlower(drive[0]));
    out.push_back({"a lower-case drive letter", drive});
    wchar_t short_name[MAX_PATH];
    const DWORD n = GetShortPathNameW(real.c_str(), short_name, MAX_PATH);
    // A result of MAX_PATH or more means the buffer was too small; a name equal to real would be
    // no other spelling.
    if (n > 0 && n < MAX_PATH && real.wstring() != short_name)
        out.push_back({"its short name", std::wstring(short_name, n)});
    else
        std::fprintf(stderr, "no 8.3 short name for %s\n", real.string().c_str());
#else
    const std::filesystem::path link = real.parent_path() / (real.filename().string() + " link");
    std::error_code made_before; // by an earlier call
    std::filesystem::create_directory_symlink(real, link, made_before);
    out.push_back({"a link to it", link});
    // For /t/game this gives /t/game/../game.
    out.push_back({"through ..", real / ".." / real.filename()});
#endif
    return out;
}

} // namespace portable
