// The Windows console backend. The program's screen lives in a console
// screen buffer of its own, made active at the start and replaced by the
// user's own at the end (the console's alternate screen); each cell is
// written as its CP437 glyph through the Unicode API, so the console's code
// page never matters, and only the cells that changed are written. Keys
// come as the console's key records (no line editing, no echo, Ctrl-C an
// ordinary key) and the mouse's as its mouse records, decoded by keys.cpp. The user's console comes back on
// every way out: the end of the program, an exit(), a console close,
// logoff or shutdown event, and a crash.
#include "backend.h"
#include "hooks.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "console_backend.h"
#include "cp437.h"
#include "keys.h"
#include "process.h"
#include "recovery.h"
#include "screen_render.h"
#include "transfer.h"

// After console.h: windows.h defines DELETE, a name of the scan codes.
#include <windows.h>

namespace {

constexpr WORD NOTICE_ATTR = 0x07; // light grey on black
constexpr DWORD CURSOR_SIZE = 25;  // percent of the cell: the DOS underline cursor
// How often the window's size is looked at while no event comes: a window
// resized without a buffer size event (a console whose buffer is larger
// than its window) is noticed as well.
constexpr DWORD SIZE_POLL_MS = 250;

struct wincon_state {
    bool open = false;
    HANDLE in = INVALID_HANDLE_VALUE;          // the console's input
    HANDLE user_screen = INVALID_HANDLE_VALUE; // the screen buffer active at the start
    HANDLE screen = INVALID_HANDLE_VALUE;      // the program's
    DWORD saved_in_mode = 0;
    bool monochrome = false; // NO_COLOR

    int cols = 0; // the window's size
    int rows = 0;
    bool notice_shown = false;

    // What the screen buffer shows: valid once drawn, forgotten when the
    // whole buffer must be drawn anew.
    bool shown_valid = false;
    CHAR_INFO shown[SCREEN_ROWS][SCREEN_COLS]{};
    COORD shown_cursor{-1, -1};

    key_record_decoder decoder;
    bool idle_reported = false;
    LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
    void (*previous_abort)(int) = SIG_DFL;
};

wincon_state con;
wincon_idle_fn idle_hook = nullptr;

// Set once the user's console is back, by whichever way out came first.
std::atomic<bool> given_back{false};

// The user's screen buffer active again and the input modes as they were
// (quick edit among them).
// Safe from the control handler's thread and from a crash: two calls that
// touch nothing of the program's state.
void give_back_console()
{
    if (given_back.exchange(true))
        return;
    SetConsoleActiveScreenBuffer(con.user_screen);
    // With the extended flags, so that quick edit and insert mode are set
    // back as they were too.
    SetConsoleMode(con.in, con.saved_in_mode | ENABLE_EXTENDED_FLAGS);
}

// Ends the program at once with the console given back: nothing of the
// program runs any more (no exit handlers, which could meet the program's
// thread in the middle of drawing).
[[noreturn]] void end_program(int status)
{
    give_back_console();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);
}

// ---- the window --------------------------------------------------------------

// The window's size. The buffer is kept at the window's size, so that
// nothing scrolls out of sight, but never below 80x25, so that a console
// which cannot make its window larger than its buffer can still be
// enlarged to fit the screen; the window is kept at the buffer's top left,
// where the screen is drawn. True when the window's size changed.
bool read_window_size()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(con.screen, &info))
        return false;
    const int cols = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    const COORD size{static_cast<SHORT>(cols > SCREEN_COLS ? cols : SCREEN_COLS),
                     static_cast<SHORT>(rows > SCREEN_ROWS ? rows : SCREEN_ROWS)};
    if (info.dwSize.X != size.X || info.dwSize.Y != size.Y || info.srWindow.Left != 0 ||
        info.srWindow.Top != 0) {
        // The window to the top left first (it fits the old buffer), then
        // the buffer, then the window once more (it fits the new one).
        const SMALL_RECT window{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
        SetConsoleWindowInfo(con.screen, TRUE, &window);
        SetConsoleScreenBufferSize(con.screen, size);
        SetConsoleWindowInfo(con.screen, TRUE, &window);
    }
    const bool changed = cols != con.cols || rows != con.rows;
    con.cols = cols;
    con.rows = rows;
    return changed;
}

bool size_fits()
{
    return size_verdict_for(con.cols, con.rows, console_work_in_memory()) == size_verdict::draw;
}

// Blanks the whole buffer (beyond 80x25 as well); everything is drawn anew.
void clear_buffer()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(con.screen, &info))
        return;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterW(con.screen, L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(con.screen, NOTICE_ATTR, cells, COORD{0, 0}, &done);
    con.shown_valid = false;
    con.shown_cursor = COORD{-1, -1};
}

std::wstring utf16(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

void show_notice(bool can_quit)
{
    clear_buffer();
    const std::vector<std::string> lines = size_notice_lines(con.cols, con.rows, can_quit);
    SHORT y = 0;
    for (const std::string& line : lines) {
        if (y >= con.rows)
            break;
        const std::wstring text = utf16(line);
        DWORD done = 0;
        WriteConsoleOutputCharacterW(con.screen, text.data(), static_cast<DWORD>(text.size()), COORD{0, y},
                                     &done);
        ++y;
    }
    SetConsoleCursorPosition(con.screen, COORD{0, y < con.rows ? y : static_cast<SHORT>(con.rows - 1)});
    con.notice_shown = true;
}

[[noreturn]] void console_gone()
{
    // The console went away under the program (its input failed): as after
    // a close event.
    recovery_run();
    end_program(WINCON_EXIT_CLOSED);
}

bool is_ctrl_l(const KEY_EVENT_RECORD& k)
{
    return k.bKeyDown && k.uChar.UnicodeChar == 12 &&
           !(k.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED));
}

console_key_record key_fields(const KEY_EVENT_RECORD& k)
{
    console_key_record r;
    r.key_down = k.bKeyDown != FALSE;
    r.repeat_count = k.wRepeatCount;
    r.virtual_key = k.wVirtualKeyCode;
    r.unicode_char = static_cast<char16_t>(k.uChar.UnicodeChar);
    r.control_state = k.dwControlKeyState;
    return r;
}

// Tells a waiting test that the backend waits for input, once per wait.
void report_idle()
{
    DWORD pending = 0;
    if (idle_hook != nullptr && !con.idle_reported && GetNumberOfConsoleInputEvents(con.in, &pending) &&
        pending == 0) {
        con.idle_reported = true;
        idle_hook();
    }
}

// The user left at the size notice: the console given back, one line on
// standard error (read before a window of the program's own closes),
// status 1.
[[noreturn]] void leave_at_notice()
{
    give_back_console();
    std::fputs(size_notice_farewell("window", con.cols, con.rows).c_str(), stderr);
    std::fflush(stderr);
    hold_window_for_reading();
    end_program(1);
}

// Whether a key typed at the notice ends the program.
bool quit_key(const KEY_EVENT_RECORD& k)
{
    key_record_decoder keys;
    keys.feed(key_fields(k));
    return size_notice_quit_in(keys);
}

// Shows the notice and waits, dropping the keys typed meanwhile, until the
// window is large enough again; then everything is drawn anew. The quit
// keys end the program here while nothing would be lost (size_verdict_for).
void wait_for_room()
{
    const bool can_quit =
        size_verdict_for(con.cols, con.rows, console_work_in_memory()) == size_verdict::wait_or_quit;
    bool notice_current = false;
    while (!size_fits()) {
        if (!notice_current) {
            show_notice(can_quit);
            notice_current = true;
            con.idle_reported = false;
        }
        report_idle();
        const DWORD waited = WaitForSingleObject(con.in, SIZE_POLL_MS);
        if (waited != WAIT_TIMEOUT && waited != WAIT_OBJECT_0)
            console_gone();
        if (waited == WAIT_OBJECT_0) {
            INPUT_RECORD records[64];
            DWORD n = 0;
            if (!ReadConsoleInputW(con.in, records, 64, &n))
                console_gone();
            con.idle_reported = false; // the keys dropped, a new wait
            for (DWORD i = 0; i < n; ++i) {
                if (records[i].EventType != KEY_EVENT)
                    continue;
                if (is_ctrl_l(records[i].Event.KeyEvent))
                    notice_current = false; // drawn anew
                else if (can_quit && quit_key(records[i].Event.KeyEvent))
                    leave_at_notice();
            }
        }
        if (read_window_size())
            notice_current = false; // another size, another notice
    }
    if (con.notice_shown) {
        con.notice_shown = false;
        clear_buffer();
        con.idle_reported = false;
    }
}

// ---- drawing -----------------------------------------------------------------

// A cell as the console shows it: the CP437 glyph, and the attribute byte
// without its blink bit (the console's bit 7 is a bright background).
CHAR_INFO console_cell(const screen_cell& cell)
{
    CHAR_INFO out;
    out.Char.UnicodeChar = static_cast<WCHAR>(cp437_glyph(cell.ch));
    out.Attributes = static_cast<WORD>(cell.attr & 0x7F);
    return out;
}

bool same_cell(const CHAR_INFO& a, const CHAR_INFO& b)
{
    return a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes;
}

// Writes the cells that differ from what the buffer shows, one run per
// changed row (from its first changed cell to its last), then the cursor.
void draw(const screen_state& s)
{
    for (int y = 0; y < SCREEN_ROWS; ++y) {
        CHAR_INFO row[SCREEN_COLS];
        int first = -1, last = -1;
        for (int x = 0; x < SCREEN_COLS; ++x) {
            row[x] = console_cell(s.cells[y][x]);
            if (!con.shown_valid || !same_cell(row[x], con.shown[y][x])) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        SMALL_RECT region{static_cast<SHORT>(first), static_cast<SHORT>(y), static_cast<SHORT>(last),
                          static_cast<SHORT>(y)};
        WriteConsoleOutputW(con.screen, row, COORD{SCREEN_COLS, 1}, COORD{static_cast<SHORT>(first), 0},
                            &region);
        std::memcpy(&con.shown[y][first], &row[first],
                    sizeof(CHAR_INFO) * static_cast<std::size_t>(last - first + 1));
    }
    con.shown_valid = true;
    const COORD cursor{static_cast<SHORT>(s.cursor_x - 1), static_cast<SHORT>(s.cursor_y - 1)};
    if (cursor.X != con.shown_cursor.X || cursor.Y != con.shown_cursor.Y) {
        SetConsoleCursorPosition(con.screen, cursor);
        con.shown_cursor = cursor;
    }
}

void present(const screen_state& screen)
{
    if (read_window_size() && size_fits())
        clear_buffer(); // the console may have moved or dropped cells
    if (!size_fits())
        wait_for_room();
    if (con.monochrome) {
        static screen_state mono;
        monochrome_screen(screen, mono);
        draw(mono);
    } else {
        draw(screen);
    }
}

// Everything drawn anew; a waiting test sees the screen again.
void repaint()
{
    clear_buffer();
    present(console_screen());
    con.idle_reported = false;
}

// ---- keys --------------------------------------------------------------------

void take_record(const INPUT_RECORD& record)
{
    switch (record.EventType) {
    case KEY_EVENT:
        if (is_ctrl_l(record.Event.KeyEvent)) {
            repaint(); // the key is the backend's: it never reaches the program
            return;
        }
        con.decoder.feed(key_fields(record.Event.KeyEvent));
        return;
    case WINDOW_BUFFER_SIZE_EVENT:
        if (read_window_size())
            repaint();
        return;
    case MOUSE_EVENT: {
        const MOUSE_EVENT_RECORD& m = record.Event.MouseEvent;
        console_mouse_record r;
        r.x = m.dwMousePosition.X;
        r.y = m.dwMousePosition.Y;
        r.buttons = m.dwButtonState;
        r.flags = m.dwEventFlags;
        con.decoder.feed_mouse(r);
        return;
    }
    default:
        return; // focus and menu events
    }
}

// The records waiting in the console's input (at least one: waits for it).
void take_records()
{
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!ReadConsoleInputW(con.in, records, 64, &n))
        console_gone();
    for (DWORD i = 0; i < n; ++i)
        take_record(records[i]);
}

int read_key()
{
    for (;;) {
        if (con.decoder.has_key()) {
            con.idle_reported = false;
            return con.decoder.next_key();
        }
        report_idle();
        const DWORD waited = WaitForSingleObject(con.in, SIZE_POLL_MS);
        if (waited == WAIT_TIMEOUT) {
            if (read_window_size())
                repaint();
            continue;
        }
        if (waited != WAIT_OBJECT_0)
            console_gone();
        take_records();
    }
}

// A key already typed, or -1: the console's waiting records are read
// without waiting for more.
int poll_key()
{
    for (;;) {
        if (con.decoder.has_key())
            return con.decoder.next_key();
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(con.in, &waiting))
            console_gone();
        if (waiting == 0)
            return -1;
        take_records();
    }
}

// The console sounds its bell for a BEL written to it; the cursor stays.
void beep()
{
    DWORD done = 0;
    WriteConsoleW(con.screen, L"\a", 1, &done, nullptr);
}

// The console's calls. A process has one console: its state is the
// backend's own (the control handler reaches it too), no context is needed.
void present_screen(void*, const screen_state& screen) { present(screen); }
int next_key(void*) { return read_key(); }
int waiting_key(void*) { return poll_key(); }
void sound_bell(void*) { beep(); }
void close_backend(void*) { backend_close(); }

const console_backend wincon_backend{nullptr,    present_screen, next_key, waiting_key,
                                     sound_bell, close_backend,  nullptr};

// ---- the ways out ------------------------------------------------------------

constexpr DWORD HOLD_TURN_MS = 20;

// The console given back and the program ended, after a close, logoff or
// shutdown event: from the control handler, or at the end of the transfer
// that held the event.
[[noreturn]] void end_for_console_event(int)
{
    recovery_run();
    end_program(WINCON_EXIT_CLOSED);
}

// Runs on a thread of its own that the system starts for the event.
// Ctrl-C cannot come (input is not processed: it is a key); Ctrl-Break,
// which the console raises whatever the mode, is ignored. A close, logoff
// or shutdown gives the console back and ends the program; the system
// would end it a few seconds after this returns anyway.
BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // A squadron file open for a load or a save is finished first: the
        // request is held, and the end of the transfer carries it out on
        // the program's thread; this thread looks again in short turns, in
        // case the transfer ended just before the request was held.
        while (transfer_hold(static_cast<int>(event)))
            Sleep(HOLD_TURN_MS);
        end_for_console_event(static_cast<int>(event));
        return TRUE;
    default:
        return FALSE;
    }
}

// A crash: the console back, then the system's own handling of it.
LONG WINAPI on_crash(EXCEPTION_POINTERS*)
{
    give_back_console();
    return EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int sig)
{
    give_back_console();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

DWORD input_mode(DWORD users)
{
    const char* mouse = std::getenv("WINGDESK_MOUSE");
    if (mouse != nullptr && std::strcmp(mouse, "off") == 0)
        return ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | (users & ENABLE_QUICK_EDIT_MODE);
    return ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS;
}

bool input_is_console(HANDLE h, DWORD& mode)
{
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode);
}

} // namespace

void wincon_set_idle_hook(wincon_idle_fn hook) { idle_hook = hook; }

int wincon_console_event(unsigned long event) { return on_console_event(event); }

bool backend_open()
{
    if (con.open)
        return true;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD in_mode = 0;
    if (!input_is_console(in, in_mode)) {
        std::fputs("wingdesk: standard input is not a console\n", stderr);
        return false;
    }
    // The screen buffer active now, even when standard output is redirected.
    HANDLE user_screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE screen =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (user_screen == INVALID_HANDLE_VALUE || screen == INVALID_HANDLE_VALUE) {
        if (user_screen != INVALID_HANDLE_VALUE)
            CloseHandle(user_screen);
        if (screen != INVALID_HANDLE_VALUE)
            CloseHandle(screen);
        std::fputs("wingdesk: cannot open the console's screen\n", stderr);
        return false;
    }

    con.in = in;
    con.saved_in_mode = in_mode;
    con.user_screen = user_screen;
    con.screen = screen;
    const char* no_color = std::getenv("NO_COLOR");
    con.monochrome = no_color != nullptr && *no_color != '\0';
    con.decoder.reset();
    con.idle_reported = false;
    con.notice_shown = false;
    con.cols = con.rows = 0;
    given_back = false;

    // The ways back are in place before the console is changed.
    transfer_on_release(end_for_console_event);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    con.previous_filter = SetUnhandledExceptionFilter(on_crash);
    con.previous_abort = std::signal(SIGABRT, on_abort);

    // Key records: no line input, no echo, no Ctrl-C processing; window
    // size events; the mouse's records, with quick edit (the console's own
    // selection, which would take the clicks) off while the program runs.
    // WINGDESK_MOUSE=off: no mouse, quick edit as the user has it.
    SetConsoleMode(in, input_mode(in_mode));
    const CONSOLE_CURSOR_INFO cursor{CURSOR_SIZE, TRUE};
    SetConsoleCursorInfo(screen, &cursor);
    read_window_size();
    clear_buffer();
    SetConsoleActiveScreenBuffer(screen);
    con.open = true;

    // The program's standard output is its screen, wherever the process's
    // own standard output goes: no text of a screen leaves the console.
    set_stdout_is_console(true);
    console_attach(&wincon_backend);
    return true;
}

void backend_close()
{
    if (!con.open)
        return;
    con.open = false;
    console_attach(nullptr);
    set_stdout_is_console(false);

    give_back_console();
    SetConsoleCtrlHandler(on_console_event, FALSE);
    transfer_on_release(nullptr);
    SetUnhandledExceptionFilter(con.previous_filter);
    std::signal(SIGABRT, con.previous_abort);

    // The last screen's text (a final message) stays readable on the user's
    // screen; a cleared screen leaves nothing.
    const std::wstring text = utf16(final_screen_text(console_screen()));
    DWORD done = 0;
    if (!text.empty())
        WriteConsoleW(con.user_screen, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);

    CloseHandle(con.screen);
    CloseHandle(con.user_screen);
    con.screen = con.user_screen = INVALID_HANDLE_VALUE;
}
