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
    // A pilot whose name or callsign changed (index: his slot in before);
    // his other changes follow it.
    renamed,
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
    int index = 0;  // the medal, kill class or ordnance slot; a rename's slot in before; 0 otherwise
    int pilot = -1; // his slot in after (in before when gone); -1 for the squadron's own
    // The value before and after, as the accessors give it (0 for joined,
    // gone and hidden bytes).
    long long was = 0;
    long long now = 0;
};

// A field that belongs to a pilot who is in both states.
inline bool of_a_pilot_in_both(change_field f) { return f <= change_field::pilot_hidden; }

// How the 30 records of two states pair up, active and inactive pilots
// alike. A pilot is the same one in both when his name and callsign are,
// byte for byte: the first of the same ones not yet paired, in slot order
// (so twins pair in slot order), so that a sort or a re-sort after a
// status change, which move records between slots, changes nothing. Then
// a pilot left alone in after and one left alone in before in the same
// slot are one pilot renamed when his name or his callsign is unchanged,
// or when both changed and every other byte of the record is the same;
// last, those left alone in other slots (a rename and a re-sort in one
// visit to the roster) when the name or the callsign is unchanged, the
// first such one in slot order.
struct pilot_pairing {
    int was_slot[NUM_PILOT_RECORDS]; // after's slot -> before's; -1: joined
    bool renamed[NUM_PILOT_RECORDS]; // paired by the slot, as a rename
    // Before's slot -> after's; -1: gone.
    int now_slot(int before_slot) const;
};
pilot_pairing pair_pilots(const squadron_state& before, const squadron_state& after);

// Every change from before to after, the pilots paired as pair_pilots
// pairs them. In order: the fields of each pilot in both, pilot by pilot
// in after's slot order (a rename first); the pilots who joined, in after's
// order; those gone, in before's; the pilot count; the supplies.
std::vector<squadron_change> squadron_changes(const squadron_state& before, const squadron_state& after);

// A pilot as the summary and the debrief name him: "NAME (CALLSIGN)",
// trailing blanks dropped, "(no name)" for an empty name; CP437 bytes.
std::string pilot_label(const PILOT& p);

// Whether p is the pilot asked for: name, and callsign unless empty, CP437
// text, against his fields without their trailing blanks, both with every
// letter upper-cased that the set has in upper case.
bool pilot_called(const PILOT& p, const std::string& name, const std::string& callsign);

// A difference as the summary and the debrief write it: "+3", "-70", "0".
std::string signed_number(long long n);
