// The browser backend: the program runs as WebAssembly in a page
// (index.html, page.js) that draws the console's cells on a canvas and
// turns the browser's key events into DOS keys. The program's key loop
// blocks as on a terminal: read_key suspends the WebAssembly stack
// (ASYNCIFY) until the page has a key, and the browser goes on meanwhile.
// Nothing is given back at the end: the last screen stays drawn, and the
// page says that the program has ended.
#include "backend.h"

#include <cstring>
#include <emscripten.h>

#include "console.h"
#include "console_backend.h"
#include "cp437.h"
#include "page_keys.h"

// JavaScript, as it is: not C++ to be laid out.
// clang-format off
// The page's side (page.js), reached through the module object.
EM_JS(void, web_show, (const unsigned char* cells, int cursor_x, int cursor_y),
      { Module.wingdeskPage.show(HEAPU8.slice(cells, cells + 4000), cursor_x, cursor_y); });
EM_ASYNC_JS(int, web_next_key, (), { return await Module.wingdeskPage.nextKey(); });
EM_JS(int, web_poll_key, (), { return Module.wingdeskPage.pollKey(); });
EM_JS(void, web_bell, (), { Module.wingdeskPage.bell(); });
EM_JS(void, web_closed, (), { Module.wingdeskPage.closed(); });
// clang-format on

// The character set for the page, which draws and types CP437 through these.
extern "C" {
EMSCRIPTEN_KEEPALIVE int wingdesk_cp437_to_unicode(int byte)
{
    return static_cast<int>(cp437_to_unicode(static_cast<unsigned char>(byte)));
}
EMSCRIPTEN_KEEPALIVE int wingdesk_unicode_to_cp437(int code_point)
{
    return unicode_to_cp437(static_cast<char32_t>(code_point));
}
}

namespace {

// The VGA's text colours as 0xRRGGBB, by CGA colour number (colour::).
constexpr int palette[] = {0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
                           0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff};
static_assert(sizeof palette / sizeof palette[0] == colour::WHITE + 1, "a colour for every text colour");

} // namespace

// The page's constants, read once the module is made (page.js): the keys
// by index until the name is null, the colours until -1.
extern "C" {
EMSCRIPTEN_KEEPALIVE const char* wingdesk_key_name(int i)
{
    return i >= 0 && i < PAGE_KEYS ? page_keys[i].name : nullptr;
}
EMSCRIPTEN_KEEPALIVE int wingdesk_key_code(int i) { return i >= 0 && i < PAGE_KEYS ? page_keys[i].code : -1; }
EMSCRIPTEN_KEEPALIVE int wingdesk_key_scan(int i) { return i >= 0 && i < PAGE_KEYS ? page_keys[i].scan : -1; }
// A pointer event on the canvas (kind: 1 press, 2 release, 3 wheel up, 4
// wheel down; the cell's column and row) in the form read_key hands the
// console.
EMSCRIPTEN_KEEPALIVE int wingdesk_pointer_key(int kind, int x, int y)
{
    return pointer_key({static_cast<pointer_kind>(kind), x, y});
}
// Whether the screen waiting for a key named clicks for it: one that did
// not (a field being typed) takes a tap as a wish to type.
EMSCRIPTEN_KEEPALIVE int wingdesk_clicks_named() { return console_clicks_named() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int wingdesk_palette_rgb(int colour)
{
    return colour >= 0 && colour <= colour::WHITE ? palette[colour] : -1;
}
}

namespace {

static_assert(sizeof(screen_cell) == 2 && sizeof(screen_state::cells) == 4000,
              "the page reads the cells as 80x25 pairs of character and attribute bytes");

struct web_state {
    bool open = false;
    bool shown_valid = false;
    screen_cell shown[SCREEN_ROWS][SCREEN_COLS]{};
    int shown_x = 0;
    int shown_y = 0;
} web;

void present(void*, const screen_state& screen)
{
    if (web.shown_valid && screen.cursor_x == web.shown_x && screen.cursor_y == web.shown_y &&
        std::memcmp(web.shown, screen.cells, sizeof web.shown) == 0)
        return;
    std::memcpy(web.shown, screen.cells, sizeof web.shown);
    web.shown_x = screen.cursor_x;
    web.shown_y = screen.cursor_y;
    web.shown_valid = true;
    web_show(&screen.cells[0][0].ch, screen.cursor_x, screen.cursor_y);
}

int read_key(void*) { return web_next_key(); }

int poll_key(void*) { return web_poll_key(); }

void beep(void*) { web_bell(); }

void close_backend(void*) { backend_close(); }

const console_backend web_backend = {nullptr, present, read_key, poll_key, beep, close_backend, nullptr};

} // namespace

bool backend_open()
{
    web.open = true;
    web.shown_valid = false;
    set_stdout_is_console(true); // the page's screen, never the browser's console
    console_attach(&web_backend);
    return true;
}

void backend_close()
{
    if (!web.open)
        return;
    web.open = false;
    present(nullptr, console_screen());
    console_attach(nullptr);
    web_closed();
}
