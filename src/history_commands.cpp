#include "history_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "command_line.h"
#include "export.h"
#include "history.h"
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

int list_history(bool ids_only)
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
    std::string list;
    for (std::size_t i = 0; i < scan.entries.size(); ++i) {
        const history_entry& e = scan.entries[i];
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
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr)
        return false;
    return line[0] == 'y' || line[0] == 'Y';
}

int restore(const char* id, bool yes)
{
    int squad;
    std::uint32_t serial;
    if (!history_parse_id(id, squad, serial))
        return fail(STATUS_USAGE, std::string("no such entry '") + id + "'; see wingdesk --history");
    history_scan scan;
    std::string why;
    const history_status status = history_read(scan, why);
    if (status == history_status::unreadable)
        return fail(STATUS_USAGE, why);
    const history_entry* target = nullptr;
    for (const history_entry& e : scan.entries)
        if (e.squadron == squad && e.serial == serial)
            target = &e;
    if (target == nullptr)
        return fail(STATUS_USAGE, std::string("no such entry '") + id + "' in " + history_file());

    const std::string files_refused =
        "the files of squadron " + std::to_string(squad) + " are missing or refused; nothing restored";
    squadron_bytes now;
    if (!squadron_read_bytes(squad, now))
        return fail(STATUS_REFUSED, files_refused);
    // What the restore does, written before it is done: when it cannot be
    // written, nothing is restored.
    if (write_output(stdout,
                     "Squadron " + std::to_string(squad) + " (" + shown_name(target->name) +
                         ") back to entry " + id + " of " + history_local_time(target->time) + ": " +
                         shown_changes(&now, target->bytes) + "\n",
                     "the restore") != STATUS_DONE)
        return STATUS_REFUSED;
    if (!yes) {
        if (!isatty(0))
            return fail(STATUS_USAGE, "--restore asks first; with no terminal add --yes");
        if (write_output(stdout, "Restore squadron " + std::to_string(squad) + " to entry " + id + "? [y/N] ",
                         "the question") != STATUS_DONE)
            return STATUS_REFUSED;
        if (!answered_yes())
            return STATUS_REFUSED;
    }

    // The files' state as the restore finds them under their locks is kept
    // first (unless the history holds it already), so that it can be undone.
    switch (squadron_restore_bytes(squad, target->name, target->bytes, now)) {
    case restore_step::written:
        break;
    case restore_step::files_refused:
        return fail(STATUS_REFUSED, files_refused);
    case restore_step::not_kept:
        return fail(STATUS_REFUSED,
                    history_problem().substr(std::strlen("wingdesk: ")) + "; nothing restored");
    case restore_step::write_failed: {
        squadron_bytes after;
        if (squadron_read_bytes(squad, after) && !(after == now))
            history_note(squad, history_event::restored, target->name, after);
        return fail(STATUS_REFUSED, "the files of squadron " + std::to_string(squad) +
                                        " could not be written; what each holds is in wingdesk --history");
    }
    }
    const std::string before = entry_holding(squad, now);
    history_note(squad, history_event::restored, target->name, target->bytes);
    if (!history_problem().empty())
        write_message(history_problem() + "\n");
    std::string done = "squadron " + std::to_string(squad) + " restored to entry " + id;
    if (!before.empty())
        done += "; wingdesk --restore=" + before + " undoes it";
    return write_output(stdout, done + "\n", "the restore");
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

int history_list_command(bool ids_only)
{
    int status;
    return history_started(STATUS_DONE, status) ? list_history(ids_only) : status;
}

int history_restore_command(const char* id, bool yes)
{
    int status;
    return history_started(STATUS_USAGE, status) ? restore(id, yes) : status;
}
