// Page delivery on Windows: a file opened for appending (created when
// needed; a device such as LPT1 or a printer share works as well), or a
// command run by cmd.exe with the page on its standard input through a pipe.
// The writes are overlapped, so that one the printer does not take within
// the time limit is cancelled and the program goes on.
#include "printer_delivery.h"

#include <cwchar>
#include <string>

#include <windows.h>

#include "file_names.h"

namespace {

// Writes the whole page through an overlapped handle, each write waited for
// until the deadline; at the end of the file when append is set.
bool write_all(HANDLE h, const std::string& data, print_clock::time_point deadline, bool append)
{
    HANDLE done_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (done_event == nullptr)
        return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        OVERLAPPED ov{};
        ov.hEvent = done_event;
        if (append)
            ov.Offset = ov.OffsetHigh = 0xFFFFFFFF;
        const std::size_t left = data.size() - done;
        const DWORD ask = static_cast<DWORD>(left < (1u << 20) ? left : (1u << 20));
        DWORD put = 0;
        if (!WriteFile(h, data.data() + done, ask, nullptr, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING)
                break;
            if (WaitForSingleObject(done_event, static_cast<DWORD>(print_ms_left(deadline))) !=
                WAIT_OBJECT_0) {
                CancelIoEx(h, &ov);
                GetOverlappedResult(h, &ov, &put, TRUE); // the write is over before ov goes
                ok = false;
                break;
            }
        }
        if (!GetOverlappedResult(h, &ov, &put, FALSE) || put == 0)
            ok = false;
        done += put;
    }
    CloseHandle(done_event);
    return ok && done == data.size();
}

HANDLE open_null_inheritable()
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       OPEN_EXISTING, 0, nullptr);
}

// A pipe whose writing end (ours) is overlapped and whose reading end the
// command inherits. Anonymous pipes cannot be overlapped, hence a named one
// that no other program can reach.
bool make_page_pipe(HANDLE& ours, HANDLE& theirs)
{
    static LONG serial = 0;
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\pipe\\wingdesk-page-%lu-%ld",
                  GetCurrentProcessId(), InterlockedIncrement(&serial));
    ours = CreateNamedPipeW(name, PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 0, 0, nullptr);
    if (ours == INVALID_HANDLE_VALUE)
        return false;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    theirs = CreateFileW(name, GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    if (theirs == INVALID_HANDLE_VALUE) {
        CloseHandle(ours);
        return false;
    }
    return true;
}

} // namespace

std::string printer_target()
{
    const DWORD n = GetEnvironmentVariableW(L"WINGDESK_PRINTER", nullptr, 0);
    if (n == 0)
        return std::string();
    std::wstring wide(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(L"WINGDESK_PRINTER", wide.data(), n);
    if (got == 0 || got >= n)
        return std::string();
    wide.resize(got);
    return win32_utf8(wide.c_str());
}

void printer_append_to_file(const char* path, const std::string& page)
{
    const std::wstring wide = win32_wide(path);
    if (wide.empty())
        return;
    HANDLE h = CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    write_all(h, page, print_clock::now() + PRINT_TIMEOUT, true);
    CloseHandle(h);
}

// The command runs under cmd.exe without a console of its own, so it can
// neither draw on the screen nor take the program's keys; its output goes
// to NUL.
void printer_pipe_to_command(const char* command, const std::string& page)
{
    HANDLE ours, theirs;
    if (!make_page_pipe(ours, theirs))
        return;
    HANDLE null = open_null_inheritable();

    wchar_t shell[MAX_PATH];
    const DWORD len = GetEnvironmentVariableW(L"ComSpec", shell, MAX_PATH);
    std::wstring line = L"\"";
    line += (len > 0 && len < MAX_PATH) ? shell : L"cmd.exe";
    line += L"\" /d /s /c \"";
    line += win32_wide(command);
    line += L"\"";

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = theirs;
    si.hStdOutput = null;
    si.hStdError = null;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &si, &pi);
    CloseHandle(theirs);
    if (null != INVALID_HANDLE_VALUE)
        CloseHandle(null);
    if (started) {
        write_all(ours, page, print_clock::now() + PRINT_TIMEOUT, false);
        CloseHandle(ours); // the end of the page
        WaitForSingleObject(
            pi.hProcess,
            static_cast<DWORD>(
                std::chrono::duration_cast<std::chrono::milliseconds>(COMMAND_EXIT_WAIT).count()));
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        CloseHandle(ours);
    }
}
