// The Windows console's key records to DOS key codes.
#include <gtest/gtest.h>

#include <vector>

#include "console.h"
#include "wincon/keys.h"

namespace {

using namespace win_key;

// Windows gives letter and digit keys the ASCII code of the capital or digit as their virtual key,
// so '7' and 'X' can stand in the cases directly. What the two OEM keys type depends on the
// keyboard layout; here they serve as dead keys.
constexpr std::uint16_t VK_A = 'A', VK_C = 'C', VK_E = 'E', VK_Q = 'Q', VK_OEM_1 = 0xBA, VK_OEM_7 = 0xDE,
                        VK_CAPITAL = 0x14, VK_NUMLOCK = 0x90;

// A ch of 0 is a key that brings no character, and state is an OR of modifier and lock bits.
// Repeats is passed as given, 0 included, because one case checks how a zero count is decoded.
console_key_record down(std::uint16_t vk, char16_t ch, std::uint32_t state = 0, std::uint16_t repeats = 1)
{
    console_key_record r;
    r.key_down = true;
    r.repeat_count = repeats;
    r.virtual_key = vk;
    r.unicode_char = ch;
    r.control_state = state;
    return r;
}

// The record keeps the repeat count of 1 that down gives it, so a release that yields no key does
// so because it is a release, not because its count is empty.
console_key_record up(std::uint16_t vk, char16_t ch, std::uint32_t state = 0)
{
    console_key_record r = down(vk, ch, state);
    r.key_down = false;
    return r;
}

// One decoder sees the records of a call in order, so what an earlier record leaves behind, such
// as a dead key or a held Alt, can act on a later one. The next call starts with a new decoder.
std::vector<int> decode(const std::vector<console_key_record>& records)
{
    key_record_decoder d;
    std::vector<int> keys;
    for (const auto& r : records) {
        d.feed(r);
        // Emptied after every record, the queue has no backlog when the next one comes. Overflow
        // therefore needs a test that feeds the decoder without this loop.
        while (d.has_key())
            keys.push_back(d.next_key());
    }
    return keys;
}

// The expected keys are a flat list of codes: an extended key takes two entries, 0 and then its
// scan code, while an empty list says that the records must give nothing at all.
struct record_case {
    const char* name;
    std::vector<console_key_record> records;
    std::vector<int> keys;
};

// Both lists are compared whole, so a surplus code fails a row just as a missing one does. In the
// row for Alt and keypad 1 3 0, the four presses must add nothing and the release of Alt, carrying
// U+00E9, must add 130, that letter's CP437 code.
const record_case record_cases[] = {
    // Extended keys, the grey ones (ENHANCED) and the keypad's without Num
    // Lock alike, and with any modifier held: 0 and the DOS scan code.
    {"up", {down(VK_UP, 0, ENHANCED)}, {0, scan::UP}},
    {"down", {down(VK_DOWN, 0, ENHANCED)}, {0, scan::DOWN}},
    {"left", {down(VK_LEFT, 0, ENHANCED)}, {0, scan::LEFT}},
    {"right", {down(VK_RIGHT, 0, ENHANCED)}, {0, scan::RIGHT}},
    {"keypad up without num lock", {down(VK_UP, 0)}, {0, scan::UP}},
    {"pgup", {down(VK_PRIOR, 0, ENHANCED)}, {0, scan::PGUP}},
    {"pgdn", {down(VK_NEXT, 0, ENHANCED)}, {0, scan::PGDN}},
    {"home", {down(VK_HOME, 0, ENHANCED)}, {0, scan::HOME}},
    {"end", {down(VK_END, 0, ENHANCED)}, {0, scan::END}},
    {"insert", {down(VK_INSERT, 0, ENHANCED)}, {0, scan::INSERT}},
    {"delete", {down(VK_DELETE, 0, ENHANCED)}, {0, scan::DELETE}},
    {"ctrl up", {down(VK_UP, 0, ENHANCED | LEFT_CTRL)}, {0, scan::UP}},
    {"shift pgdn", {down(VK_NEXT, 0, ENHANCED | SHIFT)}, {0, scan::PGDN}},
    {"alt left", {down(VK_LEFT, 0, ENHANCED | LEFT_ALT)}, {0, scan::LEFT}},
    {"f1", {down(VK_F1, 0)}, {0, scan::F1}},
    {"f2", {down(VK_F1 + 1, 0)}, {0, scan::F2}},
    {"f10", {down(VK_F1 + 9, 0)}, {0, scan::F10}},
    {"f11", {down(VK_F1 + 10, 0)}, {0, scan::F11}},
    {"f12", {down(VK_F12, 0)}, {0, scan::F12}},
    {"shift f1", {down(VK_F1, 0, SHIFT)}, {0, scan::F1}},
    {"f13 is no DOS key", {down(VK_F12 + 1, 0)}, {}},
    {"f24 is no DOS key", {down(VK_F24, 0)}, {}},

    // The control keys as their characters come: Backspace 8, Tab 9,
    // Enter 13 (the keypad's too), Esc 27 at once.
    {"backspace", {down(VK_BACK, 8)}, {8}},
    {"ctrl backspace", {down(VK_BACK, 0x7F, LEFT_CTRL)}, {8}},
    {"tab", {down(VK_TAB, 9)}, {9}},
    {"shift tab is no key", {down(VK_TAB, 9, SHIFT)}, {}},
    {"enter", {down(VK_RETURN, 13)}, {13}},
    {"keypad enter", {down(VK_RETURN, 13, ENHANCED)}, {13}},
    {"ctrl enter", {down(VK_RETURN, 10, LEFT_CTRL)}, {13}},
    {"esc", {down(VK_ESCAPE, 27)}, {27}},
    // The same keys by their virtual key alone, as wine's console and
    // injected input give them; their modifiers count as with a character.
    {"esc without a character", {down(VK_ESCAPE, 0)}, {27}},
    {"enter without a character", {down(VK_RETURN, 0)}, {13}},
    {"keypad enter without a character", {down(VK_RETURN, 0, ENHANCED)}, {13}},
    {"tab without a character", {down(VK_TAB, 0)}, {9}},
    {"shift tab without a character is no key", {down(VK_TAB, 0, SHIFT)}, {}},
    {"backspace without a character", {down(VK_BACK, 0)}, {8}},
    {"alt esc without a character", {down(VK_ESCAPE, 0, LEFT_ALT)}, {}},
    {"held esc without a character", {down(VK_ESCAPE, 0, 0, 2)}, {27, 27}},
    {"esc released without a character", {up(VK_ESCAPE, 0)}, {}},
    {"ctrl c is the key 3", {down(VK_C, 3, LEFT_CTRL)}, {3}},
    {"ctrl q", {down(VK_Q, 17, RIGHT_CTRL)}, {17}},
    {"ctrl space gives nothing", {down(' ', 0, LEFT_CTRL)}, {}},

    // Characters.
    {"letters and digits", {down(VK_A, 'y'), down(VK_A, 'Y', SHIFT), down('7', '7')}, {'y', 'Y', '7'}},
    {"caps lock and num lock alone", {down(VK_CAPITAL, 0), down(VK_NUMLOCK, 0)}, {}},
    {"keypad digit with num lock", {down(VK_NUMPAD0 + 5, '5', NUMLOCK)}, {'5'}},
    {"modifiers alone",
     {down(VK_SHIFT, 0, SHIFT), down(VK_CONTROL, 0, LEFT_CTRL), down(VK_MENU, 0, LEFT_ALT)},
     {}},
    {"latin letter to CP437", {down(VK_E, u'\u00E9')}, {130}},
    {"pound sign to CP437", {down('3', u'\u00A3', SHIFT)}, {156}},
    {"greek beta as CP437's sharp s", {down(VK_A, u'\u00DF')}, {225}},
    {"no CP437 character", {down(VK_A, u'\u20AC')}, {}},
    {"a pasted smiley glyph is no control key", {down(0, u'\u263A')}, {}},
    {"a pasted left arrow glyph is not Esc", {down(0, u'\u2190')}, {}},
    {"pasted text without a key", {down(0, 'O'), down(0, 'K')}, {'O', 'K'}},
    {"both halves of a surrogate pair ignored", {down(0, u'\xD83D'), down(0, u'\xDE00')}, {}},

    // AltGr (right Alt with left Ctrl), and Ctrl-Alt standing for it, type
    // the key's character; Alt with a key gives nothing, as on the terminal.
    {"altgr q is @ on a German keyboard", {down(VK_Q, '@', RIGHT_ALT | LEFT_CTRL)}, {'@'}},
    {"ctrl alt e is the euro sign, not in CP437", {down(VK_E, u'\u20AC', LEFT_ALT | LEFT_CTRL)}, {}},
    {"altgr 7 is { on a German keyboard", {down('7', '{', RIGHT_ALT | LEFT_CTRL)}, {'{'}},
    {"alt x", {down('X', 'x', LEFT_ALT)}, {}},
    {"right alt alone with a key", {down('X', 'x', RIGHT_ALT)}, {}},

    // A dead key gives no character of its own; the next key the composed one.
    {"dead acute then e",
     {down(VK_OEM_7, 0), up(VK_OEM_7, 0), down(VK_E, u'\u00E9'), up(VK_E, u'\u00E9')},
     {130}},
    {"dead circumflex then a", {down(VK_OEM_1, 0), down(VK_A, u'\u00E2')}, {131}},

    // Releases give nothing, except Alt's after a keypad code, which carries
    // the character composed.
    {"releases", {up(VK_A, 'a'), up(VK_UP, 0, ENHANCED), up(VK_RETURN, 13)}, {}},
    {"alt and keypad 1 3 0",
     {down(VK_MENU, 0, LEFT_ALT), down(VK_NUMPAD0 + 1, 0, LEFT_ALT | NUMLOCK),
      down(VK_NUMPAD0 + 3, 0, LEFT_ALT | NUMLOCK), down(VK_NUMPAD0, 0, LEFT_ALT | NUMLOCK),
      up(VK_MENU, u'\u00E9', NUMLOCK)},
     {130}},

    // A held key: each repeat once.
    {"held down arrow", {down(VK_DOWN, 0, ENHANCED, 3)}, {0, scan::DOWN, 0, scan::DOWN, 0, scan::DOWN}},
    {"held letter", {down(VK_A, 'a', 0, 4)}, {'a', 'a', 'a', 'a'}},
    {"repeat count 0 counts once", {down(VK_A, 'a', 0, 0)}, {'a'}},
};

// EXPECT lets the loop go on after a mismatch, so one run reports all the failing rows, told apart
// by the name streamed after the check.
TEST(KeyRecords, DecodeToDosCodes)
{
    for (const auto& c : record_cases)
        EXPECT_EQ(decode(c.records), c.keys) << c.name;
}

TEST(KeyRecords, AHeldKeyFillsTheBufferWithWholeKeysOnly)
{
    key_record_decoder d;
    // A thousand repeats of a two-code key ask for 2000 codes from a single record. The check
    // below holds only if the queue is smaller than that or equal to it, and if its size is even.
    d.feed(down(VK_DOWN, 0, ENHANCED, 1000));
    std::vector<int> keys;
    while (d.has_key())
        keys.push_back(d.next_key());
    // ASSERT ends the test here on a wrong size, because the loop below reads entries in pairs and
    // would run past the end of a list of odd length.
    ASSERT_EQ(keys.size(), static_cast<std::size_t>(key_record_decoder::QUEUE_SIZE));
    for (std::size_t i = 0; i < keys.size(); i += 2) {
        EXPECT_EQ(keys[i], 0);
        EXPECT_EQ(keys[i + 1], scan::DOWN);
    }
    // An odd room left is never taken by half a key.
    d.feed(down(VK_A, 'a', 0, key_record_decoder::QUEUE_SIZE - 1));
    // The letters have taken all places but one and this arrow needs two, so both its codes must
    // be dropped. A lone 0 in the last place would make the reader take the next key's code for a
    // scan code.
    d.feed(down(VK_UP, 0, ENHANCED));
    std::vector<int> more;
    while (d.has_key())
        more.push_back(d.next_key());
    EXPECT_EQ(more.size(), static_cast<std::size_t>(key_record_decoder::QUEUE_SIZE - 1));
    EXPECT_EQ(more.back(), 'a');
    // An empty queue must answer -1, which cannot be confused with the 0 that opens an extended
    // key.
    EXPECT_EQ(d.next_key(), -1);
}

TEST(KeyRecords, ResetDropsUndeliveredKeys)
{
    key_record_decoder d;
    // F1 queues two codes, 0 and its scan code, so the reset has to drop a whole pair and not just
    // one entry.
    d.feed(down(VK_F1, 0));
    d.reset();
    EXPECT_FALSE(d.has_key());
    EXPECT_EQ(decode({down(VK_ESCAPE, 27)}), std::vector<int>{27});
}

} // namespace

namespace {

// Positions are given from 1, as the expected pointer events have them, while the console counts
// cells from 0: mouse(80, 25, ...) makes a record with x 79 and y 24.
console_mouse_record mouse(int x, int y, std::uint32_t buttons, std::uint32_t flags = 0)
{
    console_mouse_record r;
    r.x = static_cast<std::int16_t>(x - 1);
    r.y = static_cast<std::int16_t>(y - 1);
    r.buttons = buttons;
    r.flags = flags;
    return r;
}

// The expected code is built by pointer_key itself, so these cases check the kind and the position
// but do not pin down how they are packed into one int.
int ev(pointer_kind kind, int x, int y) { return pointer_key({kind, x, y}); }

} // namespace

TEST(MouseRecords, DecodeToPointerEvents)
{
    using namespace win_mouse;
    // A wheel record holds its signed turn in the upper 16 bits of buttons: 120 becomes 0x00780000
    // and -120 becomes 0xFF880000. The cast comes before the shift so that no negative value is
    // shifted. The low half stays 0, so no button appears held.
    const std::uint32_t away = 120u << 16, toward = static_cast<std::uint32_t>(-120) << 16;
    // A record tells which buttons are down, not which one changed, so presses and releases come
    // from comparing it with the one before. In the row with the right button held, 0x2 followed
    // by 0x3 adds the left bit and must give one press.
    const struct {
        const char* what;
        std::vector<console_mouse_record> records;
        std::vector<int> codes;
    } cases[] = {
        {"a click",
         {mouse(20, 11, LEFT_BUTTON), mouse(20, 11, 0)},
         {ev(pointer_kind::press, 20, 11), ev(pointer_kind::release, 20, 11)}},
        {"a double click: its second press",
         {mouse(5, 3, LEFT_BUTTON), mouse(5, 3, 0), mouse(5, 3, LEFT_BUTTON, DOUBLE_CLICK)},
         {ev(pointer_kind::press, 5, 3), ev(pointer_kind::release, 5, 3), ev(pointer_kind::press, 5, 3)}},
        {"the wheel both ways",
         {mouse(1, 1, away, WHEELED), mouse(80, 25, toward, WHEELED)},
         {ev(pointer_kind::wheel_up, 1, 1), ev(pointer_kind::wheel_down, 80, 25)}},
        {"motion with the button held gives nothing more",
         {mouse(2, 2, LEFT_BUTTON), mouse(3, 2, LEFT_BUTTON, MOVED), mouse(4, 2, 0)},
         {ev(pointer_kind::press, 2, 2), ev(pointer_kind::release, 4, 2)}},
        {"the right and middle buttons",
         {mouse(2, 2, 0x2), mouse(2, 2, 0), mouse(2, 2, 0x4), mouse(2, 2, 0)},
         {}},
        {"the left pressed while the right is held",
         {mouse(2, 2, 0x2), mouse(2, 2, 0x3)},
         {ev(pointer_kind::press, 2, 2)}},
        {"sideways wheel and plain motion", {mouse(2, 2, away, HWHEELED), mouse(9, 9, 0, MOVED)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Some cases end with the left button still down, such as the double click. A decoder
        // shared between cases would carry that state over and miss the next case's first press.
        key_record_decoder d;
        std::vector<int> got;
        for (const auto& r : c.records) {
            // Pointer events leave through the same has_key and next_key as the keyboard's codes,
            // one int for each event.
            d.feed_mouse(r);
            while (d.has_key())
                got.push_back(d.next_key());
        }
        EXPECT_EQ(got, c.codes);
    }
}
