/*
 * Turns one terminfo entry in source form into flags, numbers and strings. The text is first
 * copied without its comment lines, then split at unescaped commas; the first field is dropped and
 * the later ones are sorted by the = or # in them. Escapes are decoded only after the split, so an
 * escaped comma stays part of its value.
 */
#include "terminfo_source.h"

#include <cstdlib>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A string capability's value with its escapes decoded: \E and \e escape,
// \n \l \r \t \b \f \s, \0 (sent as 0200), three octal digits, \ before a
// punctuation character for that character, ^X for a control character.
std::string decode(std::string_view v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '^' && i + 1 < v.size()) {
            const char x = v[++i];
            // Keeping the low five bits gives the control character: ^[ is 91 & 31 = 27, escape.
            out += x == '?' ? '\177' : static_cast<char>(x & 037);
            continue;
        }
        if (c != '\\' || i + 1 == v.size()) {
            out += c;
            continue;
        }
        const char e = v[++i];
        switch (e) {
        case 'E':
        case 'e':
            out += '\033';
            break;
        case 'n':
        case 'l':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 's':
            out += ' ';
            break;
        default:
            if (e >= '0' && e <= '7') {
                int n = 0, digits = 0;
                for (; digits < 3 && i < v.size() && v[i] >= '0' && v[i] <= '7'; ++digits, ++i)
                    n = n * 8 + (v[i] - '0');
                // The digit loop stops one past the last digit, and the outer loop steps on again:
                // without this, \033[ would lose its [.
                --i;
                // A zero byte would cut the string short where terminfo_string hands it on as
                // c_str().
                out += n == 0 ? '\200' : static_cast<char>(n);
            } else {
                out += e; // \\ \, \^ \: and the like
            }
        }
    }
    return out;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

bool parse_terminfo_source(std::string_view source, terminfo_entry& out)
{
    out = terminfo_entry{};
    // Comment lines dropped first; a comma escaped by \ stays in its field.
    std::string text;
    for (size_t start = 0; start < source.size();) {
        size_t end = source.find('\n', start);
        if (end == std::string_view::npos)
            end = source.size();
        const std::string_view line = source.substr(start, end - start);
        if (trimmed(line).substr(0, 1) != "#")
            text.append(line).append("\n");
        start = end + 1;
    }
    bool names_done = false;
    size_t field_start = 0;
    // The extra turn at text.size() closes a last field that has no comma after it.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '\\') {
            ++i;
            continue;
        }
        if (i < text.size() && text[i] != ',')
            continue;
        // Trimmed before decoding, so a blank written as \s at the end of a value survives.
        const std::string_view field = trimmed(std::string_view(text).substr(field_start, i - field_start));
        field_start = i + 1;
        if (!names_done) {
            names_done = true;
            continue;
        }
        if (field.empty())
            continue;
        // = is looked for before #, since a string's value may itself contain a #.
        if (const size_t eq = field.find('='); eq != std::string_view::npos) {
            out.strings[std::string(field.substr(0, eq))] = decode(field.substr(eq + 1));
        } else if (const size_t hash = field.find('#'); hash != std::string_view::npos) {
            const std::string digits(field.substr(hash + 1));
            // Base 0 takes hexadecimal and octal too: 0x100 gives 256.
            out.numbers[std::string(field.substr(0, hash))] =
                static_cast<int>(std::strtol(digits.c_str(), nullptr, 0));
        } else if (field.back() != '@') {
            out.flags.insert(std::string(field));
        }
    }
    return !out.flags.empty() || !out.numbers.empty() || !out.strings.empty();
}
