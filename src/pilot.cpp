/*
 * Decodes a pilot's raw record into typed members and encodes it back, with range checks in
 * setters and lookup tables for display text. Rank, status, skills, fatigue and mission count live
 * twice: interpret copies them out of file_entry, getters and setters work on the copies, and
 * compile puts them back. Texts, picture number, kills and medals live in file_entry alone, so
 * their setters act on the record at once. Calling interpret before compile throws away changes
 * made through the typed setters.
 */
#include "pilot.h"

#include <cstring>

// Indexed by the stored rank number with the highest rank last, so 4 prints as COMMANDER and the
// sort routines can treat a greater number as the senior pilot.
const char* const RANK_D[NUM_RANKS] = {
    "ENSIGN", "LIEUTENANT J.G.", "LIEUTENANT", "LT. COMMANDER", "COMMANDER",
};
const char* const SHORT_RANK_D[NUM_RANKS] = {"ENSN", "LTJG", "LT", "LT.CMDR", "CMDR"};
const char* const STATUS_D[NUM_STATUSES] = {
    "ACTIVE", "FATIGUED", "INJURED", "KIA", "MIA", "POW", "COURT MARSHALLED",
};
const char* const MEDAL_D[NUM_MEDALS] = {
    "Medal of Honor", "Air Force Cross", "Silver Star",  "Distinguished Flying Cross",
    "Bronze Star",    "Air Medal",       "Purple Heart",
};
const char* const AC_D[NUM_AC_CLASSES] = {
    "CLASS A FIGHTERS",    "CLASS B FIGHTERS", "STRIKE/BOMBERS",
    "CAS/ATTACK AIRCRAFT", "TRANSPORTS/AWACS", "HELICOPTERS",
};
const char* const GROUND_D[NUM_GROUND_CLASSES] = {
    "DIFFICULT TARGETS",
    "HARDENED TARGETS",
    "MEDIUM TARGETS",
    "SOFT TARGETS",
};
const char* const UNKNOWN_D = "?";

const char* rank_text(int rank) { return (rank >= 0 && rank < NUM_RANKS) ? RANK_D[rank] : UNKNOWN_D; }

const char* short_rank_text(int rank)
{
    return (rank >= 0 && rank < NUM_RANKS) ? SHORT_RANK_D[rank] : UNKNOWN_D;
}

const char* status_text(int status)
{
    return (status >= 0 && status < NUM_STATUSES) ? STATUS_D[status] : UNKNOWN_D;
}

namespace {

// Both limits leave room for a terminator in the 16-byte field: a callsign of 15 fills it exactly,
// a name of 12 uses 13 bytes.
constexpr int MAX_NAME_LEN = 12;
constexpr int MAX_CALLSIGN_LEN = 15;
constexpr int MAX_PICTURE = 50;
constexpr std::uint8_t MAX_PERCENT = 100;

// The argument is unsigned, so only the upper end needs a check: 130 becomes 100.
std::uint8_t percent(std::uint8_t p) { return p > MAX_PERCENT ? MAX_PERCENT : p; }

// Cuts text to max_len characters in place when longer, then copies it with
// its terminator into field and upper-cases the copy. Reads at most
// max_len + 1 bytes of text.
char* store_text(char* field, char* text, int max_len)
{
    // A null text leaves the field as it was.
    if (!text)
        return field;
    // Looking one byte past the limit tells a text that just fits from one that is too long: with
    // a limit of 12, twelve characters give 12 and longer ones give 13.
    std::size_t len = ::strnlen(text, static_cast<std::size_t>(max_len) + 1);
    if (len > static_cast<std::size_t>(max_len)) {
        text[max_len] = '\0';
        len = static_cast<std::size_t>(max_len);
    }
    std::memmove(field, text, len); // text may be the field itself
    // Bytes of the field behind this terminator keep their old contents.
    field[len] = '\0';
    for (std::size_t i = 0; i < len; ++i)
        if (field[i] >= 'a' && field[i] <= 'z')
            field[i] = static_cast<char>(field[i] - 'a' + 'A');
    return field;
}

void copy_text(const unsigned char* field, char (&out)[17])
{
    // With no zero byte in the field the loop stops at i = 16, so the terminator lands in out[16];
    // that is why the buffer needs 17 characters.
    int i = 0;
    for (; i < RECORD_TEXT_SIZE && field[i] != 0; ++i)
        out[i] = static_cast<char>(field[i]);
    out[i] = '\0';
}

} // namespace

void PILOT::read(file_stream* fp)
{
    file_read(file_entry, PILOT_RECORD_SIZE, 1, fp);
    interpret();
}

void PILOT::write(file_stream* fp)
{
    // The setters change typed members only, so compile has to run before the record goes out, or
    // the file would get the old bytes.
    compile();
    file_write(file_entry, PILOT_RECORD_SIZE, 1, fp);
}

void PILOT::interpret()
{
    // These two point into this object's own record rather than at separate storage.
    name = reinterpret_cast<char*>(file_entry + RECORD_NAME_AT);
    callsign = reinterpret_cast<char*>(file_entry + RECORD_CALLSIGN_AT);
    dogfighting = file_entry[RECORD_DOGFIGHTING_AT];
    flying = file_entry[RECORD_FLYING_AT];
    bombing = file_entry[RECORD_BOMBING_AT];
    fatigue = file_entry[RECORD_FATIGUE_AT];
    num_missions = file_entry[RECORD_MISSIONS_AT];
    // The byte is widened as signed, so 0xFF becomes -1. The text lookups show such a value as
    // UNKNOWN_D, and compile turns it back into the same byte.
    rank = static_cast<RANK_TYPE>(static_cast<std::int8_t>(file_entry[RECORD_RANK_AT]));
    status = static_cast<STATUS_TYPE>(static_cast<std::int8_t>(file_entry[RECORD_STATUS_AT]));
}

// Stores the low byte of each typed member. Texts, picture, kills and medals are missing here
// because their setters have already written them into file_entry.
void PILOT::compile()
{
    file_entry[RECORD_DOGFIGHTING_AT] = dogfighting;
    file_entry[RECORD_FLYING_AT] = flying;
    file_entry[RECORD_FATIGUE_AT] = fatigue;
    file_entry[RECORD_BOMBING_AT] = bombing;
    file_entry[RECORD_MISSIONS_AT] = static_cast<unsigned char>(num_missions & 0xFF);
    file_entry[RECORD_RANK_AT] = static_cast<unsigned char>(rank & 0xFF);
    file_entry[RECORD_STATUS_AT] = static_cast<unsigned char>(status & 0xFF);
}

// Worked out from file_entry on each call, so it is right in a copied PILOT too, whose name member
// still holds the address taken from the source object.
char* PILOT::get_name() { return reinterpret_cast<char*>(file_entry + RECORD_NAME_AT); }

char* PILOT::get_callsign() { return reinterpret_cast<char*>(file_entry + RECORD_CALLSIGN_AT); }

char* PILOT::set_name(char* ln) { return store_text(get_name(), ln, MAX_NAME_LEN); }

char* PILOT::set_callsign(char* cs) { return store_text(get_callsign(), cs, MAX_CALLSIGN_LEN); }

void PILOT::copy_name(char (&out)[17]) const { copy_text(file_entry + RECORD_NAME_AT, out); }

void PILOT::copy_callsign(char (&out)[17]) const { copy_text(file_entry + RECORD_CALLSIGN_AT, out); }

RANK_TYPE PILOT::get_rank() const { return rank; }

// Stored without a range check; the roster editor checks the number before it calls this.
RANK_TYPE PILOT::set_rank(RANK_TYPE r) { return rank = r; }

STATUS_TYPE PILOT::get_status() const { return status; }

STATUS_TYPE PILOT::set_status(STATUS_TYPE s) { return status = s; }

std::uint8_t PILOT::get_dogfighting_skill() const { return dogfighting; }

std::uint8_t PILOT::set_dogfighting_skill(std::uint8_t p) { return dogfighting = percent(p); }

std::uint8_t PILOT::get_bombing_skill() const { return bombing; }

std::uint8_t PILOT::set_bombing_skill(std::uint8_t p) { return bombing = percent(p); }

std::uint8_t PILOT::get_flying_skill() const { return flying; }

std::uint8_t PILOT::set_flying_skill(std::uint8_t p) { return flying = percent(p); }

std::uint8_t PILOT::get_fatigue() const { return fatigue; }

std::uint8_t PILOT::set_fatigue(std::uint8_t p) { return fatigue = percent(p); }

std::int16_t PILOT::get_num_missions() const { return num_missions; }

std::int16_t PILOT::set_num_missions(std::int16_t p)
{
    // A count that does not fit the record's byte is dropped to 0, not capped.
    return num_missions = (p >= 0 && p <= 255) ? p : std::int16_t{0};
}

std::int16_t PILOT::get_picture_num() const
{
    // Read as signed, unlike the kill and medal counts: a stored byte of 200 comes back as -56.
    return static_cast<std::int8_t>(file_entry[RECORD_PICTURE_AT]);
}

std::int16_t PILOT::set_picture_num(std::uint8_t num)
{
    file_entry[RECORD_PICTURE_AT] = num > MAX_PICTURE ? MAX_PICTURE : num;
    return file_entry[RECORD_PICTURE_AT];
}

// An index outside the table gives 0, which a caller cannot tell from a real count of zero.
std::int16_t PILOT::get_aircraft_killed(std::int8_t type) const
{
    return (type >= 0 && type < NUM_AC_CLASSES) ? file_entry[RECORD_AIRCRAFT_KILLS_AT + type] : 0;
}

// The count may use the whole byte, 0 to 255; a bad index writes nothing and returns 0.
std::int16_t PILOT::set_aircraft_killed(std::int8_t type, std::uint8_t num)
{
    if (type < 0 || type >= NUM_AC_CLASSES)
        return 0;
    return file_entry[RECORD_AIRCRAFT_KILLS_AT + type] = num;
}

std::int16_t PILOT::get_medal(std::int8_t type) const
{
    return (type >= 0 && type < NUM_MEDALS) ? file_entry[RECORD_MEDALS_AT + type] : 0;
}

std::int16_t PILOT::set_medal(std::int8_t type, std::uint8_t count)
{
    if (type < 0 || type >= NUM_MEDALS)
        return 0;
    return file_entry[RECORD_MEDALS_AT + type] = count;
}

std::int16_t PILOT::get_ground_killed(std::int8_t type) const
{
    return (type >= 0 && type < NUM_GROUND_CLASSES) ? file_entry[RECORD_GROUND_KILLS_AT + type] : 0;
}

std::int16_t PILOT::set_ground_killed(std::int8_t type, std::uint8_t num)
{
    if (type < 0 || type >= NUM_GROUND_CLASSES)
        return 0;
    return file_entry[RECORD_GROUND_KILLS_AT + type] = num;
}

// Compares the two byte runs that the accessors do not reach, so pilots whose names or scores
// differ can still match here.
bool PILOT::same_hidden_bytes(const PILOT& other) const
{
    return std::memcmp(file_entry + RECORD_SPARE_AT, other.file_entry + RECORD_SPARE_AT, RECORD_SPARE_SIZE) ==
               0 &&
           std::memcmp(file_entry + RECORD_TAIL_AT, other.file_entry + RECORD_TAIL_AT, RECORD_TAIL_SIZE) == 0;
}
