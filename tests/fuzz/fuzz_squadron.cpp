// Arbitrary bytes as a squadron roster file and as a campaign file: loading
// and saving them, record by record and in one staged span as the program
// does, must not crash, and a file of full size must come back byte for
// byte (the pilot count only as clamped into the roster).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "../bytes.h"
#include "files.h"
#include "pilot.h"
#include "piloted.h"
#include "supplies.h"

namespace {

// A private working directory, in memory when the system offers one, since
// every save ends with an fsync.
std::string scratch_path;

void remove_scratch_dir()
{
    for (const char* name : {"squad0.sqf", "squad0.caf"})
        ::unlink((scratch_path + "/" + name).c_str());
    ::rmdir(scratch_path.c_str());
}

bool enter_scratch_dir()
{
    const char* const bases[] = {"/dev/shm", std::getenv("TMPDIR"), "/tmp"};
    for (const char* base : bases) {
        if (!base || !*base)
            continue;
        std::string templ = std::string(base) + "/wingdesk-fuzz-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) && ::chdir(buf.data()) == 0) {
            scratch_path = buf.data();
            std::atexit(remove_scratch_dir);
            return true;
        }
    }
    return false;
}

void put_file(const char* name, const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(name, "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    if (std::fclose(f) != 0)
        std::abort();
}

bool same_file(const char* name, const std::uint8_t* data, std::size_t size)
{
    static bytes buf;
    buf.resize(size + 1);
    std::FILE* f = std::fopen(name, "rb");
    if (!f)
        std::abort();
    const std::size_t n = std::fread(buf.data(), 1, size + 1, f);
    std::fclose(f);
    return n == size && std::memcmp(buf.data(), data, size) == 0;
}

volatile std::size_t sink;

void look_at(PILOT& p)
{
    char name[17], callsign[17];
    p.copy_name(name);
    p.copy_callsign(callsign);
    std::size_t n = std::strlen(name) + std::strlen(callsign);
    n += std::strlen(rank_text(p.get_rank())) + std::strlen(short_rank_text(p.get_rank()));
    n += std::strlen(status_text(p.get_status()));
    for (int t = -1; t <= NUM_MEDALS; ++t) {
        const auto i = static_cast<std::int8_t>(t);
        n += static_cast<std::size_t>(p.get_medal(i) + p.get_aircraft_killed(i) + p.get_ground_killed(i));
    }
    n += static_cast<std::size_t>(p.get_picture_num() + p.get_num_missions() + p.get_fatigue());
    sink = n;
}

void roster_round_trip(const std::uint8_t* data, std::size_t size)
{
    put_file("squad0.sqf", data, size);
    PILOT roster[NUM_PILOT_RECORDS]{};
    int count = 0;
    file_stream* fp = file_open("squad0.sqf", "rb");
    if (!fp)
        std::abort();
    load_pilots(fp, roster);
    load_pilot_count(fp, count);
    file_close(fp);
    if (count < 0 || count > NUM_PILOT_RECORDS)
        std::abort();
    for (auto& p : roster)
        look_at(p);

    fp = file_open("squad0.sqf", "r+b");
    if (!fp)
        std::abort();
    save_pilots(fp, roster);
    save_pilot_count(fp, count);
    if (!file_close(fp))
        std::abort();

    if (size < static_cast<std::size_t>(SQUAD_FILE_MIN_SIZE))
        return;
    bytes expected(data, data + size);
    const int stored =
        static_cast<std::int16_t>(data[PILOT_COUNT_OFFSET] | (data[PILOT_COUNT_OFFSET + 1] << 8));
    const int clamped = stored < 0 ? 0 : (stored > NUM_PILOT_RECORDS ? NUM_PILOT_RECORDS : stored);
    if (count != clamped)
        std::abort();
    expected[PILOT_COUNT_OFFSET] = static_cast<std::uint8_t>(clamped);
    expected[PILOT_COUNT_OFFSET + 1] = 0;
    if (!same_file("squad0.sqf", expected.data(), expected.size()))
        std::abort();
}

// The program's own way for a roster file long enough: the span from the
// first record to the count read in one piece, and written in one piece.
void staged_roster_round_trip(const std::uint8_t* data, std::size_t size)
{
    if (size < static_cast<std::size_t>(SQUAD_FILE_MIN_SIZE))
        return;
    put_file("squad0.sqf", data, size);
    PILOT roster[NUM_PILOT_RECORDS]{};
    int count = 0;
    file_stream* fp = file_open("squad0.sqf", "rb");
    if (!fp || !file_stage(fp, PILOT_RECORDS_OFFSET, SQUAD_FILE_MIN_SIZE))
        std::abort();
    load_pilots(fp, roster);
    load_pilot_count(fp, count);
    if (!file_close(fp))
        std::abort();

    fp = file_open("squad0.sqf", "r+b");
    if (!fp || !file_stage(fp, PILOT_RECORDS_OFFSET, SQUAD_FILE_MIN_SIZE))
        std::abort();
    save_pilots(fp, roster);
    save_pilot_count(fp, count);
    if (!file_commit(fp) || !file_close(fp))
        std::abort();

    bytes expected(data, data + size);
    expected[PILOT_COUNT_OFFSET] = static_cast<std::uint8_t>(count);
    expected[PILOT_COUNT_OFFSET + 1] = 0;
    if (!same_file("squad0.sqf", expected.data(), expected.size()))
        std::abort();
}

void campaign_round_trip(const std::uint8_t* data, std::size_t size)
{
    put_file("squad0.caf", data, size);
    supplies supply{};
    file_stream* fp = file_open("squad0.caf", "rb");
    if (!fp)
        std::abort();
    supply.read(fp);
    file_close(fp);
    std::size_t n = supply.get_planes() + supply.get_ecm() + supply.get_chaff() + supply.get_flares();
    for (int t = 0; t <= NUM_ORDNANCE; ++t)
        n += supply.get_ordnance(static_cast<std::uint8_t>(t));
    sink = n + supply.get_bullets() + supply.get_fuel();

    fp = file_open("squad0.caf", "r+b");
    if (!fp)
        std::abort();
    supply.write(fp);
    if (!file_close(fp))
        std::abort();

    if (size >= static_cast<std::size_t>(CAMP_FILE_MIN_SIZE) && !same_file("squad0.caf", data, size))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = enter_scratch_dir();
    if (!ready)
        std::abort();
    roster_round_trip(data, size);
    staged_roster_round_trip(data, size);
    campaign_round_trip(data, size);
    // Inputs seldom grow to a campaign file's size: tile the input up to it,
    // each copy altered, so that every run also checks full-size files.
    if (size > 0 && size < static_cast<std::size_t>(CAMP_FILE_MIN_SIZE)) {
        bytes full(static_cast<std::size_t>(CAMP_FILE_MIN_SIZE) + size % 97);
        for (std::size_t at = 0, copy = 0; at < full.size(); at += size, ++copy) {
            std::memcpy(full.data() + at, data, std::min(size, full.size() - at));
            full[at] ^= static_cast<std::uint8_t>(copy);
        }
        roster_round_trip(full.data(), full.size());
        staged_roster_round_trip(full.data(), full.size());
        campaign_round_trip(full.data(), full.size());
    }
    return 0;
}
