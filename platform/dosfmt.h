// printf-style formatting as the DOS runtime did it, shared by the console
// and the printer: %s %c %d %i %u %x %X %% with the flags - 0 + blank #,
// width and precision (digits or *), and the length modifiers h, l and ll.
// An incomplete or unknown conversion is written literally from its percent
// sign on ("% " at the end of a format prints a percent sign and a blank).
#pragma once

#include <cstdarg>

using format_sink = void (*)(void* ctx, unsigned char c);

// Emits the formatted bytes through sink; returns how many were emitted.
int dos_vformat(format_sink sink, void* ctx, const char* fmt, va_list ap);
