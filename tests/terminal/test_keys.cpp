// The terminal key decoder and the CP437 <-> Unicode mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "terminal/keys.h"

namespace {

// Feeds each chunk's bytes back to back, then reports that no further byte
// came in time (as the reader does when the terminal falls silent).
std::vector<int> decode(const std::vector<std::string>& chunks)
{
    // A new decoder for each call, so a sequence one case leaves unfinished cannot change the
    // result of the next.
    key_decoder d;
    std::vector<int> keys;
    for (const std::string& chunk : chunks) {
        for (char c : chunk) {
            // Plain char may be signed: without the cast the byte 0xC3 of a two-byte character
            // could reach the decoder as a negative number.
            d.feed(static_cast<unsigned char>(c));
            // The queue is emptied after each byte, so the keys are collected in the order they
            // were completed. Mouse events are not asked for here, which is why the SGR mouse
            // report in the table yields only the 'w' typed after it.
            while (d.has_key())
                keys.push_back(d.next_key());
        }
        // A negative wait means that the decoder has nothing pending, so the timeout is reported
        // only when it holds an unfinished sequence. The end of every chunk counts as silence:
        // {"\x1b[", "A"} gives the letter 'A', while the same bytes in one chunk give the up
        // arrow.
        if (d.wait_ms() >= 0)
            d.timeout();
        // The timeout can itself complete a key: a lone Esc is held back while bytes may still
        // follow and comes out as 27 only here.
        while (d.has_key())
            keys.push_back(d.next_key());
    }
    return keys;
}

// One row of a decoding test, used for the keyboard table and for the mouse reports. The input is
// cut into chunks because what a sequence means can depend on where the terminal pauses.
struct key_case {
    const char* name;
    // What a boundary between chunks means is up to the helper that reads them: decode() pauses
    // after each one, decode_with_pointer() only at an empty one.
    std::vector<std::string> chunks;
    // An extended key takes two entries, 0 and then its scan code, and a plain key one. An empty
    // list demands that the input is swallowed without a trace. In the mouse test an entry may
    // also be a packed event.
    std::vector<int> keys;
};

// Many rows end in an ordinary letter to show where the sequence stops: "\x1b[25~q" must give just
// 'q', so neither may the '~' leak out as a key nor the 'q' be eaten. Some literals are split in
// two because a hex escape takes in every hex digit that follows: "\xac" directly followed by an
// 'a' would be read as one escape. The row past the string limit is built from STRING_LIMIT and
// follows a change of that constant.
const key_case key_cases[] = {
    // Arrows, page keys and F1 in the encodings of the common terminals.
    {"xterm up", {"\x1b[A"}, {0, scan::UP}},
    {"xterm down", {"\x1b[B"}, {0, scan::DOWN}},
    {"xterm right", {"\x1b[C"}, {0, scan::RIGHT}},
    {"xterm left", {"\x1b[D"}, {0, scan::LEFT}},
    {"application up", {"\x1bOA"}, {0, scan::UP}},
    {"application down", {"\x1bOB"}, {0, scan::DOWN}},
    {"application right", {"\x1bOC"}, {0, scan::RIGHT}},
    {"application left", {"\x1bOD"}, {0, scan::LEFT}},
    {"ctrl up", {"\x1b[1;5A"}, {0, scan::UP}},
    {"shift down", {"\x1b[1;2B"}, {0, scan::DOWN}},
    {"old xterm modified left", {"\x1bO5D"}, {0, scan::LEFT}},
    {"rxvt shift up", {"\x1b[a"}, {0, scan::UP}},
    {"rxvt ctrl right", {"\x1bOc"}, {0, scan::RIGHT}},
    {"pgup", {"\x1b[5~"}, {0, scan::PGUP}},
    {"pgdn", {"\x1b[6~"}, {0, scan::PGDN}},
    {"ctrl pgdn", {"\x1b[6;5~"}, {0, scan::PGDN}},
    {"rxvt ctrl pgup", {"\x1b[5^"}, {0, scan::PGUP}},
    {"rxvt shift pgdn", {"\x1b[6$"}, {0, scan::PGDN}},
    {"rxvt ctrl shift pgup", {"\x1b[5@"}, {0, scan::PGUP}},
    {"xterm f1", {"\x1bOP"}, {0, scan::F1}},
    {"vt220 f1", {"\x1b[11~"}, {0, scan::F1}},
    {"linux f1", {"\x1b[[A"}, {0, scan::F1}},
    {"ctrl f1", {"\x1b[1;5P"}, {0, scan::F1}},
    {"shift f1 csi", {"\x1b[1;2P"}, {0, scan::F1}},
    {"old xterm shift f1", {"\x1bO2P"}, {0, scan::F1}},
    // Editing keys and F2-F12.
    {"home csi", {"\x1b[H"}, {0, scan::HOME}},
    {"home ss3", {"\x1bOH"}, {0, scan::HOME}},
    {"home vt220", {"\x1b[1~"}, {0, scan::HOME}},
    {"home rxvt", {"\x1b[7~"}, {0, scan::HOME}},
    {"end csi", {"\x1b[F"}, {0, scan::END}},
    {"end ss3", {"\x1bOF"}, {0, scan::END}},
    {"end vt220", {"\x1b[4~"}, {0, scan::END}},
    {"end rxvt", {"\x1b[8~"}, {0, scan::END}},
    {"ctrl end", {"\x1b[1;5F"}, {0, scan::END}},
    {"insert", {"\x1b[2~"}, {0, scan::INSERT}},
    {"delete", {"\x1b[3~"}, {0, scan::DELETE}},
    {"shift delete", {"\x1b[3;2~"}, {0, scan::DELETE}},
    {"f2 ss3", {"\x1bOQ"}, {0, scan::F2}},
    {"f3 ss3", {"\x1bOR"}, {0, scan::F3}},
    {"f4 ss3", {"\x1bOS"}, {0, scan::F4}},
    {"f2 vt220", {"\x1b[12~"}, {0, scan::F2}},
    {"f4 vt220", {"\x1b[14~"}, {0, scan::F4}},
    {"f5", {"\x1b[15~"}, {0, scan::F5}},
    {"linux f5", {"\x1b[[E"}, {0, scan::F5}},
    {"f6", {"\x1b[17~"}, {0, scan::F6}},
    {"f7", {"\x1b[18~"}, {0, scan::F7}},
    {"f8", {"\x1b[19~"}, {0, scan::F8}},
    {"f9", {"\x1b[20~"}, {0, scan::F9}},
    {"f10", {"\x1b[21~"}, {0, scan::F10}},
    {"f11", {"\x1b[23~"}, {0, scan::F11}},
    {"f12", {"\x1b[24~"}, {0, scan::F12}},
    {"ctrl f12", {"\x1b[24;5~"}, {0, scan::F12}},
    // Plain keys.
    {"backspace as DEL", {"\x7f"}, {8}},
    {"backspace as BS", {"\x08"}, {8}},
    {"enter as CR", {"\r"}, {13}},
    {"enter as LF", {"\n"}, {13}},
    {"tab", {"\t"}, {9}},
    {"ctrl-c ctrl-z ctrl-s are keys", {"\x03\x1a\x13"}, {3, 26, 19}},
    {"printable ascii", {"aZ9 %~"}, {'a', 'Z', '9', ' ', '%', '~'}},
    {"ctrl-space gives nothing", {std::string(1, '\0')}, {}},
    // Esc alone, doubled, and before other keys.
    {"lone esc after the pause", {"\x1b"}, {27}},
    {"esc esc", {"\x1b\x1b"}, {27, 27}},
    {"esc esc, second alone later", {"\x1b\x1b", "x"}, {27, 27, 'x'}},
    {"esc then a letter later", {"\x1b", "x"}, {27, 'x'}},
    {"esc then an arrow later", {"\x1b", "\x1b[A"}, {27, 0, scan::UP}},
    {"esc esc arrow", {"\x1b\x1b[B"}, {27, 0, scan::DOWN}},
    // Sequences without a DOS key are swallowed whole.
    {"alt-letter", {"\x1bxy"}, {'y'}},
    {"alt-enter", {"\x1b\r"}, {}},
    {"alt with a non-ascii letter", {"\x1b\xc3\xa4z"}, {'z'}},
    {"shift-tab", {"\x1b[Z"}, {}},
    {"keypad centre", {"\x1b[E", "\x1b[G"}, {}},
    {"unknown tilde key", {"\x1b[25~q"}, {'q'}},
    {"private parameters", {"\x1b[?1;2cq"}, {'q'}},
    {"intermediate byte", {"\x1b[1 qz"}, {'z'}},
    {"sgr mouse report", {"\x1b[<0;10;5Mw"}, {'w'}},
    {"kitty key", {"\x1b[97;5uk"}, {'k'}},
    {"focus in", {"\x1b[I"}, {}},
    {"cursor report is no F3", {"\x1b[24;80R"}, {}},
    {"modified key report", {"\x1b[27;5;13~"}, {}},
    {"overlong parameters", {"\x1b[" + std::string(40, '1') + "~x"}, {'x'}},
    {"linux console other", {"\x1b[[Zk"}, {'k'}},
    // Control strings to their terminator, whatever they hold.
    {"osc ended by bel", {"\x1b]0;title y\x07n"}, {'n'}},
    {"osc ended by st", {"\x1b]11;rgb:0000/0000/0000\x1b\\n"}, {'n'}},
    {"osc holding utf-8", {"\x1b]2;Kn\xc3\xb6pfe\x07n"}, {'n'}},
    {"dcs ended by st", {"\x1bP1$r0m\x1b\\n"}, {'n'}},
    {"dcs not ended by bel", {"\x1bPq#0\x07y\x1b\\n"}, {'n'}},
    {"sos pm apc", {"\x1bXyes\x1b\\", "\x1b^yes\x1b\\", "\x1b_Gyes\x1b\\n"}, {'n'}},
    {"string ended by the next sequence", {"\x1b]0;y\x1b[A"}, {0, scan::UP}},
    {"string cut off by a pause", {"\x1b]0;ti", "y"}, {'y'}},
    {"string past its limit", {"\x1b]" + std::string(key_decoder::STRING_LIMIT, 'y') + "n"}, {'n'}},
    {"x10 mouse report", {"\x1b[M #!y"}, {'y'}},
    {"x10 mouse report, high bytes", {"\x1b[M\xff\xc3\xa4y"}, {'y'}},
    {"x10 mouse report cut off", {"\x1b[M ", "y"}, {'y'}},
    // '$' ends the sequence only right after the number of an rxvt key.
    {"mode report with a dollar", {"\x1b[?2026;2$yn"}, {'n'}},
    {"ansi mode report", {"\x1b[4;1$yn"}, {'n'}},
    {"rxvt shift insert", {"\x1b[2$"}, {0, scan::INSERT}},
    {"rxvt shift home", {"\x1b[7$"}, {0, scan::HOME}},
    {"rxvt shift f12", {"\x1b[24$"}, {0, scan::F12}},
    {"dollar without a number", {"\x1b[$yn"}, {'n'}},
    // Cut-off sequences are dropped after the pause, or when a byte that
    // cannot continue them arrives.
    {"csi cut off", {"\x1b[", "A"}, {'A'}},
    {"csi with params cut off", {"\x1b[1;5", "B"}, {'B'}},
    {"ss3 cut off", {"\x1bO", "P"}, {'P'}},
    {"linux cut off", {"\x1b[[", "A"}, {'A'}},
    {"csi broken by esc", {"\x1b[1\x1b[A"}, {0, scan::UP}},
    {"csi broken by cr", {"\x1b[2\r"}, {13}},
    // Typed characters arrive as CP437 bytes; others are ignored.
    {"a umlaut", {"\xc3\x84"}, {0x8E}},
    {"e acute and sharp s", {"\xc3\xa9\xc3\x9f"}, {0x82, 0xE1}},
    {"pound and half", {"\xc2\xa3\xc2\xbd"}, {0x9C, 0xAB}},
    {"box drawing", {"\xe2\x95\x94"}, {0xC9}},
    {"greek beta as sharp s", {"\xce\xb2"}, {0xE1}},
    {"euro sign ignored",
     {"\xe2\x82\xac"
      "a"},
     {'a'}},
    {"emoji ignored",
     {"\xf0\x9f\x98\x80"
      "b"},
     {'b'}},
    {"smiley glyph is no ctrl-a",
     {"\xe2\x98\xba"
      "c"},
     {'c'}},
    {"left arrow glyph is no esc",
     {"\xe2\x86\x90"
      "d"},
     {'d'}},
    {"house glyph is no backspace", {"\xe2\x8c\x82"}, {}},
    {"stray continuation byte",
     {"\x80\xbf"
      "e"},
     {'e'}},
    {"invalid lead bytes",
     {"\xc0\xc1\xf5\xff"
      "f"},
     {'f'}},
    {"overlong encoding",
     {"\xe0\x81\x81"
      "g"},
     {'g'}},
    {"surrogate",
     {"\xed\xa0\x80"
      "h"},
     {'h'}},
    {"truncated character",
     {"\xc3"
      "i"},
     {'i'}},
    {"truncated character, pause", {"\xe2\x95", "j"}, {'j'}},
    {"non-breaking space", {"\xc2\xa0"}, {0xFF}},
};

TEST(TerminalKeys, DecodesSequenceTable)
{
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the name
    // tells which row it was.
    for (const key_case& c : key_cases)
        EXPECT_EQ(decode(c.chunks), c.keys) << c.name;
}

namespace {

// The keys and the mouse's events, in order, of chunks read one after the
// other; an empty chunk is a pause (the decoder's timeout), as is the end.
// An event in its packed form.
std::vector<int> decode_with_pointer(const std::vector<std::string>& chunks)
{
    key_decoder d;
    std::vector<int> out;
    // Takes what the last byte or timeout produced. It has to run after each byte: events and keys
    // are fetched by separate calls, so the order between them is known only from the moment they
    // appear. For "a", a press and "b" the result is 'a', the event, 'b'.
    const auto drain = [&] {
        // A single check is enough, as a report is completed by its last byte and this runs after
        // every byte.
        if (d.has_pointer())
            out.push_back(pointer_key(d.next_pointer()));
        while (d.has_key())
            out.push_back(d.next_key());
    };
    // The drain follows the timeout because giving up on a sequence may release a key, as it does
    // for a lone Esc.
    const auto pause = [&] {
        if (d.wait_ms() >= 0)
            d.timeout();
        drain();
    };
    // The end of a chunk that holds bytes does nothing by itself, unlike in decode(). So
    // "\x1b[<0;1", "2;7" and "M" join into one report, a press at column 12, row 7, as when a read
    // returns only part of it.
    for (const std::string& chunk : chunks) {
        for (char c : chunk) {
            d.feed(static_cast<unsigned char>(c));
            drain();
        }
        // An empty chunk feeds no byte and leaves only the pause. After "\x1b[<0;5" it makes the
        // decoder drop the report, so the 'x' that follows is a key of its own.
        if (chunk.empty())
            pause();
    }
    // Settles whatever the last chunk left unfinished, so that a held-back key would still show up
    // in the result.
    pause();
    return out;
}

// The expected value goes through the same packing as the decoded event. The rows therefore
// compare kind, column and row without depending on how pointer_key lays them out.
int ev(pointer_kind kind, int x, int y) { return pointer_key({kind, x, y}); }
constexpr pointer_kind PRESS = pointer_kind::press, RELEASE = pointer_kind::release,
                       WHEEL_UP = pointer_kind::wheel_up, WHEEL_DOWN = pointer_kind::wheel_down;

} // namespace

// Covers both report forms, what is ignored and what is malformed. In the SGR form the numbers are
// button, column and row, and the final letter tells a press (M) from a release (m). A held Ctrl
// adds 16 to the button, so 16;3;4 is still a plain press at 3, 4.
TEST(TerminalKeys, MouseReports)
{
    // In the X10 rows each character stands for its code less 32. "\x1b[M !%" holds 32, 33 and 37,
    // which is button 0, column 1, row 5. '#' is 35 and gives 3, a release; '`' is 96 and gives
    // 64, the wheel up; 'p' and '9' give column 80, row 25. A space as the column gives 0 and the
    // report is dropped, since columns count from 1.
    const key_case cases[] = {
        // The SGR form: valid reports.
        {"press", {"\x1b[<0;10;5M"}, {ev(PRESS, 10, 5)}},
        {"release", {"\x1b[<0;10;5m"}, {ev(RELEASE, 10, 5)}},
        {"wheel up and down", {"\x1b[<64;1;1M\x1b[<65;80;25M"}, {ev(WHEEL_UP, 1, 1), ev(WHEEL_DOWN, 80, 25)}},
        {"press with ctrl, keys around it", {"a\x1b[<16;3;4Mb"}, {'a', ev(PRESS, 3, 4), 'b'}},
        {"beyond the screen: the console drops it", {"\x1b[<0;200;60M"}, {ev(PRESS, 200, 60)}},
        {"four digits", {"\x1b[<0;9999;9999M"}, {ev(PRESS, 9999, 9999)}},
        {"split across reads", {"\x1b[<0;1", "2;7", "M"}, {ev(PRESS, 12, 7)}},
        {"split after the esc", {"\x1b", "[<0;2;3M"}, {ev(PRESS, 2, 3)}},
        // Reports of no use here: no event, no key.
        {"second and third button", {"\x1b[<1;5;5M\x1b[<2;5;5M\x1b[<2;5;5m"}, {}},
        {"motion", {"\x1b[<32;5;5M\x1b[<35;5;5M"}, {}},
        {"sideways wheel", {"\x1b[<66;5;5M\x1b[<67;5;5M"}, {}},
        {"buttons past the third", {"\x1b[<128;5;5M"}, {}},
        {"wheel released", {"\x1b[<64;5;5m"}, {}},
        // Malformed or out of range: dropped whole, the next key intact.
        {"column 0", {"\x1b[<0;0;5Mx"}, {'x'}},
        {"row 0", {"\x1b[<0;5;0Mx"}, {'x'}},
        {"five digits", {"\x1b[<0;10000;5Mx"}, {'x'}},
        {"two numbers", {"\x1b[<0;5Mx"}, {'x'}},
        {"four numbers", {"\x1b[<0;5;5;5Mx"}, {'x'}},
        {"empty number", {"\x1b[<0;;5Mx"}, {'x'}},
        {"other final", {"\x1b[<0;5;5Hx"}, {'x'}},
        {"sub-parameter", {"\x1b[<0:1;5;5Mx"}, {'x'}},
        {"overlong", {"\x1b[<" + std::string(30, '1') + ";1;1Mx"}, {'x'}},
        {"cut off by a pause", {"\x1b[<0;5", "", "x"}, {'x'}},
        // The X10 form: each byte its value plus 32.
        {"x10 press", {"\x1b[M !%"}, {ev(PRESS, 1, 5)}},
        {"x10 release", {"\x1b[M#!%"}, {ev(RELEASE, 1, 5)}},
        {"x10 wheel", {"\x1b[M`+,\x1b[Ma+,"}, {ev(WHEEL_UP, 11, 12), ev(WHEEL_DOWN, 11, 12)}},
        {"x10 high column", {"\x1b[M p9"}, {ev(PRESS, 80, 25)}},
        {"x10 split", {"\x1b[M", " ", "!%"}, {ev(PRESS, 1, 5)}},
        {"x10 cut off by a pause", {"\x1b[M !", "", "y"}, {'y'}},
        {"x10 column 0 dropped", {"\x1b[M  %y"}, {'y'}},
        {"x10 motion dropped", {"\x1b[M@!%y"}, {'y'}},
    };
    for (const key_case& c : cases) {
        // The trace puts the row's name into the failure message.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_with_pointer(c.chunks), c.keys);
    }
}

// The reader needs a time limit only while a sequence is open. This follows wait_ms() through
// idle, a plain key, a lone Esc and a sequence up to its final byte.
TEST(TerminalKeys, WaitsBrieflyOnlyAfterEsc)
{
    key_decoder d;
    // -1 stands for no limit: nothing is pending, so silence would change nothing.
    EXPECT_EQ(d.wait_ms(), -1);
    d.feed('a');
    EXPECT_EQ(d.wait_ms(), -1);
    // Takes the 'a' out of the queue; otherwise the has_key() check after the Esc would see it.
    d.next_key();
    d.feed(0x1b);
    EXPECT_GT(d.wait_ms(), 0);
    EXPECT_LT(d.wait_ms(), 30); // a lone Esc acts within 30 ms
    // The Esc is not a key yet, as it may be the first byte of a sequence.
    EXPECT_FALSE(d.has_key());
    d.feed('[');
    EXPECT_GT(d.wait_ms(), 0); // the rest of the sequence
    d.feed('A');
    // The final byte closes the sequence, so no wait is left even though the arrow's two values
    // are still unread in the queue.
    EXPECT_EQ(d.wait_ms(), -1);
}

TEST(TerminalKeys, ResetDropsPartialSequenceAndKeys)
{
    key_decoder d;
    // Two kinds of state are set up for the reset: 'q' is a finished key nobody has read, and Esc
    // with '[' is a sequence still open.
    d.feed('q');
    d.feed(0x1b);
    d.feed('[');
    d.reset();
    EXPECT_FALSE(d.has_key());
    EXPECT_EQ(d.wait_ms(), -1);
    // Had the open sequence survived, this byte would complete an up arrow and the first value
    // read would be 0 instead of 'A'.
    d.feed('A');
    EXPECT_EQ(d.next_key(), 'A');
    // Reading from an empty queue gives -1, which no key uses; 0 would not do, as it starts every
    // extended key.
    EXPECT_EQ(d.next_key(), -1);
}

// Two mappings are checked for each byte: the one to Unicode, which must be reversible, and the
// glyph to draw, which must be printable.
TEST(TerminalCp437, RoundTripsEveryByte)
{
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b) {
        char32_t u = cp437_to_unicode(static_cast<unsigned char>(b));
        // This holds only if all 256 bytes map to different code points. The way back may accept
        // more: Greek beta also gives 0xE1, the byte of the sharp s.
        EXPECT_EQ(unicode_to_cp437(u), b) << "byte " << b;
        char32_t g = cp437_glyph(static_cast<unsigned char>(b));
        // Shuts out the control ranges below 0x20 and from 0x7F to 0x9F, which a terminal could
        // act on instead of drawing. 0xA0 has to pass, as byte 0xFF is drawn as the non-breaking
        // space.
        EXPECT_TRUE(g >= 0x20 && (g < 0x7F || g >= 0xA0)) << "byte " << b << " shows as a control";
    }
}

// Spot checks against literal characters, which the round trip cannot replace: two swapped entries
// would still map back correctly. Bytes 0x00 and 0x20 both show as a space, so the glyphs cannot
// be turned back into bytes.
TEST(TerminalCp437, ExactGlyphs)
{
    struct glyph_case {
        unsigned char byte;
        const char* utf8;
    };
    const glyph_case cases[] = {
        {0x00, " "}, {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"}, {0x07, "•"}, {0x0A, "◙"},      {0x1B, "←"},
        {0x1F, "▼"}, {0x20, " "}, {'A', "A"},  {0x7F, "⌂"}, {0x8E, "Ä"}, {0x9E, "₧"},      {0xB0, "░"},
        {0xC9, "╔"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xFE, "■"}, {0xFF, "\u00a0"},
    };
    for (const glyph_case& c : cases) {
        // Four bytes are the longest UTF-8 form of a code point. The string is built from the
        // returned length, so no terminating zero is needed.
        char buf[4];
        std::string s(buf, utf8_encode(cp437_glyph(c.byte), buf));
        // Printed as a number; an unsigned char would go into the message as a raw character.
        EXPECT_EQ(s, c.utf8) << "byte " << int{c.byte};
    }
}

// A character without a byte gives -1, which lies outside 0 to 255 and cannot be mistaken for byte
// 0.
TEST(TerminalCp437, NoMappingOutsideTheCodePage)
{
    EXPECT_EQ(unicode_to_cp437(0x20AC), -1); // euro sign
    EXPECT_EQ(unicode_to_cp437(0x00C0), -1); // A grave
    // A code point above 16 bits, which must not be cut down to its low half before the lookup.
    EXPECT_EQ(unicode_to_cp437(0x1F600), -1);
}

TEST(TerminalCp437, Utf8EncodingLengths)
{
    // One code point for each encoded length, from one byte to four.
    const std::pair<char32_t, std::string> cases[] = {
        {0x41, "A"}, {0xE9, "\xc3\xa9"}, {0x2591, "\xe2\x96\x91"}, {0x1F600, "\xf0\x9f\x98\x80"}};
    for (const auto& [cp, utf8] : cases) {
        char buf[4];
        EXPECT_EQ(std::string(buf, utf8_encode(cp, buf)), utf8);
    }
}

} // namespace
