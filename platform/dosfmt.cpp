/*
 * Walks a format string once, passing plain bytes straight to the caller's sink and gathering the
 * options of each conversion into a fresh conversion_flags. The matching argument is then fetched
 * and handed to emit_text or emit_number, which work out the padding before sending anything. All
 * output goes byte by byte through one emitter, so nothing is buffered as a whole and the returned
 * count matches the calls made to the sink.
 */
#include "dosfmt.h"

#include <cstring>

namespace {

// What a conversion asks for: its flags, field width and precision.
struct conversion_flags {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    int width = 0;
    // -1 means no precision was given, which differs from 0: a number then gets at least one digit
    // and may be padded with zeros.
    int precision = -1;
};

struct emitter {
    format_sink sink;
    void* ctx;
    int count;
    void put(unsigned char c)
    {
        sink(ctx, c);
        ++count;
    }
    void fill(unsigned char c, int n)
    {
        for (; n > 0; --n)
            put(c);
    }
};

// Pads with blanks even when the zero flag is set. The caller has already cut len to the
// precision, so "%-5s" of "ab" sends the two letters and then three blanks.
void emit_text(emitter& out, const char* s, int len, const conversion_flags& f)
{
    int pad = f.width > len ? f.width - len : 0;
    if (!f.left)
        out.fill(' ', pad);
    for (int i = 0; i < len; ++i)
        out.put(static_cast<unsigned char>(s[i]));
    if (f.left)
        out.fill(' ', pad);
}

void emit_number(emitter& out, unsigned long long magnitude, bool negative, unsigned base, bool upper,
                 const conversion_flags& f)
{
    // The longest case, a 64-bit value in base 10, takes 20 digits; zeros from a precision or
    // width are never stored here.
    char digits[32];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits come out lowest first and are sent backwards below. A magnitude of 0 stores none, so
    // its single 0 comes from min_digits.
    while (magnitude != 0) {
        digits[n++] = set[magnitude % base];
        magnitude /= base;
    }
    // A precision gives the least number of digits; precision 0 prints no digit for 0.
    int min_digits = f.precision >= 0 ? f.precision : 1;
    int zeros = min_digits > n ? min_digits - n : 0;
    const char* prefix = "";
    if (negative)
        prefix = "-";
    else if (f.plus && base == 10)
        prefix = "+";
    else if (f.space && base == 10)
        prefix = " ";
    else if (f.alt && base == 16 && n > 0)
        prefix = upper ? "0X" : "0x";
    int body = static_cast<int>(std::strlen(prefix)) + zeros + n;
    int pad = f.width > body ? f.width - body : 0;
    // The padding moves behind the sign or 0x: "%05d" of -42 has a body of 3 and a pad of 2,
    // giving -0042 rather than 00-42.
    if (f.zero && !f.left && f.precision < 0) {
        zeros += pad;
        pad = 0;
    }
    if (!f.left)
        out.fill(' ', pad);
    for (const char* p = prefix; *p; ++p)
        out.put(static_cast<unsigned char>(*p));
    out.fill('0', zeros);
    while (n > 0)
        out.put(static_cast<unsigned char>(digits[--n]));
    if (f.left)
        out.fill(' ', pad);
}

} // namespace

// Arguments are taken from ap in the order width star, precision star, value. The caller still
// owns ap and must call va_end, without reading further arguments from it first.
int dos_vformat(format_sink sink, void* ctx, const char* fmt, va_list ap)
{
    emitter out{sink, ctx, 0};
    const char* p = fmt;
    while (*p) {
        if (*p != '%') {
            out.put(static_cast<unsigned char>(*p++));
            continue;
        }
        const char* start = p++;
        conversion_flags f;
        for (;; ++p) {
            if (*p == '-')
                f.left = true;
            else if (*p == '0')
                f.zero = true;
            else if (*p == '+')
                f.plus = true;
            else if (*p == ' ')
                f.space = true;
            else if (*p == '#')
                f.alt = true;
            else
                break;
        }
        if (*p == '*') {
            f.width = va_arg(ap, int);
            if (f.width < 0) {
                f.left = true;
                f.width = -f.width;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                f.width = f.width * 10 + (*p++ - '0');
        }
        if (*p == '.') {
            ++p;
            // A point with no digits after it leaves 0, so "%.d" of 0 prints nothing.
            f.precision = 0;
            if (*p == '*') {
                f.precision = va_arg(ap, int);
                if (f.precision < 0)
                    f.precision = -1;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    f.precision = f.precision * 10 + (*p++ - '0');
            }
        }
        int longs = 0;
        bool half = false;
        if (*p == 'h') {
            half = true;
            ++p;
        } else {
            while (*p == 'l' && longs < 2) {
                ++longs;
                ++p;
            }
        }
        char conv = *p;
        switch (conv) {
        case 'd':
        case 'i': {
            long long v = longs == 2   ? va_arg(ap, long long)
                          : longs == 1 ? va_arg(ap, long)
                                       : va_arg(ap, int);
            // A short arrives promoted to int, so it is fetched as int and narrowed here: 65535
            // under "%hd" prints -1.
            if (half)
                v = static_cast<short>(v);
            // Negating in unsigned arithmetic keeps the most negative long long valid, as its
            // magnitude does not fit the signed type.
            unsigned long long mag =
                v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            emit_number(out, mag, v < 0, 10, false, f);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long v = longs == 2   ? va_arg(ap, unsigned long long)
                                   : longs == 1 ? va_arg(ap, unsigned long)
                                                : va_arg(ap, unsigned int);
            if (half)
                v = static_cast<unsigned short>(v);
            emit_number(out, v, false, conv == 'u' ? 10 : 16, conv == 'X', f);
            break;
        }
        case 'c': {
            // The text goes out by length, not up to a terminator, so a character of value 0 is
            // still sent.
            char c = static_cast<char>(va_arg(ap, int));
            conversion_flags cf = f;
            cf.precision = -1;
            emit_text(out, &c, 1, cf);
            break;
        }
        case 's': {
            const char* s = va_arg(ap, const char*);
            if (s == nullptr)
                s = "(null)";
            int len = 0;
            while (s[len] && (f.precision < 0 || len < f.precision))
                ++len;
            emit_text(out, s, len, f);
            break;
        }
        case '%':
            out.put('%');
            break;
        default:
            // Incomplete or unknown: the conversion is written as it stands.
            for (const char* q = start; q < p; ++q)
                out.put(static_cast<unsigned char>(*q));
            // Skips the ++p below, so the character that stopped the parse is read again as
            // ordinary text, or ends the loop if it is the terminator. "%hhd" thus sends "%h"
            // here, then "hd", and takes no argument.
            continue;
        }
        ++p;
    }
    return out.count;
}
