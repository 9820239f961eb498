/*
 * Keeps a squadron's stores in memory, moves them between the members and the campaign file, and
 * prints them. Reading and writing both go through a 46-byte block in file layout, which
 * pack_block fills and unpack_block takes apart, while the aircraft count travels separately as a
 * single byte. Bytes the editor gives no meaning to stay in the members, so that a load followed
 * by a save returns them unchanged.
 */
#include "supplies.h"

#include <cstring>

#include "printer.h"

// The order is that of the slots in the file: dirtyprint pairs name i with the count at ord[2 *
// i], so moving an entry would misname the counts.
const char* const ordnance_name[NUM_ORDNANCE] = {
    "AIM-9 R", "AIM-9M",   "AIM-120E", "AGM-65B", "AGM65D/84A", "LAU-5003 A", "MK-82",   "MK-83",
    "MK-84",   "DURANDAL", "MK-82 HD", "CBU",     "GBU-15",     "UNKNOWN",    "AGM-88A", "AGM-45A",
};

namespace {

constexpr int BLOCK_SIZE = static_cast<int>(SUPPLY_BLOCK_SIZE);

// Low byte first, whatever the host's byte order: 0x1234 is stored as 34 12.
void put16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Starts at the highest byte and shifts it up as the lower ones join: 01 02 00 00 gives 0x0201, or
// 513.
std::uint32_t get32(const unsigned char* p)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

// The 46 contiguous bytes from the ammunition to the fuel, in file order.
void supplies::pack_block(unsigned char* block) const
{
    put32(block + SUPPLY_BULLETS_AT, BULLETS);
    // ord is held in file layout already and is copied whole, second bytes included. Its 16 slots
    // of 2 bytes start at 4, so the flares follow at 36.
    std::memcpy(block + SUPPLY_ORDNANCE_AT, ord, sizeof ord);
    put16(block + SUPPLY_FLARES_AT, FLARES);
    put16(block + SUPPLY_CHAFF_AT, CHAFF);
    put16(block + SUPPLY_ECM_AT, ECM);
    put32(block + SUPPLY_FUEL_AT, FUEL);
}

void supplies::read(file_stream* fp)
{
    // Start from the current values so that bytes a short file does not
    // hold leave their members as they were.
    unsigned char block[BLOCK_SIZE];
    pack_block(block);

    file_seek(fp, SUPPLY_BLOCK_OFFSET);
    file_read(block, 1, BLOCK_SIZE, fp);
    file_seek(fp, AIRCRAFT_OFFSET);
    file_read(&NUM_AIRCRAFT, 1, 1, fp);
    unpack_block(block);
}

// The inverse of pack_block: a field moved in one must move in the other, or a load and save would
// shuffle the stores.
void supplies::unpack_block(const unsigned char* block)
{
    BULLETS = get32(block + SUPPLY_BULLETS_AT);
    std::memcpy(ord, block + SUPPLY_ORDNANCE_AT, sizeof ord);
    FLARES = get16(block + SUPPLY_FLARES_AT);
    CHAFF = get16(block + SUPPLY_CHAFF_AT);
    ECM = get16(block + SUPPLY_ECM_AT);
    FUEL = get32(block + SUPPLY_FUEL_AT);
}

// Overwrites only bytes 11666 to 11711 and 11714 of the stream; everything else in it keeps its
// content.
void supplies::write(file_stream* fp)
{
    unsigned char block[BLOCK_SIZE];
    pack_block(block);

    // The two bytes between the fuel and the aircraft count stay untouched.
    file_seek(fp, SUPPLY_BLOCK_OFFSET);
    file_write(block, 1, BLOCK_SIZE, fp);
    file_seek(fp, AIRCRAFT_OFFSET);
    file_write(&NUM_AIRCRAFT, 1, 1, fp);
}

// Compares what the getters do not show: the second byte of each ordnance slot and the high byte
// of ECM. Two supplies can agree on every displayed count and still differ here.
bool supplies::same_hidden_bytes(const supplies& other) const
{
    for (int i = 0; i < NUM_ORDNANCE; ++i)
        if (ord[2 * i + 1] != other.ord[2 * i + 1])
            return false;
    return (ECM >> 8) == (other.ECM >> 8);
}

// Counts sit at the even indexes, so kind 3 is ord[6]. A kind of 16 or more reads as 0.
std::uint8_t supplies::get_ordnance(std::uint8_t t) const { return t < NUM_ORDNANCE ? ord[2 * t] : 0; }

std::uint8_t supplies::set_ordnance(std::uint8_t t, std::uint8_t num)
{
    // Nothing is stored for an unknown kind; the 0 returned is the same as for a count set to 0.
    if (t >= NUM_ORDNANCE)
        return 0;
    return ord[2 * t] = num; // the slot's second byte is carried through
}

std::uint32_t supplies::get_bullets() const { return BULLETS; }

std::uint32_t supplies::set_bullets(std::uint32_t p) { return BULLETS = p; }

std::uint8_t supplies::get_ecm() const { return static_cast<std::uint8_t>(ECM & 0xFF); }

std::uint8_t supplies::set_ecm(std::uint8_t p)
{
    ECM = p; // the high byte becomes 0
    return p;
}

std::uint32_t supplies::get_fuel() const { return FUEL; }

std::uint32_t supplies::set_fuel(std::uint32_t amount) { return FUEL = amount; }

std::uint8_t supplies::get_planes() const { return NUM_AIRCRAFT; }

// A larger count is stored as MAX_AIRCRAFT, and the return value is the count actually kept.
std::uint8_t supplies::set_planes(std::uint8_t p)
{
    return NUM_AIRCRAFT = p > MAX_AIRCRAFT ? MAX_AIRCRAFT : p;
}

std::uint16_t supplies::get_chaff() const { return CHAFF; }

std::uint16_t supplies::set_chaff(std::uint16_t c) { return CHAFF = c; }

std::uint16_t supplies::get_flares() const { return FLARES; }

std::uint16_t supplies::set_flares(std::uint16_t f) { return FLARES = f; }

void supplies::dirtyprint()
{
    printer_printf("# of F/A-18 Hornets: %d\n", static_cast<int>(NUM_AIRCRAFT));
    for (int i = 0; i < NUM_ORDNANCE; ++i)
        printer_printf("   %-10.10s: %d\n", ordnance_name[i], static_cast<int>(ord[2 * i]));
    printer_printf("CHAFF: %d     FLARES: %d \n", static_cast<int>(CHAFF), static_cast<int>(FLARES));
    // Ammunition and fuel print as their 32 bits read signed, as on the screen.
    printer_printf("ECM PODS: %d        20mm\nM61A1 AMMUNITION: %ld", static_cast<int>(ECM),
                   static_cast<long>(static_cast<std::int32_t>(BULLETS)));
    // The cast to int32_t comes before the one to long, so that 0xFFFFFFFF prints as -1 even where
    // long has 64 bits. fuel_equivalence gets the unsigned value.
    printer_printf("\nFUEL REMAINING: %ld  (ABOUT %d F-16s)\n",
                   static_cast<long>(static_cast<std::int32_t>(FUEL)), fuel_equivalence(FUEL));
}
