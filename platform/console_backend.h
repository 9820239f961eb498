// The console's seam to the device below it: the backend that shows the
// console's screen and supplies its keys (a terminal, the Windows console,
// a test's scripted keyboard). The program never sees it; it writes into the
// in-memory console (console.h), and the console hands the screen to the
// attached backend when the user must see it. Everything a backend draws
// comes from the screen_state it is given; it keeps no program logic.
#pragma once

#include "console.h"

// What the console calls while a backend is attached, each function with
// the backend's own context. All of them run on the program's one thread;
// none is called before the backend attached itself or after it detached.
struct console_backend {
    void* context; // handed to every function below

    // Shows `screen` as it is now: every cell's character (CP437) and colour
    // attribute (CGA: bits 0-3 text, 4-6 background, 7 blink) and the cursor
    // at (cursor_x, cursor_y). Called before every key read (once for both
    // codes of an extended key read as one press) and at every flush of all
    // streams, so it must be cheap when nothing changed: a
    // backend draws only the difference from what it last showed. A device
    // too small for 80x25 waits here (showing a notice) until it is large
    // enough. Must not block otherwise.
    void (*present)(void* context, const screen_state& screen);

    // Blocks until the user presses a key and returns it as the DOS
    // keyboard gives it: a byte 1..255 for a character or control key
    // (Enter 13, Esc 27, Backspace 8, Tab 9, Ctrl-letter 1..26), or 0 for
    // an extended key, whose scan code (scan::) the next call returns.
    // Called only after present(). Keys the device cannot tell apart may be
    // reported as the nearest DOS key; keys with no DOS meaning are dropped.
    // When the device is gone (hang-up, end of input) the backend restores
    // what it can and ends the process with status 128 + SIGHUP.
    // A backend that has a pointer (a mouse, a touch screen) may return
    // one of its events instead, packed by pointer_key() (a value of
    // POINTER_KEY or more); the console acts on it and reads on.
    int (*read_key)(void* context);

    // A key that is waiting, as read_key would return it, or -1 when none
    // is (a pointer event packed as read_key returns it counts as one);
    // never waits for the user (it may wait the few milliseconds that
    // tell a lone Esc from the start of a key's sequence). The key loop of
    // a wait that the user may give up. nullptr: no key ever waits.
    int (*poll_key)(void* context);

    // One bell (byte 7 written to the console). The console counts it in
    // screen_state::beeps as well; a backend sounds it with the next
    // present() or at once, never more than once per bell.
    void (*beep)(void* context);

    // Gives the device back as the user had it and detaches the backend
    // (console_attach(nullptr)). Called by the console when the process
    // exits with the backend attached; safe to call more than once.
    void (*close)(void* context);

    // Whether keys are waiting while the device is still taking the frames
    // already shown (a slow line): the console then handles them before it
    // shows the screen again, so that one frame shows them all. nullptr:
    // never.
    bool (*behind)(void* context);
};

// The backend the screen is shown on and the keys come from; nullptr
// detaches it. The console keeps the pointer. The first attach registers
// the console's exit hook: however the process exits (exit(), the end of
// main), the backend attached then is closed through its close().
void console_attach(const console_backend* backend);
const console_backend* console_attached();

// An event of the pointer over the console's screen, at a cell: column x
// 1..80, row y 1..25 (a backend maps its own coordinates to the cells; an
// event off the screen is dropped by the console). Only a press acts: a
// release ends nothing, since a press alone is a click.
enum class pointer_kind { press = 1, release = 2, wheel_up = 3, wheel_down = 4 };
struct pointer_event {
    pointer_kind kind;
    int x;
    int y;
};

// read_key's and poll_key's form of a pointer event: POINTER_KEY and above,
// never a key code. Coordinates are clamped to 0..4095.
constexpr int POINTER_KEY = 1 << 30;
constexpr int pointer_key(pointer_event e)
{
    const auto clamp = [](int v) { return v < 0 ? 0 : v > 4095 ? 4095 : v; };
    return POINTER_KEY | static_cast<int>(e.kind) << 24 | clamp(e.y) << 12 | clamp(e.x);
}
constexpr pointer_event pointer_of(int packed)
{
    return {static_cast<pointer_kind>((packed >> 24) & 7), packed & 0xFFF, (packed >> 12) & 0xFFF};
}
