// Turns the Windows console's key records into DOS key codes: plain keys as
// one code, extended keys as 0 followed by the DOS scan code, the way the
// terminal's key decoder delivers them. Pure, so it builds and is tested on
// every platform: the caller copies the fields of each KEY_EVENT_RECORD that
// ReadConsoleInputW gave into a console_key_record. The mouse's records
// (MOUSE_EVENT_RECORD, copied into a console_mouse_record) come out among
// the keys as pointer events in the console's packed form (pointer_key).
#pragma once

#include <cstdint>

#include "console_backend.h"

struct console_key_record {
    bool key_down = true;
    std::uint16_t repeat_count = 1;  // wRepeatCount: a held key's repeats in one record
    std::uint16_t virtual_key = 0;   // wVirtualKeyCode
    char16_t unicode_char = 0;       // uChar.UnicodeChar: one UTF-16 unit
    std::uint32_t control_state = 0; // dwControlKeyState
};

// The Win32 values of the fields, for the platforms without windows.h.
namespace win_key {
constexpr std::uint32_t RIGHT_ALT = 0x0001, LEFT_ALT = 0x0002, RIGHT_CTRL = 0x0004, LEFT_CTRL = 0x0008,
                        SHIFT = 0x0010, NUMLOCK = 0x0020, ENHANCED = 0x0100;
constexpr std::uint16_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                        VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
                        VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
                        VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_NUMPAD0 = 0x60, VK_F1 = 0x70, VK_F12 = 0x7B,
                        VK_F24 = 0x87;
} // namespace win_key

struct console_mouse_record {
    std::int16_t x = 0;        // dwMousePosition: the screen buffer's cell, from 0
    std::int16_t y = 0;        // the program's screen stands at the buffer's top left
    std::uint32_t buttons = 0; // dwButtonState; the wheel's turn in its high word
    std::uint32_t flags = 0;   // dwEventFlags
};

namespace win_mouse {
constexpr std::uint32_t LEFT_BUTTON = 0x0001;
constexpr std::uint32_t MOVED = 0x0001, DOUBLE_CLICK = 0x0002, WHEELED = 0x0004, HWHEELED = 0x0008;
} // namespace win_mouse

class key_record_decoder {
public:
    // Decodes one record; its codes wait in order for next_key().
    void feed(const console_key_record& record);
    // A press of the left button (the second of a double click too), its
    // release, a turn of the wheel; the other buttons and motion give nothing.
    void feed_mouse(const console_mouse_record& record);

    bool has_key() const { return count_ > 0; }
    int next_key(); // the oldest decoded code (or a pointer event); -1 when there is none
    void reset();   // drops the undelivered codes

    // A held key's repeats are kept up to this many codes; the rest of an
    // auto-repeat burst that the program has not read yet is dropped, as the
    // DOS keyboard buffer did.
    static constexpr int QUEUE_SIZE = 64;

private:
    void emit(int code);
    void emit_extended(int scan_code);
    void emit_char(char16_t unit);

    bool left_down_ = false; // the left button, as the last record showed it
    int queue_[QUEUE_SIZE] = {};
    int head_ = 0;
    int count_ = 0;
};
