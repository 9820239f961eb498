// The campaign history: the interpreted bytes of a squadron's two files
// kept after every load and save, outside the game folder, so that any
// earlier state of a squadron can be put back. One history per game
// folder, found by the folder's final path however the path to it is
// spelt (a link, "..", another case, a short name), in fixed-size entries
// each with its own checksum: a torn or damaged entry is skipped, never
// believed. Nothing here ever writes into the game folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "squadron_image.h"

// An entry keeps the interpreted bytes of one squadron (squadron_bytes):
// the roster's pilot records and pilot count, the campaign file's supply
// block and aircraft count.
constexpr long HISTORY_ROSTER_BYTES = sizeof(squadron_bytes::roster);
constexpr long HISTORY_CAMPAIGN_BYTES = sizeof(squadron_bytes::campaign);

// Entries kept per squadron; older ones are dropped.
constexpr int HISTORY_KEEP = 200;
constexpr int HISTORY_NAME_LEN = 40;

// What an entry records: the files as a load found them, as a save or a
// restore left them, or as another program (the simulation's mission) left
// them, found by a save or a restore just before it writes; or the edits in
// memory kept when the program was ended from outside (recovered), which
// are no state of the files.
enum class history_event : unsigned char { loaded = 1, saved = 2, recovered = 3, restored = 4, changed = 5 };
const char* history_event_name(history_event event);
// Whether an entry of event holds what the files held.
bool history_records_files(history_event event);

struct history_entry {
    int squadron = 0;         // 0..5
    std::uint32_t serial = 0; // counts up per squadron, never reused
    std::int64_t time = 0;    // seconds since 1970, UTC
    history_event event = history_event::loaded;
    char name[HISTORY_NAME_LEN + 1] = {}; // the squadron's name at the time
    squadron_bytes bytes = {};
};

// --- The stored form, pure: the fuzz target and the tests use it directly.

constexpr std::size_t HISTORY_HEADER_SIZE = 32;
constexpr std::size_t HISTORY_ENTRY_SIZE =
    32 + HISTORY_ROSTER_BYTES + HISTORY_CAMPAIGN_BYTES + HISTORY_NAME_LEN + 4;
constexpr std::uint32_t HISTORY_VERSION = 1;

// The folder's identity in its history: a hash of its path as its history
// spells it (its final path, compared without case on Windows).
std::uint64_t history_folder_id(const std::string& spelling);
void history_encode_header(std::uint64_t folder, unsigned char (&out)[HISTORY_HEADER_SIZE]);
void history_encode_entry(const history_entry& e, std::uint64_t folder, unsigned char* out);

enum class history_verdict { ok, not_history, newer, other_folder };
struct history_scan {
    history_verdict verdict = history_verdict::ok;
    std::vector<history_entry> entries; // in the order written
    long damaged = 0;                   // stretches of bytes skipped as not whole entries
    long foreign = 0;                   // whole entries of another folder, skipped
    std::size_t whole = 0;              // bytes up to the end of the last whole entry
};
// Reads a whole history file of folder; an empty file is an empty history.
history_scan history_parse(const unsigned char* data, std::size_t size, std::uint64_t folder);

// "K.N" into squadron and serial; false for anything else.
bool history_parse_id(const char* text, int& squadron, std::uint32_t& serial);
std::string history_id(const history_entry& e);
// What changed from before to after, in a few words; before may be null
// (the squadron's first entry).
std::string history_changes(const squadron_bytes* before, const squadron_bytes& after);

// --- The history of the current directory's game folder.

// Decides where this run keeps its history: WINGDESK_HISTORY (a folder, or
// "off"), else the system's place for a program's state, and moves in the
// entries kept by earlier runs that were ended from outside. A history of
// this folder that the index names under another spelling of its path
// becomes this spelling's, when this one has none yet. False when it is off
// or there is no place, and (said on stderr) when the history's folder
// belongs to another user or others may write in it.
bool history_start();
// Why the last history_start found the history off, as a command says it;
// "" when the start has already said why on the standard error (a folder
// that is not this user's alone).
std::string history_off_reason();
void history_stop();
bool history_on();

// The game folder a player chose in the folder picker, kept for the next
// start by a double-click as folder.txt (its path in UTF-8) in the
// history's folder (WINGDESK_HISTORY, else the system's place), under the
// history's checks: a folder of this user's alone, no link followed, the
// file put in place in one step. "" when none is kept, the history is off
// or the file cannot be read; false when it cannot be kept.
std::string history_chosen_folder();
bool history_keep_chosen_folder(const std::string& folder);
const std::string& history_file(); // the history's path, "" when off
// The path of another history of this folder, kept beside this one under
// another spelling of the folder's path; "" when there is none.
std::string history_other_spelling();

// Appends an entry, unless it is a load whose bytes are the squadron's last
// entry's. Never fails the load or save that calls it: a problem is kept
// for history_problem. True when the entry was written or not needed.
bool history_note(int squadron, history_event event, const char* name, const squadron_bytes& bytes);
// Called while the squadron's files are held locked, just before a save or
// a restore writes them: what they hold (found) is kept as a "changed"
// entry unless the squadron's newest entry of the files holds the same
// bytes. True when it was kept or not needed.
bool history_note_found(int squadron, const char* name, const squadron_bytes& found);
// The first problem met in writing the history, as one line for stderr
// ("" when none).
const std::string& history_problem();
// The entries that runs ended from outside kept and history_start moved
// into the history, with the ids they were given there, oldest first. For
// each one of unsaved edits history_start says on stderr which entry holds
// them and how to restore it.
const std::vector<history_entry>& history_adopted();

// The entry to keep should the program be ended from outside, encoded
// ahead of time (outside any handler): the squadron in memory as a
// recovered entry, or a save's saved entry until it has been appended.
void history_prepare_recovery(int squadron, history_event event, const char* name,
                              const squadron_bytes& bytes);
void history_cancel_recovery();
// Writes the prepared entry, if any, into a file of its own beside the
// history, named ahead for this process, with one open (never of a file
// that is there already), write, fsync and close: no allocation and no
// lock, for a signal handler. The history itself is never touched: the
// next run that opens it moves the entry in and numbers it.
void history_write_recovery();

enum class history_status { ok, none, unreadable };
// The whole history of the current folder; why holds the reason when it
// cannot be read or is not this folder's.
history_status history_read(history_scan& scan, std::string& why);

// An entry's local date and time, as the listing shows it.
const char* history_local_time(long long utc_seconds);

// The entry before e of its squadron in scan, or null.
const history_entry* history_previous(const history_scan& scan, std::size_t index);
// The newest entry of squadron among the first `before` entries of scan
// that holds what the files held (any but a recovered one), or null.
const history_entry* history_newest_of_files(const history_scan& scan, int squadron, std::size_t before);
