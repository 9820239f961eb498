/*
 * Sorts a terminal's escape strings into those that can be formatted here and those left to the
 * capability set's expand function. Padding is stripped first, then make_param_cap recognises the
 * plain ANSI shape, which cap_expand later writes without interpreting the terminfo text. Once the
 * colour and attribute strings are filled in, finish_caps decides whether they can be merged into
 * one sequence. Separate helpers pick the strings that undo leftover modes and switch mouse
 * reporting.
 */
#include "caps.h"

#include <charconv>
#include <cstring>

namespace {

bool is_sgr(const std::string& s, int n)
{
    std::string expected = "\x1b[";
    append_decimal(expected, n);
    expected += 'm';
    return s == expected;
}

// The parameters of an "ESC [ params m" with digits, ';' and ':' only;
// false for any other form.
bool sgr_params(const std::string& s, std::string& params)
{
    // The shortest form taken has one parameter byte, so an empty string or a bare ESC [ m is
    // refused; ESC [ 31 m gives "31".
    if (s.size() < 4 || s.compare(0, 2, "\x1b[") != 0 || s.back() != 'm')
        return false;
    params = s.substr(2, s.size() - 3);
    return params.find_first_not_of("0123456789;:") == std::string::npos;
}

} // namespace

void append_decimal(std::string& out, int n)
{
    // Twelve bytes hold the longest int, a minus sign and ten digits, so the conversion cannot run
    // out of room.
    char digits[12];
    auto res = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, res.ptr);
}

void cap_expand(std::string& out, const terminal_caps& caps, const param_cap& cap, int a, int b)
{
    // Without an expand function nothing is appended, so callers ask cap_usable first.
    if (!cap.ansi) {
        if (caps.expand != nullptr)
            caps.expand(out, cap.text, a, b);
        return;
    }
    out += "\x1b[";
    // With one_based set, row 4 and column 9 of a cup go out as ESC [ 5 ; 10 H.
    append_decimal(out, a + (cap.one_based ? 1 : 0));
    if (cap.params == 2) {
        out += ';';
        append_decimal(out, b + (cap.one_based ? 1 : 0));
    }
    out += cap.final_byte;
}

std::string without_padding(const char* text)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* q = p + 2;
            while (*q != '\0' && (std::strchr("0123456789.*/", *q) != nullptr))
                ++q;
            // Landing on the '>' lets the loop's own step pass it, so "a$<5>b" becomes "ab"; an
            // unclosed "$<5" is copied as it stands.
            if (*q == '>') {
                p = q;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

param_cap make_param_cap(const std::string& text)
{
    param_cap cap;
    cap.text = text;
    if (text.compare(0, 2, "\x1b[") != 0)
        return cap;
    std::size_t pos = 2;
    if (text.compare(pos, 2, "%i") == 0) {
        cap.one_based = true;
        pos += 2;
    }
    // From here a refusal may leave one_based or params already set, so they mean something only
    // when ansi is true.
    if (text.compare(pos, 5, "%p1%d") != 0)
        return cap;
    pos += 5;
    cap.params = 1;
    if (text.compare(pos, 6, ";%p2%d") == 0) {
        pos += 6;
        cap.params = 2;
    }
    // Exactly one byte may remain, the final one; the length test comes first so that text[pos] is
    // never read past the end.
    if (pos + 1 != text.size() || text[pos] < 0x40 || text[pos] > 0x7E)
        return cap;
    cap.final_byte = text[pos];
    cap.ansi = true;
    return cap;
}

void finish_caps(terminal_caps& caps)
{
    // sgr0 is searched, not compared, because it may also switch the character set; a missing
    // bold, blink or reverse does not prevent merging.
    bool plain =
        (caps.sgr0.find("\x1b[m") != std::string::npos || caps.sgr0.find("\x1b[0m") != std::string::npos) &&
        (caps.bold.empty() || is_sgr(caps.bold, 1)) && (caps.blink.empty() || is_sgr(caps.blink, 5)) &&
        (caps.reverse.empty() || is_sgr(caps.reverse, 7));
    if (caps.colours != colour_mode::mono) {
        const int fg_count = caps.colours == colour_mode::sixteen ? 16 : 8;
        for (int i = 0; i < fg_count; ++i)
            plain = plain && sgr_params(caps.fg[i], caps.fg_params[i]);
        for (int i = 0; i < 8; ++i)
            plain = plain && sgr_params(caps.bg[i], caps.bg_params[i]);
    }
    caps.combined_sgr = plain;
    caps.rep_ansi = caps.rep == "%p1%c\x1b[%p2%{1}%-%db";
}

std::string mode_reset(const mode_strings& s)
{
    std::string out = s.cnorm;
    out += s.rmir.empty() ? std::string("\x1b[4l") : s.rmir;
    const auto has = [](const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    };
    if (has(s.flash, "\x1b[?") || has(s.cnorm, "\x1b[?"))
        out += "\x1b[?5l\x1b[?6l";
    if (has(s.rmacs, "\x0f") || has(s.rmacs, "\x1b(B") || has(s.sgr0, "\x0f") || has(s.sgr0, "\x1b(B"))
        out += "\x1b(B\x0f";
    return out;
}

mouse_modes mouse_modes_for(bool described, const char* type, const char* setting)
{
    const std::string name = type != nullptr ? type : "";
    // The name must end or go on with '-' after the kind: "st-256color" counts as "st", "sterm"
    // does not.
    const auto is = [&](const char* kind) {
        const std::size_t n = std::strlen(kind);
        return name.compare(0, n, kind) == 0 && (name.size() == n || name[n] == '-');
    };
    if ((setting != nullptr && std::strcmp(setting, "off") == 0) || is("linux"))
        return {};
    static const char* const known[] = {"xterm",     "tmux",  "screen", "foot",    "kitty",   "rxvt-unicode",
                                        "alacritty", "vte",   "gnome",  "konsole", "wezterm", "st",
                                        "mintty",    "putty", "iterm",  "iterm2",  "contour", "rio"};
    bool reports = described;
    for (const char* kind : known)
        reports = reports || is(kind);
    if (!reports)
        return {};
    return {"\x1b[?1000h\x1b[?1006h", "\x1b[?1006l\x1b[?1000l"};
}
