// The console's and printer's formatter against the C library's snprintf,
// over the conversions the program's format strings use: %d %i %u %x %X
// %c %s %% with the flags - 0 + blank #, widths and precisions as digits
// or *, and the length modifiers h and l. Each conversion the input builds
// must give exactly what snprintf gives.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dosfmt.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace {

// A cursor over the fuzzer's bytes, which it does not own. Reads past the end give zeros instead
// of failing, so a conversion begun on the last bytes is still built and compared.
struct input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool empty() const { return at >= size; }
    unsigned byte() { return at < size ? data[at++] : 0; }
    // The first byte read is the most significant: if only 01 02 remain, the result is 0x01020000.
    std::uint32_t word()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return v;
    }
};

// The output callback for dos_vformat: ctx must be the std::string that dos collects into.
void to_string(void* ctx, unsigned char c)
{
    static_cast<std::string*>(ctx)->push_back(static_cast<char>(c));
}

std::string dos(const char* fmt, ...)
{
    std::string out;
    va_list ap;
    va_start(ap, fmt);
    const int n = dos_vformat(to_string, &out, fmt, ap);
    va_end(ap);
    // The returned count is checked too: it must equal the number of characters handed to the
    // callback.
    if (n != static_cast<int>(out.size()))
        std::abort();
    return out;
}

template <class... Args>
std::string libc(const char* fmt, Args... args)
{
    // Widths reach 60, precisions 59 and string arguments 47 bytes, so the buffer is ample; a cut
    // result would abort, not be compared.
    char buf[1024];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    if (n < 0 || n >= static_cast<int>(sizeof buf))
        std::abort();
    return std::string(buf, static_cast<std::size_t>(n));
}

// Both formatters get the same promoted arguments, and whole strings are compared, so a difference
// in padding alone also aborts.
template <class... Args>
void same(const char* fmt, Args... args)
{
    if (dos(fmt, args...) != libc(fmt, args...)) {
        std::fprintf(stderr, "format \"%s\": \"%s\" against \"%s\"\n", fmt, dos(fmt, args...).c_str(),
                     libc(fmt, args...).c_str());
        std::abort();
    }
}

// The value after the arguments that the format's stars take: a width, a
// precision, both or neither.
template <class T>
void same_starred(const char* fmt, bool star_width, bool star_precision, int width, int precision, T value)
{
    // printf takes its arguments in this order: star width, star precision, then the value.
    if (star_width && star_precision)
        same(fmt, width, precision, value);
    else if (star_width)
        same(fmt, width, value);
    else if (star_precision)
        same(fmt, precision, value);
    else
        same(fmt, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    input in{data, size};
    while (!in.empty()) {
        const unsigned shape = in.byte();
        const char conv = "diuxXcs%"[shape % 8];
        std::string fmt;
        // Literal text before the conversion (no percent sign, no zero byte).
        for (unsigned n = in.byte() % 4; n > 0; --n) {
            // The bytes become 1 to 255, so none ends the format early; 36 becomes 37, the percent
            // sign, and is swapped for '#'.
            const char c = static_cast<char>(in.byte() % 255 + 1);
            fmt.push_back(c == '%' ? '#' : c);
        }
        fmt.push_back('%');
        if (conv == '%') {
            fmt += "%";
            same(fmt.c_str());
            continue;
        }
        const bool integer = conv != 'c' && conv != 's';
        const unsigned flags = in.byte();
        if (flags & 1)
            fmt.push_back('-');
        // C leaves '0' undefined for %c and %s, and '#' for %d, %i and %u, so snprintf could not
        // serve as the reference there.
        if ((flags & 2) && integer)
            fmt.push_back('0');
        if ((flags & 4) && (conv == 'd' || conv == 'i'))
            fmt.push_back('+');
        if ((flags & 8) && (conv == 'd' || conv == 'i'))
            fmt.push_back(' ');
        if ((flags & 16) && (conv == 'x' || conv == 'X'))
            fmt.push_back('#');
        const bool star_width = flags & 32;
        const bool star_precision = flags & 64;
        // The range is -60 to 59. A negative width goes only through a star, where it means
        // left-justified: byte 0 gives 60 columns. Written as digits, only widths above 0 are
        // used, since a 0 would read as the flag.
        const int width = static_cast<int>(in.byte() % 120) - 60;
        // The range is -30 to 59. Through a star a negative precision counts as none given;
        // without a star it leaves a bare '.', which means precision 0.
        const int precision = static_cast<int>(in.byte() % 90) - 30;
        if (star_width)
            fmt.push_back('*');
        else if (width > 0)
            fmt += std::to_string(width);
        const bool has_precision = (flags & 128) && conv != 'c';
        if (has_precision) {
            fmt.push_back('.');
            if (star_precision)
                fmt.push_back('*');
            else if (precision >= 0)
                fmt += std::to_string(precision);
        }
        const unsigned length = integer ? in.byte() % 3 : 0; // none, h, l
        if (length == 1)
            fmt.push_back('h');
        if (length == 2)
            fmt.push_back('l');
        fmt.push_back(conv);
        const char* f = fmt.c_str();
        // The star bit alone writes no '*' when there is no precision, and passing the argument
        // anyway would shift the value.
        const bool w = star_width, p = has_precision && star_precision;

        const std::uint32_t raw = in.word();
        if (conv == 's') {
            char text[48];
            // At most 47 characters, leaving room for the terminator.
            const std::size_t n = in.byte() % sizeof text;
            for (std::size_t i = 0; i < n; ++i)
                text[i] = static_cast<char>(in.byte() % 255 + 1);
            text[n] = '\0';
            same_starred(f, w, p, width, precision, text);
        } else if (conv == 'c') {
            const int c = static_cast<int>(raw % 255 + 1);
            same_starred(f, w, p, width, precision, c);
        } else if (length == 2 && (conv == 'd' || conv == 'i')) {
            // Even raw values are scaled to pass 32 bits where long has 64: 100000 becomes
            // 9999100000. Odd ones stay as they are.
            const long v = static_cast<long>(static_cast<std::int32_t>(raw)) * ((raw & 1) ? 1 : 99991);
            same_starred(f, w, p, width, precision, v);
        } else if (length == 2) {
            const unsigned long v = static_cast<unsigned long>(raw) * ((raw & 1) ? 1u : 99991u);
            same_starred(f, w, p, width, precision, v);
        } else if (conv == 'd' || conv == 'i') {
            // With h the full int is still passed, and the formatter must narrow it: 98304 under
            // %hd prints -32768.
            const int v = static_cast<int>(raw);
            same_starred(f, w, p, width, precision, v);
        } else {
            const unsigned v = raw;
            same_starred(f, w, p, width, precision, v);
        }
    }
    return 0;
}
