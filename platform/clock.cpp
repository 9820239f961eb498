/*
 * Supplies calendar time, a steady millisecond clock and pseudo-random draws; the date, the steady
 * clock and the draws can be overridden through the state below, while clock_seconds follows the
 * system clock.
 */
#include "clock.h"

#include <chrono>
#include <ctime>
#include <vector>

namespace {

calendar_date fixed_date{0, 0, 0};
std::uint32_t rng_state = 1;
std::vector<int> scripted;
std::size_t scripted_next = 0;
long long fixed_ms = -1;

} // namespace

calendar_date get_date()
{
    if (fixed_date.year != 0)
        return fixed_date;
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

unsigned long clock_seconds() { return static_cast<unsigned long>(std::time(nullptr)); }

void set_fixed_date(calendar_date d) { fixed_date = d; }

long long clock_ms()
{
    if (fixed_ms >= 0)
        return fixed_ms;
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void set_fixed_clock_ms(long long ms) { fixed_ms = ms; }

void rng_seed(std::uint16_t seed) { rng_state = seed; }

int rng_next()
{
    // Scripted draws leave rng_state alone, so the seeded sequence later resumes where it stopped.
    if (!scripted.empty()) {
        int v = scripted[scripted_next];
        scripted_next = (scripted_next + 1) % scripted.size();
        return v;
    }
    // Linear congruential generator; the top 15 bits of the state are the draw.
    rng_state = rng_state * 22695477u + 1u;
    return static_cast<int>((rng_state >> 16) & 0x7FFF);
}

void rng_script(const int* values, int count)
{
    scripted.assign(values, values + (count > 0 ? count : 0));
    // Without this reset, an index left at 4 would read past the end of a new two-value script.
    scripted_next = 0;
}
