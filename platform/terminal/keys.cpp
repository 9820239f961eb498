#include "keys.h"

#include "console.h"
#include "cp437.h"

namespace {

constexpr unsigned char ESC = 0x1B;

// Keys of the "CSI number ~" family (VT220, xterm, rxvt, Linux console).
int tilde_key(int number)
{
    switch (number) {
    case 1:
    case 7:
        return scan::HOME; // Find on a VT220; Home on rxvt
    case 2:
        return scan::INSERT;
    case 3:
        return scan::DELETE;
    case 4:
    case 8:
        return scan::END; // Select on a VT220; End on rxvt
    case 5:
        return scan::PGUP;
    case 6:
        return scan::PGDN;
    case 11:
        return scan::F1;
    case 12:
        return scan::F2;
    case 13:
        return scan::F3;
    case 14:
        return scan::F4;
    case 15:
        return scan::F5;
    case 17:
        return scan::F6;
    case 18:
        return scan::F7;
    case 19:
        return scan::F8;
    case 20:
        return scan::F9;
    case 21:
        return scan::F10;
    case 23:
        return scan::F11;
    case 24:
        return scan::F12;
    default:
        return 0;
    }
}

// Keys ending in a letter, after CSI or SS3 (xterm, rxvt).
int letter_key(unsigned char final_byte)
{
    switch (final_byte) {
    case 'A':
    case 'a':
        return scan::UP;
    case 'B':
    case 'b':
        return scan::DOWN;
    case 'C':
    case 'c':
        return scan::RIGHT;
    case 'D':
    case 'd':
        return scan::LEFT;
    case 'H':
        return scan::HOME;
    case 'F':
        return scan::END;
    case 'P':
        return scan::F1;
    case 'Q':
        return scan::F2;
    case 'R':
        return scan::F3;
    case 'S':
        return scan::F4;
    default:
        return 0;
    }
}

// Application keypad keys after SS3: what the key is labelled with.
int keypad_char(unsigned char final_byte)
{
    if (final_byte >= 'p' && final_byte <= 'y')
        return '0' + (final_byte - 'p');
    switch (final_byte) {
    case 'M':
        return 13;
    case 'j':
        return '*';
    case 'k':
        return '+';
    case 'l':
        return ',';
    case 'm':
        return '-';
    case 'n':
        return '.';
    case 'o':
        return '/';
    case 'X':
        return '=';
    default:
        return 0;
    }
}

bool is_param_or_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x3F; }
bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

} // namespace

int key_decoder::wait_ms() const
{
    switch (state_) {
    case state::ground:
        return -1;
    case state::esc:
        return ESC_WAIT_MS;
    default:
        return SEQUENCE_WAIT_MS;
    }
}

int key_decoder::next_key()
{
    if (count_ == 0)
        return -1;
    int code = queue_[head_];
    head_ = (head_ + 1) % 8;
    --count_;
    return code;
}

pointer_event key_decoder::next_pointer()
{
    pointer_pending_ = false;
    return pointer_;
}

void key_decoder::reset()
{
    state_ = state::ground;
    pointer_pending_ = false;
    param_len_ = 0;
    params_overflow_ = false;
    utf8_needed_ = 0;
    head_ = 0;
    count_ = 0;
}

void key_decoder::emit(int code)
{
    if (count_ == 8)
        return; // the caller drains after every byte; never reached in practice
    queue_[(head_ + count_) % 8] = code;
    ++count_;
}

void key_decoder::emit_extended(int scan_code)
{
    emit(0);
    emit(scan_code);
}

void key_decoder::timeout()
{
    if (state_ == state::esc)
        emit(27);
    state_ = state::ground;
}

int key_decoder::first_param() const
{
    if (params_overflow_)
        return -2;
    if (param_len_ == 0 || params_[0] == ';')
        return -1;
    int n = 0;
    for (int i = 0; i < param_len_ && params_[i] != ';'; ++i) {
        char c = params_[i];
        if (c < '0' || c > '9')
            return -2; // private marker, sub-parameter or intermediate
        n = n * 10 + (c - '0');
        if (n > 9999)
            return -2;
    }
    return n;
}

// Parameter and intermediate bytes of a sequence; a sequence longer than the
// buffer is still swallowed whole, it just cannot be recognised.
void key_decoder::collect_param(unsigned char b)
{
    if (param_len_ < static_cast<int>(sizeof params_))
        params_[param_len_++] = static_cast<char>(b);
    else
        params_overflow_ = true;
}

bool key_decoder::params_all_digits() const
{
    if (params_overflow_ || param_len_ == 0)
        return false;
    for (int i = 0; i < param_len_; ++i)
        if (params_[i] < '0' || params_[i] > '9')
            return false;
    return true;
}

// A report's button byte (less 32 in the X10 form): the button in bits 0-1
// (3: released, in the X10 form), the wheel in bit 6, motion in bit 5, the
// modifiers in bits 2-4. A press or release of the first button and the
// wheel's two directions are events; the other buttons, motion and the
// wheel's sideways turns and the buttons past the third (bit 7) are of no
// use here.
void key_decoder::mouse_report(int button, int x, int y, bool release)
{
    if (x < 1 || y < 1 || (button & (32 | 128)) != 0)
        return;
    const int which = button & 3;
    pointer_kind kind;
    if ((button & 64) != 0) {
        if (which > 1 || release)
            return;
        kind = which == 0 ? pointer_kind::wheel_up : pointer_kind::wheel_down;
    } else if (which == 3) {
        kind = pointer_kind::release; // X10: which button is not told
    } else if (which == 0) {
        kind = release ? pointer_kind::release : pointer_kind::press;
    } else {
        return;
    }
    pointer_ = {kind, x, y};
    pointer_pending_ = true;
}

// ESC [ < button ; column ; row M (a press or the wheel) or m (a release),
// three decimal numbers, nothing else.
void key_decoder::sgr_mouse(unsigned char final_byte)
{
    if (params_overflow_ || (final_byte != 'M' && final_byte != 'm'))
        return;
    int values[3] = {};
    int count = 0;
    int digits = 0;
    for (int i = 1; i <= param_len_; ++i) {
        const char c = i < param_len_ ? params_[i] : ';';
        if (c >= '0' && c <= '9') {
            if (count == 3 || ++digits > 4)
                return;
            values[count] = values[count] * 10 + (c - '0');
        } else if (c == ';' && digits > 0 && count < 3) {
            ++count;
            digits = 0;
        } else {
            return;
        }
    }
    if (count != 3)
        return;
    if ((values[0] & 64) == 0 && (values[0] & 3) == 3)
        return; // this form tells the released button: 3 is none
    mouse_report(values[0], values[1], values[2], final_byte == 'm');
}

void key_decoder::dispatch_csi(unsigned char final_byte)
{
    if (param_len_ > 0 && params_[0] == '<') {
        sgr_mouse(final_byte);
        return;
    }
    int p = first_param();
    if (p == -2)
        return;
    int key = 0;
    switch (final_byte) {
    case '~':
    case '^':
    case '$':
    case '@': // rxvt marks modifiers by the final
        key = tilde_key(p);
        break;
    case 'a':
    case 'b':
    case 'c':
    case 'd': // rxvt shifted arrows
        key = p == -1 ? letter_key(final_byte) : 0;
        break;
    default:
        // xterm puts modifiers after a first parameter of 1: ESC [ 1 ; 5 A.
        // Anything else ending in a letter (a status report) is no key.
        if (p == -1 || p == 1)
            key = letter_key(final_byte);
        break;
    }
    if (key != 0)
        emit_extended(key);
}

void key_decoder::dispatch_ss3(unsigned char final_byte)
{
    if (first_param() == -2)
        return;
    if (int key = letter_key(final_byte); key != 0)
        emit_extended(key);
    else if (int c = keypad_char(final_byte); c != 0 && param_len_ == 0)
        emit(c);
}

void key_decoder::ground_byte(unsigned char b)
{
    if (b == ESC) {
        state_ = state::esc;
    } else if (b == 0x7F || b == 0x08) {
        emit(8);
    } else if (b == 0x0A || b == 0x0D) {
        emit(13);
    } else if (b == 0) {
        // Ctrl-Space: no key of its own
    } else if (b < 0x80) {
        emit(b);
    } else if (!charset_.utf8()) {
        if (int c = charset_.typed(b); c >= 0) // a character of a single-byte set
            emit(c);
    } else if (b >= 0xC2 && b <= 0xF4) {
        state_ = state::utf8;
        utf8_discard_ = false;
        if (b < 0xE0) {
            utf8_needed_ = 1;
            utf8_value_ = b & 0x1F;
            utf8_min_ = 0x80;
        } else if (b < 0xF0) {
            utf8_needed_ = 2;
            utf8_value_ = b & 0x0F;
            utf8_min_ = 0x800;
        } else {
            utf8_needed_ = 3;
            utf8_value_ = b & 0x07;
            utf8_min_ = 0x10000;
        }
    }
    // Other bytes above 0x7F cannot start a UTF-8 character: ignored.
}

void key_decoder::feed(unsigned char b)
{
    switch (state_) {
    case state::ground:
        ground_byte(b);
        return;

    case state::esc:
        if (b == ESC) {
            emit(27); // the first of two is a key of its own
            return;
        }
        param_len_ = 0;
        params_overflow_ = false;
        if (b == '[') {
            state_ = state::csi;
        } else if (b == 'O') {
            state_ = state::ss3;
        } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
            // OSC, DCS, SOS, PM, APC: a string up to ESC backslash (an OSC
            // also up to BEL), swallowed whole.
            state_ = state::string;
            string_ends_at_bel_ = b == ']';
            skip_ = 0;
        } else if (b >= 0x80 && !charset_.utf8()) {
            state_ = state::ground; // Alt with a character of a single-byte set: swallowed
        } else if (b >= 0x80) {
            state_ = state::ground; // Alt with a non-ASCII character: swallowed whole
            ground_byte(b);
            if (state_ == state::utf8)
                utf8_discard_ = true;
        } else {
            state_ = state::ground; // Alt with a plain key: no DOS meaning here
        }
        return;

    case state::csi:
        if (param_len_ == 0 && !params_overflow_ && b == '[') {
            state_ = state::csi_bracket; // Linux console F1-F5: ESC [ [ A..E
        } else if (param_len_ == 0 && !params_overflow_ && b == 'M') {
            state_ = state::mouse; // X10 mouse report: button, column, row follow
            skip_ = 3;
        } else if (b == '$' && params_all_digits()) {
            state_ = state::ground; // rxvt: a shifted editing key, ESC [ 2 $
            dispatch_csi(b);
        } else if (is_param_or_intermediate(b)) { // '$' elsewhere is an intermediate
            collect_param(b);
        } else if (is_final(b)) {
            state_ = state::ground;
            dispatch_csi(b);
        } else {
            state_ = state::ground; // cut off: the byte starts afresh
            ground_byte(b);
        }
        return;

    case state::csi_bracket:
        state_ = state::ground;
        if (b >= 'A' && b <= 'E')
            emit_extended(scan::F1 + (b - 'A'));
        else if (b < 0x20 || b >= 0x7F)
            ground_byte(b);
        return;

    case state::ss3:
        if (is_param_or_intermediate(b)) {
            collect_param(b);
        } else if (is_final(b)) {
            state_ = state::ground;
            dispatch_ss3(b);
        } else {
            state_ = state::ground;
            ground_byte(b);
        }
        return;

    case state::string:
        if (b == ESC) {
            state_ = state::string_esc;
        } else if (b == 0x07 && string_ends_at_bel_) {
            state_ = state::ground;
        } else if (++skip_ > STRING_LIMIT) {
            state_ = state::ground;
            ground_byte(b);
        }
        return;

    case state::string_esc:
        // ESC backslash ends the string; an Esc before anything else ends it
        // too, and starts the next sequence.
        state_ = state::esc;
        if (b != ESC)
            feed(b);
        return;

    case state::mouse:
        mouse_bytes_[3 - skip_] = b;
        if (--skip_ == 0) {
            state_ = state::ground;
            // Each byte is its value plus 32: a column or row of 0 or one
            // past 223 (sent as 0 or cut off) is no cell.
            if (mouse_bytes_[0] >= 32)
                mouse_report(mouse_bytes_[0] - 32, mouse_bytes_[1] - 32, mouse_bytes_[2] - 32, false);
        }
        return;

    case state::utf8:
        if ((b & 0xC0) != 0x80) {
            state_ = state::ground; // truncated character: dropped
            ground_byte(b);
            return;
        }
        utf8_value_ = (utf8_value_ << 6) | (b & 0x3F);
        if (--utf8_needed_ > 0)
            return;
        state_ = state::ground;
        if (utf8_discard_ || utf8_value_ < utf8_min_ || utf8_value_ > 0x10FFFF ||
            (utf8_value_ >= 0xD800 && utf8_value_ <= 0xDFFF))
            return;
        // Only printable characters: the control glyphs (a typed left arrow
        // is byte 27 in CP437) must not act as control keys.
        if (int c = unicode_to_cp437(utf8_value_); c >= 0x20 && c != 0x7F)
            emit(c);
        return;
    }
}
