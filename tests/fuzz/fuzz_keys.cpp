// Arbitrary terminal input through the key decoder, with the timeouts of a
// quiet line between the bytes where the input says so: it must not crash,
// must give only DOS codes (an extended key whole, its 0 and its scan
// code, a mouse report as an event), and after a timeout it must be back in
// its ground state, where a plain letter is that letter and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "terminal/keys.h"

namespace {

// Takes every code the decoder has, as the terminal's key loop does after
// each byte, checking that an extended key's 0 comes with its scan code and
// that a mouse report gives an event of a known kind at a cell.
void drain(key_decoder& d)
{
    if (d.has_pointer()) {
        const pointer_event e = d.next_pointer();
        if (e.kind < pointer_kind::press || e.kind > pointer_kind::wheel_down || e.x < 1 || e.y < 1 ||
            e.x > 9999 || e.y > 9999 || d.has_pointer())
            std::abort();
    }
    while (d.has_key()) {
        const int code = d.next_key();
        if (code < 0 || code > 255)
            std::abort();
        if (code == 0) {
            if (!d.has_key())
                std::abort(); // a scan code never waits for later bytes
            const int scan = d.next_key();
            if (scan < 0 || scan > 255)
                std::abort();
        }
    }
    if (d.next_key() != -1)
        std::abort();
}

void back_to_ground(key_decoder& d)
{
    d.timeout();
    drain(d);
    if (d.wait_ms() != -1)
        std::abort();
    d.feed('q');
    if (!d.has_key() || d.next_key() != 'q' || d.has_key() || d.has_pointer() || d.wait_ms() != -1)
        std::abort();
}

} // namespace

// Each input byte is fed; a byte 0xFF followed by 0xFE stands for a quiet
// line instead (the two bytes together are no terminal's key).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    key_decoder d;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFE) {
            back_to_ground(d);
            ++i;
            continue;
        }
        d.feed(data[i]);
        drain(d);
        const int wait = d.wait_ms();
        if (wait != -1 && wait != key_decoder::ESC_WAIT_MS && wait != key_decoder::SEQUENCE_WAIT_MS)
            std::abort();
    }
    back_to_ground(d);
    return 0;
}
