/*
 * Converts between CP437 bytes and Unicode code points, and builds the glyph_set that carries
 * screen characters out to a terminal and typed bytes back in. One table serves both directions:
 * indexed by byte going out, searched by code point coming in. For UTF-8 a glyph_set computes each
 * sequence when asked; for other codesets for_codeset fills two byte tables beforehand, out_ for
 * encode and typed_ for typed. for_unloaded_locale only picks a codeset from the locale settings
 * and hands it to for_codeset.
 */
#include "cp437.h"

#include <cctype>
#include <cstring>
#include <string>

#ifdef WINGDESK_ICONV // where the build found it
#include <iconv.h>
#endif

namespace {

// Indexed by the CP437 byte itself, so the order and the count of 256 must hold. The entries 0x20
// to 0x7E equal their index, which unicode_to_cp437 relies on to skip them.
constexpr char32_t cp437_table[256] = {
    // 0x00: the control bytes' glyphs
    0x0000,
    0x263A,
    0x263B,
    0x2665,
    0x2666,
    0x2663,
    0x2660,
    0x2022,
    0x25D8,
    0x25CB,
    0x25D9,
    0x2642,
    0x2640,
    0x266A,
    0x266B,
    0x263C,
    0x25BA,
    0x25C4,
    0x2195,
    0x203C,
    0x00B6,
    0x00A7,
    0x25AC,
    0x21A8,
    0x2191,
    0x2193,
    0x2192,
    0x2190,
    0x221F,
    0x2194,
    0x25B2,
    0x25BC,
    // 0x20..0x7E: ASCII
    0x0020,
    0x0021,
    0x0022,
    0x0023,
    0x0024,
    0x0025,
    0x0026,
    0x0027,
    0x0028,
    0x0029,
    0x002A,
    0x002B,
    0x002C,
    0x002D,
    0x002E,
    0x002F,
    0x0030,
    0x0031,
    0x0032,
    0x0033,
    0x0034,
    0x0035,
    0x0036,
    0x0037,
    0x0038,
    0x0039,
    0x003A,
    0x003B,
    0x003C,
    0x003D,
    0x003E,
    0x003F,
    0x0040,
    0x0041,
    0x0042,
    0x0043,
    0x0044,
    0x0045,
    0x0046,
    0x0047,
    0x0048,
    0x0049,
    0x004A,
    0x004B,
    0x004C,
    0x004D,
    0x004E,
    0x004F,
    0x0050,
    0x0051,
    0x0052,
    0x0053,
    0x0054,
    0x0055,
    0x0056,
    0x0057,
    0x0058,
    0x0059,
    0x005A,
    0x005B,
    0x005C,
    0x005D,
    0x005E,
    0x005F,
    0x0060,
    0x0061,
    0x0062,
    0x0063,
    0x0064,
    0x0065,
    0x0066,
    0x0067,
    0x0068,
    0x0069,
    0x006A,
    0x006B,
    0x006C,
    0x006D,
    0x006E,
    0x006F,
    0x0070,
    0x0071,
    0x0072,
    0x0073,
    0x0074,
    0x0075,
    0x0076,
    0x0077,
    0x0078,
    0x0079,
    0x007A,
    0x007B,
    0x007C,
    0x007D,
    0x007E,
    0x2302,
    // 0x80: accented letters and currency
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00A2,
    0x00A3,
    0x00A5,
    0x20A7,
    0x0192,
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x2310,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    // 0xB0: shades and box drawing
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    // 0xE0: Greek letters and mathematics
    0x03B1,
    0x00DF,
    0x0393,
    0x03C0,
    0x03A3,
    0x03C3,
    0x00B5,
    0x03C4,
    0x03A6,
    0x0398,
    0x03A9,
    0x03B4,
    0x221E,
    0x03C6,
    0x03B5,
    0x2229,
    0x2261,
    0x00B1,
    0x2265,
    0x2264,
    0x2320,
    0x2321,
    0x00F7,
    0x2248,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x207F,
    0x00B2,
    0x25A0,
    0x00A0,
};

// Other code points commonly typed for the same glyphs.
struct alias {
    char32_t code_point;
    unsigned char byte;
};
// Used for input only and after the table has failed: U+03B2 is read as 0xE1, but 0xE1 is still
// shown as U+00DF.
constexpr alias aliases[] = {
    {0x03B2, 0xE1}, // Greek small beta, drawn like sharp s
    {0x2211, 0xE4}, // n-ary summation
    {0x03BC, 0xE6}, // Greek small mu
    {0x2126, 0xEA}, // ohm sign
    {0x2208, 0xEE}, // element of
    {0x03D5, 0xED}, // phi symbol
};

} // namespace

char32_t cp437_to_unicode(unsigned char byte) { return cp437_table[byte]; }

// Byte 0 has no glyph and is drawn as a blank, so a cell holding it never sends a NUL to the
// device.
char32_t cp437_glyph(unsigned char byte) { return byte == 0 ? char32_t{0x20} : cp437_table[byte]; }

int unicode_to_cp437(char32_t code_point)
{
    // Control codes pass through unchanged as well, so U+0001 and the glyph U+263A both give 1.
    // U+007F is left out because byte 0x7F is the glyph U+2302; it matches nothing below and gives
    // -1.
    if (code_point < 0x7F)
        return static_cast<int>(code_point);
    for (int b = 1; b < 256; ++b)
        if ((b < 0x20 || b >= 0x7F) && cp437_table[b] == code_point)
            return b;
    for (const alias& a : aliases)
        if (a.code_point == code_point)
            return a.byte;
    return -1;
}

// Writes one to four bytes and returns their number; no terminator is added, so out needs room for
// four and the caller must use the length.
std::size_t utf8_encode(char32_t cp, char* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    // The code point's bits are split 4, 6 and 6: U+2502 becomes E2 94 82.
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

namespace {

// The codeset's name without case, '-' and '_': "UTF-8", "utf8" alike.
std::string plain_name(const char* codeset)
{
    // "ISO-8859-1" and "iso8859_1" both become "ISO88591", the form that the comparisons in
    // for_codeset expect.
    std::string name;
    for (const char* p = codeset; *p != '\0'; ++p)
        if (*p != '-' && *p != '_')
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return name;
}

#ifdef WINGDESK_ICONV
// One code point to its bytes in the set; -1 when the set has no such
// character or needs more than one byte for it.
int to_single_byte(iconv_t cd, char32_t code_point)
{
    unsigned char in[4];
    // Lowest byte first, to match the UTF-32LE the descriptor was opened with whatever the
    // machine's own byte order.
    for (int i = 0; i < 4; ++i)
        in[i] = static_cast<unsigned char>(code_point >> (8 * i));
    char out[8];
    char* inp = reinterpret_cast<char*>(in);
    char* outp = out;
    std::size_t in_left = sizeof in, out_left = sizeof out;
    // Puts the descriptor back in its initial shift state, so that one conversion doesn't depend
    // on the one before, which may have failed halfway.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // The second call writes out what the converter still holds, including a return to the initial
    // shift state. Only then is the length tested, so a character that needs shift sequences is
    // refused along with multi-byte ones.
    if (iconv(cd, &inp, &in_left, &outp, &out_left) == static_cast<std::size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &outp, &out_left) == static_cast<std::size_t>(-1) || outp - out != 1)
        return -1;
    return static_cast<unsigned char>(out[0]);
}

// One byte of the set to its code point, or -1.
long from_single_byte(iconv_t cd, unsigned char byte)
{
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[8];
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t in_left = 1, out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Exactly four bytes means exactly one code point. A byte that only begins a multi-byte
    // character fails as incomplete input.
    if (iconv(cd, &inp, &in_left, &outp, &out_left) == static_cast<std::size_t>(-1) ||
        outp != reinterpret_cast<char*>(out) + 4)
        return -1;
    // The top byte is widened to unsigned before its shift, since shifting an int by 24 could run
    // into the sign bit.
    return static_cast<long>(out[0] | (out[1] << 8) | (out[2] << 16) |
                             (static_cast<unsigned long>(out[3]) << 24));
}
#endif

// A byte that a terminal takes for a control, in 7 or 8 bits.
bool control_byte(int b) { return b < 0x20 || (b >= 0x7F && b < 0xA0); }

} // namespace

glyph_set glyph_set::for_codeset(const char* codeset)
{
    glyph_set set;
    const std::string name = plain_name(codeset != nullptr ? codeset : "");
    // No tables are needed here, because encode and typed don't consult them in UTF-8.
    if (name == "UTF8")
        return set;
    set.utf8_ = false;
    for (int b = 0; b < 256; ++b) {
        const char32_t g = cp437_glyph(static_cast<unsigned char>(b));
        set.out_[b] = static_cast<unsigned char>(g < 0x7F ? g : '?');
    }
    for (short& t : set.typed_)
        t = -1;
    // Latin-1 is the first 256 code points; any other set through iconv.
    const bool latin1 = name == "ISO88591" || name == "LATIN1";
#ifdef WINGDESK_ICONV
    // The value -1 is also what iconv_open returns on failure, so the tests below treat Latin-1
    // and a set unknown to iconv alike: no conversion and nothing to close.
    iconv_t to = latin1 ? reinterpret_cast<iconv_t>(-1) : iconv_open(codeset, "UTF-32LE");
    iconv_t from = latin1 ? reinterpret_cast<iconv_t>(-1) : iconv_open("UTF-32LE", codeset);
#endif
    for (int b = 0; b < 256; ++b) {
        const char32_t g = cp437_glyph(static_cast<unsigned char>(b));
        if (g < 0x7F)
            continue;
        int out = latin1 && g < 0x100 ? static_cast<int>(g) : -1;
#ifdef WINGDESK_ICONV
        if (to != reinterpret_cast<iconv_t>(-1))
            out = to_single_byte(to, g);
#endif
        // Bytes 0x80 to 0x9F are refused because a terminal may act on them as controls instead of
        // drawing them.
        if (out >= 0x80 && !control_byte(out))
            set.out_[b] = static_cast<unsigned char>(out);
    }
    // Only the upper half is mapped; typed_ is indexed from 0x80, and typed answers -1 for ASCII
    // bytes.
    for (int b = 0x80; b < 0x100; ++b) {
        if (control_byte(b))
            continue;
        long cp = latin1 ? b : -1;
#ifdef WINGDESK_ICONV
        if (from != reinterpret_cast<iconv_t>(-1))
            cp = from_single_byte(from, static_cast<unsigned char>(b));
#endif
        const int c = cp < 0 ? -1 : unicode_to_cp437(static_cast<char32_t>(cp));
        // Some characters have their glyph among the control bytes: Latin-1 0xA7 is U+00A7, which
        // is CP437 0x15. Returned as a key it would pass for Ctrl-U, so such entries stay -1.
        if (c >= 0x20 && c != 0x7F)
            set.typed_[b - 0x80] = static_cast<short>(c);
    }
#ifdef WINGDESK_ICONV
    if (to != reinterpret_cast<iconv_t>(-1))
        iconv_close(to);
    if (from != reinterpret_cast<iconv_t>(-1))
        iconv_close(from);
#endif
    return set;
}

glyph_set glyph_set::for_unloaded_locale(const char* lc_all, const char* lc_ctype, const char* lang)
{
    const char* name = "";
    // The usual locale precedence: the first value that is set and not empty wins, even if it
    // names no codeset.
    for (const char* value : {lc_all, lc_ctype, lang})
        if (value != nullptr && *value != '\0') {
            name = value;
            break;
        }
    // language_territory.codeset@modifier, or a codeset alone.
    std::string codeset = name;
    // The modifier goes first, so that a dot inside it isn't taken for the one before the codeset:
    // "de_DE.UTF-8@euro" leaves "UTF-8". A name without a dot, such as "C", stays whole.
    if (const std::size_t at = codeset.find('@'); at != std::string::npos)
        codeset.erase(at);
    if (const std::size_t dot = codeset.rfind('.'); dot != std::string::npos)
        codeset.erase(0, dot + 1);
    // Anything but UTF-8 is treated as plain ASCII, under the name glibc gives that set, so other
    // glyphs become '?' even where the locale names a richer codeset.
    return for_codeset(plain_name(codeset.c_str()) == "UTF8" ? "UTF-8" : "ANSI_X3.4-1968");
}

// Returns the number of bytes written: always 1 with a table, up to 3 in UTF-8, as no CP437 glyph
// lies above U+FFFF.
std::size_t glyph_set::encode(unsigned char cp437, char* out) const
{
    if (utf8_)
        return utf8_encode(cp437_glyph(cp437), out);
    out[0] = static_cast<char>(out_[cp437]);
    return 1;
}

// In UTF-8 a byte from 0x80 up is only part of a character, so it has no answer here; -1 also
// marks bytes the codeset can't map to a usable key.
int glyph_set::typed(unsigned char byte) const { return utf8_ || byte < 0x80 ? -1 : typed_[byte - 0x80]; }
