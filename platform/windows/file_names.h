// File names on Windows. A name the program opens must be a plain name in
// the current directory that Windows takes as it is written: Windows gives
// device names (CON, PRN, NUL, COM1, ...) the meaning of the device in every
// directory and with any extension, and drops trailing dots and blanks.
#pragma once

#include <string>

// True for a name without a directory or drive part ('/', '\\', ':'),
// without the characters Windows forbids in names, without a trailing dot
// or blank, and not a device name.
bool win32_plain_file_name(const char* name);
// True for a name that Windows gives to a device in every directory (CON,
// NUL, COM1, LPT1, ...), with any extension.
bool win32_device_name(const char* name);

#ifdef _WIN32
// The UTF-16 form of a UTF-8 text; empty when the text is not UTF-8.
std::wstring win32_wide(const char* text);
// The UTF-8 form of a UTF-16 text (a lone surrogate becomes U+FFFD).
std::string win32_utf8(const wchar_t* text);
#endif
