// Page delivery on Windows: a file opened for appending (created when
// needed; a device such as LPT1 or a printer share works as well), or a
// command run by cmd.exe with the page on its standard input through a pipe.
// The writes are overlapped, so that one the printer does not take within
// the time limit is cancelled and the program goes on (the page then counts
// as not delivered).
#include "printer_delivery.h"

#include <cwchar>
#include <string>

#include <windows.h>

#include "file_names.h"

namespace {

bool disk_file(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

long long file_size(HANDLE h)
{
    LARGE_INTEGER size{};
    return GetFileSizeEx(h, &size) ? static_cast<long long>(size.QuadPart) : -1;
}

// Writes the whole page through an overlapped handle, each write waited for
// until the deadline; at the end of the file when run is given, run then
// following the bytes this page added.
bool write_all(HANDLE h, const std::string& data, print_clock::time_point deadline, appended_run* run)
{
    HANDLE done_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (done_event == nullptr)
        return false;
    const bool on_disk = run != nullptr && disk_file(h);
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        const fault_verdict v = printer_before(printer_call::write);
        if (v == fault_verdict::fail) {
            ok = false;
            break;
        }
        OVERLAPPED ov{};
        ov.hEvent = done_event;
        if (run != nullptr)
            ov.Offset = ov.OffsetHigh = 0xFFFFFFFF;
        std::size_t left = data.size() - done;
        if (v == fault_verdict::half)
            left = (left + 1) / 2;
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
        if (on_disk && put > 0)
            run->add(file_size(h), put);
        if (v == fault_verdict::half)
            ok = false; // as a full disk answers the rest
    }
    CloseHandle(done_event);
    return ok && done == data.size();
}

// A disk file's data to the disk; a device or a printer share has nothing
// to flush.
bool flush(HANDLE h)
{
    if (!disk_file(h))
        return true;
    if (printer_before(printer_call::sync) == fault_verdict::fail)
        return false;
    return FlushFileBuffers(h) != 0;
}

// What a failed append added is cut off, but only while the file still
// ends where this page left it: another writer's bytes behind it stay.
void cut_back(HANDLE h, const appended_run& run)
{
    if (run.start < 0 || run.end <= run.start || !disk_file(h))
        return;
    if (printer_before(printer_call::status) == fault_verdict::fail || file_size(h) != run.end)
        return;
    if (printer_before(printer_call::truncate) == fault_verdict::fail)
        return;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = run.start;
    SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end);
}

bool close_checked(HANDLE h)
{
    const bool refused = printer_before(printer_call::close) == fault_verdict::fail;
    return CloseHandle(h) != 0 && !refused;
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

bool printer_append_to_file(const char* path, const std::string& page)
{
    const std::wstring wide = win32_wide(path);
    if (wide.empty())
        return false;
    if (printer_before(printer_call::open) == fault_verdict::fail)
        return false;
    // Writing rights as well as appending, so that a failed page can be
    // cut back.
    HANDLE h = CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    appended_run run;
    bool ok = write_all(h, page, print_clock::now() + printer_limit(PRINT_TIMEOUT), &run) && flush(h);
    if (!ok)
        cut_back(h, run);
    ok = close_checked(h) && ok;
    return ok;
}

// The command runs under cmd.exe without a console of its own, so it can
// neither draw on the screen nor take the program's keys; its output goes
// to NUL.
bool printer_pipe_to_command(const char* command, const std::string& page)
{
    if (printer_before(printer_call::start) == fault_verdict::fail)
        return false;
    HANDLE ours, theirs;
    if (!make_page_pipe(ours, theirs))
        return false;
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
    if (!started) {
        CloseHandle(ours);
        return false;
    }
    bool ok = write_all(ours, page, print_clock::now() + printer_limit(PRINT_TIMEOUT), nullptr);
    ok = close_checked(ours) && ok; // the end of the page
    // The command has a little while after it has the page to end; one
    // still running then is left to finish on its own.
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(printer_limit(COMMAND_EXIT_WAIT)).count();
    DWORD code = 1;
    const bool ended = printer_before(printer_call::wait) != fault_verdict::fail &&
                       WaitForSingleObject(pi.hProcess, static_cast<DWORD>(wait)) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(pi.hProcess, &code) != 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ok && ended && code == 0;
}
