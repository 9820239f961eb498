// Turns the Windows console's key records into DOS key codes: plain keys as
// one code, extended keys as 0 followed by the DOS scan code, the way the
// terminal's key decoder delivers them. Pure, so it builds and is tested on
// every platform: the caller copies the fields of each KEY_EVENT_RECORD that
// ReadConsoleInputW gave into a console_key_record.
#pragma once

#include <cstdint>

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

class key_record_decoder {
public:
    // Decodes one record; its codes wait in order for next_key().
    void feed(const console_key_record& record);

    bool has_key() const { return count_ > 0; }
    int next_key(); // the oldest decoded code; -1 when there is none
    void reset();   // drops the undelivered codes

    // A held key's repeats are kept up to this many codes; the rest of an
    // auto-repeat burst that the program has not read yet is dropped, as the
    // DOS keyboard buffer did.
    static constexpr int QUEUE_SIZE = 64;

private:
    void emit(int code);
    void emit_extended(int scan_code);
    void emit_char(char16_t unit);

    int queue_[QUEUE_SIZE] = {};
    int head_ = 0;
    int count_ = 0;
};
