/*
 * Tests names byte by byte against Windows' rules for plain files and devices, and converts text
 * between UTF-8 and UTF-16. win32_plain_file_name makes its own tests first and then asks
 * win32_device_name, which cuts off the extension and the blanks before it and compares what is
 * left in upper case.
 */
#include "file_names.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9 and LPT0 to LPT9, and
// COM and LPT with a superscript 1, 2 or 3 (UTF-8), in any case.
bool is_device(const std::string& base)
{
    std::string up;
    for (char c : base)
        up.push_back(ascii_upper(c));
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (up == device)
            return true;
    if (up.size() < 4 || (up.compare(0, 3, "COM") != 0 && up.compare(0, 3, "LPT") != 0))
        return false;
    const std::string number = up.substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

} // namespace

bool win32_plain_file_name(const char* name)
{
    if (name == nullptr || *name == '\0')
        return false;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // The loop ends before the null, which strchr would otherwise find at the end of its list.
        if (c < 0x20 || std::strchr("/\\:*?\"<>|", c) != nullptr)
            return false;
    }
    const std::size_t len = std::strlen(name);
    // The test for an empty name above keeps len - 1 in range.
    if (name[len - 1] == '.' || name[len - 1] == ' ')
        return false;
    return !win32_device_name(name);
}

// A device name counts with any extension and with blanks before it.
bool win32_device_name(const char* name)
{
    // The name counts up to its first dot: "nul .tar.gz" gives "nul ", and without the blank
    // "nul", which is a device.
    std::string base(name, std::strcspn(name, "."));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    return is_device(base);
}

#ifdef _WIN32
std::wstring win32_wide(const char* text)
{
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    // The count includes the ending null, so 1 is an empty text and 0 a failed conversion; both
    // give an empty result.
    if (n <= 1)
        return std::wstring();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

std::string win32_utf8(const wchar_t* text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}
#endif
