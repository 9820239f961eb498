// Turns a CP437 VGA font in TrueType form whose glyphs are square pixels
// (fonts-pc's Px_IBM_VGA9) into the browser page's glyph bitmaps: for each
// of the 256 CP437 bytes 16 rows of 9 pixels, one little-endian 16-bit word
// a row, bit 8 the leftmost pixel (8192 bytes in all). The glyphs are
// rendered by FreeType in monochrome at 16 pixels, so every pixel of the
// outline font lands on one of the bitmap's.
//
// Usage: mkfont FONT.ttf OUT.bin
#include <cstdio>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "cp437.h"

namespace {

constexpr int CELL_W = 9;
constexpr int CELL_H = 16;

int fail(const char* what, const char* name)
{
    std::fprintf(stderr, "mkfont: %s %s\n", what, name);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkfont FONT.ttf OUT.bin\n");
        return 2;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0)
        return fail("cannot read the font", argv[1]);
    if (FT_Set_Pixel_Sizes(face, 0, CELL_H) != 0)
        return fail("no 16-pixel size in", argv[1]);
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);

    unsigned char out[256 * CELL_H * 2] = {};
    for (int byte = 1; byte < 256; ++byte) {
        const char32_t code = cp437_to_unicode(static_cast<unsigned char>(byte));
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (index == 0)
            return fail("a CP437 character is missing from", argv[1]);
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
            return fail("cannot render a glyph of", argv[1]);
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int y = ascender - slot->bitmap_top + static_cast<int>(row);
            if (y < 0 || y >= CELL_H)
                continue;
            const unsigned char* bits = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int x = slot->bitmap_left + static_cast<int>(col);
                if (x < 0 || x >= CELL_W || (bits[col / 8] & (0x80 >> (col % 8))) == 0)
                    continue;
                const int at = (byte * CELL_H + y) * 2;
                const unsigned word = (out[at] | out[at + 1] << 8) | 0x100u >> x;
                out[at] = static_cast<unsigned char>(word & 0xFF);
                out[at + 1] = static_cast<unsigned char>(word >> 8);
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    std::FILE* f = std::fopen(argv[2], "wb");
    if (f == nullptr)
        return fail("cannot create", argv[2]);
    const bool ok = std::fwrite(out, sizeof out, 1, f) == 1;
    if (std::fclose(f) != 0 || !ok)
        return fail("cannot write", argv[2]);
    return 0;
}
