/*
 * Runs the command line's two requests on a squadron history: listing its entries, or writing one
 * entry's bytes back into the squadron's files. The arguments are read twice, first to see whether
 * the call belongs here at all and then to refuse whatever doesn't fit. Next comes the change into
 * the named folder, which must precede history_start because the history is that of the current
 * directory. A restore then reads the present bytes, shows the difference, asks, records the
 * present state, writes, and records the outcome. Failures end as one line on stderr and an exit
 * status handed back through the caller's reference.
 */
#include "history_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "history.h"
#include "sqdmenu.h"

namespace {

// 1 means the work was declined or failed on the squadron's files, the history's writing or the
// output; 2 means the request could not be taken up, which includes an unreadable history.
constexpr int STATUS_DONE = 0;
constexpr int STATUS_REFUSED = 1;
constexpr int STATUS_USAGE = 2;

// Returns the status it was given so that a caller can report and leave in one statement.
// STATUS_DONE is allowed too, for a message that is no error.
int fail(int status, const std::string& line)
{
    std::fprintf(stderr, "wingdesk: %s\n", line.c_str());
    return status;
}

// A name from a file shown byte for byte, but no byte of it acts on the
// terminal; the blanks that fill it out are dropped.
std::string shown_name(const char* name)
{
    std::string out;
    for (const char* p = name; *p != '\0'; ++p) {
        // Without the cast, a byte from 0x80 up would be negative where char is signed, pass the
        // test below 0x20 and turn into '?'.
        const auto c = static_cast<unsigned char>(*p);
        out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

int list_history()
{
    history_scan scan;
    std::string why;
    switch (history_read(scan, why)) {
    case history_status::none:
        // Having no history yet is a normal state for a folder, so the listing still succeeds.
        return fail(STATUS_DONE, "no campaign history of this folder yet (" + history_file() + ")");
    case history_status::unreadable:
        return fail(STATUS_USAGE, why);
    case history_status::ok:
        break;
    }
    for (std::size_t i = 0; i < scan.entries.size(); ++i) {
        const history_entry& e = scan.entries[i];
        // The comparison is with the same squadron's previous entry, not the previous line of the
        // list. A squadron's first entry has none, and null tells history_changes so.
        const history_entry* before = history_previous(scan, i);
        std::printf("%-6s %s  %-9s %s: %s\n", history_id(e).c_str(), history_local_time(e.time),
                    history_event_name(e.event), shown_name(e.name).c_str(),
                    history_changes(before ? &before->bytes : nullptr, e.bytes).c_str());
    }
    if (scan.damaged > 0 || scan.foreign > 0)
        std::fprintf(stderr, "wingdesk: %ld damaged and %ld foreign parts of %s were skipped\n", scan.damaged,
                     scan.foreign, history_file().c_str());
    // printf only fills a buffer, so a full disk or a closed pipe may show up only at the flush.
    // Without this check a cut-off list would exit with 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return fail(STATUS_REFUSED, std::string("cannot write the list: ") + std::strerror(errno));
    return STATUS_DONE;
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

int restore(const char* id, bool yes)
{
    int squad;
    std::uint32_t serial;
    if (!history_parse_id(id, squad, serial))
        return fail(STATUS_USAGE, std::string("no such entry '") + id + "'; see wingdesk --history");
    history_scan scan;
    std::string why;
    // A status of none needs no case of its own: it leaves no entry to match, so the search below
    // ends in "no such entry".
    const history_status status = history_read(scan, why);
    if (status == history_status::unreadable)
        return fail(STATUS_USAGE, why);
    // Points into scan.entries, so scan must stay alive and unchanged until the restore is over.
    // Should two entries share an id, the later one in the file wins.
    const history_entry* target = nullptr;
    for (const history_entry& e : scan.entries)
        if (e.squadron == squad && e.serial == serial)
            target = &e;
    if (target == nullptr)
        return fail(STATUS_USAGE, std::string("no such entry '") + id + "' in " + history_file());

    squadron_bytes now;
    if (!squadron_read_bytes(squad, now))
        return fail(STATUS_REFUSED, "the files of squadron " + std::to_string(squad) +
                                        " are missing or refused; nothing restored");
    // The changes run from the present bytes to the entry's, so the line tells what the restore is
    // about to do, not what happened when the entry was made.
    std::printf("Squadron %d (%s) back to entry %s of %s: %s\n", squad, shown_name(target->name).c_str(), id,
                history_local_time(target->time), history_changes(&now, target->bytes).c_str());
    if (!yes) {
        // A script without a terminal gets an error at once instead of having its input taken for
        // an answer.
        if (!isatty(0))
            return fail(STATUS_USAGE, "--restore asks first; with no terminal add --yes");
        std::printf("Restore squadron %d to entry %s? [y/N] ", squad, id);
        std::fflush(stdout);
        if (!answered_yes())
            return STATUS_REFUSED;
    }
    std::fflush(stdout);

    // The state before the restore is kept first, so that it can be undone.
    if (!history_note(squad, history_event::loaded, target->name, now))
        return fail(STATUS_REFUSED,
                    history_problem().substr(std::strlen("wingdesk: ")) + "; nothing restored");
    // The bytes are spread over two files, so a failed write may have changed one of them. The
    // files are read again, and a state that differs from the one before is recorded as what they
    // now hold.
    if (!squadron_write_bytes(squad, target->bytes)) {
        squadron_bytes after;
        if (squadron_read_bytes(squad, after) && !(after == now))
            history_note(squad, history_event::restored, target->name, after);
        return fail(STATUS_REFUSED, "the files of squadron " + std::to_string(squad) +
                                        " could not be written; what each holds is in wingdesk --history");
    }
    history_note(squad, history_event::restored, target->name, target->bytes);
    // The files are already restored here, so a history that could not be written is reported but
    // leaves the status at success. The text carries its own "wingdesk: ", which is why it is
    // printed directly and why the earlier call to fail cuts that prefix off.
    if (!history_problem().empty())
        std::fprintf(stderr, "%s\n", history_problem().c_str());
    return STATUS_DONE;
}

} // namespace

bool history_command(int argc, char** argv, int& status)
{
    bool list = false, yes = false;
    const char* restore_id = nullptr;
    const char* dir = nullptr;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone "-" is taken as a folder name, and after "--" so is everything else, even a name
        // that starts with a dash.
        if (!options_done && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--history") == 0)
                list = true;
            else if (std::strncmp(arg, "--restore=", 10) == 0)
                restore_id = arg + 10;
            else if (std::strcmp(arg, "--yes") == 0)
                yes = true;
            else if (std::strcmp(arg, "--") == 0)
                options_done = true;
            continue; // the program's own options are the main command line's
        }
        if (dir == nullptr)
            dir = arg;
    }
    // Returning false leaves status untouched and hands the arguments back to the main command
    // line. Only --yes by itself is answered here, since it means nothing without a restore.
    if (!list && restore_id == nullptr) {
        if (!yes)
            return false;
        status = fail(STATUS_USAGE, "--yes goes with --restore=ID; try --help");
        return true;
    }
    // Only the history's options and one folder.
    options_done = false;
    int dirs = 0;
    // The second pass can be strict because the call is now known to be the history's: an option
    // that the first pass skipped is an error here.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options_done && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                options_done = true;
                continue;
            }
            if (std::strcmp(arg, "--history") != 0 && std::strncmp(arg, "--restore=", 10) != 0 &&
                std::strcmp(arg, "--yes") != 0) {
                status = fail(STATUS_USAGE,
                              std::string("unknown option with the history's '") + arg + "'; try --help");
                return true;
            }
            continue;
        }
        ++dirs;
    }
    if (dirs > 1 || (list && restore_id != nullptr) || (list && yes)) {
        status = fail(STATUS_USAGE, "--history [DIR], or --restore=ID [--yes] [DIR]; try --help");
        return true;
    }
    if (dir != nullptr && chdir(dir) != 0) {
        status = fail(STATUS_USAGE,
                      std::string("cannot enter the directory '") + dir + "': " + std::strerror(errno));
        return true;
    }
    if (!history_start()) {
        // For a listing, a history that is off is just an answer, with status 0; a restore cannot
        // be done without one and ends with 2.
        status = fail(list ? STATUS_DONE : STATUS_USAGE,
                      "the campaign history is off (WINGDESK_HISTORY=off, or no home folder)");
        return true;
    }
    status = list ? list_history() : restore(restore_id, yes);
    return true;
}
