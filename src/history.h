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

enum class history_event : unsigned char { loaded = 1, saved = 2, recovered = 3, restored = 4 };
const char* history_event_name(history_event event);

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
// "off"), else the system's place for a program's state. False when it is
// off or there is no place. A history of this folder that the index names
// under another spelling of its path becomes this spelling's, when this
// one has none yet.
bool history_start();
void history_stop();
bool history_on();
const std::string& history_file(); // the history's path, "" when off
// The path of another history of this folder, kept beside this one under
// another spelling of the folder's path; "" when there is none.
std::string history_other_spelling();

// Appends an entry, unless it is a load whose bytes are the squadron's last
// entry's. Never fails the load or save that calls it: a problem is kept
// for history_problem. True when the entry was written or not needed.
bool history_note(int squadron, history_event event, const char* name, const squadron_bytes& bytes);
// The first problem met in writing the history, as one line for stderr
// ("" when none).
const std::string& history_problem();
// The line for stderr at the end of a run whose load found the squadron's
// last entry to be edits kept at the end of an earlier run ("" when none).
const std::string& history_notice();

// The entry to keep should the program be ended from outside, encoded
// ahead of time (outside any handler): the squadron in memory as a
// recovered entry, or a save's saved entry until it has been appended.
void history_prepare_recovery(int squadron, history_event event, const char* name,
                              const squadron_bytes& bytes);
void history_cancel_recovery();
// Appends the prepared entry, if any, with one open, write, fsync and
// close: no allocation and no lock wait, for a signal handler.
void history_write_recovery();

enum class history_status { ok, none, unreadable };
// The whole history of the current folder; why holds the reason when it
// cannot be read or is not this folder's.
history_status history_read(history_scan& scan, std::string& why);

// An entry's local date and time, as the listing shows it.
const char* history_local_time(long long utc_seconds);

// The entry before e of its squadron in scan, or null.
const history_entry* history_previous(const history_scan& scan, std::size_t index);
