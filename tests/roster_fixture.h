// A squadron roster file for the tests whose thirty pilots are told apart
// by every field, with one record whose last name and one whose callsign
// fill their 16 bytes without a terminator; the bytes the editor does not
// understand (behind the terminators, between the fields, outside the
// records) are recognisable, so that a test can tell they survived.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files.h"
#include "pilot.h"
#include "piloted.h"
#include "scratch_dir.h"

namespace roster_fixture {

constexpr char ROSTER[] = "squad0.sqf";
constexpr std::size_t FILE_SIZE = 3000;
constexpr std::size_t FIRST_RECORD = 61;
constexpr std::size_t COUNT_AT = 2701;
constexpr int UNTERMINATED_NAME = 17;     // "QUARTERMASTERSON", 16 bytes, no zero
constexpr int UNTERMINATED_CALLSIGN = 29; // "ABCDEFGHIJKLMNOP", 16 bytes, no zero

inline std::size_t record_at(int k) { return FIRST_RECORD + PILOT_RECORD_SIZE * static_cast<std::size_t>(k); }

// What pilot k holds.
struct pilot_values {
    std::string name, callsign; // as stored (an unterminated one in full)
    int picture, rank, dogfighting, bombing, flying, fatigue, status, missions;
};

inline pilot_values values_of(int k)
{
    static const char* const names[NUM_PILOT_RECORDS] = {
        "ADAMS",  "BAKER",    "CARTER",    "DIAZ",      "EVANS",    "FOSTER",
        "GARCIA", "HUGHES",   "INGRAM",    "JENSEN",    "KOWALSKI", "LOPEZ",
        "MURPHY", "NAKAMURA", "OCONNOR",   "PATEL",     "QUINN",    "QUARTERMASTERSON",
        "REYES",  "SATO",     "THOMPSON",  "UNDERWOOD", "VARGAS",   "WALSH",
        "XAVIER", "YOUNG",    "ZIMMERMAN", "ABBOTT",    "BRENNAN",  "CASTILLO"};
    static const char* const callsigns[NUM_PILOT_RECORDS] = {
        "ACE",         "BANDIT",    "COBRA",  "DAGGER",  "EAGLE",    "FALCON",          "GHOST",  "HAMMER",
        "ICEMAN",      "JESTER",    "KNIGHT", "LANCER",  "MAVERICK", "NOMAD",           "OUTLAW", "PHOENIX",
        "QUICKSILVER", "RAPTOR",    "SABER",  "TALON",   "VIPER",    "WARLOCK",         "XRAY",   "YANKEE",
        "ZEUS",        "ARCHANGEL", "BLAZE",  "CYCLONE", "DRIFTER",  "ABCDEFGHIJKLMNOP"};
    pilot_values v;
    v.name = names[k];
    v.callsign = callsigns[k];
    v.picture = k;
    v.rank = k % 5;
    v.dogfighting = (k * 7) % 101;
    v.bombing = k == 3 ? 100 : (k * 13) % 101;
    v.flying = 100 - 3 * k;
    v.fatigue = k == 0 ? 100 : 40 + 2 * k;
    v.status = k % 7;
    v.missions = k == 5 ? 255 : 8 * k;
    return v;
}

// The 66 bytes of pilot k's record.
inline bytes record_bytes(int k)
{
    const pilot_values v = values_of(k);
    bytes r(PILOT_RECORD_SIZE);
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<unsigned char>(0xC0 + k); // what no field holds
    auto text = [&](std::size_t at, const std::string& t) {
        std::memcpy(&r[at], t.data(), t.size());
        if (t.size() < 16)
            r[at + t.size()] = 0;
    };
    r[0] = static_cast<unsigned char>(v.picture);
    r[1] = static_cast<unsigned char>(v.rank);
    text(2, v.name);
    text(18, v.callsign);
    r[34] = static_cast<unsigned char>(v.dogfighting);
    r[35] = static_cast<unsigned char>(v.bombing);
    r[36] = static_cast<unsigned char>(v.flying);
    r[37] = static_cast<unsigned char>(v.fatigue);
    r[38] = static_cast<unsigned char>(v.status);
    r[39] = static_cast<unsigned char>(v.missions);
    for (int i = 0; i < 6; ++i)
        r[40 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(k + i); // aircraft kills
    for (int i = 0; i < 7; ++i)
        r[52 + static_cast<std::size_t>(i)] = static_cast<unsigned char>((k + i) % 3); // medals
    for (int i = 0; i < 4; ++i)
        r[59 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(2 * k + i); // ground kills
    return r;
}

// The whole roster file: the name number at 0, the thirty records, the
// pilot count at 2701, a running pattern everywhere else.
inline bytes roster_file(int count, unsigned char name_number = 0, std::size_t size = FILE_SIZE)
{
    bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<unsigned char>(i * 7 + 3);
    b[0] = name_number;
    for (int k = 0; k < NUM_PILOT_RECORDS; ++k) {
        const bytes r = record_bytes(k);
        std::memcpy(&b[record_at(k)], r.data(), r.size());
    }
    put_le(b, COUNT_AT, static_cast<std::uint32_t>(count), 2);
    return b;
}

// The roster as the squadron load reads it from the file.
inline void load(PILOT* roster, int count = NUM_PILOT_RECORDS)
{
    write_whole_file(ROSTER, roster_file(count));
    file_stream* fp = file_open(ROSTER, "rb");
    if (fp == nullptr) {
        ADD_FAILURE() << "cannot open " << ROSTER;
        return;
    }
    load_pilots(fp, roster);
    file_close(fp);
}

} // namespace roster_fixture
