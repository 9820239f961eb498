// A squadron's two files as the editor knows them: the layout of the roster
// file and of its pilot records, the layout of the campaign file's supply
// block, and the squadron image, the one span of each file that a load
// reads and a save writes, held in memory. An image is decoded and encoded
// only by the files' own codec (load_pilots, save_pilots and the pilot
// count; supplies::read and write), run over memory streams on its spans.
#pragma once

class PILOT;
class supplies;

// --- The pilot record: 66 bytes, offsets from its start.

constexpr int PILOT_RECORD_SIZE = 66;
constexpr int RECORD_PICTURE_AT = 0;
constexpr int RECORD_RANK_AT = 1;
constexpr int RECORD_NAME_AT = 2;
constexpr int RECORD_CALLSIGN_AT = 18;
constexpr int RECORD_TEXT_SIZE = 16; // each of the two text fields
constexpr int RECORD_DOGFIGHTING_AT = 34;
constexpr int RECORD_BOMBING_AT = 35;
constexpr int RECORD_FLYING_AT = 36;
constexpr int RECORD_FATIGUE_AT = 37;
constexpr int RECORD_STATUS_AT = 38;
constexpr int RECORD_MISSIONS_AT = 39;
constexpr int RECORD_AIRCRAFT_KILLS_AT = 40; // a count per aircraft class
constexpr int NUM_AC_CLASSES = 6;
constexpr int RECORD_MEDALS_AT = 52; // a count per medal
constexpr int NUM_MEDALS = 7;
constexpr int RECORD_GROUND_KILLS_AT = 59; // a count per target class
constexpr int NUM_GROUND_CLASSES = 4;
// The two runs of bytes that are carried through, not interpreted.
constexpr int RECORD_SPARE_AT = 46;
constexpr int RECORD_SPARE_SIZE = 6;
constexpr int RECORD_TAIL_AT = 63;
constexpr int RECORD_TAIL_SIZE = 3;
static_assert(RECORD_TAIL_AT + RECORD_TAIL_SIZE == PILOT_RECORD_SIZE);

// --- The squadron roster file, offsets from its start.

constexpr long SQUAD_NAME_NUMBER_OFFSET = 0; // one byte, read by the chooser only
constexpr int NUM_PILOT_RECORDS = 30;
constexpr long PILOT_RECORDS_OFFSET = 61;
constexpr long PILOT_RECORDS_END = PILOT_RECORDS_OFFSET + NUM_PILOT_RECORDS * PILOT_RECORD_SIZE; // 2041
constexpr long PILOT_COUNT_OFFSET = 2701;  // 2 bytes, little-endian, signed
constexpr long SQUAD_FILE_MIN_SIZE = 2703; // a shorter roster file is refused

// --- The supply block of the campaign file.

constexpr long SUPPLY_BLOCK_OFFSET = 11666;
constexpr long SUPPLY_BLOCK_SIZE = 46; // ammunition to fuel; then 2 bytes not interpreted
constexpr long AIRCRAFT_OFFSET = 11714;
constexpr long CAMP_FILE_MIN_SIZE = 11715; // a shorter campaign file is refused
// Inside the block, offsets from its start; numbers are little-endian.
constexpr int NUM_ORDNANCE = 16;
constexpr int SUPPLY_BULLETS_AT = 0;  // 4 bytes
constexpr int SUPPLY_ORDNANCE_AT = 4; // a slot of 2 bytes per kind: the count, a byte carried through
constexpr int SUPPLY_FLARES_AT = 36;  // 2 bytes
constexpr int SUPPLY_CHAFF_AT = 38;   // 2 bytes
constexpr int SUPPLY_ECM_AT = 40;     // 2 bytes
constexpr int SUPPLY_FUEL_AT = 42;    // 4 bytes
static_assert(SUPPLY_FUEL_AT + 4 == SUPPLY_BLOCK_SIZE);

// --- The squadron-names file: an entry of 2 bytes per name number, whose
// first byte is the offset of the name.

constexpr long NAME_ENTRY_SIZE = 2;

// --- The squadron image.

// The span of each file that is read and written in one piece: the roster
// file from the first pilot record to the pilot count, the campaign file
// from the supply block to the aircraft count.
constexpr long ROSTER_SPAN_FROM = PILOT_RECORDS_OFFSET;
constexpr long ROSTER_SPAN_TO = SQUAD_FILE_MIN_SIZE; // one past the last byte
constexpr long CAMPAIGN_SPAN_FROM = SUPPLY_BLOCK_OFFSET;
constexpr long CAMPAIGN_SPAN_TO = CAMP_FILE_MIN_SIZE;

// The two spans, byte for byte as a file holds them, the bytes between the
// interpreted ones (2041 to 2700, 11712 and 11713) included.
struct squadron_image {
    unsigned char roster[ROSTER_SPAN_TO - ROSTER_SPAN_FROM];
    unsigned char campaign[CAMPAIGN_SPAN_TO - CAMPAIGN_SPAN_FROM];
};

// The roster span's 30 pilots and its pilot count (kept inside 0..30, as
// any load keeps it), and the campaign span's supplies.
void decode_roster(const squadron_image& image, PILOT* pilots, int& count);
void decode_supplies(const squadron_image& image, supplies& s);
// The 30 pilots and their count, or the supplies, encoded into the image as
// a save writes them; the bytes the codec does not write keep what the
// image held.
void encode_roster(squadron_image& image, const PILOT* pilots, int count);
void encode_supplies(squadron_image& image, const supplies& s);

// The interpreted bytes of an image back to back: the pilot records and the
// pilot count, then the supply block and the aircraft count. The campaign
// history keeps a squadron in this form.
struct squadron_bytes {
    unsigned char roster[NUM_PILOT_RECORDS * PILOT_RECORD_SIZE + 2];
    unsigned char campaign[SUPPLY_BLOCK_SIZE + 1];
};
bool operator==(const squadron_bytes& a, const squadron_bytes& b);
squadron_bytes interpreted_bytes(const squadron_image& image);
// The interpreted bytes of the image replaced by bytes; the others kept.
void set_interpreted_bytes(squadron_image& image, const squadron_bytes& bytes);
// An image of the interpreted bytes, with zeros between them.
squadron_image image_of(const squadron_bytes& bytes);
