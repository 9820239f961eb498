/*
 * Works out how two decoded states of a squadron differ and hands the result back as a flat list.
 * pair_pilots first settles which record of the later state continues which record of the earlier
 * one; squadron_changes then compares field by field along those pairs and adds the unpaired
 * pilots and the squadron's own fields. Equal values never reach the list, so two identical states
 * give an empty one. The text helpers at the end turn the name fields into labels and match them
 * against a name asked for.
 */
#include "changes.h"

#include <cstring>

squadron_state decode_state(const squadron_image& image)
{
    squadron_state s;
    decode_roster(image, s.pilots, s.pilot_count);
    decode_supplies(image, s.supply);
    return s;
}

namespace {

// Who a pilot is: his name and callsign fields, every byte of them.
static_assert(RECORD_CALLSIGN_AT == RECORD_NAME_AT + RECORD_TEXT_SIZE);
// One compare spans both fields, which holds only while the callsign starts right where the name
// ends, as asserted above. Bytes behind a terminator count too, so two records that read alike on
// a label can still be different pilots here.
bool same_pilot(const PILOT& a, const PILOT& b)
{
    return std::memcmp(a.raw() + RECORD_NAME_AT, b.raw() + RECORD_NAME_AT, 2 * RECORD_TEXT_SIZE) == 0;
}

// One pilot renamed: his name or his callsign kept; in his own slot also
// both changed and every other byte of his record as it was.
bool one_text_kept(const PILOT& a, const PILOT& b)
{
    const unsigned char *x = a.raw(), *y = b.raw();
    return std::memcmp(x + RECORD_NAME_AT, y + RECORD_NAME_AT, RECORD_TEXT_SIZE) == 0 ||
           std::memcmp(x + RECORD_CALLSIGN_AT, y + RECORD_CALLSIGN_AT, RECORD_TEXT_SIZE) == 0;
}

bool renamed_in_slot(const PILOT& a, const PILOT& b)
{
    const unsigned char *x = a.raw(), *y = b.raw();
    // With both texts changed, the bytes in front of the name and those behind the callsign must
    // all match; with the two text fields they make up the whole record.
    return one_text_kept(a, b) ||
           (std::memcmp(x, y, RECORD_NAME_AT) == 0 &&
            std::memcmp(x + RECORD_CALLSIGN_AT + RECORD_TEXT_SIZE, y + RECORD_CALLSIGN_AT + RECORD_TEXT_SIZE,
                        PILOT_RECORD_SIZE - RECORD_CALLSIGN_AT - RECORD_TEXT_SIZE) == 0);
}

// Drops equal values itself, so callers pass every field without testing it first.
void add(std::vector<squadron_change>& out, change_field field, int pilot, long long was, long long now,
         int index = 0)
{
    if (was != now)
        out.push_back({field, index, pilot, was, now});
}

// The calls stand in the order of change_field, and that becomes the order of the list. The slot
// given is the one in the later state.
void pilot_changes(const PILOT& was, const PILOT& now, int slot, std::vector<squadron_change>& out)
{
    add(out, change_field::rank, slot, was.get_rank(), now.get_rank());
    add(out, change_field::missions, slot, was.get_num_missions(), now.get_num_missions());
    add(out, change_field::dogfighting, slot, was.get_dogfighting_skill(), now.get_dogfighting_skill());
    add(out, change_field::bombing, slot, was.get_bombing_skill(), now.get_bombing_skill());
    add(out, change_field::flying, slot, was.get_flying_skill(), now.get_flying_skill());
    add(out, change_field::fatigue, slot, was.get_fatigue(), now.get_fatigue());
    add(out, change_field::status, slot, was.get_status(), now.get_status());
    add(out, change_field::picture, slot, was.get_picture_num(), now.get_picture_num());
    for (std::int8_t i = 0; i < NUM_MEDALS; ++i)
        add(out, change_field::medal, slot, was.get_medal(i), now.get_medal(i), i);
    for (std::int8_t i = 0; i < NUM_AC_CLASSES; ++i)
        add(out, change_field::aircraft_kills, slot, was.get_aircraft_killed(i), now.get_aircraft_killed(i),
            i);
    for (std::int8_t i = 0; i < NUM_GROUND_CLASSES; ++i)
        add(out, change_field::ground_kills, slot, was.get_ground_killed(i), now.get_ground_killed(i), i);
    // Hidden bytes have no single value to show, so the entry only says that they differ; was and
    // now stay 0.
    if (!was.same_hidden_bytes(now))
        out.push_back({change_field::pilot_hidden, 0, slot});
}

// A pilot of -1 marks an entry as the squadron's own; the last entry gets it from the struct's
// default.
void supply_changes(const supplies& was, const supplies& now, std::vector<squadron_change>& out)
{
    add(out, change_field::aircraft, -1, was.get_planes(), now.get_planes());
    for (std::uint8_t i = 0; i < NUM_ORDNANCE; ++i)
        add(out, change_field::ordnance, -1, was.get_ordnance(i), now.get_ordnance(i), i);
    add(out, change_field::chaff, -1, was.get_chaff(), now.get_chaff());
    add(out, change_field::flares, -1, was.get_flares(), now.get_flares());
    add(out, change_field::ecm, -1, was.get_ecm(), now.get_ecm());
    add(out, change_field::ammunition, -1, was.get_bullets(), now.get_bullets());
    add(out, change_field::fuel, -1, was.get_fuel(), now.get_fuel());
    if (!was.same_hidden_bytes(now))
        out.push_back({change_field::supply_hidden});
}

} // namespace

// At most one slot can match, because pair_pilots gives each earlier slot away once. Pass a real
// slot: -1 would find the first pilot who joined.
int pilot_pairing::now_slot(int before_slot) const
{
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        if (was_slot[i] == before_slot)
            return i;
    return -1;
}

// Three passes run from the strictest test to the loosest, each seeing only what the earlier ones
// left over. A slot of before is used up once taken is set, a slot of after once was_slot is 0 or
// more.
pilot_pairing pair_pilots(const squadron_state& before, const squadron_state& after)
{
    pilot_pairing pairs;
    bool taken[NUM_PILOT_RECORDS] = {};
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
        // The struct has no initial values, so both arrays are filled here, before the later
        // passes read them.
        pairs.was_slot[i] = -1;
        pairs.renamed[i] = false;
        for (int j = 0; j < NUM_PILOT_RECORDS; ++j)
            if (!taken[j] && same_pilot(before.pilots[j], after.pilots[i])) {
                taken[j] = true;
                pairs.was_slot[i] = j;
                break;
            }
    }
    // Starts only when every exact match is made; otherwise a record that merely moved could be
    // claimed as somebody's rename.
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        if (pairs.was_slot[i] < 0 && !taken[i] && renamed_in_slot(before.pilots[i], after.pilots[i])) {
            taken[i] = true;
            pairs.was_slot[i] = i;
            pairs.renamed[i] = true;
        }
    // A rename in the same visit to the roster as a status change that
    // re-sorted it: his name or his callsign kept, in another slot.
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        for (int j = 0; j < NUM_PILOT_RECORDS && pairs.was_slot[i] < 0; ++j)
            if (!taken[j] && one_text_kept(before.pilots[j], after.pilots[i])) {
                taken[j] = true;
                // Setting was_slot also ends the inner loop through its condition, so the first
                // match in slot order stands.
                pairs.was_slot[i] = j;
                pairs.renamed[i] = true;
            }
    return pairs;
}

std::vector<squadron_change> squadron_changes(const squadron_state& before, const squadron_state& after)
{
    const pilot_pairing pairs = pair_pilots(before, after);
    std::vector<squadron_change> out;
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
        if (pairs.was_slot[i] < 0)
            continue;
        if (pairs.renamed[i])
            out.push_back({change_field::renamed, pairs.was_slot[i], i});
        // Read from the old slot and the new one: a pilot whom a sort moved from slot 7 to slot 2
        // is compared with himself, and the move alone adds nothing.
        pilot_changes(before.pilots[pairs.was_slot[i]], after.pilots[i], i, out);
    }
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        if (pairs.was_slot[i] < 0)
            out.push_back({change_field::joined, 0, i});
    // The slot in these entries is one of before, unlike in all the other pilot entries.
    for (int j = 0; j < NUM_PILOT_RECORDS; ++j)
        if (pairs.now_slot(j) < 0)
            out.push_back({change_field::gone, 0, j});
    add(out, change_field::pilot_count, -1, before.pilot_count, after.pilot_count);
    supply_changes(before.supply, after.supply, out);
    return out;
}

std::string signed_number(long long n) { return (n > 0 ? "+" : "") + std::to_string(n); }

namespace {

// A text field as a label shows it: up to its terminator, without the
// blanks that fill it out.
std::string field_text(const PILOT& p, void (PILOT::*copy)(char (&)[RECORD_TEXT_SIZE + 1]) const)
{
    // One byte more than the field, for the terminator when the text fills it completely.
    char text[RECORD_TEXT_SIZE + 1];
    (p.*copy)(text);
    std::string t = text;
    // A field of blanks alone ends up empty, which pilot_label then shows as "(no name)".
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

} // namespace

std::string pilot_label(const PILOT& p)
{
    const std::string name = field_text(p, &PILOT::copy_name);
    return (name.empty() ? "(no name)" : name) + " (" + field_text(p, &PILOT::copy_callsign) + ")";
}

namespace {

// Text with the CP437 letters that have an upper-case form in the set
// upper-cased too (the roster upper-cases a to z only), so that "Märtens"
// finds MÄRTENS.
std::string folded(std::string text)
{
    // The two tables go together by position, so they need the same length and order: 0x84 at
    // index 2 becomes 0x8E.
    static const unsigned char lower[] = {0x81, 0x82, 0x84, 0x86, 0x87, 0x91, 0x94, 0xA4};
    static const unsigned char upper[] = {0x9A, 0x90, 0x8E, 0x8F, 0x80, 0x92, 0x99, 0xA5};
    for (char& ch : text) {
        // Unsigned, since a plain char may be negative from 0x80 up and would then never equal a
        // table entry.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z')
            ch = static_cast<char>(c - 'a' + 'A');
        for (std::size_t i = 0; i < sizeof lower; ++i)
            if (c == lower[i])
                ch = static_cast<char>(upper[i]);
    }
    return text;
}

} // namespace

// The name asked for is folded but not trimmed, so a trailing blank in it prevents a match.
bool pilot_called(const PILOT& p, const std::string& name, const std::string& callsign)
{
    return folded(field_text(p, &PILOT::copy_name)) == folded(name) &&
           (callsign.empty() || folded(field_text(p, &PILOT::copy_callsign)) == folded(callsign));
}
