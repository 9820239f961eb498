// The squadron's supply block inside its campaign file: gun ammunition, 16
// ordnance slots, flares, chaff, ECM pods, fuel and the number of aircraft.
#pragma once

#include <cstdint>

#include "files.h"
#include "squadron_image.h"

constexpr std::uint8_t MAX_AIRCRAFT = 18; // the most aircraft a squadron holds

// How many aircraft the fuel fills, in whole aircraft of 7000 each.
inline int fuel_equivalence(std::uint32_t fuel) { return static_cast<int>(fuel / 7000u); }

extern const char* const ordnance_name[NUM_ORDNANCE];

class supplies {
public:
    void read(file_stream* fp);
    void write(file_stream* fp);

    std::uint8_t get_ordnance(std::uint8_t t) const;
    std::uint8_t set_ordnance(std::uint8_t t, std::uint8_t num);
    std::uint32_t get_bullets() const;
    std::uint32_t set_bullets(std::uint32_t p);
    std::uint8_t get_ecm() const;
    std::uint8_t set_ecm(std::uint8_t p);
    std::uint32_t get_fuel() const;
    std::uint32_t set_fuel(std::uint32_t amount);
    std::uint8_t get_planes() const;
    std::uint8_t set_planes(std::uint8_t p);
    std::uint16_t get_chaff() const;
    std::uint16_t set_chaff(std::uint16_t c);
    std::uint16_t get_flares() const;
    std::uint16_t set_flares(std::uint16_t f);

    // The bytes of the block that no accessor shows (each ordnance slot's
    // second byte, the high byte of the ECM pods) are the same in both.
    bool same_hidden_bytes(const supplies& other) const;

    // Body of the printed inventory (aircraft to fuel) on the printer stream.
    void dirtyprint();

private:
    void pack_block(unsigned char* block) const;
    void unpack_block(const unsigned char* block);

    std::uint8_t ord[2 * NUM_ORDNANCE];
    std::uint16_t ECM;
    std::uint32_t BULLETS;
    std::uint16_t CHAFF;
    std::uint16_t FLARES;
    std::uint32_t FUEL;
    std::uint8_t NUM_AIRCRAFT;
};
