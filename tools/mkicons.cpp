// Draws WINGDESK's icons from the page's VGA glyphs (mkfont's output): a
// text-mode picture of a double-lined box around "WD", yellow and light
// cyan on the VGA's blue, 4 cells by 3 (36 by 48 font pixels), each font
// pixel a square of whole pixels, centred on a blue square. Below 48
// pixels, where that picture cannot be drawn whole, a single "W" cell
// instead. Every icon of every system comes from here:
//   icon-192.png, icon-512.png  the page's web app manifest
//   wingdesk-48.png, wingdesk-256.png  the desktop's icon (a .desktop file)
//   wingdesk.ico  the Windows program's icon: 16, 32, 48 and 256 pixels,
//                 each a PNG inside, as Windows Vista and later read it
//
// Usage: mkicons GLYPHS.bin OUT_DIR
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

constexpr int CELL_W = 9;
constexpr int CELL_H = 16;
constexpr std::uint32_t BLUE = 0x0000aa, YELLOW = 0xffff55, LIGHT_CYAN = 0x55ffff;

using bytes = std::vector<unsigned char>;

// The glyph rows as mkfont writes them: 16 little-endian words a byte, bit 8
// the leftmost pixel.
bool glyph_pixel(const bytes& font, int ch, int x, int y)
{
    const std::size_t at = (static_cast<std::size_t>(ch) * CELL_H + static_cast<std::size_t>(y)) * 2;
    const unsigned word = font[at] | static_cast<unsigned>(font[at + 1]) << 8;
    return (word & (0x100u >> x)) != 0;
}

struct cell {
    int ch;
    std::uint32_t colour;
};

// The picture's cells, row by row.
const cell BOX[3][4] = {
    {{0xC9, LIGHT_CYAN}, {0xCD, LIGHT_CYAN}, {0xCD, LIGHT_CYAN}, {0xBB, LIGHT_CYAN}},
    {{0xBA, LIGHT_CYAN}, {'W', YELLOW}, {'D', YELLOW}, {0xBA, LIGHT_CYAN}},
    {{0xC8, LIGHT_CYAN}, {0xCD, LIGHT_CYAN}, {0xCD, LIGHT_CYAN}, {0xBC, LIGHT_CYAN}},
};
const cell SMALL[1][1] = {{{'W', YELLOW}}};

// A size by size square of 0xRRGGBB pixels.
std::vector<std::uint32_t> draw(const bytes& font, int size)
{
    std::vector<std::uint32_t> out(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), BLUE);
    const bool whole = size >= 3 * CELL_H;
    const int cols = whole ? 4 : 1, rows = whole ? 3 : 1;
    const int scale = size / (rows * CELL_H);
    const int left = (size - cols * CELL_W * scale) / 2, top = (size - rows * CELL_H * scale) / 2;
    for (int y = 0; y < rows * CELL_H * scale; ++y)
        for (int x = 0; x < cols * CELL_W * scale; ++x) {
            const int fx = x / scale, fy = y / scale;
            const cell& c = whole ? BOX[fy / CELL_H][fx / CELL_W] : SMALL[0][0];
            if (glyph_pixel(font, c.ch, fx % CELL_W, fy % CELL_H))
                out[static_cast<std::size_t>(top + y) * static_cast<std::size_t>(size) +
                    static_cast<std::size_t>(left + x)] = c.colour;
        }
    return out;
}

void put32(bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<unsigned char>(v >> shift));
}

void put_le(bytes& b, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void chunk(bytes& png, const char* type, const bytes& body)
{
    put32(png, static_cast<std::uint32_t>(body.size()));
    bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    put32(png, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// An 8-bit RGB PNG of the square; empty if zlib fails.
bytes png_of(const std::vector<std::uint32_t>& pixels, int size)
{
    bytes raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < size; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                                           static_cast<std::size_t>(x)];
            raw.push_back(static_cast<unsigned char>(p >> 16));
            raw.push_back(static_cast<unsigned char>(p >> 8));
            raw.push_back(static_cast<unsigned char>(p));
        }
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    bytes packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        return {};
    packed.resize(packed_size);
    bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    bytes header;
    put32(header, static_cast<std::uint32_t>(size));
    put32(header, static_cast<std::uint32_t>(size));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

// An icon file of PNG images: its header, a directory entry each, the
// images.
bytes ico_of(const std::vector<std::pair<int, bytes>>& images)
{
    bytes ico;
    put_le(ico, 0, 2);
    put_le(ico, 1, 2); // an icon
    put_le(ico, static_cast<std::uint32_t>(images.size()), 2);
    std::uint32_t at = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (const auto& [size, png] : images) {
        ico.push_back(static_cast<unsigned char>(size >= 256 ? 0 : size)); // 0: 256
        ico.push_back(static_cast<unsigned char>(size >= 256 ? 0 : size));
        ico.push_back(0); // no palette
        ico.push_back(0);
        put_le(ico, 1, 2);  // planes
        put_le(ico, 32, 2); // bits a pixel
        put_le(ico, static_cast<std::uint32_t>(png.size()), 4);
        put_le(ico, at, 4);
        at += static_cast<std::uint32_t>(png.size());
    }
    for (const auto& image : images)
        ico.insert(ico.end(), image.second.begin(), image.second.end());
    return ico;
}

bool write_file(const std::string& path, const bytes& data)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool wrote = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && wrote;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkicons GLYPHS.bin OUT_DIR\n");
        return 2;
    }
    bytes font(256 * CELL_H * 2);
    std::FILE* in = std::fopen(argv[1], "rb");
    const bool read = in != nullptr && std::fread(font.data(), 1, font.size(), in) == font.size();
    if (in != nullptr)
        std::fclose(in);
    if (!read) {
        std::fprintf(stderr, "mkicons: cannot read the glyphs %s\n", argv[1]);
        return 1;
    }
    const std::string dir = argv[2];
    std::vector<std::pair<int, bytes>> ico_images;
    const struct {
        int size;
        const char* name; // nullptr: in the .ico only
        bool in_ico;
    } icons[] = {{16, nullptr, true},           {32, nullptr, true},
                 {48, "wingdesk-48.png", true}, {256, "wingdesk-256.png", true},
                 {192, "icon-192.png", false},  {512, "icon-512.png", false}};
    for (const auto& icon : icons) {
        const bytes png = png_of(draw(font, icon.size), icon.size);
        if (png.empty()) {
            std::fprintf(stderr, "mkicons: cannot compress a %d-pixel icon\n", icon.size);
            return 1;
        }
        if (icon.name != nullptr && !write_file(dir + "/" + icon.name, png)) {
            std::fprintf(stderr, "mkicons: cannot write %s/%s\n", dir.c_str(), icon.name);
            return 1;
        }
        if (icon.in_ico)
            ico_images.emplace_back(icon.size, png);
    }
    if (!write_file(dir + "/wingdesk.ico", ico_of(ico_images))) {
        std::fprintf(stderr, "mkicons: cannot write %s/wingdesk.ico\n", dir.c_str());
        return 1;
    }
    return 0;
}
