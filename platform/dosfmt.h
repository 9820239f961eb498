// printf-style formatting as the DOS runtime did it, shared by the console
// and the printer: %s %c %d %i %u %x %X %% with the flags - 0 + blank #,
// width and precision (digits or *), and the length modifiers h, l and ll
// for the numbers (before s and c they are ignored). A negative * width
// left-justifies, a negative * precision counts as none. The precision is
// the least number of digits of a number, the most characters of a string,
// and ignored for %c; zeros pad only a right-justified number without a
// precision; a null string prints as (null). An incomplete or unknown
// conversion is written literally from its percent sign on, the arguments
// its stars took still taken ("% " at the end of a format prints a percent
// sign and a blank).
#pragma once

#include <cstdarg>

using format_sink = void (*)(void* ctx, unsigned char c);

// Emits the formatted bytes through sink; returns how many were emitted.
int dos_vformat(format_sink sink, void* ctx, const char* fmt, va_list ap);
