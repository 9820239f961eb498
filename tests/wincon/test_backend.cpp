// The Windows console backend in a real console (wine's, inside a
// pseudo-terminal): the whole program runs in this process on the backend;
// each time it waits for a key, the console's screen buffer is read back
// with ReadConsoleOutputW and compared, cell by cell and with the cursor,
// with the console in memory, and the next keys are written into the
// console's input as key records. The ways out (QUIT, the missing-files
// message, a crash, a console close event) must each leave the user's own
// screen buffer active again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend.h"
#include "bytes.h"
#include "console.h"
#include "cp437.h"
#include "file_faults.h"
#include "history.h"
#include "lock_holder.h"
#include "portable.h"
#include "process.h"
#include "recovery.h"
#include "screen_render.h"
#include "sqdmenu.h"
#include "temp_dir.h"
#include "wincon/hooks.h"

// After console.h: windows.h defines DELETE.
#include <windows.h>

namespace {

constexpr const char* USER_MARK = "THE USER'S OWN SCREEN";
constexpr std::size_t SUPPLY_AT = 11666, ORDNANCE_AT = SUPPLY_AT + 4;
constexpr std::size_t RECORDS_AT = 61, MEDALS_AT = 52, FATIGUE_AT = 37;

HANDLE open_console(const wchar_t* name)
{
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// ---- the console's input -------------------------------------------------------

void write_records(const std::vector<INPUT_RECORD>& records)
{
    HANDLE in = open_console(L"CONIN$");
    DWORD written = 0;
    WriteConsoleInputW(in, records.data(), static_cast<DWORD>(records.size()), &written);
    CloseHandle(in);
    EXPECT_EQ(written, records.size());
}

INPUT_RECORD key_record(bool down, WORD vk, wchar_t ch, DWORD state)
{
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = vk;
    r.Event.KeyEvent.uChar.UnicodeChar = ch;
    r.Event.KeyEvent.dwControlKeyState = state;
    return r;
}

// A key pressed and released, as the console reports it.
struct key_press {
    WORD vk;
    wchar_t ch;
    DWORD state;
};

key_press chr(char c)
{
    const WORD vk = (c >= 'a' && c <= 'z') ? static_cast<WORD>(c - 'a' + 'A') : static_cast<WORD>(c);
    return {vk, static_cast<wchar_t>(c), (c >= 'A' && c <= 'Z') ? static_cast<DWORD>(SHIFT_PRESSED) : 0u};
}
const key_press ENTER{VK_RETURN, 13, 0}, ESC{VK_ESCAPE, 27, 0}, TAB{VK_TAB, 9, 0};
// Esc and Enter by their virtual key alone, as wine's console and injected
// input give them.
const key_press BARE_ESC{VK_ESCAPE, 0, 0}, BARE_ENTER{VK_RETURN, 0, 0};
const key_press DOWN{VK_DOWN, 0, ENHANCED_KEY};
const key_press CTRL_C{'C', 3, LEFT_CTRL_PRESSED};
const key_press CTRL_L{'L', 12, LEFT_CTRL_PRESSED};

void press(const std::vector<key_press>& keys)
{
    std::vector<INPUT_RECORD> records;
    for (const key_press& k : keys) {
        records.push_back(key_record(true, k.vk, k.ch, k.state));
        records.push_back(key_record(false, k.vk, k.ch, k.state));
    }
    write_records(records);
}

// The mouse's records as the console reports them, at column x, row y.
INPUT_RECORD mouse_record(int x, int y, DWORD buttons, DWORD flags = 0)
{
    INPUT_RECORD r{};
    r.EventType = MOUSE_EVENT;
    r.Event.MouseEvent.dwMousePosition = COORD{static_cast<SHORT>(x - 1), static_cast<SHORT>(y - 1)};
    r.Event.MouseEvent.dwButtonState = buttons;
    r.Event.MouseEvent.dwEventFlags = flags;
    return r;
}

void click_at(int x, int y)
{
    write_records({mouse_record(x, y, FROM_LEFT_1ST_BUTTON_PRESSED), mouse_record(x, y, 0)});
}

void double_click_at(int x, int y)
{
    write_records({mouse_record(x, y, FROM_LEFT_1ST_BUTTON_PRESSED), mouse_record(x, y, 0),
                   mouse_record(x, y, FROM_LEFT_1ST_BUTTON_PRESSED, DOUBLE_CLICK), mouse_record(x, y, 0)});
}

void wheel_toward_user(int x, int y)
{
    write_records({mouse_record(x, y, static_cast<DWORD>(-120) << 16, MOUSE_WHEELED)});
}

DWORD input_mode()
{
    HANDLE in = open_console(L"CONIN$");
    DWORD mode = 0;
    GetConsoleMode(in, &mode);
    CloseHandle(in);
    return mode;
}

void set_input_mode(DWORD mode)
{
    HANDLE in = open_console(L"CONIN$");
    SetConsoleMode(in, mode);
    CloseHandle(in);
}

// ---- the console's screen --------------------------------------------------------

// NO_COLOR is set: the screen is the console's in monochrome.
bool expect_monochrome = false;

struct comparison {
    int cells = 0;     // cells compared
    int different = 0; // of those, not as the console in memory has them
    std::string first; // the first difference
};

// The active screen buffer's 80x25 cells and cursor against the console in
// memory: each cell its CP437 glyph, in its colours without blink.
comparison compare_with_console()
{
    comparison c;
    HANDLE out = open_console(L"CONOUT$");
    CHAR_INFO cells[SCREEN_ROWS * SCREEN_COLS];
    SMALL_RECT region{0, 0, SCREEN_COLS - 1, SCREEN_ROWS - 1};
    const BOOL read = ReadConsoleOutputW(out, cells, COORD{SCREEN_COLS, SCREEN_ROWS}, COORD{0, 0}, &region);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out, &info);
    CloseHandle(out);
    if (!read) {
        c.different = 1;
        c.first = "the screen buffer cannot be read";
        return c;
    }
    static screen_state mono;
    const screen_state* shown = &console_screen();
    if (expect_monochrome) {
        monochrome_screen(console_screen(), mono);
        shown = &mono;
    }
    const screen_state& s = *shown;
    for (int y = 0; y < SCREEN_ROWS; ++y) {
        for (int x = 0; x < SCREEN_COLS; ++x) {
            const CHAR_INFO& got = cells[y * SCREEN_COLS + x];
            const screen_cell& want = s.cells[y][x];
            ++c.cells;
            if (got.Char.UnicodeChar != static_cast<WCHAR>(cp437_glyph(want.ch)) ||
                got.Attributes != (want.attr & 0x7F)) {
                if (c.different++ == 0) {
                    char what[160];
                    std::snprintf(what, sizeof what,
                                  "cell (%d,%d): U+%04X attr %02X, the console has byte %d attr %02X", x + 1,
                                  y + 1, got.Char.UnicodeChar, got.Attributes, want.ch, want.attr);
                    c.first = what;
                }
            }
        }
    }
    if (info.dwCursorPosition.X != s.cursor_x - 1 || info.dwCursorPosition.Y != s.cursor_y - 1) {
        ++c.different;
        if (c.first.empty())
            c.first = "the cursor is elsewhere";
    }
    return c;
}

// The console in memory as text, for failure messages.
std::string memory_text()
{
    std::string out;
    for (int y = 0; y < SCREEN_ROWS; ++y) {
        std::string line;
        for (int x = 0; x < SCREEN_COLS; ++x)
            line.push_back(static_cast<char>(console_screen().cells[y][x].ch));
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

bool memory_shows(const std::string& text) { return memory_text().find(text) != std::string::npos; }

// The text of the user's screen buffer (all of it, rows joined by line ends).
std::string buffer_text(HANDLE buffer)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(buffer, &info))
        return "";
    std::string out;
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        std::vector<wchar_t> row(static_cast<std::size_t>(info.dwSize.X));
        DWORD got = 0;
        ReadConsoleOutputCharacterW(buffer, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &got);
        for (DWORD i = 0; i < got; ++i)
            out.push_back(row[i] < 128 ? static_cast<char>(row[i]) : '?');
        out.push_back('\n');
    }
    return out;
}

// Marks the user's screen buffer (the active one) at its top row.
void mark_user_screen()
{
    HANDLE out = open_console(L"CONOUT$");
    const std::wstring mark(USER_MARK, USER_MARK + std::strlen(USER_MARK));
    DWORD done = 0;
    WriteConsoleOutputCharacterW(out, mark.data(), static_cast<DWORD>(mark.size()), COORD{0, 0}, &done);
    CloseHandle(out);
}

bool user_screen_active()
{
    HANDLE out = open_console(L"CONOUT$");
    const bool marked = buffer_text(out).find(USER_MARK) != std::string::npos;
    CloseHandle(out);
    return marked;
}

// The window (and the buffer with it) made cols x rows.
void resize_window(SHORT cols, SHORT rows)
{
    HANDLE out = open_console(L"CONOUT$");
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out, &info);
    const SMALL_RECT window{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
    if (cols <= info.dwSize.X && rows <= info.dwSize.Y) {
        SetConsoleWindowInfo(out, TRUE, &window);
        SetConsoleScreenBufferSize(out, COORD{cols, rows});
    } else {
        SetConsoleScreenBufferSize(out, COORD{cols, rows});
        SetConsoleWindowInfo(out, TRUE, &window);
    }
    CloseHandle(out);
}

// What another program's output does to the screen: text over row 2.
void scribble_over_screen()
{
    HANDLE out = open_console(L"CONOUT$");
    const std::wstring junk(60, L'#');
    DWORD done = 0;
    WriteConsoleOutputCharacterW(out, junk.data(), static_cast<DWORD>(junk.size()), COORD{0, 1}, &done);
    CloseHandle(out);
}

// ---- a run of the program ---------------------------------------------------------

// One wait for a key: where the program should be (a text on the screen),
// what to do there besides, and the keys to press.
struct step {
    const char* where;
    std::vector<key_press> keys;
    std::function<void()> also = nullptr;
    bool notice = false; // the size notice shows, not the console
};

struct run_state {
    std::vector<step> steps;
    std::size_t next = 0;
    int screens = 0;
    long cells = 0;
};
run_state run;

// At each wait: the screen compared, the step's place checked, its keys
// pressed. After the last step nothing is pressed, and the test fails on
// the exhausted script when the program still waits.
std::string active_text()
{
    HANDLE out = open_console(L"CONOUT$");
    std::string text = buffer_text(out);
    CloseHandle(out);
    return text;
}

void on_idle()
{
    if (run.next >= run.steps.size()) {
        ADD_FAILURE() << "the program waits for a key after the script's end:\n" << memory_text();
        press({chr('n'), ESC, chr('n')});
        return;
    }
    const step& s = run.steps[run.next++];
    if (s.notice) {
        const std::string shown = active_text();
        EXPECT_NE(shown.find(s.where), std::string::npos) << "step " << run.next << ": no notice:\n" << shown;
    } else {
        const comparison c = compare_with_console();
        ++run.screens;
        run.cells += c.cells;
        EXPECT_EQ(c.different, 0) << "step " << run.next << ": " << c.first << "\n" << memory_text();
        EXPECT_TRUE(memory_shows(s.where)) << "step " << run.next << ": not at \"" << s.where << "\":\n"
                                           << memory_text();
    }
    if (s.also)
        s.also();
    press(s.keys);
}

class ConsoleBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        char cwd[MAX_PATH];
        ASSERT_TRUE(GetCurrentDirectoryA(MAX_PATH, cwd));
        old_dir_ = cwd;
        dir_ = make_temp_dir();
        ASSERT_FALSE(dir_.empty());
        ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
        ASSERT_EQ(portable::run_program(portable::program_beside("mkdemo.exe"), {"demo"}, "mkdemo.out"), 0);
        ASSERT_TRUE(SetCurrentDirectoryA("demo"));
        console_reset();
        run = run_state{};
        mark_user_screen();
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(old_dir_.c_str());
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // The program from its start to its end on the backend.
    void run_program(std::vector<step> steps)
    {
        run.steps = std::move(steps);
        ASSERT_TRUE(backend_open());
        // The test's report goes to a file, and still the program's standard
        // output is the console: the supply screen's label comes through it.
        EXPECT_TRUE(stdout_is_console()) << "standard output redirected, and so the label lost";
        EXPECT_FALSE(user_screen_active()) << "the program's own screen buffer is active";
        wincon_set_idle_hook(on_idle);
        main_menu();
        wincon_set_idle_hook(nullptr);
        backend_close();
        EXPECT_EQ(run.next, run.steps.size()) << "the program ended before the script";
        EXPECT_TRUE(user_screen_active()) << "the user's screen buffer is active again";
    }

    static bytes read(const char* name)
    {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string old_dir_;
    std::string dir_;
};

TEST_F(ConsoleBackend, EveryScreenOfAnEditAndASaveIsTheConsolesCellForCell)
{
    const bytes sqf = read("squad0.sqf");
    const bytes caf = read("squad0.caf");
    const std::vector<key_press> eight_tabs(8, TAB);
    std::vector<key_press> to_medal = eight_tabs;
    to_medal.push_back(ENTER);

    run_program({
        {"CHOOSE A SQUADRON TO LOAD:", {ENTER}},
        {"EDIT SQUADRON ROSTER", {ENTER}},
        {"FLIGHT DUTY ROSTER CONTROL", {ENTER}},
        {"LAST NAME", to_medal},                        // the grid, to the first pilot's medals
        {"CONFIRMED KILLS:", {ENTER, chr('3'), ENTER}}, // the vanity screen: the first medal 3
        {"CONFIRMED KILLS:", {ESC}},
        // Another program writes over the screen; Ctrl-L draws it anew (the
        // program's own screen has not changed, so only a repaint of every
        // cell mends it) and never reaches the program.
        {"LAST NAME", {CTRL_L}, [] { scribble_over_screen(); }},
        {"LAST NAME", {BARE_ESC}},
        {"FLIGHT DUTY ROSTER CONTROL", {ESC}},
        {"EDIT SQUADRON ROSTER", {DOWN, BARE_ENTER}},
        {"SUPPLY REQUISITION & INVENTORY CONTROL", {DOWN, ENTER}},
        {"SUPPLY STATUS", {DOWN, DOWN, DOWN, DOWN, ENTER, chr('7'), ENTER}}, // ordnance slot 3
        {"SUPPLY STATUS", {BARE_ESC}},
        {"SUPPLY REQUISITION & INVENTORY CONTROL", {ESC}},
        // A window smaller than the screen: the notice, then the screen
        // again when the window is large enough.
        {"EDIT SQUADRON ROSTER", {}, [] { resize_window(70, 20); }},
        // With a squadron in memory the quit keys do nothing at the notice.
        {"This one is 70x20.", {chr('q'), ESC, CTRL_C}, nullptr, true},
        {"This one is 70x20.", {}, [] { resize_window(100, 30); }, true},
        {"EDIT SQUADRON ROSTER", {DOWN, DOWN, DOWN, ENTER}}, // SAVE CHANGES
        {"EDIT SQUADRON ROSTER", {ESC}},                     // QUIT
        // Ctrl-C is an ordinary key, which the save question ignores, and
        // Ctrl-Break (an event, whatever the input mode) is handled by
        // ignoring it: the program goes on. Wine's console in a terminal
        // does not raise the event itself, so the handler is called as the
        // system would call it.
        {"Do you want to save your changes (Y/N)?",
         {CTRL_C},
         [] {
             EXPECT_TRUE(wincon_console_event(CTRL_BREAK_EVENT));
             EXPECT_TRUE(wincon_console_event(CTRL_C_EVENT));
         }},
        {"Do you want to save your changes (Y/N)?", {chr('n')}},
    });

    bytes want_sqf = sqf;
    want_sqf[RECORDS_AT + MEDALS_AT] = 3;
    EXPECT_EQ(read("squad0.sqf"), want_sqf);
    bytes want_caf = caf;
    want_caf[ORDNANCE_AT + 2 * 3] = 7;
    EXPECT_EQ(read("squad0.caf"), want_caf);
    std::printf("screens compared: %d, %ld cells\n", run.screens, run.cells);
}

// The mouse's records reach the screens as the keys they stand for: a
// click on a menu item highlights it, a click on the highlighted one chooses
// it (and a double click's second press is dropped), a click in
// the grid moves the highlight and the wheel moves it on, a click on the N
// answers the save question. Quick edit is off while the program runs and
// back as the user had it at the end.
TEST_F(ConsoleBackend, ClicksAndTheWheelActAsTheirKeys)
{
    set_input_mode(input_mode() | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS);
    const DWORD users = input_mode();
    DWORD running = 0;
    const auto lit = [](int x, int y, unsigned char attr) {
        EXPECT_EQ(console_screen().cells[y - 1][x - 1].attr, attr) << "(" << x << "," << y << ")\n"
                                                                   << memory_text();
    };
    constexpr unsigned char MENU_HIGHLIGHT = 0x1F, GRID_HIGHLIGHT = 0x72;
    run_program({
        {"CHOOSE A SQUADRON TO LOAD:", {ENTER}, [&] { running = input_mode(); }},
        {"EDIT SQUADRON ROSTER", {}, [] { click_at(22, 11); }},
        {"EDIT SQUADRON ROSTER",
         {},
         [&] {
             lit(20, 11, MENU_HIGHLIGHT);
             double_click_at(22, 11); // the first press chooses the highlighted item
         }},
        // The double click's second press is not the next menu's.
        {"SUPPLY REQUISITION & INVENTORY CONTROL", {ESC}, [&] { lit(20, 10, MENU_HIGHLIGHT); }},
        {"EDIT SQUADRON ROSTER", {}, [] { click_at(20, 10); }}, // the highlighted item
        {"FLIGHT DUTY ROSTER CONTROL", {ENTER}},
        {"LAST NAME", {}, [] { click_at(41, 8); }},
        {"LAST NAME",
         {},
         [&] {
             lit(40, 8, GRID_HIGHLIGHT);
             wheel_toward_user(1, 1);
         }},
        {"LAST NAME", {ESC}, [&] { lit(40, 9, GRID_HIGHLIGHT); }},
        {"FLIGHT DUTY ROSTER CONTROL", {ESC}},
        {"EDIT SQUADRON ROSTER", {ESC}}, // QUIT
        {"Do you want to save your changes (Y/N)?", {}, [] { click_at(46, 20); }},
    });
    EXPECT_EQ(running & (ENABLE_MOUSE_INPUT | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS),
              static_cast<DWORD>(ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS));
    EXPECT_EQ(input_mode(), users);
}

// Row 21 of the console's active screen buffer shows the lock-wait notice
// at column 10 in blue on light grey, within timeout_ms.
bool console_shows_lock_notice(int timeout_ms)
{
    const std::string notice = "WAITING FOR ANOTHER PROGRAM TO RELEASE THE FILE - PRESS ESC TO GIVE UP";
    const DWORD until = GetTickCount() + static_cast<DWORD>(timeout_ms);
    do {
        HANDLE out = open_console(L"CONOUT$");
        CHAR_INFO cells[SCREEN_COLS];
        SMALL_RECT region{0, 20, SCREEN_COLS - 1, 20};
        const BOOL read = ReadConsoleOutputW(out, cells, COORD{SCREEN_COLS, 1}, COORD{0, 0}, &region);
        CloseHandle(out);
        bool shown = read != 0;
        for (std::size_t i = 0; shown && i < notice.size(); ++i)
            shown = cells[9 + i].Char.UnicodeChar == static_cast<WCHAR>(notice[i]) &&
                    cells[9 + i].Attributes == 0x71;
        if (shown)
            return true;
        Sleep(20);
    } while (GetTickCount() < until);
    return false;
}

// A save that meets another process's lock: after a second the notice is on
// the console, Esc gives the save up with its messages, the console shows
// the screen as the console in memory has it, and nothing is written.
TEST_F(ConsoleBackend, EscAtTheLockNoticeGivesTheSaveUp)
{
    const bytes sqf = read("squad0.sqf");
    const bytes caf = read("squad0.caf");
    std::unique_ptr<lock_holder> other;
    std::thread watcher;
    bool notice_seen = false;
    run_program({
        {"CHOOSE A SQUADRON TO LOAD:", {ENTER}},
        {"EDIT SQUADRON ROSTER", {DOWN, ENTER}},
        {"SUPPLY REQUISITION & INVENTORY CONTROL", {ENTER}}, // FULL RESUPPLY
        {"SUPPLY REQUISITION & INVENTORY CONTROL", {ESC}},
        {"EDIT SQUADRON ROSTER",
         {DOWN, DOWN, DOWN, ENTER}, // SAVE CHANGES, into the wait
         [&] {
             other = std::make_unique<lock_holder>("squad0.sqf", true);
             ASSERT_TRUE(other->ready());
             watcher = std::thread([&] {
                 notice_seen = console_shows_lock_notice(5000);
                 press({chr('x'), ESC});
             });
         }},
        {"ERROR IN SAVING SQUAD!!!!!!!", {chr('k')}},
        {"CAMPAIGN FILE!!!!", {chr('k')}}, // the message runs on past the row's end
        {"EDIT SQUADRON ROSTER", {ESC}},   // QUIT
        {"Do you want to save your changes (Y/N)?", {chr('n')}},
    });
    if (watcher.joinable())
        watcher.join();
    EXPECT_TRUE(notice_seen);
    ASSERT_TRUE(other != nullptr);
    EXPECT_TRUE(other->holding());
    other.reset();
    EXPECT_EQ(read("squad0.sqf"), sqf);
    EXPECT_EQ(read("squad0.caf"), caf);
}

TEST_F(ConsoleBackend, NoColorGivesTheMonochromeScreens)
{
    portable::set_env("NO_COLOR", "1");
    expect_monochrome = true;
    run_program({
        {"CHOOSE A SQUADRON TO LOAD:", {DOWN, ENTER}},
        {"EDIT SQUADRON ROSTER", {ENTER}},
        {"FLIGHT DUTY ROSTER CONTROL", {ENTER}},
        {"LAST NAME", {ESC}},
        {"FLIGHT DUTY ROSTER CONTROL", {ESC}},
        {"EDIT SQUADRON ROSTER", {ESC}},
        {"Do you want to save your changes (Y/N)?", {chr('N')}},
    });
    expect_monochrome = false;
    portable::unset_env("NO_COLOR");
}

TEST_F(ConsoleBackend, TheMissingFilesMessageStaysReadable)
{
    std::remove("squad3.sqf");
    ASSERT_TRUE(backend_open());
    main_menu();
    backend_close();
    EXPECT_TRUE(user_screen_active());
    HANDLE out = open_console(L"CONOUT$");
    const std::string text = buffer_text(out);
    CloseHandle(out);
    EXPECT_NE(text.find("SOME OF YOUR FALCON 3 SQUAD FILES ARE MISSING or"), std::string::npos);
    EXPECT_NE(text.find("you have not created any squadrons yet!"), std::string::npos);
}

// ---- a window of the program's own --------------------------------------------------

// How the console would answer: the processes on it, and whether it has a
// window.
unsigned long faked_processes = 0;
bool faked_window = false;
unsigned long fake_process_count() { return faked_processes; }
bool fake_has_window() { return faked_window; }

std::size_t count_in(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::size_t prompts_shown() { return count_in(active_text(), HOLD_WINDOW_PROMPT); }

// The prompt shown once more than before, within timeout_ms.
bool prompt_comes(std::size_t before, int timeout_ms)
{
    const DWORD until = GetTickCount() + static_cast<DWORD>(timeout_ms);
    do {
        if (prompts_shown() > before)
            return true;
        Sleep(20);
    } while (GetTickCount() < until);
    return false;
}

// The missing-files message, then the wait for a key where the console was
// made for the program alone: exactly one process on it and a window. With
// more processes (started from cmd or a script), a failed count, or no
// window (wine's console in a terminal, as the system answers here) it ends
// at once.
TEST_F(ConsoleBackend, AWindowOfItsOwnWaitsForAKeyAfterTheMissingFilesMessage)
{
    struct {
        const char* what;
        bool faked;
        unsigned long processes;
        bool window;
        bool waits;
    } const cases[] = {
        {"a window of its own", true, 1, true, true},
        {"started from a console", true, 2, true, false},
        {"the count failed", true, 0, true, false},
        {"a console without a window", true, 1, false, false},
        {"wine's console in a terminal", false, 0, false, false},
    };
    std::remove("squad3.sqf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        faked_processes = c.processes;
        faked_window = c.window;
        if (c.faked)
            hold_window_probes(fake_process_count, fake_has_window);
        ASSERT_TRUE(backend_open());
        main_menu();
        backend_close();
        const std::size_t before = prompts_shown();
        std::atomic<bool> pressed{false};
        bool prompt_seen = false;
        std::thread presser;
        if (c.waits)
            presser = std::thread([&] {
                prompt_seen = prompt_comes(before, 5000);
                pressed = true;
                press({chr('x')});
            });
        hold_window_for_reading();
        const bool returned_after_key = pressed;
        if (presser.joinable())
            presser.join();
        hold_window_probes(nullptr, nullptr);
        FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
        if (c.waits) {
            EXPECT_TRUE(prompt_seen);
            EXPECT_TRUE(returned_after_key) << "it waited for the key";
            // The message stands above the prompt.
            const std::string text = active_text();
            const std::size_t prompt_at = text.rfind(HOLD_WINDOW_PROMPT);
            const std::size_t message_at = text.rfind("you have not created any squadrons yet!");
            EXPECT_NE(message_at, std::string::npos);
            EXPECT_LT(message_at, prompt_at);
        } else {
            EXPECT_EQ(prompts_shown(), before) << "no prompt, no wait";
        }
    }
}

// ---- the program itself, on names outside the ANSI code page ----------------------------

// wingdesk.exe (built beside this program) started with the arguments on
// this console; standard output and error to the file out where given
// (CONOUT$: the console itself; else they are this program's, a file).
HANDLE start_wingdesk(const std::wstring& args, const std::wstring& out = L"")
{
    const std::filesystem::path exe = portable::program_beside("wingdesk.exe");
    std::wstring line = L"\"" + exe.wstring() + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!out.empty()) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        file = out == L"CONOUT$"
                   ? CreateFileW(out.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr)
                   : CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                                 nullptr);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = si.hStdError = file;
    }
    PROCESS_INFORMATION pi{};
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!started)
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Its exit status; -1 when it had not ended within ms (it is ended then).
int wait_for_exit(HANDLE process, DWORD ms)
{
    if (process == nullptr)
        return -1;
    DWORD status = 0;
    if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0) {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
        return -1;
    }
    GetExitCodeProcess(process, &status);
    CloseHandle(process);
    return static_cast<int>(status);
}

bool console_shows(const char* text, int timeout_ms)
{
    const DWORD until = GetTickCount() + static_cast<DWORD>(timeout_ms);
    do {
        if (active_text().find(text) != std::string::npos)
            return true;
        Sleep(20);
    } while (GetTickCount() < until);
    return false;
}

// The active screen buffer's characters, rows joined without line ends.
std::wstring console_wide_text()
{
    HANDLE out = open_console(L"CONOUT$");
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::wstring text;
    if (GetConsoleScreenBufferInfo(out, &info)) {
        text.resize(static_cast<std::size_t>(info.dwSize.X) * static_cast<std::size_t>(info.dwSize.Y));
        DWORD got = 0;
        ReadConsoleOutputCharacterW(out, text.data(), static_cast<DWORD>(text.size()), COORD{0, 0}, &got);
        text.resize(got);
    }
    CloseHandle(out);
    return text;
}

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string utf8_of(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

const wchar_t* const NAMES[] = {
    L"\u03A9mega", L"\u042D\u0441\u043A\u0430\u0434\u0440\u0438\u043B\u044C\u044F", L"Squadron \U0001F6E9"};

// The squadron directory named in Greek, in Cyrillic and with an emoji, and
// the printer file too: the program enters it, loads its squadron, prints
// the duty roster to the file of that name and ends normally. Run as a
// player runs it, under wine in a terminal: the window is not its own, so
// it never waits at its end.
TEST_F(ConsoleBackend, ADirectoryAndAPrinterNamedOutsideTheAnsiCodePage)
{
    for (const wchar_t* name : NAMES) {
        SCOPED_TRACE(utf8_of(name));
        const std::filesystem::path dir = std::filesystem::path(dir_) / name;
        ASSERT_TRUE(std::filesystem::create_directory(dir));
        for (const auto& entry : std::filesystem::directory_iterator("."))
            if (entry.is_regular_file() && entry.path().extension() != ".out")
                std::filesystem::copy_file(entry.path(), dir / entry.path().filename());
        const std::filesystem::path printout =
            dir / (std::wstring(L"\u043F\u0435\u0447\u0430\u0442\u044C ") + name + L".prn");
        SetEnvironmentVariableW(L"WINGDESK_PRINTER", printout.wstring().c_str());
        HANDLE program = start_wingdesk(L"\"" + dir.wstring() + L"\"");
        SetEnvironmentVariableW(L"WINGDESK_PRINTER", nullptr);
        ASSERT_NE(program, nullptr);
        EXPECT_TRUE(console_shows("CHOOSE A SQUADRON TO LOAD:", 10000));
        press({ENTER});
        EXPECT_TRUE(console_shows("EDIT SQUADRON ROSTER", 10000));
        press({ENTER});
        EXPECT_TRUE(console_shows("FLIGHT DUTY ROSTER CONTROL", 10000));
        press({DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, ENTER}); // Print Duty Roster
        const DWORD until = GetTickCount() + 10000;
        while (!std::filesystem::exists(printout) && GetTickCount() < until)
            Sleep(20);
        press({ESC, DOWN, DOWN, DOWN, DOWN, ENTER}); // QUIT
        if (console_shows("Do you want to save your changes (Y/N)?", 2000))
            press({chr('n')});
        EXPECT_EQ(wait_for_exit(program, 10000), 0);
        EXPECT_TRUE(user_screen_active());
        const std::string page = file_text(printout);
        EXPECT_NE(page.find("Squadron Duty Roster for"), std::string::npos) << page;
        EXPECT_EQ(file_text(dir / "squad0.sqf"), file_text("squad0.sqf")) << "nothing saved";
        FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
    }
}

// Endings with a message on names outside the ANSI code page: a directory
// that does not exist (status 2, the name whole in UTF-8 on a redirected
// standard error) and one without squadron files (status 1, the
// missing-files message); neither waits for a key under wine in a terminal.
TEST_F(ConsoleBackend, EndingsWithAMessageOnNamesOutsideTheAnsiCodePage)
{
    for (const wchar_t* name : NAMES) {
        const std::string utf8 = utf8_of(name);
        SCOPED_TRACE(utf8);
        const std::filesystem::path missing = std::filesystem::path(dir_) / (std::wstring(name) + L" gone");
        const std::filesystem::path said = std::filesystem::path(dir_) / L"said.txt";
        EXPECT_EQ(wait_for_exit(start_wingdesk(L"\"" + missing.wstring() + L"\"", said.wstring()), 10000), 2);
        const std::string text = file_text(said);
        EXPECT_EQ(text.rfind("wingdesk: cannot enter the directory '", 0), 0u) << text;
        EXPECT_NE(text.find(utf8 + " gone'"), std::string::npos) << text;

        const std::filesystem::path empty = std::filesystem::path(dir_) / (std::wstring(name) + L" empty");
        ASSERT_TRUE(std::filesystem::create_directory(empty));
        EXPECT_EQ(wait_for_exit(start_wingdesk(L"\"" + empty.wstring() + L"\""), 10000), 1);
        EXPECT_TRUE(console_shows("SOME OF YOUR FALCON 3 SQUAD FILES ARE MISSING or", 1000));
        EXPECT_TRUE(user_screen_active());
    }
    // On the console the message shows the name as typed.
    {
        const std::wstring name = std::wstring(NAMES[1]) + L" gone";
        EXPECT_EQ(wait_for_exit(start_wingdesk(L"\"" + name + L"\"", L"CONOUT$"), 10000), 2);
        EXPECT_NE(console_wide_text().find(L"cannot enter the directory '" + name + L"'"),
                  std::wstring::npos);
    }
    // Names Windows forbids or gives to a device are no directory either.
    for (const wchar_t* name : {L"CON", L"NUL", L"LPT1", L"a<b", L"what?", L"\u03A9:"}) {
        SCOPED_TRACE(utf8_of(name));
        const std::filesystem::path said = std::filesystem::path(dir_) / L"said.txt";
        EXPECT_EQ(wait_for_exit(start_wingdesk(L"\"" + std::wstring(name) + L"\"", said.wstring()), 10000),
                  2);
        const std::string text = file_text(said);
        EXPECT_EQ(text.rfind("wingdesk: cannot enter the directory '" + utf8_of(name) + "': ", 0), 0u)
            << text;
    }
}

// The four commands take DIR as the editor does: a folder named outside
// ASCII and one whose path is longer than the 260 characters of an old
// Windows path. In each, the editor's load of squadron 0 makes the
// history's first entry; another program changes a pilot; then --history
// lists the entry, --diff finds the change, --restore=0.1 --yes puts the
// files back as loaded and --dump writes the squadron, each with status 0.
TEST_F(ConsoleBackend, TheCommandsEnterDirAsTheEditorDoes)
{
    const std::filesystem::path base = std::filesystem::absolute(".");
    std::filesystem::path long_dir = base;
    while (long_dir.wstring().size() <= 300)
        long_dir /= std::wstring(60, L'x') + L" " + std::to_wstring(long_dir.wstring().size());
    const std::filesystem::path history = std::filesystem::path(dir_) / L"history";
    SetEnvironmentVariableW(L"WINGDESK_HISTORY", history.wstring().c_str());
    std::vector<std::wstring> folders; // made, the deepest last
    for (const std::filesystem::path& dir : {base / L"Jeux vid\u00E9o", long_dir}) {
        SCOPED_TRACE(utf8_of(dir.wstring()));
        // Made through the \\?\ form, which takes a path of any length,
        // one folder at a time.
        const std::filesystem::path made = L"\\\\?\\" + dir.wstring();
        for (std::filesystem::path part = dir; part != base; part = part.parent_path())
            folders.insert(folders.begin(), L"\\\\?\\" + part.wstring());
        for (const std::wstring& folder : folders)
            CreateDirectoryW(folder.c_str(), nullptr);
        for (const auto& entry : std::filesystem::directory_iterator(".")) {
            if (!entry.is_regular_file() || entry.path().extension() == ".out")
                continue;
            const std::wstring to = made.wstring() + L"\\" + entry.path().filename().wstring();
            ASSERT_TRUE(CopyFileW(entry.path().wstring().c_str(), to.c_str(), TRUE));
        }
        const std::wstring quoted = L"\"" + dir.wstring() + L"\"";

        HANDLE editor = start_wingdesk(quoted);
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(console_shows("CHOOSE A SQUADRON TO LOAD:", 10000));
        press({ENTER});
        EXPECT_TRUE(console_shows("EDIT SQUADRON ROSTER", 10000));
        press({ESC}); // QUIT
        if (console_shows("Do you want to save your changes (Y/N)?", 2000))
            press({chr('n')});
        ASSERT_EQ(wait_for_exit(editor, 10000), 0);
        FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
        // Another program changes the first pilot's fatigue.
        std::string roster = file_text(made / L"squad0.sqf");
        roster[RECORDS_AT + FATIGUE_AT] = static_cast<char>(roster[RECORDS_AT + FATIGUE_AT] + 1);
        std::ofstream(made / L"squad0.sqf", std::ios::binary) << roster;

        const struct {
            const wchar_t* args;
            const char* says;
        } commands[] = {
            {L"--history", "0.1 "},
            {L"--diff", "fatigue "},
            {L"--restore=0.1 --yes", "back to entry 0.1"},
            {L"--dump", "Squadron 0: "},
        };
        for (const auto& c : commands) {
            SCOPED_TRACE(utf8_of(c.args));
            const std::filesystem::path said = std::filesystem::path(dir_) / L"said.txt";
            EXPECT_EQ(
                wait_for_exit(start_wingdesk(std::wstring(c.args) + L" " + quoted, said.wstring()), 10000),
                0);
            const std::string text = file_text(said);
            EXPECT_NE(text.find(c.says), std::string::npos) << text;
        }
        EXPECT_TRUE(file_text(made / L"squad0.sqf") == file_text("squad0.sqf")) << "restored as loaded";
    }
    SetEnvironmentVariableW(L"WINGDESK_HISTORY", nullptr);
    // The long path's files and folders go before the rest of the scratch
    // folder, which is removed by its plain path.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((*folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileW((*folder + L"\\" + found.cFileName).c_str());
            while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder->c_str());
    }
}

// The active screen buffer blank, its cursor at the top.
void clear_console()
{
    HANDLE out = open_console(L"CONOUT$");
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out, &info);
    DWORD done = 0;
    FillConsoleOutputCharacterW(
        out, L' ', static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y), COORD{0, 0}, &done);
    SetConsoleCursorPosition(out, COORD{0, 0});
    CloseHandle(out);
}

// One game folder however DIR spells it (in capitals, a lower-case drive
// letter, its 8.3 short name): each spelling lists the history that the
// folder's own path made, with a pilot named MUELLER with a CP437
// U-umlaut, 0x9A. In a file the name comes in UTF-8; on a console whose
// code page is 437 every command shows it as its characters, where UTF-8
// bytes would show as two other letters.
TEST_F(ConsoleBackend, EverySpellingOfDirReachesOneHistoryAndTheConsoleShowsItsNames)
{
    const std::filesystem::path folder = std::filesystem::absolute("Falcon 3 Gold Squadrons");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.is_regular_file() && entry.path().extension() != ".out")
            std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
    const std::filesystem::path history = std::filesystem::path(dir_) / L"history";
    SetEnvironmentVariableW(L"WINGDESK_HISTORY", history.wstring().c_str());
    // Entry 0.1 as the files were, 0.2 with the first pilot renamed.
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    ASSERT_TRUE(history_start());
    squadron_bytes loaded, renamed;
    ASSERT_TRUE(squadron_read_bytes(0, loaded));
    ASSERT_TRUE(history_note(0, history_event::loaded, "SEA DRAGONS", loaded));
    bytes roster = read("squad0.sqf");
    const char muller[] = "M\x9aLLER";
    std::copy(muller, muller + sizeof muller, roster.begin() + RECORDS_AT + 2); // the first record's name
    std::ofstream("squad0.sqf", std::ios::binary)
        .write(reinterpret_cast<const char*>(roster.data()), static_cast<std::streamsize>(roster.size()));
    ASSERT_TRUE(squadron_read_bytes(0, renamed));
    ASSERT_TRUE(history_note(0, history_event::loaded, "SEA DRAGONS", renamed));
    history_stop();
    ASSERT_TRUE(SetCurrentDirectoryW(folder.parent_path().c_str()));

    const std::vector<portable::spelling> spellings = portable::other_spellings(folder);
    EXPECT_EQ(spellings.size(), 3u) << "wine gives the folder an 8.3 name";
    const std::filesystem::path said = std::filesystem::path(dir_) / L"said.txt";
    for (const portable::spelling& s : spellings) {
        SCOPED_TRACE(std::string(s.what) + ": " + utf8_of(s.path.wstring()));
        EXPECT_EQ(
            wait_for_exit(start_wingdesk(L"--history \"" + s.path.wstring() + L"\"", said.wstring()), 10000),
            0);
        const std::string text = file_text(said);
        EXPECT_NE(text.find("\n0.2 "), std::string::npos) << text;
        EXPECT_NE(text.find("CHANDLER (BOOMERANG) renamed M\xc3\x9cLLER (BOOMERANG)"), std::string::npos)
            << text;
    }

    const UINT code_page = GetConsoleOutputCP();
    SetConsoleOutputCP(437);
    const struct {
        const wchar_t* args;
        const wchar_t* shows;
    } commands[] = {
        {L"--history", L"renamed M\u00DCLLER (BOOMERANG)"},
        {L"--dump --squadron=0", L"M\u00DCLLER"},
        {L"--diff=0.1", L"M\u00DCLLER ("},
        {L"--restore=0.1 --yes", L"M\u00DCLLER (BOOMERANG) renamed CHANDLER"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(utf8_of(c.args));
        clear_console();
        EXPECT_EQ(
            wait_for_exit(start_wingdesk(std::wstring(c.args) + L" \"" + spellings[0].path.wstring() + L"\"",
                                         L"CONOUT$"),
                          10000),
            0);
        const std::wstring shown = console_wide_text();
        EXPECT_NE(shown.find(c.shows), std::wstring::npos) << utf8_of(shown);
    }
    SetConsoleOutputCP(code_page);
    SetEnvironmentVariableW(L"WINGDESK_HISTORY", nullptr);
}

// Runs this program again with the argument, on the same console; its exit
// status.
int run_child(const char* argument)
{
    return portable::run_program(portable::program_beside("wincon_tests.exe"), {argument}, "child.out");
}

TEST_F(ConsoleBackend, ACrashOrAnAbortGivesTheConsoleBack)
{
    for (const char* way : {"--crash", "--abort"}) {
        EXPECT_NE(run_child(way), 0) << way;
        EXPECT_TRUE(user_screen_active()) << way;
    }
}

// Before a squadron is loaded the notice offers to quit: q ends the program
// with status 1 and the user's console back.
TEST_F(ConsoleBackend, QAtTheSizeNoticeBeforeALoadEndsTheProgram)
{
    EXPECT_EQ(run_child("--small-window"), 1);
    EXPECT_TRUE(user_screen_active());
    std::ifstream in("child.out");
    const std::string said(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(said, "wingdesk: the window is 70x20, smaller than 80x25\n");
}

// In a window of its own, q at the notice leaves the message to be read:
// the prompt, and the end only after the next key.
TEST_F(ConsoleBackend, QAtTheSizeNoticeInAWindowOfItsOwnWaitsForAKey)
{
    const std::size_t before = prompts_shown();
    EXPECT_EQ(run_child("--small-window-own"), 1);
    EXPECT_TRUE(user_screen_active());
    EXPECT_EQ(prompts_shown(), before + 1);
    std::ifstream in("child.out");
    const std::string said(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(said, "wingdesk: the window is 70x20, smaller than 80x25\n");
}

TEST_F(ConsoleBackend, ACloseEventGivesTheConsoleBackAndEnds)
{
    EXPECT_EQ(run_child("--close-event"), WINCON_EXIT_CLOSED);
    EXPECT_TRUE(user_screen_active());
}

// The user's input mode, quick edit on, back after every ending: the close
// handler, a crash, an abort.
TEST_F(ConsoleBackend, EveryEndingGivesTheInputModeBack)
{
    set_input_mode(input_mode() | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS);
    const DWORD users = input_mode();
    for (const char* way : {"--close-event", "--crash", "--abort"}) {
        SCOPED_TRACE(way);
        run_child(way);
        EXPECT_EQ(input_mode(), users);
    }
}

// A close event while a save writes: the save is finished, then the
// program ends with the console given back.
TEST_F(ConsoleBackend, ACloseEventDuringASaveWaitsForTheSaveToFinish)
{
    const bytes before = read("squad0.sqf");
    EXPECT_EQ(run_child("--close-during-save"), WINCON_EXIT_CLOSED);
    EXPECT_TRUE(user_screen_active());
    const bytes after = read("squad0.sqf");
    ASSERT_EQ(after.size(), before.size());
    int unsaved = 0;
    for (std::size_t k = 0; k < 30; ++k)
        unsaved += after[RECORDS_AT + 66 * k + FATIGUE_AT] != 100;
    EXPECT_EQ(unsaved, 0) << "the save of Auto Unfatigue (fatigue 100 for all) is complete";
}

// The console closed with edits in memory: the close handler's thread
// keeps them in a file of the process's own beside the history, which is
// not touched; the next run moves them in as a recovered entry. The
// squadron's files stay as they were.
TEST_F(ConsoleBackend, ACloseEventKeepsTheEditsInTheHistory)
{
    const bytes before = read("squad0.sqf");
    const std::string history = dir_ + "\\history";
    portable::set_env("WINGDESK_HISTORY", history.c_str());
    EXPECT_EQ(run_child("--close-with-edits"), WINCON_EXIT_CLOSED);
    EXPECT_TRUE(user_screen_active());
    EXPECT_EQ(read("squad0.sqf"), before);
    std::vector<std::string> kept;
    std::string history_file_name;
    for (const auto& f : std::filesystem::directory_iterator(history)) {
        const std::string name = f.path().filename().string();
        if (name.ends_with(".kept"))
            kept.push_back(name);
        else if (name.ends_with(".history"))
            history_file_name = name;
    }
    ASSERT_EQ(kept.size(), 1u) << "the process's own file";
    ASSERT_FALSE(history_file_name.empty());
    const std::string base = history_file_name.substr(0, history_file_name.size() - 8);
    EXPECT_TRUE(kept[0].starts_with(base + ".")) << kept[0];
    EXPECT_EQ(std::filesystem::file_size(history + "\\" + kept[0]), HISTORY_ENTRY_SIZE);
    EXPECT_EQ(std::filesystem::file_size(history + "\\" + history_file_name),
              HISTORY_HEADER_SIZE + HISTORY_ENTRY_SIZE)
        << "the history holds the load alone";
    ASSERT_TRUE(history_start());
    history_scan scan;
    std::string why;
    ASSERT_EQ(history_read(scan, why), history_status::ok) << why;
    EXPECT_EQ(history_adopted().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(history + "\\" + kept[0])) << "moved in";
    history_stop();
    portable::unset_env("WINGDESK_HISTORY");
    ASSERT_EQ(scan.entries.size(), 2u);
    EXPECT_EQ(scan.entries[0].event, history_event::loaded);
    EXPECT_EQ(scan.entries[1].event, history_event::recovered);
    int unfatigued = 0;
    for (std::size_t k = 0; k < 30; ++k)
        unfatigued += scan.entries[1].bytes.roster[66 * k + FATIGUE_AT] == 100;
    EXPECT_EQ(unfatigued, 30) << "the entry holds Auto Unfatigue's edits";
}

// ---- the children ---------------------------------------------------------------

int crash_child()
{
    if (!backend_open())
        return 2;
    clear_screen();
    flush_all();
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}

int abort_child()
{
    if (!backend_open())
        return 2;
    clear_screen();
    flush_all();
    std::abort();
}

// With own_window the console answers as one made for the program alone;
// a key pressed once the prompt shows ends the wait (the child would be
// ended after its time limit otherwise, with status 4).
int small_window_child(bool own_window)
{
    if (own_window) {
        faked_processes = 1;
        faked_window = true;
        hold_window_probes(fake_process_count, fake_has_window);
        static const std::size_t before = prompts_shown();
        CreateThread(
            nullptr, 0,
            [](LPVOID) -> DWORD {
                if (prompt_comes(before, 10000))
                    press({chr('x')});
                return 0;
            },
            nullptr, 0, nullptr);
    }
    if (!backend_open())
        return 2;
    resize_window(70, 20);
    press({chr('q')});
    main_menu();
    return 3; // not reached: q at the notice ends the program
}

// At the save's first write: the close event, from the thread the system
// would start for it, and time for it to act before the save goes on.
int close_at_first_write(long, file_call call, const char*, void*)
{
    static bool sent = false;
    if (call != file_call::write || sent)
        return 0;
    sent = true;
    CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            wincon_console_event(CTRL_CLOSE_EVENT);
            return 0;
        },
        nullptr, 0, nullptr);
    Sleep(300);
    return 0;
}

// Squadron 0 loaded, Auto Unfatigue, SAVE CHANGES, the keys queued.
int close_during_save_child()
{
    if (!backend_open())
        return 2;
    const int keys[] = {13, 13, 0, scan::DOWN, 13, 27, 0, scan::DOWN, 0, scan::DOWN, 0, scan::DOWN, 13};
    queue_keys(keys, sizeof keys / sizeof keys[0]);
    file_fault_plan plan;
    plan.before_call = close_at_first_write;
    file_faults_arm(plan);
    main_menu();
    return 3; // not reached: the close ends the program after the save
}

// Squadron 0 loaded and Auto Unfatigue chosen, the keys queued; when the
// main menu waits for a key, the console is closed.
int close_with_edits_child()
{
    if (!backend_open() || !history_start())
        return 2;
    recovery_on_end(history_write_recovery);
    recovery_on_wait([] {
        keep_for_recovery();
        wincon_console_event(CTRL_CLOSE_EVENT);
    });
    const int keys[] = {13, 13, 0, scan::DOWN, 13, 27};
    queue_keys(keys, sizeof keys / sizeof keys[0]);
    main_menu();
    return 3; // not reached: the close ends the program
}

int close_event_child()
{
    if (!backend_open())
        return 2;
    clear_screen();
    flush_all();
    wincon_console_event(CTRL_CLOSE_EVENT);
    return 3; // not reached: the event ends the program
}

} // namespace

// A program that no longer reacts must not hold up the tests for ever.
void end_after(DWORD ms)
{
    static DWORD limit = ms;
    CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            Sleep(limit);
            std::fputs("wincon_tests: not done in time, ended\n", stderr);
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 4);
            return 0;
        },
        nullptr, 0, nullptr);
}

int main(int argc, char** argv)
{
    end_after(argc == 2 ? 20000 : 120000);
    if (argc == 2 && std::strcmp(argv[1], "--crash") == 0)
        return crash_child();
    if (argc == 2 && std::strcmp(argv[1], "--abort") == 0)
        return abort_child();
    if (argc == 2 && std::strcmp(argv[1], "--small-window") == 0)
        return small_window_child(false);
    if (argc == 2 && std::strcmp(argv[1], "--small-window-own") == 0)
        return small_window_child(true);
    if (argc == 2 && std::strcmp(argv[1], "--close-during-save") == 0)
        return close_during_save_child();
    if (argc == 2 && std::strcmp(argv[1], "--close-with-edits") == 0)
        return close_with_edits_child();
    if (argc == 2 && std::strcmp(argv[1], "--close-event") == 0)
        return close_event_child();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
