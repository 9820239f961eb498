// System date and time, and the pseudo-random generator.
#pragma once

#include <cstdint>

struct calendar_date {
    int year;  // four digits
    int month; // 1..12
    int day;   // 1..31
};

calendar_date get_date();
unsigned long clock_seconds(); // calendar time in seconds
// Milliseconds of a steady clock (never set back), for the timing of input.
long long clock_ms();
// Tests: the steady clock stands at ms; a negative ms lets it run again.
void set_fixed_clock_ms(long long ms);

// Tests: a fixed date; year 0 restores the system date.
void set_fixed_date(calendar_date d);

// Pseudo-random generator: seeded with 16 bits, draws are 0..32767.
void rng_seed(std::uint16_t seed);
int rng_next();

// Tests: when set, rng_next returns the next value of this script (cycling).
void rng_script(const int* values, int count);
