/*
 * Reads squadron files and the campaign history and renders them as text, JSON or tables: dumps of
 * the squadrons, the differences since a history entry, and one pilot's career. The commands start
 * the history where it is needed, choose the glyph set and write the result; the builders fill a
 * string and return an exit status, with a reason when they fail. Names stay CP437 bytes until
 * they are put out, when in_glyphs, json_string or csv_field converts them. debrief turns the
 * change engine's findings into lines that the diff, the career and pilot_changes_text share.
 */
#include "export.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#ifndef _WIN32
#include <langinfo.h>
#endif

#include "changes.h"
#include "command_line.h"
#include "folder_files.h"
#include "history.h"
#include "pilot.h"
#include "process.h"
#include "sqdmenu.h"
#include "squadron_image.h"
#include "state_place.h"
#include "supplies.h"

namespace {

// One squadron as its files hold it.
struct squadron_view {
    // Counted from 0 and equal to the squadron's place in the list of names; shown as it is,
    // unlike slots, which are shown from 1.
    int number = 0;
    // Still CP437 bytes; each format converts it in its own way.
    std::string name;
    squadron_state state;
};

// The name of a number the change engine compares: a pilot's as the
// debrief gives it, the squadron's pilot count, and the inventory's labels
// as on the supply screen.
const char* field_label(change_field field, int slot)
{
    // Looked up by field, so the order of the rows does not matter.
    static const struct {
        change_field field;
        const char* label;
    } labels[] = {
        {change_field::missions, "missions"},   {change_field::dogfighting, "dogfighting"},
        {change_field::bombing, "bombing"},     {change_field::flying, "flying"},
        {change_field::fatigue, "fatigue"},     {change_field::picture, "picture"},
        {change_field::pilot_count, "pilots"},  {change_field::aircraft, "# of F/A-18 Hornets"},
        {change_field::chaff, "CHAFF"},         {change_field::flares, "FLARES"},
        {change_field::ecm, "ECM PODS"},        {change_field::ammunition, "20mm Ammunition"},
        {change_field::fuel, "FUEL REMAINING"},
    };
    // Ordnance has a label per slot, so it cannot be a row of the table. The slot must be a valid
    // index of ordnance_name; for other fields it is not looked at.
    if (field == change_field::ordnance)
        return ordnance_name[slot];
    for (const auto& l : labels)
        if (l.field == field)
            return l.label;
    // Rank, status, medals and kills end here with an empty label; debrief names those itself.
    return "";
}

// A number as the screens show it: ammunition and fuel as their 32 bits
// read signed.
long long shown_value(change_field field, long long value)
{
    // Going through the unsigned type first keeps just the low 32 bits: 4294967295 becomes -1, and
    // a value below 2147483648 stays as it is.
    if (field == change_field::ammunition || field == change_field::fuel)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return value;
}

// The inventory's lines, labelled and shown as on the supply screen.
struct supply_line {
    // Serves as the caption in the text, the key in JSON and the item cell in CSV.
    std::string label;
    long long value;
};

// The one place that fixes the inventory's order, so the text, JSON and CSV dumps list the same
// items with the same labels and signs.
std::vector<supply_line> supply_lines(const supplies& s)
{
    std::vector<supply_line> lines;
    // Pairs label and value by the same field, so a value read signed cannot be put under another
    // field's label. The slot counts for ordnance alone; the others pass 0.
    const auto line = [&lines](change_field field, int slot, long long value) {
        lines.push_back({field_label(field, slot), shown_value(field, value)});
    };
    line(change_field::aircraft, 0, s.get_planes());
    for (int i = 0; i < NUM_ORDNANCE; ++i)
        line(change_field::ordnance, i, s.get_ordnance(static_cast<std::uint8_t>(i)));
    line(change_field::chaff, 0, s.get_chaff());
    line(change_field::flares, 0, s.get_flares());
    line(change_field::ecm, 0, s.get_ecm());
    line(change_field::ammunition, 0, s.get_bullets());
    line(change_field::fuel, 0, s.get_fuel());
    return lines;
}

// A pilot's counts in the order the formats give them: the seven medals,
// the six aircraft and the four ground kill counts.
constexpr int NUM_COUNTS = NUM_MEDALS + NUM_AC_CLASSES + NUM_GROUND_CLASSES;

// Splits one running index over three tables. With seven medals and six aircraft, 6 is the last
// medal, 7 is AC_D[0], 12 is AC_D[5] and 13 is GROUND_D[0]. An index must lie in 0 to NUM_COUNTS -
// 1.
const char* count_name(int i)
{
    if (i < NUM_MEDALS)
        return MEDAL_D[i];
    if (i < NUM_MEDALS + NUM_AC_CLASSES)
        return AC_D[i - NUM_MEDALS];
    return GROUND_D[i - NUM_MEDALS - NUM_AC_CLASSES];
}

// Splits the index at the same bounds as count_name. The two and COUNT_HEADS must change together,
// or a count would appear under another count's name.
int count_of(const PILOT& p, int i)
{
    if (i < NUM_MEDALS)
        return p.get_medal(static_cast<std::int8_t>(i));
    if (i < NUM_MEDALS + NUM_AC_CLASSES)
        return p.get_aircraft_killed(static_cast<std::int8_t>(i - NUM_MEDALS));
    return p.get_ground_killed(static_cast<std::int8_t>(i - NUM_MEDALS - NUM_AC_CLASSES));
}

// The columns of the text table for the counts, in the same order.
const char* const COUNT_HEADS[NUM_COUNTS] = {"MOH", "AFC", "SS",  "DFC", "BS",  "AM",  "PH",  "A",  "B",
                                             "S/B", "CAS", "T/A", "HEL", "DIF", "HRD", "MED", "SFT"};

void append_utf8(std::string& out, char32_t c)
{
    // Four bytes are the longest UTF-8 form of a character; utf8_encode returns how many it used,
    // and no terminator is needed.
    char buf[4];
    out.append(buf, utf8_encode(c, buf));
}

// CP437 bytes as a JSON string: quotes, backslashes and control bytes
// escaped, the rest in UTF-8.
std::string json_string(const std::string& bytes)
{
    std::string out = "\"";
    for (const char ch : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control byte
        // below; the cast keeps it in 128 to 255.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            append_utf8(out, cp437_to_unicode(c));
        }
    }
    return out + "\"";
}

// CP437 bytes as a field of a table in UTF-8 whose cells are parted by
// sep (a comma, or a tab for a spreadsheet's own text form): control bytes
// as their glyphs, so that no field breaks a row; quoted when it holds the
// separator or a quote, or when asked.
std::string csv_field(const std::string& bytes, char sep, bool quote = false)
{
    // The text is built before the opening quote is decided on, since a byte near the end may be
    // the first to call for quotes: A"B comes out as "A""B".
    std::string text;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"') {
            text += "\"\"";
            // Only the separator in use counts. With a comma as separator a tab byte falls through
            // to its glyph; with a tab as separator it is kept and the cell is quoted.
            quote = true;
        } else if (c == static_cast<unsigned char>(sep)) {
            text += sep;
            quote = true;
        } else {
            append_utf8(text, cp437_glyph(c));
        }
    }
    return quote ? "\"" + text + "\"" : text;
}

// A name from the files as a CSV cell. A spreadsheet takes a cell that
// begins with '=', '+', '-' or '@' (or a tab or a carriage return before
// one) as a formula and runs it; such a name gets a leading quote, which
// makes the cell text, inside the cell's quotes. The byte is judged, not
// its glyph: a tab or a carriage return counts though the CSV shows it as
// its glyph.
std::string csv_text_cell(const std::string& bytes, char sep)
{
    // The test for an empty name must come first: strchr also finds the terminator, so an empty
    // name would otherwise count as a formula.
    const bool formula = !bytes.empty() && std::strchr("=+-@\t\r", bytes[0]) != nullptr;
    // A name =A1 becomes "'=A1", with the quotes forced though nothing inside asks for them.
    return formula ? csv_field("'" + bytes, sep, true) : csv_field(bytes, sep);
}

std::string name_of(const PILOT& p)
{
    // Read back as a C string, so copy_name must put its terminator within these 17 bytes.
    char text[17];
    p.copy_name(text);
    return text;
}

std::string callsign_of(const PILOT& p)
{
    char text[17];
    p.copy_callsign(text);
    return text;
}

// Pads to a width in screen columns. The count comes from the caller, as the text may already be
// UTF-8 with more bytes than columns: a five-letter name with one accented letter has six bytes
// but still gets 11 spaces for width 16. Text at or over the width is left uncut.
std::string padded(std::string text, std::size_t columns, std::size_t width)
{
    if (columns < width)
        text.append(width - columns, ' ');
    return text;
}

// Holds for CP437 alone, where a byte is one character; it must be given the name as read, not the
// result of in_glyphs.
std::size_t columns_of(const std::string& bytes) { return bytes.size(); }

// Appends one squadron as a table for reading: a legend of the count columns, a row for each slot,
// then the inventory. Slots are shown from 1.
void text_dump(const squadron_view& sq, const glyph_set& glyphs, std::string& out)
{
    out += "Squadron " + std::to_string(sq.number) + ": " + in_glyphs(sq.name, glyphs) + "\n";
    out += "Pilots: " + std::to_string(sq.state.pilot_count) + "\n";
    // The legend explains the short column heads, pairing each with its full name from count_name.
    out += "Counts:";
    for (int i = 0; i < NUM_COUNTS; ++i)
        out += std::string(i == 0 ? " " : ", ") + COUNT_HEADS[i] + " " + count_name(i);
    out += "\n";
    char line[256];
    // The widths here are repeated in the rows below, in two formats and two padded calls; a
    // change to one needs the same change in the others.
    std::snprintf(line, sizeof line, "%-4s %-16s %-16s %-16s %4s %4s %4s %4s %4s %-16s %4s", "SLOT", "NAME",
                  "CALLSIGN", "RANK", "MISS", "DOG", "BOMB", "FLY", "FAT", "STATUS", "PIC");
    out += line;
    for (const char* head : COUNT_HEADS) {
        // Three columns after a space, as in the rows' count format further down.
        std::snprintf(line, sizeof line, " %3s", head);
        out += line;
    }
    out += "\n";
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
        const PILOT& p = sq.state.pilots[i];
        const std::string name = name_of(p), callsign = callsign_of(p);
        std::snprintf(line, sizeof line, "%-4d ", i + 1);
        out += line;
        // Name and callsign are padded by hand: snprintf's %-16s counts bytes, so a name with a
        // multibyte character would push the later columns out of line.
        out += padded(in_glyphs(name, glyphs), columns_of(name), 16) + " ";
        out += padded(in_glyphs(callsign, glyphs), columns_of(callsign), 16) + " ";
        std::snprintf(line, sizeof line, "%-16s %4d %4d %4d %4d %4d %-16s %4d", rank_text(p.get_rank()),
                      p.get_num_missions(), p.get_dogfighting_skill(), p.get_bombing_skill(),
                      p.get_flying_skill(), p.get_fatigue(), status_text(p.get_status()),
                      p.get_picture_num());
        out += line;
        for (int c = 0; c < NUM_COUNTS; ++c) {
            std::snprintf(line, sizeof line, " %3d", count_of(p, c));
            out += line;
        }
        out += "\n";
    }
    out += "Supply:\n";
    for (const supply_line& s : supply_lines(sq.state.supply)) {
        std::snprintf(line, sizeof line, "  %-20s %lld\n", s.label.c_str(), s.value);
        out += line;
    }
}

// Covers the counts from from up to, but not including, to, so neighbouring ranges share a bound
// without repeating a count.
std::string json_counts(const PILOT& p, int from, int to)
{
    std::string out = "{";
    // The comma goes before each member but the first, which is the one at from and not at 0.
    for (int c = from; c < to; ++c)
        out += std::string(c == from ? "" : ", ") + json_string(count_name(c)) + ": " +
               std::to_string(count_of(p, c));
    return out + "}";
}

// A pilot's fields as members of a JSON object, from his name on.
std::string json_pilot(const PILOT& p)
{
    // The enclosing braces are left to the caller, which puts members of its own in front:
    // json_dump the slot, career_lines the squadron, entry and slot.
    return "\"name\": " + json_string(name_of(p)) + ", \"callsign\": " + json_string(callsign_of(p)) +
           ", \"rank\": " + json_string(rank_text(p.get_rank())) +
           ", \"missions\": " + std::to_string(p.get_num_missions()) +
           ", \"dogfighting\": " + std::to_string(p.get_dogfighting_skill()) +
           ", \"bombing\": " + std::to_string(p.get_bombing_skill()) +
           ", \"flying\": " + std::to_string(p.get_flying_skill()) +
           ", \"fatigue\": " + std::to_string(p.get_fatigue()) +
           ", \"status\": " + json_string(status_text(p.get_status())) +
           ", \"picture\": " + std::to_string(p.get_picture_num()) +
           ", \"medals\": " + json_counts(p, 0, NUM_MEDALS) +
           ", \"aircraft_kills\": " + json_counts(p, NUM_MEDALS, NUM_MEDALS + NUM_AC_CLASSES) +
           ", \"ground_kills\": " + json_counts(p, NUM_MEDALS + NUM_AC_CLASSES, NUM_COUNTS);
}

// Appends one element of the array that dump_squadrons opens and closes. The comma is written
// before an element rather than after it, because the caller cannot yet know whether a later
// squadron will be readable. For the same reason no new line follows the closing brace.
void json_dump(const squadron_view& sq, bool first, std::string& out)
{
    out += first ? "  {\n" : ",\n  {\n";
    out += "    \"squadron\": " + std::to_string(sq.number) + ",\n";
    out += "    \"name\": " + json_string(sq.name) + ",\n";
    out += "    \"pilot_count\": " + std::to_string(sq.state.pilot_count) + ",\n";
    out += "    \"pilots\": [\n";
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
        const PILOT& p = sq.state.pilots[i];
        out += "      {\"slot\": " + std::to_string(i + 1) + ", " + json_pilot(p) + "}";
        // JSON allows no comma after the last element.
        out += i + 1 < NUM_PILOT_RECORDS ? ",\n" : "\n";
    }
    out += "    ],\n    \"supply\": {";
    bool first_line = true;
    for (const supply_line& s : supply_lines(sq.state.supply)) {
        // The value is already read as the screens read it, so ammunition and fuel may be negative
        // here.
        out += std::string(first_line ? "" : ", ") + json_string(s.label) + ": " + std::to_string(s.value);
        first_line = false;
    }
    out += "}\n  }";
}

// Appends one row per slot. The cells must keep the order of the heading that dump_squadrons
// writes. Names come from the files and go through csv_text_cell; rank and status go in as they
// are, so their texts must hold no separator or quote.
void csv_dump(const squadron_view& sq, char sep, std::string& out)
{
    const std::string s(1, sep);
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
        const PILOT& p = sq.state.pilots[i];
        out += std::to_string(sq.number) + s + std::to_string(i + 1) + s + csv_text_cell(name_of(p), sep) +
               s + csv_text_cell(callsign_of(p), sep) + s + rank_text(p.get_rank()) + s +
               std::to_string(p.get_num_missions()) + s + std::to_string(p.get_dogfighting_skill()) + s +
               std::to_string(p.get_bombing_skill()) + s + std::to_string(p.get_flying_skill()) + s +
               std::to_string(p.get_fatigue()) + s + status_text(p.get_status()) + s +
               std::to_string(p.get_picture_num());
        for (int c = 0; c < NUM_COUNTS; ++c)
            out += s + std::to_string(count_of(p, c));
        out += "\n";
    }
}

// One row per item, the squadron's number repeated on each, so that rows of several squadrons can
// be sorted or filtered together.
void csv_supply(const squadron_view& sq, char sep, std::string& out)
{
    const std::string s(1, sep);
    for (const supply_line& l : supply_lines(sq.state.supply))
        out += std::to_string(sq.number) + s + csv_field(l.label, sep) + s + std::to_string(l.value) + "\n";
}

// The names of the squadrons in play by the chooser's rules; false with the
// chooser's reason.
bool read_names(std::vector<std::string>& names, std::string& why)
{
    if (squadron_names(names))
        return true;
    // The reason may already begin with the program's name. It is cut off here because fail puts
    // it in front of the line again.
    why = missing_files_reason();
    if (why.rfind("wingdesk: ", 0) == 0)
        why.erase(0, std::strlen("wingdesk: "));
    return false;
}

// A squadron's files; when they cannot be read, why says so and nothing of
// the output is kept, unless keep_output.
bool read_squadron(int k, squadron_image& image, std::string& out, std::string& why, bool keep_output = false)
{
    if (squadron_read_image(k, image))
        return true;
    // The callers without keep_output give up at once, and the squadrons already rendered must not
    // pass for a whole answer. With it, what was built so far stays and the caller goes on to the
    // next squadron.
    if (!keep_output)
        out.clear();
    why = "the files of squadron " + std::to_string(k) + " are missing, short or refused";
    return false;
}

// --- The debrief: what differs between a history entry and the files.

struct change {
    // The helpers below fill this by position, from pilot to brief, so the order of the fields
    // matters. slot and in_both keep their defaults until debrief sets them.
    std::string pilot; // name (callsign) in CP437; "" for the squadron's own fields
    std::string field;
    // For a number these are its plain digits, which JSON takes over without quotes.
    std::string old_text, new_text; // as the screens show them
    bool numbers = false;           // old and new are numbers (JSON gives them so)
    std::string line;               // the debrief's line, after the pilot
    std::string brief;              // the same, a number as its difference ("missions +1")
    int slot = -1;                  // the pilot's slot (in before when gone); -1 for the squadron's
    bool in_both = false;           // a field of a pilot in both states
};

// Going from 4 to 5 missions gives the line "missions 4 -> 5" and the brief "missions +1"; the old
// and new values are kept apart for JSON.
change changed_number(const std::string& who, const std::string& field, long long was, long long now)
{
    const std::string line = field + " " + std::to_string(was) + " -> " + std::to_string(now);
    return {who,
            field,
            std::to_string(was),
            std::to_string(now),
            true,
            line,
            field + " " + signed_number(now - was)};
}

// For medals and kills the difference is the whole message, so line and brief are the same: from 1
// to 3 ends in +2. JSON still gets both totals.
change changed_count(const std::string& who, const char* field, long long was, long long now)
{
    const std::string line = std::string(field) + " " + signed_number(now - was);
    return {who, field, std::to_string(was), std::to_string(now), true, line, line};
}

// A change whose texts read the same (two ranks or statuses beyond the
// tables) is no line.
void changed_text(std::vector<change>& out, const std::string& who, const char* field, const char* was,
                  const char* now, bool named)
{
    // The texts are compared and not the numbers, so out may gain nothing; debrief allows for
    // that. With named the line starts with the field, "rank A -> B"; without it, just "A -> B".
    if (std::strcmp(was, now) != 0) {
        const std::string line = (named ? std::string(field) + " " : std::string()) + was + " -> " + now;
        out.push_back({who, field, was, now, false, line, line});
    }
}

// The debrief's lines of the changes from before to after: every field a
// screen shows, as it shows it.
std::vector<change> debrief(const squadron_state& before, const squadron_state& after)
{
    std::vector<change> out;
    // The order of the lines is the order in which squadron_changes reports; debrief_text relies
    // on a rename coming right before that pilot's other changes.
    for (const squadron_change& c : squadron_changes(before, after)) {
        // The slot of a pilot who is gone counts in before, any other in after. Looking him up in
        // the wrong state would name whoever holds that slot there. A negative slot means the
        // squadron's own field.
        const std::string who =
            c.pilot < 0 ? "" : pilot_label((c.field == change_field::gone ? before : after).pilots[c.pilot]);
        const auto was = static_cast<int>(c.was), now = static_cast<int>(c.now);
        // Marks where this change's lines begin. A change adds one line or none, and the loop at
        // the end stamps whatever was added.
        const std::size_t first = out.size();
        switch (c.field) {
        case change_field::rank:
            changed_text(out, who, "rank", rank_text(was), rank_text(now), true);
            break;
        case change_field::status:
            changed_text(out, who, "status", status_text(was), status_text(now), false);
            break;
        case change_field::medal:
            out.push_back(changed_count(who, MEDAL_D[c.index], c.was, c.now));
            break;
        case change_field::aircraft_kills:
            out.push_back(changed_count(who, AC_D[c.index], c.was, c.now));
            break;
        case change_field::ground_kills:
            out.push_back(changed_count(who, GROUND_D[c.index], c.was, c.now));
            break;
        case change_field::renamed: {
            // index is his slot in before, and pilot the one in after; the two can differ when the
            // roster was re-sorted. who is already the new label.
            const std::string old_label = pilot_label(before.pilots[c.index]);
            const std::string line =
                "SLOT " + std::to_string(c.pilot + 1) + ": " + old_label + " renamed " + who;
            out.push_back({who, "renamed", old_label, who, false, line, line});
            break;
        }
        case change_field::joined:
            out.push_back({who, "roster", "absent", "present", false, "joined", "joined"});
            break;
        case change_field::gone:
            out.push_back({who, "roster", "present", "absent", false, "gone", "gone"});
            break;
        // Has a case of its own to show just the difference, while the field keeps its full label
        // for JSON. Both values are read signed before subtracting: from 4294967295 to 10 is from
        // -1 to 10, so +11.
        case change_field::fuel: {
            const long long w = shown_value(c.field, c.was), n = shown_value(c.field, c.now);
            const std::string line = "fuel " + signed_number(n - w);
            out.push_back(
                {who, field_label(c.field, c.index), std::to_string(w), std::to_string(n), true, line, line});
            break;
        }
        case change_field::picture:
            out.push_back(changed_number(who, field_label(c.field, c.index), c.was, c.now));
            out.back().brief = out.back().line; // a picture's number is no amount
            break;
        case change_field::pilot_hidden:
        case change_field::supply_hidden:
            break; // bytes no screen shows
        // Missions, skills, fatigue, the pilot count and the other inventory items. shown_value
        // matters here for ammunition; it leaves the rest as they are.
        default:   // a number
            out.push_back(changed_number(who, field_label(c.field, c.index), shown_value(c.field, c.was),
                                         shown_value(c.field, c.now)));
            break;
        }
        // Done in one place so that no case can forget it. pilot_changes_text and career_lines
        // pick their lines by these two fields.
        for (std::size_t i = first; i < out.size(); ++i) {
            out[i].slot = c.pilot;
            out[i].in_both = of_a_pilot_in_both(c.field);
        }
    }
    return out;
}

// The debrief's text of changes: a line each, after the pilot's name; a
// renamed pilot's other changes on his rename's line.
std::string debrief_text(const std::vector<change>& changes, const glyph_set& glyphs)
{
    std::string out;
    // The slot whose rename is the last line of out, or -1 when the last line is something else.
    int renamed_slot = -1;
    for (const change& c : changes) {
        if (c.in_both && c.slot == renamed_slot) {
            // Goes in front of the line's closing new line, so a rename reads "SLOT 3: OLD renamed
            // NEW; missions +1". out cannot be empty here, since the rename's own line was added
            // before.
            out.insert(out.size() - 1, "; " + in_glyphs(c.brief, glyphs));
            continue;
        }
        // Any line that is not a rename ends the joining, so a later change is never hung on the
        // wrong line.
        renamed_slot = c.field == "renamed" ? c.slot : -1;
        out += "  " +
               (c.pilot.empty() || c.field == "renamed" ? std::string() : in_glyphs(c.pilot, glyphs) + ": ") +
               in_glyphs(c.line, glyphs) + "\n";
    }
    return out;
}

std::string json_value(const change& c, const std::string& value)
{
    // Digits stand bare in JSON; ranks, statuses, labels and roster words need quoting and
    // conversion.
    return c.numbers ? value : json_string(value);
}

} // namespace

// Renders the squadrons in play, or just one when only is 0 or more. Without refused the first
// unreadable squadron ends the run with out empty. With it, the reasons are gathered there, the
// readable squadrons are still rendered, and the status is STATUS_REFUSED if any reason was added.
// A caller can thus tell a partial result from a failure before any squadron by whether refused is
// empty.
int dump_squadrons(dump_format format, int only, const glyph_set& glyphs, std::string& out, std::string& why,
                   std::vector<std::string>* refused)
{
    out.clear();
    std::vector<std::string> names;
    if (!read_names(names, why))
        return STATUS_REFUSED;
    if (only >= 0 && !squadron_in_folder(only, static_cast<int>(names.size()), why))
        return STATUS_USAGE;
    const bool excel = format == dump_format::excel || format == dump_format::excel_supply;
    // The spreadsheet's form is parted by tabs; the cells below quote against whichever separator
    // is chosen here.
    const char sep = excel ? '\t' : ',';
    const std::string s(1, sep);
    if (format == dump_format::json)
        out += "[\n";
    else if (format == dump_format::csv || format == dump_format::excel) {
        // Must keep the order of the cells in csv_dump. Each name here brings the separator after
        // it; picture ends the list without one, and the counts put theirs in front.
        for (const char* column : {"squadron", "slot", "name", "callsign", "rank", "missions", "dogfighting",
                                   "bombing", "flying", "fatigue", "status"})
            out += column + s;
        out += "picture";
        for (int c = 0; c < NUM_COUNTS; ++c)
            out += s + csv_field(count_name(c), sep);
        out += "\n";
    } else if (format == dump_format::csv_supply || format == dump_format::excel_supply)
        out += "squadron" + s + "item" + s + "count\n";
    // Cleared after a squadron is rendered, not after the first turn of the loop: if squadron 0 is
    // refused, squadron 1 still opens the list with no comma or blank line before it.
    bool first = true;
    for (int k = 0; k < static_cast<int>(names.size()); ++k) {
        if (only >= 0 && k != only)
            continue;
        squadron_image image;
        if (!read_squadron(k, image, out, why, refused != nullptr)) {
            if (refused == nullptr)
                return STATUS_REFUSED;
            refused->push_back(why);
            // The reason now lives in refused; left in why it would look like the cause of a
            // failure of the whole run.
            why.clear();
            continue;
        }
        squadron_view sq;
        sq.number = k;
        sq.name = names[static_cast<std::size_t>(k)];
        sq.state = decode_state(image);
        switch (format) {
        case dump_format::text:
            if (!first)
                out += "\n";
            text_dump(sq, glyphs, out);
            break;
        case dump_format::json:
            json_dump(sq, first, out);
            break;
        case dump_format::csv:
        case dump_format::excel:
            csv_dump(sq, sep, out);
            break;
        case dump_format::csv_supply:
        case dump_format::excel_supply:
            csv_supply(sq, sep, out);
            break;
        }
        first = false;
    }
    // The last element ended without a new line, so one comes first. With nothing rendered the
    // brackets still make a valid empty array.
    if (format == dump_format::json)
        out += "\n]\n";
    return refused != nullptr && !refused->empty() ? STATUS_REFUSED : STATUS_DONE;
}

// Compares the files as they are now with a history entry: the one named by id, or else the last
// one of each squadron. The history must be started, as diff_command does. Differences are a
// normal result and give STATUS_DONE; a bad id, an unreadable history or a squadron that does not
// fit give STATUS_USAGE, and files that cannot be read STATUS_REFUSED.
int diff_squadrons(const char* id, bool as_json, const glyph_set& glyphs, std::string& out, std::string& why,
                   int only)
{
    // From here to the loop this narrows the squadrons: the entry's one, later the one asked for
    // by only, or -1 for no limit.
    int id_squadron = -1;
    std::uint32_t id_serial = 0;
    if (id != nullptr && !history_parse_id(id, id_squadron, id_serial)) {
        why = std::string("no such entry '") + id + "'; see wingdesk --history";
        return STATUS_USAGE;
    }
    history_scan scan;
    // An empty history is no error here: without an id each squadron is then reported as having no
    // entry.
    if (history_read(scan, why) == history_status::unreadable)
        return STATUS_USAGE;
    // Entries found damaged are skipped, never compared with; said once.
    if (scan.damaged > 0)
        write_message("wingdesk: " + std::to_string(scan.damaged) + " damaged parts of " + history_file() +
                      " were skipped\n");
    // Points into scan.entries, so scan must stay alive and unchanged while it is used.
    const history_entry* target = nullptr;
    if (id != nullptr) {
        for (const history_entry& e : scan.entries)
            if (e.squadron == id_squadron && e.serial == id_serial)
                target = &e;
        if (target == nullptr) {
            why = std::string("no such entry '") + id + "' in " + history_file();
            return STATUS_USAGE;
        }
    }
    std::vector<std::string> names;
    if (!read_names(names, why))
        return STATUS_REFUSED;
    // An entry can outlive its squadron's place in the folder. Without an id the value is -1 and
    // passes.
    if (id_squadron >= static_cast<int>(names.size())) {
        why = "squadron " + std::to_string(id_squadron) + " is not in play in this folder";
        return STATUS_USAGE;
    }
    if (only >= 0 && !squadron_in_folder(only, static_cast<int>(names.size()), why))
        return STATUS_USAGE;
    // An id already settles the squadron; naming another one as well is refused rather than
    // letting one win silently.
    if (only >= 0 && id_squadron >= 0 && only != id_squadron) {
        why = std::string("entry ") + id + " is of squadron " + std::to_string(id_squadron) +
              ", not of squadron " + std::to_string(only);
        return STATUS_USAGE;
    }
    if (only >= 0)
        id_squadron = only;
    out = as_json ? "[" : "";
    // Counts changes and not squadrons: commas must run on across squadrons, and a squadron
    // without changes adds no element.
    bool first = true;
    for (int k = 0; k < static_cast<int>(names.size()); ++k) {
        if (id_squadron >= 0 && k != id_squadron)
            continue;
        squadron_image image;
        if (!read_squadron(k, image, out, why))
            return STATUS_REFUSED;
        const squadron_state now = decode_state(image);
        // Without an id each later match replaces the earlier one, so the squadron's last entry in
        // the scan's order is the base.
        const history_entry* base = target;
        if (base == nullptr)
            for (const history_entry& e : scan.entries)
                if (e.squadron == k)
                    base = &e;
        const std::string title = "Squadron " + std::to_string(k) + " (" +
                                  in_glyphs(names[static_cast<std::size_t>(k)], glyphs) + ")";
        // In JSON a squadron without an entry leaves no trace, since there is no change to list.
        if (base == nullptr) {
            if (!as_json)
                out += title + ": no entry in the campaign history; now " + std::to_string(now.pilot_count) +
                       " pilots\n";
            continue;
        }
        // The old state is decoded from the entry's stored bytes the same way as the files, so
        // both sides are compared in the same terms.
        const std::vector<change> changes = debrief(decode_state(image_of(base->bytes)), now);
        if (as_json) {
            for (const change& c : changes) {
                out += first ? "\n" : ",\n";
                first = false;
                // A change of the squadron's own has null for its pilot, which keeps it apart from
                // a pilot with an empty name.
                out += "  {\"squadron\": " + std::to_string(k) +
                       ", \"pilot\": " + (c.pilot.empty() ? std::string("null") : json_string(c.pilot)) +
                       ", \"field\": " + json_string(c.field) + ", \"old\": " + json_value(c, c.old_text) +
                       ", \"new\": " + json_value(c, c.new_text) + "}";
            }
            continue;
        }
        const std::string since = "entry " + history_id(*base) + " of " + history_local_time(base->time);
        if (changes.empty()) {
            out += title + ": no change since " + since + "\n";
            continue;
        }
        out += title + ", since " + since + ":\n" + debrief_text(changes, glyphs);
    }
    if (as_json)
        out += first ? "]\n" : "\n]\n";
    return STATUS_DONE;
}

// Writes text that is complete already, so a failure while building it leaves nothing half
// written. The cause is taken from errno as write_text left it.
int write_output(std::FILE* out, const std::string& text, const char* what)
{
    if (!write_text(out, text))
        return fail(STATUS_REFUSED, std::string("cannot write ") + what + ": " + std::strerror(errno));
    return STATUS_DONE;
}

glyph_set locale_glyphs()
{
#ifdef _WIN32
    return glyph_set{};
#else
    // setlocale must run first: nl_langinfo reports on the locale in force, which is "C" until the
    // program asks for the user's. If that locale cannot be loaded, the variables that would have
    // named it are handed on in the order in which they take precedence; each may be null.
    return std::setlocale(LC_ALL, "") != nullptr
               ? glyph_set::for_codeset(nl_langinfo(CODESET))
               : glyph_set::for_unloaded_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                                                std::getenv("LANG"));
#endif
}

// Converts byte by byte, so the result can be longer than the input; anything that counts columns
// must do so before this call.
std::string in_glyphs(const std::string& bytes, const glyph_set& glyphs)
{
    std::string out;
    char buf[4];
    for (const char c : bytes)
        out.append(buf, glyphs.encode(static_cast<unsigned char>(c), buf));
    return out;
}

// Splits a path into folder and name: dump.csv gives "." and dump.csv, out/dump.csv gives out and
// dump.csv, and /dump.csv keeps "/" as its folder. The folder must exist already; the file need
// not.
bool output_file_of(const char* file, output_file& out, std::string& why)
{
    const std::string path = file;
#ifdef _WIN32
    const std::size_t cut = path.find_last_of("\\/"); // Windows takes either
#else
    const std::size_t cut = path.find_last_of('/');
#endif
    out.name = cut == std::string::npos ? path : path.substr(cut + 1);
    // A cut at 0 means the root: taking the part before it would leave an empty folder name.
    const std::string folder = cut == std::string::npos ? "."
                               : cut == 0               ? path.substr(0, 1)
                                                        : path.substr(0, cut);
    // A path ending in a separator leaves an empty name, and "." and ".." are folders.
    if (out.name.empty() || out.name == "." || out.name == "..") {
        why = "--output='" + path + "' names no file; try --help";
        return false;
    }
    // Resolved once here, so that write_output_file can compare it with the resolved current
    // directory.
    out.folder = state_place::final_path(folder);
    if (out.folder.empty()) {
        why = "no folder '" + folder + "' for --output: " + std::strerror(errno);
        return false;
    }
    return true;
}

// Turns the UTF-8 of the tab-parted dump into UTF-16, low byte first, with the byte order mark in
// front. It expects whole, valid UTF-8, as the dump builds it, and does not check for stray bytes.
std::string excel_bytes(const std::string& utf8)
{
    std::string out = "\xff\xfe";
    // Writes one 16-bit unit; a value of more than 16 bits must be split into two units before.
    const auto unit = [&out](unsigned u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells the length, and the mask below keeps its payload bits. For C3 A9 the
        // length is 2, C3 gives 3, and 3 shifted by six with 29 added gives E9, written as E9 00.
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        for (int k = 1; k < length && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<std::size_t>(length);
        // Line ends become CR LF. csv_field shows control bytes as glyphs, so a new line in the
        // dump is a row's end and not part of a name.
        if (cp == '\n')
            unit('\r');
        // Characters beyond 16 bits take a surrogate pair: 1F600 less 10000 is F600, its upper
        // bits 3D give D83D and its lower ten bits 200 give DE00.
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

namespace {

// A name of the game's own files, in any case: squad0.sqf to squad5.sqf,
// squad0.caf to squad5.caf, sqdnames.stf.
bool game_file_name(std::string name)
{
    // Lowers ASCII letters alone, on the function's own copy, so the caller's name keeps its case
    // for the file and the message.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (name == "sqdnames.stf")
        return true;
    // squad0.sqf has ten characters. The length is tested first, so the digit at 5 and the ending
    // at 6 are within the name.
    return name.size() == 10 && name.compare(0, 5, "squad") == 0 && name[5] >= '0' && name[5] <= '5' &&
           (name.compare(6, 4, ".sqf") == 0 || name.compare(6, 4, ".caf") == 0);
}

} // namespace

// Writes the bytes under a temporary name in the target folder and has them put in place of the
// file, and reports any failure itself. The returned status is the program's.
int write_output_file(const output_file& file, const std::string& bytes)
{
    const std::string here = state_place::final_path(".");
    // The game's names are refused just in the current directory, which holds the squadron files
    // being read; the same name in another folder is allowed. Both paths go through compared_form,
    // so two spellings of one folder can match.
    if (game_file_name(file.name) && !here.empty() &&
        state_place::compared_form(here) == state_place::compared_form(file.folder))
        return fail(STATUS_USAGE,
                    "--output would write over the game's own " + file.name + "; name another file");
    // The process id keeps two runs that write the same file from sharing a temporary one.
    const std::string part = "." + file.name + "." + std::to_string(state_place::process_id()) + ".part";
    folder_handle dir;
    // The step named in the message. It starts as "open" for the case that the folder cannot be
    // opened and folder_file_replace never runs.
    const char* failed = "open";
    const bool ok = folder_open(dir, file.folder) && folder_file_replace(dir, part.c_str(), file.name.c_str(),
                                                                         bytes.data(), bytes.size(), failed);
    // Kept before folder_close, which may change errno and so lose the real cause.
    const int error = errno;
    folder_close(dir);
    if (!ok)
        return fail(STATUS_REFUSED, "cannot write " + file.name + " in " + file.folder + " (" + failed +
                                        "): " + std::strerror(error));
    return STATUS_DONE;
}

// Runs the dump and writes it to the file, or to the standard output when output is null.
// Squadrons that can be read are written even when others cannot, but the exit status then tells
// of the refusal.
int dump_command(dump_format format, int only, const output_file* output)
{
    std::string out, why;
    std::vector<std::string> refused;
    // The locale's glyphs matter to the text alone; JSON and CSV are put into UTF-8 by their own
    // functions.
    const int status = dump_squadrons(
        format, only, format == dump_format::text ? locale_glyphs() : glyph_set{}, out, why, &refused);
    // A failure with no squadron refused means that the run stopped before reading any, so there
    // is nothing to write.
    if (status != STATUS_DONE && refused.empty())
        return fail(status, why);
    // The squadrons that could be read, then each one that could not.
    const bool excel = format == dump_format::excel || format == dump_format::excel_supply;
    const int written = output != nullptr ? write_output_file(*output, excel ? excel_bytes(out) : out)
                                          : write_output(stdout, out);
    if (refused.empty())
        return written;
    // All reasons but the last are written here with the program's name in front. The last goes
    // through fail, which adds that name itself, may wait for the reader and gives the status.
    for (std::size_t i = 0; i + 1 < refused.size(); ++i)
        write_message("wingdesk: " + refused[i] + "\n");
    return fail(STATUS_REFUSED, refused.back());
}

int diff_command(const char* id, bool as_json, int only)
{
    // The history has to be started before diff_squadrons reads it.
    if (!history_start())
        return fail(STATUS_USAGE, history_off_reason());
    std::string out, why;
    const int status = diff_squadrons(id, as_json, as_json ? glyph_set{} : locale_glyphs(), out, why, only);
    if (status != STATUS_DONE)
        return fail(status, why);
    return write_output(stdout, out);
}

// Turns a typed name into the upper-case CP437 form that is looked for in the history. It returns
// false for a broken character, one CP437 lacks, or a control byte; cp437 may then hold the part
// converted so far and must not be used.
bool asked_text(const char* typed, const glyph_set& glyphs, std::string& cp437)
{
    cp437.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(typed);
    while (*p != 0) {
        int c = -1;
        if (*p < 0x80) {
            c = *p++;
        } else if (!glyphs.utf8()) {
            // In a one-byte code set each byte is a whole character.
            c = glyphs.typed(*p++);
        } else {
            // One UTF-8 character: its lead byte, then its continuation bytes.
            const int more = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC2 ? 1 : -1;
            if (more < 0 || *p > 0xF4)
                return false;
            // The shift leaves the payload bits of the lead byte: 1F for one byte to follow, 0F
            // for two, 07 for three.
            char32_t code = *p++ & (0x3F >> more);
            for (int i = 0; i < more; ++i, ++p) {
                // Also stops at the end of a string cut short: the terminator is no continuation
                // byte, so the pointer never runs past it.
                if ((*p & 0xC0) != 0x80)
                    return false;
                code = (code << 6) | (*p & 0x3F);
            }
            c = unicode_to_cp437(code);
        }
        // A control byte is no letter of a name.
        if (c < 0x20 || c == 0x7F)
            return false;
        // Only a to z are raised; an accented letter stays as it was typed.
        cp437 += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return true;
}

// Gives the changes of the pilot who holds slot in after, or an empty text if there are none.
// Those who joined or are gone are left out; the slot of a gone pilot counts in before and could
// otherwise be taken for another man's.
std::string pilot_changes_text(const squadron_state& before, const squadron_state& after, int slot)
{
    std::string text;
    for (const change& c : debrief(before, after))
        if ((c.in_both || c.field == "renamed") && c.slot == slot)
            text += (text.empty() ? "" : "; ") + c.line;
    return text;
}

// ---------------------------------------------------------------------------
// A pilot's career: what changed of him, entry by entry

namespace {

constexpr int NUM_SQUADRONS = 6; // the most a folder has, 0 to 5

// A time as JSON gives it: UTC, ISO 8601.
std::string utc_text(long long seconds)
{
    // Division rounds towards zero, so a time before 1970 needs mending: -1 gives day 0 and rest
    // -1, which becomes day -1 and 86399 seconds, or 1969-12-31T23:59:59Z.
    long long days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // The civil date of a day count (days from 1970-01-01).
    days += 719468;
    // The shift above makes day 0 the first of March of year 0, so a leap day falls at the end of
    // a counted year. An era is 400 years or 146097 days. Day 0 of 1970 is 719468: era 4, day
    // 135080 of it, year 369, day 306 of that year, month 10 from March, hence 1 January; the year
    // is 369 + 1600 + 1 = 1970.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year counted from March, so they belong to the next civil year.
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[128];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", year, month, day,
                  rest / 3600, rest / 60 % 60, rest % 60);
    return text;
}

// One entry of the career: what changed of him since the entry before.
struct career_step {
    // Points into the scan's entries and is good only as long as the scan lives.
    const history_entry* entry;
    std::vector<change> changes;
};

// Shapes the change as debrief does for joined and gone, so text and JSON treat both alike. slot
// and in_both stay at their defaults, as the career no longer looks at them.
change roster_change(const std::string& who, bool present)
{
    return {who,
            "roster",
            present ? "absent" : "present",
            present ? "present" : "absent",
            false,
            present ? "joined" : "gone",
            present ? "joined" : "gone"};
}

// His totals as the text gives them: rank, status, missions, skills and
// fatigue, then every medal and kill count he has.
std::string career_totals(const PILOT& p)
{
    std::string text = std::string(rank_text(p.get_rank())) + ", " + status_text(p.get_status()) + ", " +
                       std::to_string(p.get_num_missions()) + " missions, skills " +
                       std::to_string(p.get_dogfighting_skill()) + " " +
                       std::to_string(p.get_bombing_skill()) + " " + std::to_string(p.get_flying_skill()) +
                       ", fatigue " + std::to_string(p.get_fatigue());
    std::string medals, kills;
    for (int c = 0; c < NUM_COUNTS; ++c) {
        // Counts at zero are left out; a list that stays empty is shown as "none".
        if (count_of(p, c) == 0)
            continue;
        std::string& list = c < NUM_MEDALS ? medals : kills;
        list +=
            (list.empty() ? "" : ", ") + std::string(count_name(c)) + " " + std::to_string(count_of(p, c));
    }
    return text + "; medals: " + (medals.empty() ? "none" : medals) +
           "; kills: " + (kills.empty() ? "none" : kills);
}

} // namespace

// Follows one pilot through the history in four steps: give each pilot of each entry an id that
// lasts from entry to entry, join the ids of those who left and came back, find the single pilot
// the name fits, then compare each entry with the one before. The name and callsign come in CP437
// as asked_text makes them; an empty callsign means that the name alone was given.
int career_lines(const std::string& name, const std::string& callsign, int only, bool as_json,
                 const glyph_set& glyphs, std::string& out, std::string& why)
{
    out.clear();
    history_scan scan;
    switch (history_read(scan, why)) {
    case history_status::unreadable:
        return STATUS_USAGE;
    case history_status::none:
    case history_status::ok:
        break;
    }
    if (only >= 0) {
        std::vector<std::string> names;
        // The history can be read even where the squadron files cannot; -1 then stands in place of
        // the number of squadrons.
        if (!squadron_in_folder(only, squadron_names(names) ? static_cast<int>(names.size()) : -1, why))
            return STATUS_USAGE;
    }
    // Every pilot of each squadron's entries, told apart by an id: the same
    // from entry to entry as the debrief pairs the pilots (a sort, a
    // re-sort, a rename), and again for one of the same name and callsign
    // who comes back after he was gone.
    struct entry_pilots {
        const history_entry* entry;
        squadron_state state;
        // Runs beside state.pilots: id[i] belongs to the pilot in slot i of this entry.
        int id[NUM_PILOT_RECORDS];
    };
    // One list per squadron, indexed by the entry's squadron, which must be 0 to 5. Ids are drawn
    // from one counter, so no two squadrons share one.
    std::vector<entry_pilots> walked[NUM_SQUADRONS];
    int next_id = 0;
    for (const history_entry& e : scan.entries) {
        // Entries whose event records no files are passed over, so neighbours in a list are
        // neighbouring recorded states.
        if ((only >= 0 && e.squadron != only) || !history_records_files(e.event))
            continue;
        std::vector<entry_pilots>& w = walked[e.squadron];
        entry_pilots ep{&e, decode_state(image_of(e.bytes)), {}};
        const pilot_pairing pairs = w.empty() ? pilot_pairing{} : pair_pilots(w.back().state, ep.state);
        // A pilot paired with one in the entry before takes over that id: if slot 5 was slot 2,
        // id[5] is the earlier id[2]. A negative was_slot, or the first entry, draws a new id.
        for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
            ep.id[i] = !w.empty() && pairs.was_slot[i] >= 0 ? w.back().id[pairs.was_slot[i]] : next_id++;
        w.push_back(ep);
    }
    // A pilot back after he was gone: the id he had, when one of the same
    // name and callsign was last seen before him and is not there meanwhile.
    for (std::vector<entry_pilots>& w : walked) {
        // Filled as the walk goes on, so at entry t it holds just those who left before or at t.
        std::vector<std::pair<std::string, int>> left; // label and id of those gone, as last seen
        for (std::size_t t = 0; t < w.size(); ++t) {
            for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
                const bool is_new = t == 0 || std::find(std::begin(w[t - 1].id), std::end(w[t - 1].id),
                                                        w[t].id[i]) == std::end(w[t - 1].id);
                // In the first entry everybody is new, but nobody has left yet to be matched.
                if (!is_new || t == 0)
                    continue;
                const std::string label = pilot_label(w[t].state.pilots[i]);
                // Searched from the end, so that of several who left under one label the latest is
                // taken.
                for (auto it = left.rbegin(); it != left.rend(); ++it)
                    if (it->first == label) {
                        const int was = w[t].id[i];
                        // The new id is replaced from this entry to the last. Earlier entries
                        // cannot hold it, as it was first given out here.
                        for (std::size_t u = t; u < w.size(); ++u)
                            for (int& id : w[u].id)
                                if (id == was)
                                    id = it->second;
                        // The base of the next reverse iterator points at the very element that it
                        // stands for. It is removed so that one departure is not matched twice,
                        // and the loop must end at once because erasing invalidates its iterators.
                        left.erase(std::next(it).base());
                        break;
                    }
            }
            // Noted after this entry's arrivals have been matched, with the label as last seen;
            // the next entry is the first that can bring him back.
            if (t + 1 < w.size())
                for (int j = 0; j < NUM_PILOT_RECORDS; ++j)
                    if (std::find(std::begin(w[t + 1].id), std::end(w[t + 1].id), w[t].id[j]) ==
                        std::end(w[t + 1].id))
                        left.emplace_back(pilot_label(w[t].state.pilots[j]), w[t].id[j]);
        }
    }

    // Who is asked for: each pilot who bore that name (and callsign) in an
    // entry.
    struct asked_pilot {
        int squadron, id;
        std::string label;
    };
    std::vector<asked_pilot> found;
    // A pilot who stands in ten entries must count once, so he is known by squadron and id, not by
    // label. The label kept is the one from the first entry that fits, and he is found by an old
    // name as well as by his latest.
    for (int k = 0; k < NUM_SQUADRONS; ++k)
        for (const entry_pilots& ep : walked[k])
            for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
                if (pilot_called(ep.state.pilots[i], name, callsign) &&
                    std::none_of(found.begin(), found.end(),
                                 [&](const asked_pilot& a) { return a.squadron == k && a.id == ep.id[i]; }))
                    found.push_back({k, ep.id[i], pilot_label(ep.state.pilots[i])});
    const std::string asked = callsign.empty() ? name : name + " (" + callsign + ")";
    if (found.empty()) {
        why = "no pilot " + in_glyphs(asked, glyphs) + " in " +
              (only < 0 ? std::string("the campaign history")
                        : "squadron " + std::to_string(only) + "'s history");
        return STATUS_USAGE;
    }
    // Two different pilots can bear one name. The message lists them by label and squadron so that
    // the next try can tell them apart.
    if (found.size() > 1) {
        why = "several pilots are called " + in_glyphs(asked, glyphs) + ":";
        for (std::size_t i = 0; i < found.size(); ++i)
            why += std::string(i == 0 ? " " : ", ") + in_glyphs(found[i].label, glyphs) + " of squadron " +
                   std::to_string(found[i].squadron);
        why += "; name one with --callsign=CALLSIGN or --squadron=K";
        return STATUS_USAGE;
    }
    const int squad = found[0].squadron, who = found[0].id;

    std::vector<career_step> steps;
    // These three follow him to the last entry that has him, even if later entries do not. He was
    // found in at least one entry of this squadron, so last_entry is set when the loop ends.
    PILOT him{};
    int last_slot = -1;
    const history_entry* last_entry = nullptr;
    const std::vector<entry_pilots>& w = walked[squad];
    // was is his slot in the entry before, with NUM_PILOT_RECORDS meaning absent. It starts as
    // absent, so the two branches that read w[t - 1] cannot be reached at t = 0.
    for (std::size_t t = 0, was = NUM_PILOT_RECORDS; t < w.size(); ++t) {
        const int* at = std::find(std::begin(w[t].id), std::end(w[t].id), who);
        // When he is not found the search ends one past the array, which gives NUM_PILOT_RECORDS,
        // the same mark for absent.
        const std::size_t slot = static_cast<std::size_t>(at - std::begin(w[t].id));
        career_step step{w[t].entry, {}};
        if (slot < NUM_PILOT_RECORDS && was < NUM_PILOT_RECORDS) {
            // The slot alone is not enough to pick his lines: a gone pilot's slot counts in the
            // earlier state and may be the same number, so only changes of a pilot in both, and
            // renames, are taken.
            for (const change& c : debrief(w[t - 1].state, w[t].state))
                if (c.slot == static_cast<int>(slot) && (c.in_both || c.field == "renamed"))
                    step.changes.push_back(c);
        } else if (slot < NUM_PILOT_RECORDS) {
            step.changes.push_back(roster_change(pilot_label(w[t].state.pilots[slot]), true));
            // In the first recorded state it is not known when he joined, so the text says so much
            // and no more; JSON keeps the roster change.
            if (t == 0)
                step.changes.back().line = "first entry";
        } else if (was < NUM_PILOT_RECORDS) {
            step.changes.push_back(roster_change(pilot_label(w[t - 1].state.pilots[was]), false));
        }
        if (slot < NUM_PILOT_RECORDS) {
            him = w[t].state.pilots[slot];
            last_slot = static_cast<int>(slot);
            last_entry = w[t].entry;
        }
        // An entry in which nothing of him changed gets no line.
        if (!step.changes.empty())
            steps.push_back(step);
        was = slot;
    }

    if (as_json) {
        out = "[\n";
        for (const career_step& st : steps)
            for (const change& c : st.changes)
                out += "  {\"entry\": " + json_string(history_id(*st.entry)) +
                       ", \"time\": " + json_string(utc_text(st.entry->time)) +
                       ", \"field\": " + json_string(c.field) + ", \"old\": " + json_value(c, c.old_text) +
                       ", \"new\": " + json_value(c, c.new_text) + "},\n";
        // The changes above each end in a comma, which is right because the totals always follow
        // as the last element. His slot is shown from 1.
        out += "  {\"totals\": {\"squadron\": " + std::to_string(squad) +
               ", \"entry\": " + json_string(history_id(*last_entry)) +
               ", \"slot\": " + std::to_string(last_slot + 1) + ", " + json_pilot(him) + "}}\n]\n";
        return STATUS_DONE;
    }
    std::string squadron_name = last_entry->name;
    // Trailing spaces would otherwise stand before the closing bracket.
    while (!squadron_name.empty() && squadron_name.back() == ' ')
        squadron_name.pop_back();
    out = in_glyphs(pilot_label(him), glyphs) + " of squadron " + std::to_string(squad) + " (" +
          in_glyphs(squadron_name, glyphs) + "):\n";
    for (const career_step& st : steps) {
        char head[64];
        std::snprintf(head, sizeof head, "  %-6s %s  ", history_id(*st.entry).c_str(),
                      history_local_time(st.entry->time));
        // What changed of him in one entry goes on one line, parted by semicolons, after the
        // entry's id and local time.
        std::string line;
        for (const change& c : st.changes)
            line += (line.empty() ? "" : "; ") + c.line;
        out += head + in_glyphs(line, glyphs) + "\n";
    }
    out += "Totals at entry " + history_id(*last_entry) + ", slot " + std::to_string(last_slot + 1) + ": " +
           career_totals(him) + "\n";
    return STATUS_DONE;
}

int career_command(const char* name, const char* callsign, int only, bool as_json)
{
    if (!history_start())
        return fail(STATUS_USAGE, history_off_reason());
    // The same glyph set reads the typed arguments and writes the text, since both belong to the
    // user's locale.
    const glyph_set typed = locale_glyphs();
    std::string want_name, want_callsign, out, why;
    // Without --callsign want_callsign stays empty, which career_lines takes as a search by name
    // alone.
    if (!asked_text(name, typed, want_name) ||
        (callsign != nullptr && !asked_text(callsign, typed, want_callsign)))
        return fail(STATUS_USAGE, "a name or callsign with a character no squadron file can hold");
    const int status =
        career_lines(want_name, want_callsign, only, as_json, as_json ? glyph_set{} : typed, out, why);
    if (status != STATUS_DONE)
        return fail(status, why);
    return write_output(stdout, out);
}
