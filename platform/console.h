// The text console: an 80x25 screen kept in memory, a character and a colour
// attribute per cell, with the DOS console's behaviour (formatted output,
// control bytes, wrapping, scrolling). The backend attached to it
// (console_backend.h) is handed the screen before every key read and at
// every flush of all streams; tests read it directly.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 25;

// Attribute byte as on a CGA text screen: bits 0-3 text colour, bits 4-6
// background, bit 7 blink.
struct screen_cell {
    unsigned char ch;
    unsigned char attr;
};

struct screen_state {
    screen_cell cells[SCREEN_ROWS][SCREEN_COLS]; // [row - 1][column - 1]
    int cursor_x;                                // 1..80
    int cursor_y;                                // 1..25
    unsigned char attr;                          // current colours for new output
    unsigned long beeps;                         // count of bell bytes written so far
};

const screen_state& console_screen();

// Blank screen in light grey on black, cursor at (1,1); drops queued keys.
void console_reset();

void clear_screen();         // blanks in the current colours, cursor to (1,1)
void text_color(int n);      // n & 15, plus blink when n & 128
void text_background(int n); // n & 7
void goto_xy(int x, int y);  // ignored outside 1..80 x 1..25
int where_x();
int where_y();

// Formatted output at the cursor, formatted by dos_vformat (dosfmt.h: the
// DOS runtime's conversions, flags, width, precision and length modifiers;
// an incomplete or unknown conversion written literally from its percent
// sign on). Bytes 7, 8, 10 and 13 act as on the DOS console.
int console_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int console_vprintf(const char* fmt, va_list ap);
// Plain text at the cursor, no conversions (a percent sign is just a byte).
void console_puts(const char* text);
void console_putc(unsigned char c);
// Text that comes from a file: every byte is drawn as its character, the
// control bytes too, so none of them beeps or moves the cursor. With a
// width of 0 or more, as "%-width.widths": cut to it and padded with blanks.
void console_glyphs(const char* text, int width = -1);

// The standard output stream: while it is the console the text lands at the
// cursor in the colours already on the screen there; otherwise it goes to
// the process's standard output and the screen is untouched. Every backend
// makes it the console while it is open (backend.h).
void stdout_write(const char* text);
void set_stdout_is_console(bool yes);
bool stdout_is_console();

// Whether the program holds work only in memory: a squadron is loaded. Until
// it does, a backend's too-small notice lets the user end the program, since
// nothing would be lost; after, the notice waits for a larger window.
void console_set_work_in_memory(bool yes);
bool console_work_in_memory();

// One key, no echo: 0..255; an extended key gives 0 and then its scan code.
// The attached backend is shown the screen first.
int get_key();
// A key that is waiting, or -1 when none is: never waits for the user. The
// queued keys first, then the attached backend's; -1 with neither.
int poll_key();
// Flushes every output stream and shows the screen on the attached backend.
void flush_all();

// n cells of row y from column x on, put back as a copy of the screen held
// them (characters and colours); the cursor and the current colours stay.
void console_put_cells(int x, int y, const screen_cell* cells, int n);

// Key sources. Queued keys are served first; then the attached backend.
// With neither, get_key reports the exhausted script on stderr and ends the
// process with status 3, so a test can never hang.
void queue_keys(const int* keys, std::size_t n);
std::size_t queued_key_count();

// One key press as the screens act on it: a plain key's code, or an
// extended key (code 0) with its scan code, both of its codes read at once
// and the screen shown once, before them.
struct key_press {
    int code; // 1..255 for a plain key; 0 for an extended key
    int scan; // the extended key's scan code (scan::); 0 for a plain key
    bool extended() const { return code == 0; }
};
key_press read_key_press();
// The wait of a message for any key: a click anywhere ends it as Enter.
key_press read_any_key();

// Clicks. Before it waits for a key, a screen may name what a press of the
// mouse (a click, a tap) on its cells means: the keys a player would press
// for the same effect. A backend hands the console the pointer's events
// (console_backend.h), the console turns a press into those keys and serves
// them before any other, so a screen's key loop reads keys only. What a
// screen named holds for its next key read and is forgotten once a key is
// read: a wait that names nothing (a field being typed) ignores the mouse.
class click_keys {
public:
    // A plain key, or n steps of one of two keys: forward for n > 0, back
    // for n < 0, none for 0.
    click_keys& plain(int code);
    click_keys& plain_steps(int n, int forward, int back);
    click_keys& extended(int scan_code);
    click_keys& extended_steps(int n, int forward, int back);
    // The keys end the screen's wait with a choice (Enter on a menu item): the
    // second press of a double click on the same cell is then dropped, not
    // taken by the screen that follows.
    click_keys& choosing();

    const std::vector<int>& codes() const { return codes_; }
    bool chooses() const { return chooses_; }

private:
    std::vector<int> codes_;
    bool chooses_ = false;
};

// A press on columns from_x..to_x of row y; the first target named that holds the cell counts.
void click_target(int y, int from_x, int to_x, const click_keys& keys);
// A press on any cell that no target holds.
void click_anywhere(const click_keys& keys);
// The wheel turned up (away from the player) or down, over any cell.
void wheel_keys(const click_keys& up, const click_keys& down);

// Whether the screen waiting for a key named anything for the pointer.
bool console_clicks_named();

// Two presses on one cell this close in time are a double click.
constexpr long DOUBLE_CLICK_MS = 400;

// DOS codes of the plain keys the screens act on.
namespace key_code {
constexpr int BACKSPACE = 8, TAB = 9, ENTER = 13, ESC = 27;
} // namespace key_code

// The text-mode colours of text_color and text_background (the background
// takes only 0..7), and the blink bit of text_color.
namespace colour {
constexpr int BLACK = 0, BLUE = 1, GREEN = 2, CYAN = 3, RED = 4, MAGENTA = 5, BROWN = 6, LIGHT_GREY = 7,
              DARK_GREY = 8, LIGHT_BLUE = 9, LIGHT_GREEN = 10, LIGHT_CYAN = 11, LIGHT_RED = 12,
              LIGHT_MAGENTA = 13, YELLOW = 14, WHITE = 15;
constexpr int BLINK = 128;
} // namespace colour

// DOS scan codes of the extended keys.
namespace scan {
constexpr int F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66, F9 = 67, F10 = 68,
              F11 = 133, F12 = 134;
constexpr int HOME = 71, UP = 72, PGUP = 73, LEFT = 75, RIGHT = 77, END = 79, DOWN = 80, PGDN = 81,
              INSERT = 82, DELETE = 83;
} // namespace scan
