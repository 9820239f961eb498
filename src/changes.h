// What changed between two states of a squadron, as one list of changes:
// the campaign history's summary (--history, --restore) and the debrief
// (--diff) are both told from it.
#pragma once

#include <string>
#include <vector>

#include "pilot.h"
#include "squadron_image.h"
#include "supplies.h"

// A squadron as the codec decodes it from an image.
struct squadron_state {
    PILOT pilots[NUM_PILOT_RECORDS]{};
    int pilot_count = 0;
    supplies supply{};
};
squadron_state decode_state(const squadron_image& image);

enum class change_field : unsigned char {
    // A field of a pilot in both states, in the order the debrief lists them.
    rank,
    missions,
    dogfighting,
    bombing,
    flying,
    fatigue,
    status,
    picture,
    medal,          // index: the medal
    aircraft_kills, // index: the aircraft class
    ground_kills,   // index: the target class
    pilot_hidden,   // the bytes of his record that no field shows
    // A pilot in after only, or in before only.
    joined,
    gone,
    // The squadron's own fields; the supplies in the order of the inventory.
    pilot_count,
    aircraft,
    ordnance, // index: the slot
    chaff,
    flares,
    ecm,
    ammunition,
    fuel,
    supply_hidden, // the bytes of the block that no field shows
};

struct squadron_change {
    change_field field;
    int index = 0;  // the medal, kill class or ordnance slot; 0 otherwise
    int pilot = -1; // his slot in after (in before when gone); -1 for the squadron's own
    // The value before and after, as the accessors give it (0 for joined,
    // gone and hidden bytes).
    long long was = 0;
    long long now = 0;
};

// A field that belongs to a pilot who is in both states.
inline bool of_a_pilot_in_both(change_field f) { return f <= change_field::pilot_hidden; }

// Every change from before to after. A pilot is the same one in both when
// his name and callsign are, byte for byte: the first of the same ones not
// yet matched, in roster order, so that a sort or a reactivation, which
// move records between slots, changes nothing. Only the first pilot_count
// pilots of each state are in its roster. In order: the fields of each
// pilot in both, pilot by pilot in after's roster order; the pilots who
// joined, in after's order; those gone, in before's; the pilot count; the
// supplies.
std::vector<squadron_change> squadron_changes(const squadron_state& before, const squadron_state& after);

// A difference as the summary and the debrief write it: "+3", "-70", "0".
std::string signed_number(long long n);
