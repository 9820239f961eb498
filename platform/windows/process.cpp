// The program's start and end on Windows. Names come as UTF-8 from wmain and
// go to the system as UTF-16. A console window that Windows opened for the
// program alone (a double-click in Explorer) closes the moment the program
// ends, so an ending with a message waits for a key there first.
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <io.h>
#include <windows.h>

#include "file_names.h"

namespace {

console_process_count_fn count_probe = nullptr;
console_has_window_fn window_probe = nullptr;

unsigned long console_process_count()
{
    if (count_probe != nullptr)
        return count_probe();
    DWORD ids[2];
    return GetConsoleProcessList(ids, 2);
}

// Wine runs a program started from a terminal on a console of its own with
// a window handle (hidden), though the terminal is the user's window; wine
// is known by the function its ntdll exports.
bool under_wine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool console_has_window()
{
    if (window_probe != nullptr)
        return window_probe();
    return GetConsoleWindow() != nullptr && !under_wine();
}

// This process alone on a console with a window: none was there before it.
// A failed call (0 processes) or a console without a window of its own (a
// pseudo console, wine's console in a terminal) never counts.
bool console_of_its_own() { return console_process_count() == 1 && console_has_window(); }

bool is_modifier(WORD vk) { return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU; }

} // namespace

std::vector<std::string> program_arguments(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(win32_utf8(argv[i]));
    return args;
}

void fail_writes_to_closed_pipes() {}

// A path whose last part names a device (CON, NUL, LPT1) is no directory,
// whatever the system makes of it.
bool enter_directory(const char* path)
{
    const std::wstring wide = win32_wide(path);
    if (wide.empty()) {
        errno = EINVAL;
        return false;
    }
    const char* last = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            last = p + 1;
    if (win32_device_name(last)) {
        errno = ENOTDIR;
        return false;
    }
    if (SetCurrentDirectoryW(wide.c_str()))
        return true;
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
        errno = ENOENT;
        break;
    case ERROR_DIRECTORY:
        errno = ENOTDIR;
        break;
    case ERROR_ACCESS_DENIED:
        errno = EACCES;
        break;
    default:
        errno = EINVAL; // a name Windows does not take
        break;
    }
    return false;
}

// The console a stream writes to; null for a file or a pipe.
HANDLE console_of(std::FILE* stream)
{
    const int fd = _fileno(stream);
    if (fd < 0)
        return nullptr;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) ? h : nullptr;
}

// The console takes characters, not bytes in its code page: UTF-8 bytes
// written there would show as that code page's letters. It is written in
// pieces (older consoles take no more than 64 KB at once), never between
// the two halves of a surrogate pair. A text that is not UTF-8 goes as
// bytes.
bool write_text(std::FILE* out, const std::string& text)
{
    const HANDLE console = console_of(out);
    const std::wstring wide = console != nullptr ? win32_wide(text.c_str()) : std::wstring();
    if (console == nullptr || (wide.empty() && !text.empty()))
        return write_bytes(out, text);
    std::fflush(out); // what the stream held goes first
    constexpr std::size_t PIECE = 8192;
    for (std::size_t at = 0; at < wide.size();) {
        std::size_t n = std::min(PIECE, wide.size() - at);
        if (at + n < wide.size() && IS_HIGH_SURROGATE(wide[at + n - 1]))
            --n;
        DWORD done = 0;
        if (!WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(n), &done, nullptr) || done == 0) {
            errno = EIO;
            return false;
        }
        at += done;
    }
    return true;
}

void write_message(const std::string& text) { write_text(stderr, text); }

// Any key but a modifier alone; the keys' releases and the other events
// (the mouse, a resize) are passed over. Ctrl-C is a key here as well.
void hold_window_for_reading()
{
    if (!console_of_its_own())
        return;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD in_mode = 0;
    if (in == INVALID_HANDLE_VALUE || in == nullptr || !GetConsoleMode(in, &in_mode))
        return;
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return;
    const std::wstring prompt = win32_wide(HOLD_WINDOW_PROMPT);
    DWORD done = 0;
    WriteConsoleW(out, prompt.data(), static_cast<DWORD>(prompt.size()), &done, nullptr);
    SetConsoleMode(in, 0);
    for (;;) {
        INPUT_RECORD r;
        DWORD got = 0;
        if (!ReadConsoleInputW(in, &r, 1, &got) || got == 0)
            break;
        if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown &&
            !is_modifier(r.Event.KeyEvent.wVirtualKeyCode))
            break;
    }
    SetConsoleMode(in, in_mode);
    WriteConsoleW(out, L"\n", 1, &done, nullptr);
    CloseHandle(out);
}

bool started_alone() { return console_of_its_own(); }

void hold_window_probes(console_process_count_fn count, console_has_window_fn has_window)
{
    count_probe = count;
    window_probe = has_window;
}
