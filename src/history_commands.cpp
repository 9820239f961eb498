#include "history_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "changes.h"
#include "command_line.h"
#include "export.h"
#include "history.h"
#include "piloted.h"
#include "process.h"
#include "sqdmenu.h"

namespace {

// A squadron's name as the history keeps it, in the locale's character
// set as the dump writes it (no byte of it acts on the terminal); the
// blanks that fill it out are dropped.
std::string shown_name(const char* name)
{
    std::string bytes = name;
    while (!bytes.empty() && bytes.back() == ' ')
        bytes.pop_back();
    return in_glyphs(bytes, locale_glyphs());
}

// What changed, with the pilots' names in the locale's character set too.
std::string shown_changes(const squadron_bytes* before, const squadron_bytes& after)
{
    return in_glyphs(history_changes(before, after), locale_glyphs());
}

int list_history(int only, bool ids_only)
{
    history_scan scan;
    std::string why;
    switch (history_read(scan, why)) {
    case history_status::none:
        if (ids_only)
            return STATUS_DONE; // no entries: no ids
        return fail(STATUS_DONE, "no campaign history of this folder yet (" + history_file() + ")");
    case history_status::unreadable:
        return fail(STATUS_USAGE, why);
    case history_status::ok:
        break;
    }
    if (only >= 0) {
        std::vector<std::string> names;
        if (!squadron_in_folder(only, squadron_names(names) ? static_cast<int>(names.size()) : -1, why))
            return fail(STATUS_USAGE, why);
    }
    std::string list;
    for (std::size_t i = 0; i < scan.entries.size(); ++i) {
        const history_entry& e = scan.entries[i];
        if (only >= 0 && e.squadron != only)
            continue;
        if (ids_only) {
            list += history_id(e) + "\n";
            continue;
        }
        const history_entry* before = history_previous(scan, i);
        char head[64];
        std::snprintf(head, sizeof head, "%-6s %s  %-9s ", history_id(e).c_str(), history_local_time(e.time),
                      history_event_name(e.event));
        list += head + shown_name(e.name) + ": " + shown_changes(before ? &before->bytes : nullptr, e.bytes) +
                "\n";
    }
    if (scan.damaged > 0 || scan.foreign > 0)
        write_message("wingdesk: " + std::to_string(scan.damaged) + " damaged and " +
                      std::to_string(scan.foreign) + " foreign parts of " + history_file() +
                      " were skipped\n");
    // Both spellings of the folder's path had a history of their own: this
    // one is kept, the other is left for the player to look at.
    if (const std::string other = history_other_spelling(); !other.empty())
        write_message("wingdesk: another history of this folder, kept under another spelling of its path, is "
                      "left in " +
                      other + "\n");
    return write_output(stdout, list, "the list");
}

// The id of the squadron's newest entry that holds bytes: the entry that
// puts them back. "" when the history cannot say.
std::string entry_holding(int squad, const squadron_bytes& bytes)
{
    history_scan scan;
    std::string why;
    if (history_read(scan, why) != history_status::ok)
        return "";
    std::string id;
    for (const history_entry& e : scan.entries)
        if (e.squadron == squad && e.bytes == bytes)
            id = history_id(e);
    return id;
}

bool answered_yes()
{
    // Only the first character counts: "yes" and "Y" agree, while an empty line, end of input or
    // anything else means no.
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr)
        return false;
    return line[0] == 'y' || line[0] == 'Y';
}

// Entry id of the history into target; the program's status when it
// cannot be had (said on the standard error), else STATUS_DONE.
int find_entry(const char* id, history_scan& scan, const history_entry*& target)
{
    int squad;
    std::uint32_t serial;
    if (!history_parse_id(id, squad, serial))
        return fail(STATUS_USAGE, std::string("no such entry '") + id + "'; see wingdesk --history");
    std::string why;
    const history_status status = history_read(scan, why);
    if (status == history_status::unreadable)
        return fail(STATUS_USAGE, why);
    target = nullptr;
    for (const history_entry& e : scan.entries)
        if (e.squadron == squad && e.serial == serial)
            target = &e;
    if (target == nullptr)
        return fail(STATUS_USAGE, std::string("no such entry '") + id + "' in " + history_file());
    return STATUS_DONE;
}

std::string files_refused(int squad)
{
    return "the files of squadron " + std::to_string(squad) + " are missing or refused; nothing restored";
}

// What the restore will do, written before it is done (when it cannot be
// written, nothing is restored), then the question on a terminal unless
// yes. STATUS_DONE to go on.
int ask(const std::string& preview, const std::string& question, bool yes)
{
    if (write_output(stdout, preview, "the restore") != STATUS_DONE)
        return STATUS_REFUSED;
    if (yes)
        return STATUS_DONE;
    if (!isatty(0))
        return fail(STATUS_USAGE, "--restore asks first; with no terminal add --yes");
    if (write_output(stdout, question + " [y/N] ", "the question") != STATUS_DONE)
        return STATUS_REFUSED;
    return answered_yes() ? STATUS_DONE : STATUS_REFUSED;
}

// Writes bytes into the squadron's files with the save's care, the files'
// present state (now, as read for the preview) kept first so that it can
// be undone; with must_be_now, nothing is written when the files no longer
// hold now. done: the last line, to which the undo is added.
int write_restore(int squad, const char* name, const squadron_bytes& bytes, const squadron_bytes& now,
                  bool must_be_now, const std::string& done)
{
    squadron_bytes found;
    switch (squadron_restore_bytes(squad, name, bytes, found, must_be_now ? &now : nullptr)) {
    case restore_step::written:
        break;
    case restore_step::files_refused:
        return fail(STATUS_REFUSED, files_refused(squad));
    case restore_step::not_kept:
        return fail(STATUS_REFUSED,
                    history_problem().substr(std::strlen("wingdesk: ")) + "; nothing restored");
    case restore_step::changed_since:
        return fail(STATUS_REFUSED,
                    "the files of squadron " + std::to_string(squad) +
                        " changed while the restore was shown; nothing restored (what they hold "
                        "is in wingdesk --history)");
    case restore_step::write_failed: {
        squadron_bytes after;
        if (squadron_read_bytes(squad, after) && !(after == found))
            history_note(squad, history_event::restored, name, after);
        return fail(STATUS_REFUSED, "the files of squadron " + std::to_string(squad) +
                                        " could not be written; what each holds is in wingdesk --history");
    }
    }
    const std::string before = entry_holding(squad, found);
    history_note(squad, history_event::restored, name, bytes);
    if (!history_problem().empty())
        write_message(history_problem() + "\n");
    std::string line = done;
    if (!before.empty())
        line += "; wingdesk --restore=" + before + " undoes it";
    return write_output(stdout, line + "\n", "the restore");
}

int restore(const char* id, bool yes)
{
    history_scan scan;
    const history_entry* target = nullptr;
    if (const int status = find_entry(id, scan, target); status != STATUS_DONE)
        return status;
    const int squad = target->squadron;
    squadron_bytes now;
    if (!squadron_read_bytes(squad, now))
        return fail(STATUS_REFUSED, files_refused(squad));
    if (const int status = ask("Squadron " + std::to_string(squad) + " (" + shown_name(target->name) +
                                   ") back to entry " + id + " of " + history_local_time(target->time) +
                                   ": " + shown_changes(&now, target->bytes) + "\n",
                               "Restore squadron " + std::to_string(squad) + " to entry " + id + "?", yes);
        status != STATUS_DONE)
        return status;
    return write_restore(squad, target->name, target->bytes, now, false,
                         "squadron " + std::to_string(squad) + " restored to entry " + id);
}

// The pilots of entry's state asked for, by slot.
std::vector<int> pilots_called(const squadron_state& s, const std::string& name, const std::string& callsign)
{
    std::vector<int> slots;
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        if (pilot_called(s.pilots[i], name, callsign))
            slots.push_back(i);
    return slots;
}

std::string shown_pilot(const PILOT& p) { return in_glyphs(pilot_label(p), locale_glyphs()); }

// One pilot's record from entry id put into the squadron as its files hold
// it now: where he now is, or, when he is gone, in his slot of the entry
// over a pilot who joined since. The pilot count is recounted and the
// roster re-sorted when it changes, as after the roster grid.
int restore_pilot(const char* id, const char* typed_name, const char* typed_callsign, bool yes)
{
    std::string name, callsign;
    const glyph_set glyphs = locale_glyphs();
    if (!asked_text(typed_name, glyphs, name) ||
        (typed_callsign != nullptr && !asked_text(typed_callsign, glyphs, callsign)))
        return fail(STATUS_USAGE, "a name or callsign with a character no squadron file can hold");
    history_scan scan;
    const history_entry* target = nullptr;
    if (const int status = find_entry(id, scan, target); status != STATUS_DONE)
        return status;
    const int squad = target->squadron;
    const squadron_state then = decode_state(image_of(target->bytes));
    const std::vector<int> matches = pilots_called(then, name, callsign);
    const std::string asked = in_glyphs(callsign.empty() ? name : name + " (" + callsign + ")", glyphs);
    if (matches.empty())
        return fail(STATUS_USAGE, "no pilot " + asked + " in entry " + id);
    if (matches.size() > 1) {
        std::string list;
        for (const int m : matches)
            list += (list.empty() ? "" : ", ") + shown_pilot(then.pilots[m]) + " in slot " +
                    std::to_string(m + 1);
        return fail(STATUS_USAGE, "several pilots of entry " + std::string(id) + " are " + asked + ": " +
                                      list + (callsign.empty() ? "; name one with --callsign=CALLSIGN" : ""));
    }
    const int was = matches[0];

    squadron_bytes now_bytes;
    if (!squadron_read_bytes(squad, now_bytes))
        return fail(STATUS_REFUSED, files_refused(squad));
    const squadron_state now = decode_state(image_of(now_bytes));
    const pilot_pairing pairs = pair_pilots(then, now);
    int slot = pairs.now_slot(was);
    std::string replaced;
    if (slot < 0) {
        slot = was;
        if (pairs.was_slot[slot] >= 0)
            return fail(STATUS_USAGE, shown_pilot(then.pilots[was]) + " is gone, and his slot " +
                                          std::to_string(slot + 1) + " of entry " + id + " now holds " +
                                          shown_pilot(now.pilots[slot]) +
                                          ", also a pilot of that entry; nothing restored");
        replaced = shown_pilot(now.pilots[slot]);
    }

    // His record in his slot, then the recount (and the re-sort, when the
    // count changes) over the whole roster.
    squadron_state placed = now;
    placed.pilots[slot] = then.pilots[was];
    squadron_state after = placed;
    handle_reactivation(after.pilots, after.pilot_count);
    squadron_image image = image_of(now_bytes);
    encode_roster(image, after.pilots, after.pilot_count);
    const squadron_bytes bytes = interpreted_bytes(image);
    const pilot_pairing moved = pair_pilots(placed, after);
    const int lands = moved.now_slot(slot);

    const std::string who = shown_pilot(then.pilots[was]);
    if (bytes == now_bytes)
        return write_output(stdout,
                            who + " of squadron " + std::to_string(squad) + " is as entry " + id +
                                " holds him; nothing to restore\n",
                            "the restore");
    std::string changes = in_glyphs(pilot_changes_text(now, after, lands), glyphs);
    if (!replaced.empty())
        changes = "in place of " + replaced + ", who joined since";
    std::string preview = "Squadron " + std::to_string(squad) + " (" + shown_name(target->name) +
                          "): " + who + " back as entry " + id + " of " + history_local_time(target->time) +
                          " holds him, in slot " + std::to_string(lands + 1) + ": " +
                          (changes.empty() ? "no field changes" : changes) + "\n";
    if (after.pilot_count != now.pilot_count)
        preview +=
            "  pilots " + std::to_string(now.pilot_count) + " -> " + std::to_string(after.pilot_count) + "\n";
    for (int j = 0; j < NUM_PILOT_RECORDS; ++j) {
        const int to = moved.now_slot(j);
        if (j != slot && to != j)
            preview += "  " + shown_pilot(now.pilots[j]) + ": slot " + std::to_string(j + 1) + " -> " +
                       std::to_string(to + 1) + "\n";
    }
    if (const int status =
            ask(preview, "Restore " + who + " of squadron " + std::to_string(squad) + " to entry " + id + "?",
                yes);
        status != STATUS_DONE)
        return status;
    return write_restore(squad, target->name, bytes, now_bytes, true,
                         "squadron " + std::to_string(squad) + ": " + who + " restored from entry " + id);
}

// The history is kept only where it is on: without it there is nothing to
// list, and nothing to restore from.
bool history_started(int status_when_off, int& status)
{
    if (history_start())
        return true;
    status = fail(status_when_off, history_off_reason());
    return false;
}

} // namespace

int history_list_command(int only, bool ids_only)
{
    int status;
    return history_started(STATUS_DONE, status) ? list_history(only, ids_only) : status;
}

int history_restore_command(const char* id, bool yes)
{
    int status;
    return history_started(STATUS_USAGE, status) ? restore(id, yes) : status;
}

int history_restore_pilot_command(const char* id, const char* name, const char* callsign, bool yes)
{
    int status;
    return history_started(STATUS_USAGE, status) ? restore_pilot(id, name, callsign, yes) : status;
}
