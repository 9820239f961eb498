// One pilot of a squadron: the raw 66-byte pilot record of the roster file
// plus typed copies of its decoded one-byte fields.
#pragma once

#include <cstdint>

#include "files.h"
#include "squadron_image.h"

enum RANK_TYPE : std::int16_t { COL = 0, LTCOL = 1, MAJ = 2, CAPT = 3, LT = 4 };
enum STATUS_TYPE : std::int16_t {
    ACTIVE = 0,
    FATIGUED = 1,
    INJURED = 2,
    KIA = 3,
    MIA = 4,
    POW = 5,
    COURT = 6
};

constexpr int NUM_RANKS = 5;
constexpr int NUM_STATUSES = 7;

extern const char* const RANK_D[NUM_RANKS];
extern const char* const SHORT_RANK_D[NUM_RANKS];
extern const char* const STATUS_D[NUM_STATUSES];
extern const char* const MEDAL_D[NUM_MEDALS];
extern const char* const AC_D[NUM_AC_CLASSES];
extern const char* const GROUND_D[NUM_GROUND_CLASSES];

// Shown for a rank or status that a damaged file holds outside its table.
extern const char* const UNKNOWN_D;

// Table lookups that never index outside the table: UNKNOWN_D instead.
const char* rank_text(int rank);
const char* short_rank_text(int rank);
const char* status_text(int status);

class PILOT {
public:
    void read(file_stream* fp);
    void write(file_stream* fp);
    void interpret();
    void compile();

    char* get_name();
    char* get_callsign();
    char* set_name(char* ln);
    char* set_callsign(char* cs);

    // The text of a field as a terminated string even when its 16 bytes
    // hold no zero byte (then cut at the field's end). Screens, reports and
    // the alphabetical sort read the texts through these.
    void copy_name(char (&out)[17]) const;
    void copy_callsign(char (&out)[17]) const;

    RANK_TYPE get_rank() const;
    RANK_TYPE set_rank(RANK_TYPE r);
    STATUS_TYPE get_status() const;
    STATUS_TYPE set_status(STATUS_TYPE s);
    std::uint8_t get_dogfighting_skill() const;
    std::uint8_t set_dogfighting_skill(std::uint8_t p);
    std::uint8_t get_bombing_skill() const;
    std::uint8_t set_bombing_skill(std::uint8_t p);
    std::uint8_t get_flying_skill() const;
    std::uint8_t set_flying_skill(std::uint8_t p);
    std::uint8_t get_fatigue() const;
    std::uint8_t set_fatigue(std::uint8_t p);
    std::int16_t get_num_missions() const;
    std::int16_t set_num_missions(std::int16_t p);

    std::int16_t get_picture_num() const;
    std::int16_t set_picture_num(std::uint8_t num);

    std::int16_t get_aircraft_killed(std::int8_t type) const;
    std::int16_t set_aircraft_killed(std::int8_t type, std::uint8_t num);
    std::int16_t get_medal(std::int8_t type) const;
    std::int16_t set_medal(std::int8_t type, std::uint8_t number);
    std::int16_t get_ground_killed(std::int8_t type) const;
    std::int16_t set_ground_killed(std::int8_t type, std::uint8_t num);

    // Read-only view of the raw record: its decoded bytes are current only
    // right after interpret or compile.
    const unsigned char* raw() const { return file_entry; }
    // The bytes of the record that are carried through and that no accessor
    // shows are the same in both.
    bool same_hidden_bytes(const PILOT& other) const;

private:
    unsigned char file_entry[PILOT_RECORD_SIZE];
    [[maybe_unused]] std::int16_t number; // carried for layout; nothing uses it
    char* name;
    char* callsign;
    std::int16_t num_missions;
    RANK_TYPE rank;
    std::uint8_t dogfighting;
    std::uint8_t bombing;
    std::uint8_t flying;
    std::uint8_t fatigue;
    STATUS_TYPE status;
};
