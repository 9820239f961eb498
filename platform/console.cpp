#include "console.h"
#include "console_backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "clock.h"
#include "dosfmt.h"
#include "recovery.h"

namespace {

screen_state screen;
std::deque<int> key_queue;
const console_backend* attached = nullptr;
bool stdout_console = true;
bool work_in_memory = false; // a squadron is loaded

// What the screen waiting for a key named for the pointer, and the keys a
// press turned into, served before every other key.
struct click_target_cells {
    int y;
    int from_x;
    int to_x;
    click_keys keys;
};
std::vector<click_target_cells> targets;
bool anywhere_named = false;
click_keys anywhere;
bool wheel_named = false;
click_keys wheel_up, wheel_down;
std::deque<int> pointer_keys;
// The last press whose keys ended a wait with a choice, for the second
// press of a double click.
struct last_choice {
    bool valid = false;
    int x = 0;
    int y = 0;
    long long at_ms = 0;
} choice_press;

void forget_targets()
{
    targets.clear();
    anywhere_named = false;
    anywhere = click_keys();
    wheel_named = false;
    wheel_up = wheel_down = click_keys();
}

void init_screen()
{
    screen.attr = 0x07;
    screen.beeps = 0;
    clear_screen();
}

// Fills the screen during static initialization, so that output before any console_reset finds the
// cursor at (1,1); a zero cursor would index outside the grid.
struct screen_init {
    screen_init() { init_screen(); }
} screen_init_once;

void scroll_up()
{
    // The source and destination rows overlap, hence memmove. The freed bottom row takes the
    // current colours, even when the text that caused the scroll keeps the cell colours.
    std::memmove(&screen.cells[0][0], &screen.cells[1][0], sizeof(screen.cells[0]) * (SCREEN_ROWS - 1));
    for (auto& cell : screen.cells[SCREEN_ROWS - 1])
        cell = {' ', screen.attr};
}

void advance_row()
{
    if (++screen.cursor_y > SCREEN_ROWS) {
        scroll_up();
        screen.cursor_y = SCREEN_ROWS;
    }
}

// Writes one character cell at the cursor and advances; keep_colour leaves
// the cell's colours as they are (the standard output stream on the console).
void put_glyph(unsigned char c, bool keep_colour)
{
    screen_cell& cell = screen.cells[screen.cursor_y - 1][screen.cursor_x - 1];
    cell.ch = c;
    if (!keep_colour)
        cell.attr = screen.attr;
    // Wrapping happens at once, not with the next character: a glyph written at column 80 of row
    // 25 scrolls the screen and ends up in row 24, the cursor at (1,25).
    if (++screen.cursor_x > SCREEN_COLS) {
        screen.cursor_x = 1;
        advance_row();
    }
}

// Writes one byte at the cursor, the control bytes acting as on DOS.
void put_byte(unsigned char c, bool keep_colour)
{
    switch (c) {
    case 7: // the bell
        ++screen.beeps;
        if (attached != nullptr)
            attached->beep(attached->context);
        return;
    case 8:
        if (screen.cursor_x > 1)
            --screen.cursor_x;
        return;
    // A line feed keeps the column; text that should start at the left edge needs a 13 as well.
    case 10:
        advance_row();
        return;
    case 13:
        screen.cursor_x = 1;
        return;
    default:
        break;
    }
    put_glyph(c, keep_colour);
}

void console_sink(void*, unsigned char c) { put_byte(c, false); }

} // namespace

const screen_state& console_screen() { return screen; }

void console_reset()
{
    key_queue.clear();
    pointer_keys.clear();
    forget_targets();
    choice_press = {};
    init_screen();
    work_in_memory = false;
}

void clear_screen()
{
    for (auto& row : screen.cells)
        for (auto& cell : row)
            cell = {' ', screen.attr};
    screen.cursor_x = 1;
    screen.cursor_y = 1;
}

void text_color(int n)
{
    // The background bits stay, while blink is replaced along with the text colour: attribute 0x17
    // with n = 0x8E becomes 0x9E, and a later n without 128 ends the blinking.
    screen.attr = static_cast<unsigned char>((screen.attr & 0x70) | (n & 0x0F) | (n & 0x80));
}

void text_background(int n)
{
    // The mask keeps blink and the text colour: 0x9E with n = 4 becomes 0xCE.
    screen.attr = static_cast<unsigned char>((screen.attr & 0x8F) | ((n & 7) << 4));
}

void goto_xy(int x, int y)
{
    if (x < 1 || x > SCREEN_COLS || y < 1 || y > SCREEN_ROWS)
        return;
    screen.cursor_x = x;
    screen.cursor_y = y;
}

int where_x() { return screen.cursor_x; }
int where_y() { return screen.cursor_y; }

int console_vprintf(const char* fmt, va_list ap) { return dos_vformat(console_sink, nullptr, fmt, ap); }

int console_printf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = console_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

void console_puts(const char* text)
{
    for (const char* p = text; *p; ++p)
        put_byte(static_cast<unsigned char>(*p), false);
}

void console_putc(unsigned char c) { put_byte(c, false); }

void console_glyphs(const char* text, int width)
{
    // n carries over from the first loop to the second, so "AB" with width 5 gets three blanks.
    // With a negative width the text runs to its terminator and no padding follows.
    int n = 0;
    for (; (width < 0 || n < width) && text[n] != '\0'; ++n)
        put_glyph(static_cast<unsigned char>(text[n]), false);
    for (; n < width; ++n)
        put_glyph(' ', false);
}

void stdout_write(const char* text)
{
    if (stdout_console) {
        for (const char* p = text; *p; ++p)
            put_byte(static_cast<unsigned char>(*p), true);
    } else {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
}

void set_stdout_is_console(bool yes) { stdout_console = yes; }
bool stdout_is_console() { return stdout_console; }

void console_set_work_in_memory(bool yes) { work_in_memory = yes; }
bool console_work_in_memory() { return work_in_memory; }

namespace {

// The one place where the screen reaches the backend: before every key
// read and at every flush, so that no screen can forget to show itself.
// A device behind its keys is shown the screen once they are handled.
void present_screen()
{
    if (attached != nullptr && (attached->behind == nullptr || !attached->behind(attached->context)))
        attached->present(attached->context, screen);
}

// The oldest key of a queue, or -1 when none is queued.
int take_front(std::deque<int>& queue)
{
    if (queue.empty())
        return -1;
    const int k = queue.front();
    queue.pop_front();
    return k & 0xFF;
}

// The keys a pointer event means to the waiting screen, queued; nothing
// for an event that no target takes.
void take_pointer(int packed)
{
    const pointer_event e = pointer_of(packed);
    if (e.x < 1 || e.x > SCREEN_COLS || e.y < 1 || e.y > SCREEN_ROWS)
        return;
    const click_keys* keys = nullptr;
    switch (e.kind) {
    case pointer_kind::press:
        for (const click_target_cells& t : targets)
            if (t.y == e.y && e.x >= t.from_x && e.x <= t.to_x) {
                keys = &t.keys;
                break;
            }
        if (keys == nullptr && anywhere_named)
            keys = &anywhere;
        break;
    case pointer_kind::wheel_up:
        keys = wheel_named ? &wheel_up : nullptr;
        break;
    case pointer_kind::wheel_down:
        keys = wheel_named ? &wheel_down : nullptr;
        break;
    default:
        return;
    }
    if (keys == nullptr || keys->codes().empty())
        return;
    if (e.kind == pointer_kind::press) {
        const long long now = clock_ms();
        // The second press of a double click whose first press chose: the
        // wait it ended is over, and the screen after it never takes it.
        if (choice_press.valid && choice_press.x == e.x && choice_press.y == e.y &&
            now - choice_press.at_ms < DOUBLE_CLICK_MS) {
            choice_press.valid = false;
            return;
        }
        choice_press = {keys->chooses(), e.x, e.y, now};
    }
    for (int code : keys->codes())
        pointer_keys.push_back(code);
}

// A key already waiting in the console: a click's, then a queued one.
int waiting_key()
{
    const int k = take_front(pointer_keys);
    return k >= 0 ? k : take_front(key_queue);
}

// The backend's next key by `read` (its read_key or poll_key), the pointer
// events among its keys turned into theirs; -1 when `read` has none.
int backend_key(int (*read)(void*))
{
    for (;;) {
        const int k = read(attached->context);
        if (k < 0)
            return -1;
        if (k < POINTER_KEY)
            return k & 0xFF;
        take_pointer(k);
        if (const int p = take_front(pointer_keys); p >= 0)
            return p;
    }
}

// A key for the screen: what the targets were named for is over.
int key_read(int k)
{
    forget_targets();
    return k;
}

// The next key, a click's, queued or the backend's, without showing the
// screen.
int next_key()
{
    if (const int k = waiting_key(); k >= 0)
        return key_read(k);
    recovery_wait();
    if (attached != nullptr)
        return key_read(backend_key(attached->read_key));
    std::fputs("get_key: no key left in the script and no keyboard attached\n", stderr);
    std::_Exit(3);
}

} // namespace

int get_key()
{
    present_screen();
    return next_key();
}

int poll_key()
{
    if (const int k = waiting_key(); k >= 0)
        return key_read(k);
    if (attached == nullptr || attached->poll_key == nullptr)
        return -1;
    const int key = backend_key(attached->poll_key);
    return key < 0 ? -1 : key_read(key);
}

namespace {

// n steps forward (n > 0) or back (n < 0), each added by add(forward?).
template <class Add>
void steps(int n, Add add)
{
    for (int i = 0; i < (n < 0 ? -n : n); ++i)
        add(n > 0);
}

} // namespace

click_keys& click_keys::plain(int code)
{
    codes_.push_back(code & 0xFF);
    return *this;
}

click_keys& click_keys::extended(int scan_code)
{
    codes_.push_back(0);
    codes_.push_back(scan_code & 0xFF);
    return *this;
}

click_keys& click_keys::plain_steps(int n, int forward, int back)
{
    steps(n, [&](bool ahead) { plain(ahead ? forward : back); });
    return *this;
}

click_keys& click_keys::extended_steps(int n, int forward, int back)
{
    steps(n, [&](bool ahead) { extended(ahead ? forward : back); });
    return *this;
}

click_keys& click_keys::choosing()
{
    chooses_ = true;
    return *this;
}

bool console_clicks_named() { return !targets.empty() || anywhere_named || wheel_named; }

void click_target(int y, int from_x, int to_x, const click_keys& keys)
{
    targets.push_back({y, from_x, to_x, keys});
}

void click_anywhere(const click_keys& keys)
{
    anywhere_named = true;
    anywhere = keys;
}

void wheel_keys(const click_keys& up, const click_keys& down)
{
    wheel_named = true;
    wheel_up = up;
    wheel_down = down;
}

key_press read_key_press()
{
    // The scan code comes with its 0, the screen unchanged between them:
    // shown once, before the key.
    const int code = get_key();
    return {code, code == 0 ? next_key() : 0};
}

key_press read_any_key()
{
    click_anywhere(click_keys().plain(key_code::ENTER));
    return read_key_press();
}

void flush_all()
{
    std::fflush(nullptr);
    present_screen();
}

void console_put_cells(int x, int y, const screen_cell* cells, int n)
{
    if (y < 1 || y > SCREEN_ROWS || x < 1)
        return;
    // Cells past column 80 are dropped rather than wrapped onto the next row.
    for (int i = 0; i < n && x + i <= SCREEN_COLS; ++i)
        screen.cells[y - 1][x - 1 + i] = cells[i];
}

void queue_keys(const int* keys, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        key_queue.push_back(keys[i]);
}

std::size_t queued_key_count() { return key_queue.size(); }

namespace {

// The one exit hook for every backend: the device given back on every
// exit with a backend still attached.
void close_attached_backend()
{
    // The pointer is read at exit, so the backend closed is the one attached at that moment, and
    // one already detached is left alone.
    if (attached != nullptr && attached->close != nullptr)
        attached->close(attached->context);
}

} // namespace

void console_attach(const console_backend* backend)
{
    // Registered once however often backends come and go, since atexit would otherwise call the
    // hook once for each registration.
    static bool exit_hook = false;
    if (backend != nullptr && !exit_hook) {
        std::atexit(close_attached_backend);
        exit_hook = true;
    }
    attached = backend;
}
const console_backend* console_attached() { return attached; }
