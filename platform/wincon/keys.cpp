#include "keys.h"

#include "console.h"
#include "cp437.h"

namespace {

using namespace win_key;

// The extended keys by their virtual key, whatever modifiers are held (as a
// terminal's modified arrows and function keys give the plain key's code).
int extended_scan(std::uint16_t vk)
{
    switch (vk) {
    case VK_PRIOR:
        return scan::PGUP;
    case VK_NEXT:
        return scan::PGDN;
    case VK_END:
        return scan::END;
    case VK_HOME:
        return scan::HOME;
    case VK_LEFT:
        return scan::LEFT;
    case VK_UP:
        return scan::UP;
    case VK_RIGHT:
        return scan::RIGHT;
    case VK_DOWN:
        return scan::DOWN;
    case VK_INSERT:
        return scan::INSERT;
    case VK_DELETE:
        return scan::DELETE;
    default:
        break;
    }
    if (vk >= VK_F1 && vk < VK_F1 + 10)
        return scan::F1 + (vk - VK_F1);
    if (vk == VK_F1 + 10)
        return scan::F11;
    if (vk == VK_F12)
        return scan::F12;
    return 0;
}

// The character of a control key whose record carries none: wine's console,
// input methods, remote tools and key injectors may send Esc, Enter, Tab and
// Backspace by their virtual key alone.
char16_t control_key_char(std::uint16_t vk)
{
    switch (vk) {
    case VK_ESCAPE:
        return 27;
    case VK_RETURN:
        return 13;
    case VK_TAB:
        return 9;
    case VK_BACK:
        return 8;
    default:
        return 0;
    }
}

constexpr std::uint32_t ALT = LEFT_ALT | RIGHT_ALT;
constexpr std::uint32_t CTRL = LEFT_CTRL | RIGHT_CTRL;

} // namespace

int key_record_decoder::next_key()
{
    if (count_ == 0)
        return -1;
    int code = queue_[head_];
    head_ = (head_ + 1) % QUEUE_SIZE;
    --count_;
    return code;
}

void key_record_decoder::reset()
{
    head_ = 0;
    count_ = 0;
    left_down_ = false;
}

void key_record_decoder::feed_mouse(const console_mouse_record& r)
{
    using namespace win_mouse;
    const int x = r.x + 1;
    const int y = r.y + 1;
    if ((r.flags & WHEELED) != 0) {
        // The turn is the high word, signed: away from the user is positive.
        const auto turn = static_cast<std::int16_t>(r.buttons >> 16);
        if (turn != 0)
            emit(pointer_key({turn > 0 ? pointer_kind::wheel_up : pointer_kind::wheel_down, x, y}));
        return;
    }
    if ((r.flags & (MOVED | HWHEELED)) != 0 && (r.flags & DOUBLE_CLICK) == 0)
        return;
    const bool left = (r.buttons & LEFT_BUTTON) != 0;
    if (left && (!left_down_ || (r.flags & DOUBLE_CLICK) != 0))
        emit(pointer_key({pointer_kind::press, x, y}));
    else if (!left && left_down_)
        emit(pointer_key({pointer_kind::release, x, y}));
    left_down_ = left;
}

void key_record_decoder::emit(int code)
{
    if (count_ == QUEUE_SIZE)
        return;
    queue_[(head_ + count_) % QUEUE_SIZE] = code;
    ++count_;
}

void key_record_decoder::emit_extended(int scan_code)
{
    if (count_ + 2 > QUEUE_SIZE)
        return; // never half a key
    emit(0);
    emit(scan_code);
}

// A character typed: ASCII as the terminal's bytes map (Delete and Backspace
// 8, line feed and carriage return 13, Ctrl-letters their control codes,
// NUL nothing); any other character its CP437 byte when it is printable,
// otherwise nothing (a typed left arrow is byte 27 in CP437 and must not act
// as Esc). A surrogate half is no CP437 character and falls out here.
void key_record_decoder::emit_char(char16_t unit)
{
    if (unit == 0x7F || unit == 0x08)
        emit(8);
    else if (unit == 0x0A || unit == 0x0D)
        emit(13);
    else if (unit == 0)
        return;
    else if (unit < 0x80)
        emit(unit);
    else if (int c = unicode_to_cp437(unit); c >= 0x20 && c != 0x7F)
        emit(c);
}

void key_record_decoder::feed(const console_key_record& r)
{
    if (!r.key_down) {
        // A character composed with Alt and the numeric keypad arrives with
        // the release of Alt.
        if (r.virtual_key == VK_MENU && r.unicode_char != 0)
            emit_char(r.unicode_char);
        return;
    }
    const int repeats = r.repeat_count > 0 ? r.repeat_count : 1;
    if (int key = extended_scan(r.virtual_key); key != 0) {
        for (int i = 0; i < repeats; ++i)
            emit_extended(key);
        return;
    }
    const char16_t unit = r.unicode_char != 0 ? r.unicode_char : control_key_char(r.virtual_key);
    if (unit == 0)
        return; // a modifier, a dead key, or a key without a character
    // Alt with a key has no DOS meaning here (as on the terminal), but AltGr,
    // which the console reports as right Alt with left Ctrl (and Ctrl-Alt,
    // which stands for it), types the character on the key.
    const bool alt_gr = (r.control_state & ALT) && (r.control_state & CTRL);
    if ((r.control_state & ALT) && !alt_gr)
        return;
    // Shift-Tab is no key here, as on the terminal.
    if (r.virtual_key == VK_TAB && (r.control_state & SHIFT))
        return;
    for (int i = 0; i < repeats; ++i)
        emit_char(unit);
}
