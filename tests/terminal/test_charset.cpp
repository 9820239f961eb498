// The terminal's character set: CP437 glyphs out in UTF-8 or one byte each
// ('?' where the set has none), typed bytes back to CP437.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "screen_render.h"
#include "terminal/frame_diff.h"
#include "terminal/keys.h"

#ifdef WINGDESK_ICONV
#include <iconv.h>
#endif

namespace {

std::string encoded(const glyph_set& set, unsigned char ch)
{
    char bytes[4];
    return std::string(bytes, set.encode(ch, bytes));
}

TEST(TerminalCharset, GlyphsInEachSet)
{
    struct glyph {
        const char* codeset;
        unsigned char cp437;
        const char* bytes;
    };
    const glyph cases[] = {
        {"UTF-8", 0x8E, "\xC3\x84"},     // A with diaeresis
        {"UTF-8", 0xBA, "\xE2\x95\x91"}, // double vertical line
        {"UTF-8", 0x00, " "},            // byte 0 shows blank
        {"utf8", 0x8E, "\xC3\x84"},      // the name in another spelling
        {"ISO-8859-1", 0x8E, "\xC4"},
        {"ISO-8859-1", 0x81, "\xFC"}, // u with diaeresis
        {"ISO-8859-1", 0xE1, "\xDF"}, // sharp s
        {"ISO-8859-1", 0xF8, "\xB0"}, // degree sign
        {"ISO-8859-1", 0xFF, "\xA0"}, // no-break space
        {"ISO-8859-1", 0xBA, "?"},    // no box drawing in Latin-1
        {"ISO-8859-1", 0x01, "?"},    // nor the smiling face
        {"ISO-8859-1", 'A', "A"},
        {"ANSI_X3.4-1968", 0x8E, "?"}, // the C locale: ASCII
        {"ANSI_X3.4-1968", 0x7F, "?"}, // the house, never DEL
        {"ANSI_X3.4-1968", '~', "~"},
        {"KOI8-R", 0xC4, "?"},      // KOI8-R has it at 0x80, a C1 control elsewhere
        {"KOI8-R", 0xF8, "?"},      // degree sign at 0x9C: a C1 control too
        {"NO-SUCH-SET", 0x8E, "?"}, // unknown to iconv: ASCII
        {"NO-SUCH-SET", 'z', "z"},
    };
    for (const glyph& g : cases)
        EXPECT_EQ(encoded(glyph_set::for_codeset(g.codeset), g.cp437), g.bytes)
            << g.codeset << " " << int(g.cp437);
}

// Whatever the set, a cell is one column and never a control byte: a C0
// control, DEL, or in a single-byte set a C1 control (0x9B is CSI to an
// eight-bit terminal).
TEST(TerminalCharset, NoCellSendsAControlByte)
{
    for (const char* codeset : {"UTF-8", "ISO-8859-1", "ISO-8859-15", "CP1252", "KOI8-R", "ANSI_X3.4-1968"}) {
        const glyph_set set = glyph_set::for_codeset(codeset);
        for (int b = 0; b < 256; ++b) {
            const std::string bytes = encoded(set, static_cast<unsigned char>(b));
            ASSERT_FALSE(bytes.empty()) << codeset << " " << b;
            if (!set.utf8()) {
                EXPECT_EQ(bytes.size(), 1u) << codeset << " " << b;
            }
            const unsigned char first = static_cast<unsigned char>(bytes[0]);
            EXPECT_FALSE(first < 0x20 || first == 0x7F || (!set.utf8() && first >= 0x80 && first < 0xA0))
                << codeset << " " << b;
        }
    }
}

TEST(TerminalCharset, TypedBytesReadBackAsCp437)
{
    struct typed {
        const char* codeset;
        unsigned char byte;
        int cp437;
    };
    const typed cases[] = {
        {"ISO-8859-1", 0xC4, 0x8E},   {"ISO-8859-1", 0xDF, 0xE1},
        {"ISO-8859-1", 0xA0, 0xFF},   {"ISO-8859-1", 0xB5, 0xE6}, // micro sign: the Greek mu of CP437
        {"ISO-8859-1", 0xA4, -1},                                 // currency sign: not in CP437
        {"ISO-8859-1", 0x9B, -1},                                 // a C1 control is no character
        {"ANSI_X3.4-1968", 0xC4, -1}, {"UTF-8", 0xC4, -1},        // decoded as UTF-8 by the key decoder
    };
    for (const typed& t : cases)
        EXPECT_EQ(glyph_set::for_codeset(t.codeset).typed(t.byte), t.cp437)
            << t.codeset << " " << int(t.byte);
}

// A locale named but not installed: the first of LC_ALL, LC_CTYPE and LANG
// that is set and not empty names the codeset, UTF-8 or else ASCII. The
// names exist on no system.
TEST(TerminalCharset, LocaleThatCannotBeLoaded)
{
    struct named {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        bool utf8;
    };
    const named cases[] = {
        {nullptr, nullptr, "xx_NOWHERE.UTF-8", true},
        {nullptr, nullptr, "xx_NOWHERE.utf8", true},
        {nullptr, nullptr, "xx_NOWHERE.Utf-8@nowhere", true}, // a modifier after the codeset
        {nullptr, nullptr, "UTF-8", true},                    // a codeset alone, as macOS names it
        {nullptr, nullptr, "xx_NOWHERE.ISO-8859-1", false},
        {nullptr, nullptr, "xx_NOWHERE", false}, // no codeset
        {nullptr, nullptr, "xx_NOWHERE.UTF-16", false},
        {nullptr, nullptr, nullptr, false},
        {"xx_NOWHERE.KOI8-R", "xx_NOWHERE.UTF-8", "xx_NOWHERE.UTF-8", false}, // LC_ALL first
        {nullptr, "xx_NOWHERE.UTF-8", "xx_NOWHERE.KOI8-R", true},             // then LC_CTYPE
        {"", "", "xx_NOWHERE.UTF-8", true},                                   // empty is not set
    };
    for (const named& n : cases) {
        const glyph_set set = glyph_set::for_unloaded_locale(n.lc_all, n.lc_ctype, n.lang);
        SCOPED_TRACE(std::string(n.lc_all ? n.lc_all : "-") + " " + (n.lc_ctype ? n.lc_ctype : "-") + " " +
                     (n.lang ? n.lang : "-"));
        EXPECT_EQ(set.utf8(), n.utf8);
        EXPECT_EQ(encoded(set, 0xBA), n.utf8 ? "\xE2\x95\x91" : "?");
        EXPECT_EQ(encoded(set, 0x8E), n.utf8 ? "\xC3\x84" : "?") << "ASCII, not Latin-1 or KOI8-R";
    }
}

// Sets that only iconv knows: without iconv, or with an iconv that lacks
// the set, each would give '?' and -1, so the test says which it could not
// check.
TEST(TerminalCharset, SetsThroughIconv)
{
#ifndef WINGDESK_ICONV
    GTEST_SKIP() << "built without iconv";
#else
    struct row {
        const char* codeset;
        unsigned char cp437; // drawn as `bytes`; where a byte, it reads back as cp437
        const char* bytes;
    };
    const row cases[] = {
        {"KOI8-R", 0xCD, "\xA0"}, // double horizontal line
        {"KOI8-R", 0xBA, "\xA1"}, // double vertical line
        {"KOI8-R", 0xDB, "?"},    // full block: at 0x8D, a C1 control
        {"CP1252", 0x9C, "\xA3"}, // pound sign
        {"CP1252", 0x84, "\xE4"}, // a with diaeresis
        {"CP1252", 0xB0, "?"},    // light shade: not in CP1252
    };
    std::string missing;
    for (const row& r : cases) {
        SCOPED_TRACE(std::string(r.codeset) + " " + std::to_string(r.cp437));
        iconv_t cd = iconv_open(r.codeset, "UTF-32LE");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            if (missing.find(r.codeset) == std::string::npos)
                missing += std::string(" ") + r.codeset;
            continue;
        }
        iconv_close(cd);
        const glyph_set set = glyph_set::for_codeset(r.codeset);
        EXPECT_EQ(encoded(set, r.cp437), r.bytes);
        if (std::string(r.bytes) != "?") {
            EXPECT_EQ(set.typed(static_cast<unsigned char>(r.bytes[0])), r.cp437);
        }
    }
    if (!missing.empty())
        GTEST_SKIP() << "iconv lacks" << missing;
#endif
}

std::vector<int> keys_of(key_decoder& d, const std::string& bytes)
{
    std::vector<int> keys;
    for (char ch : bytes) {
        d.feed(static_cast<unsigned char>(ch));
        while (d.has_key())
            keys.push_back(d.next_key());
    }
    d.timeout();
    while (d.has_key())
        keys.push_back(d.next_key());
    return keys;
}

TEST(TerminalCharset, KeyDecoderReadsTheSetsBytes)
{
    key_decoder latin1;
    latin1.set_charset(glyph_set::for_codeset("ISO-8859-1"));
    EXPECT_EQ(keys_of(latin1, "M\xC4R"), (std::vector<int>{'M', 0x8E, 'R'}));
    EXPECT_EQ(keys_of(latin1, "\x1b\xC4x"), (std::vector<int>{'x'})) << "Alt with a letter: swallowed";
    EXPECT_EQ(keys_of(latin1, "\xA4\x9B"
                              "A"),
              (std::vector<int>{'A'}))
        << "no CP437 character, a C1 control";
    latin1.reset();
    EXPECT_EQ(keys_of(latin1, "\xC4"), (std::vector<int>{0x8E})) << "kept across a reset";

    key_decoder utf8; // the default
    EXPECT_EQ(keys_of(utf8, "M\xC3\x84R"), (std::vector<int>{'M', 0x8E, 'R'}));
}

// A name with an umlaut and the box around it, drawn and left behind on a
// Latin-1 and on a C-locale terminal.
TEST(TerminalCharset, ScreenAndFinalTextInTheSet)
{
    screen_state s{};
    for (auto& row : s.cells)
        for (auto& cell : row)
            cell = {' ', 0x07};
    const unsigned char text[] = {0xBA, 'M', 0x8E, 'R', 'T', 'E', 'N', 'S', 0xBA};
    for (int i = 0; i < 9; ++i)
        s.cells[0][i] = {text[i], 0x07};
    s.cursor_x = s.cursor_y = 1;
    struct look {
        const char* codeset;
        const char* row;
    };
    for (const look& l : {look{"ISO-8859-1", "?M\xC4RTENS?"}, look{"ANSI_X3.4-1968", "?M?RTENS?"},
                          look{"UTF-8", "\xE2\x95\x91M\xC3\x84RTENS\xE2\x95\x91"}}) {
        terminal_caps caps;
        caps.colours = colour_mode::sixteen;
        caps.clear = "\x1b[H\x1b[2J";
        caps.cup = make_param_cap("\x1b[%i%p1%d;%p2%dH");
        caps.glyphs = glyph_set::for_codeset(l.codeset);
        screen_writer w(caps);
        std::string out;
        w.draw(out, s);
        EXPECT_NE(out.find(l.row), std::string::npos) << l.codeset;
        EXPECT_EQ(final_screen_text(s, caps.glyphs), std::string(l.row) + "\n") << l.codeset;
    }
}

} // namespace
