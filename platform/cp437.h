// Code page 437, the character set of the DOS text screen, and its Unicode
// equivalents: every byte 0..255 has a printable glyph, the control bytes
// included (1 is a smiling face, 27 a left arrow, 127 a house).
#pragma once

#include <cstddef>

// Unicode code point of a CP437 byte; 0 maps to U+0000.
char32_t cp437_to_unicode(unsigned char byte);

// What a terminal shows for the byte: as above, except that 0 shows blank.
char32_t cp437_glyph(unsigned char byte);

// CP437 byte of a code point, or -1 when code page 437 has no such character.
int unicode_to_cp437(char32_t code_point);

// UTF-8 form of a code point (at most 4 bytes, no terminator); returns its length.
std::size_t utf8_encode(char32_t code_point, char* out);

// How the terminal's character set shows the CP437 glyphs, and how the bytes
// typed in it read back. UTF-8 carries every glyph; in any other set (the C
// locale's ASCII, Latin-1, ...) each glyph is its one byte where the set has
// it and '?' where it does not, so that every cell stays one column wide and
// no cell ever sends a control byte.
class glyph_set {
public:
    glyph_set() = default; // UTF-8
    // The set named by a locale's codeset (nl_langinfo(CODESET)): UTF-8 and
    // Latin-1 as such, any other through iconv; one that iconv does not know
    // (or a system without iconv) as ASCII.
    static glyph_set for_codeset(const char* codeset);
    // The set when the locale the environment names cannot be loaded (not
    // installed): the first of LC_ALL, LC_CTYPE and LANG that is set and not
    // empty decides by its codeset alone ("en_US.UTF-8", "C.utf8", macOS's
    // "UTF-8"): UTF-8 for a UTF-8 codeset, ASCII for any other or none.
    static glyph_set for_unloaded_locale(const char* lc_all, const char* lc_ctype, const char* lang);

    bool utf8() const { return utf8_; }
    // The bytes of the glyph of a CP437 byte (1 to 3; byte 0 shows blank);
    // returns their count.
    std::size_t encode(unsigned char cp437, char* out) const;
    // The CP437 byte of a byte above 0x7F typed in a single-byte set, or -1
    // when it has none (or the set is UTF-8, decoded elsewhere).
    int typed(unsigned char byte) const;

private:
    bool utf8_ = true;
    unsigned char out_[256] = {};
    short typed_[128] = {};
};
