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
