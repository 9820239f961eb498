#include "history.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "changes.h"
#include "folder_files.h"
#include "pilot.h"
#include "process.h"
#include "state_place.h"

namespace {

// The header: a magic text, the format's version, the folder's identity.
const char HEADER_MAGIC[16] = {'W', 'I', 'N', 'G', 'D', 'E', 'S', 'K',
                               ' ', 'H', 'I', 'S', 'T', 'O', 'R', 'Y'};
// An entry: magic, version, folder, squadron, event, serial, time, the
// bytes, the name, and a checksum over all of that.
const unsigned char ENTRY_MAGIC[4] = {'W', 'D', 'H', 'E'};
// Byte offsets within an entry. Squadron and event take one byte each, so 18 and 19 are unused and
// stay zero; the static_assert ties the sum of the fields to the entry size, and moving one
// changes the file format.
constexpr std::size_t AT_VERSION = 4;
constexpr std::size_t AT_FOLDER = 8;
constexpr std::size_t AT_SQUADRON = 16;
constexpr std::size_t AT_EVENT = 17;
constexpr std::size_t AT_SERIAL = 20;
constexpr std::size_t AT_TIME = 24;
constexpr std::size_t AT_ROSTER = 32;
constexpr std::size_t AT_CAMPAIGN = AT_ROSTER + HISTORY_ROSTER_BYTES;
constexpr std::size_t AT_NAME = AT_CAMPAIGN + HISTORY_CAMPAIGN_BYTES;
constexpr std::size_t AT_CHECKSUM = AT_NAME + HISTORY_NAME_LEN;
static_assert(AT_CHECKSUM + 4 == HISTORY_ENTRY_SIZE);
constexpr int NUM_SQUADRONS = 6;

// Lowest byte first, whatever the byte order of the machine: 0x0102 in 2 bytes becomes 02 01. n
// may be at most 8, as v has no more bytes to shift out.
void put_le(unsigned char* p, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Goes from the highest byte down, so 02 01 gives 0x01 and then 0x0102. The result is not
// sign-extended; a caller that wants a signed value casts it to the field's width.
std::uint64_t get_le(const unsigned char* p, int n)
{
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// CRC-32 (IEEE), bitwise: entries are small and few.
std::uint32_t crc32(const unsigned char* p, std::size_t n)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in without a branch.
        for (int b = 0; b < 8; ++b)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// An entry's bytes at p (HISTORY_ENTRY_SIZE of them) into e; false when
// they are not a whole, intact entry of this format.
enum class entry_verdict { ok, bad, foreign };
entry_verdict decode_entry(const unsigned char* p, std::uint64_t folder, history_entry& e)
{
    if (std::memcmp(p, ENTRY_MAGIC, sizeof ENTRY_MAGIC) != 0 ||
        get_le(p + AT_VERSION, 4) != HISTORY_VERSION || get_le(p + AT_CHECKSUM, 4) != crc32(p, AT_CHECKSUM))
        return entry_verdict::bad;
    const unsigned squadron = p[AT_SQUADRON];
    const unsigned event = p[AT_EVENT];
    if (squadron >= NUM_SQUADRONS || event < 1 || event > 5)
        return entry_verdict::bad;
    if (get_le(p + AT_FOLDER, 8) != folder)
        return entry_verdict::foreign;
    e.squadron = static_cast<int>(squadron);
    e.event = static_cast<history_event>(event);
    e.serial = static_cast<std::uint32_t>(get_le(p + AT_SERIAL, 4));
    e.time = static_cast<std::int64_t>(get_le(p + AT_TIME, 8));
    std::memcpy(e.bytes.roster, p + AT_ROSTER, HISTORY_ROSTER_BYTES);
    std::memcpy(e.bytes.campaign, p + AT_CAMPAIGN, HISTORY_CAMPAIGN_BYTES);
    std::memcpy(e.name, p + AT_NAME, HISTORY_NAME_LEN);
    e.name[HISTORY_NAME_LEN] = '\0';
    return entry_verdict::ok;
}

// Entries follow the header at a fixed stride; where the bytes at a place
// are not an intact entry (an append torn by a crash, a damaged disk) the
// reader looks for the next entry byte by byte. found(at, verdict, entry)
// is told each place it stops at.
template <typename Found>
void walk_entries(const unsigned char* data, std::size_t size, std::uint64_t folder, Found found)
{
    std::size_t at = HISTORY_HEADER_SIZE;
    while (at < size) {
        history_entry e;
        const entry_verdict v =
            size - at >= HISTORY_ENTRY_SIZE ? decode_entry(data + at, folder, e) : entry_verdict::bad;
        found(at, v, e);
        at += v == entry_verdict::bad ? 1 : HISTORY_ENTRY_SIZE;
    }
}

// ---------------------------------------------------------------------------
// What changed, in a few words

std::string pilot_name(const PILOT& p)
{
    char name[RECORD_TEXT_SIZE + 1];
    p.copy_name(name);
    return name[0] == '\0' ? "(no name)" : name;
}

// The pilot whose changes begin at first: a change of status and of the
// kills counted together, else the kinds of field that changed.
std::string describe_pilot(const PILOT& p, const std::vector<squadron_change>& changes, std::size_t first)
{
    std::string parts;
    long long kills = 0;
    bool rank = false, skills = false, fatigue = false, missions = false, medals = false, picture = false;
    for (std::size_t i = first; i < changes.size() && of_a_pilot_in_both(changes[i].field) &&
                                changes[i].pilot == changes[first].pilot;
         ++i) {
        const squadron_change& c = changes[i];
        switch (c.field) {
        case change_field::status:
            parts = std::string(status_text(static_cast<int>(c.was))) + " -> " +
                    status_text(static_cast<int>(c.now));
            break;
        case change_field::aircraft_kills:
        case change_field::ground_kills:
            kills += c.now - c.was;
            break;
        case change_field::rank:
            rank = true;
            break;
        case change_field::dogfighting:
        case change_field::bombing:
        case change_field::flying:
            skills = true;
            break;
        case change_field::fatigue:
            fatigue = true;
            break;
        case change_field::missions:
            missions = true;
            break;
        case change_field::medal:
            medals = true;
            break;
        case change_field::picture:
            picture = true;
            break;
        default:
            break;
        }
    }
    if (kills != 0)
        parts += (parts.empty() ? "kills " : ", kills ") + signed_number(kills);
    if (!parts.empty())
        return pilot_name(p) + " " + parts;
    const struct {
        bool changed;
        const char* name;
    } groups[] = {{rank, "rank"},         {skills, "skills"}, {fatigue, "fatigue"},
                  {missions, "missions"}, {medals, "medals"}, {picture, "picture"}};
    for (const auto& g : groups)
        if (g.changed)
            parts += (parts.empty() ? "" : ", ") + std::string(g.name);
    return pilot_name(p) + " " + (parts.empty() ? "changed" : parts);
}

void add(std::string& summary, const std::string& part)
{
    if (!summary.empty())
        summary += "; ";
    summary += part;
}

// For n = 1 the name stands in for the number, giving the name and "joined"; for n = 3 the text is
// "3 joined" and single is ignored.
std::string counted(int n, const char* one, const char* many, const std::string& single)
{
    if (n == 1)
        return single + " " + one;
    return std::to_string(n) + " " + many;
}

// Padded with zeros to 16 digits, so 255 becomes 00000000000000ff; the 17th byte holds the
// terminator.
std::string hex16(std::uint64_t v)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// ---------------------------------------------------------------------------
// This run's history

// An entry kept when a run is ended from outside lies in a file of its own
// beside the history, "<folder>.<process>-<start>.kept", never in the
// history itself, until the next run that opens the history moves it in.
constexpr const char* KEPT_SUFFIX = ".kept";

struct history_place {
    bool on = false;
    std::string dir;
    std::string folder_path; // as the system shows it, for the index
    std::string spelling;    // as it is compared: the key of its history
    std::uint64_t folder = 0;
    // The history's files by their names in its folder, and by their paths
    // for what is said about them.
    std::string file_name; // <folder>.history
    std::string lock_name; // <folder>.lock
    std::string new_name;  // <folder>.new, a history written anew
    std::string file;
    std::string lock;
    std::string fresh;
    folder_handle home; // opened at the start (or once made), held for the run
    std::string problem;
    // The name a handler creates the kept entry under in the held folder.
    char kept_name[80] = {};
    std::vector<history_entry> adopted; // kept entries this run moved in
    std::vector<std::string> told;      // kept files said to be no whole entries
} place;

// A line per game folder, naming the folder of each history.
constexpr const char* INDEX_NAME = "index";

// The kept entry, in two buffers: one is written while the other stays
// whole for a handler; armed names the whole one (-1: none).
unsigned char recovery_buffer[2][HISTORY_ENTRY_SIZE];
// Atomic and lock-free, because a signal handler may interrupt the program between any two steps
// of history_prepare_recovery.
std::atomic<int> recovery_armed{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read by signal handlers");

// Keeps the first problem of the run and ignores later ones, which are often only its
// consequences. Reads errno, so it must be called straight after the failing call, before a close.
void note_problem(const std::string& what, const std::string& path)
{
    if (!place.problem.empty())
        return;
    place.problem = "wingdesk: the campaign history cannot be written (" + what + " " + path +
                    "): " + std::strerror(errno);
}

// The history's folder must be this user's alone: anyone else who may
// write in it could put a link or a file of theirs at one of its names.
// Else the history is off for the run.
void refuse_home()
{
    folder_close(place.home);
    place.on = false;
    if (place.problem.empty())
        place.problem = "wingdesk: the campaign history is off for this run: " + place.dir +
                        " belongs to another user or others may write in it";
}

// The history's folder, opened once and held, so that every file of the
// history is opened relative to the one folder; made first (with its
// parents) when an entry is to be written.
bool open_home(bool make)
{
    if (folder_is_open(place.home))
        return true;
    if (make && !folder_make(place.dir)) {
        note_problem("create", place.dir);
        return false;
    }
    if (!folder_open(place.home, place.dir)) {
        if (make)
            note_problem("open", place.dir);
        return false;
    }
    if (!folder_private(place.home)) {
        if (errno == EPERM)
            refuse_home();
        else
            note_problem("check", place.dir);
        folder_close(place.home);
        return false;
    }
    return true;
}

// The history's lock, taken; false, with the problem kept, when it cannot
// be.
bool take_lock(folder_file& lock)
{
    bool opened = folder_file_open(place.home, place.lock_name.c_str(), file_system::open_mode::append, lock);
    if (!opened && errno == ENOENT) {
        // The folder was removed since it was opened: made and opened again.
        folder_close(place.home);
        opened = open_home(true) &&
                 folder_file_open(place.home, place.lock_name.c_str(), file_system::open_mode::append, lock);
    }
    if (!opened) {
        note_problem("open", place.lock);
        return false;
    }
    if (!folder_file_lock(lock)) {
        note_problem("lock", place.lock);
        folder_file_close(lock);
        return false;
    }
    return true;
}

// One write at the end of a file that was size bytes long, flushed to the
// disk when sync; when either fails, what it wrote is cut off again, so
// that the file ends as it did before.
bool append_whole(const folder_file& f, long size, const void* buf, std::size_t n, bool sync)
{
    if (folder_file_append(f, buf, n) && (!sync || folder_file_sync(f)))
        return true;
    const int why = errno;
    folder_file_truncate(f, size);
    errno = why;
    return false;
}

// The history file of an open handle, read whole and checked.
bool read_history(const folder_file& f, history_scan& scan, std::string& why)
{
    std::vector<unsigned char> data;
    if (!folder_file_read(f, data)) {
        why = std::string("cannot read ") + place.file + ": " + std::strerror(errno);
        return false;
    }
    scan = history_parse(data.data(), data.size(), place.folder);
    switch (scan.verdict) {
    case history_verdict::ok:
        return true;
    case history_verdict::not_history:
        why = place.file + " is not a WINGDESK history";
        break;
    case history_verdict::newer:
        why = place.file + " is of a newer WINGDESK";
        break;
    case history_verdict::other_folder:
        why = place.file + " is the history of another folder";
        break;
    }
    return false;
}

// The number of entries of each squadron beyond the number kept.
std::vector<long> beyond_kept(const history_scan& scan)
{
    std::vector<long> over(NUM_SQUADRONS, -HISTORY_KEEP);
    for (const history_entry& e : scan.entries)
        ++over[static_cast<std::size_t>(e.squadron)];
    return over;
}

// The history written anew as data, and put in the old one's place, or
// made, in one step. The history written anew is made afresh, never opened
// where another file stands (a stale one is removed first), and removed
// again when it does not take that place.
bool put_in_place(const std::vector<unsigned char>& data)
{
    const char* failed = nullptr;
    if (folder_file_replace(place.home, place.new_name.c_str(), place.file_name.c_str(), data.data(),
                            data.size(), failed))
        return true;
    note_problem(failed, std::strcmp(failed, "rename") == 0 ? place.file : place.fresh);
    return false;
}

// Writes the history anew without the oldest entries of each squadron
// beyond the number kept.
bool rewrite_without_oldest(const history_scan& scan)
{
    std::vector<long> drop = beyond_kept(scan);
    std::vector<unsigned char> data(HISTORY_HEADER_SIZE);
    unsigned char header[HISTORY_HEADER_SIZE];
    history_encode_header(place.folder, header);
    std::memcpy(data.data(), header, sizeof header);
    for (const history_entry& e : scan.entries) {
        if (long& d = drop[static_cast<std::size_t>(e.squadron)]; d > 0) {
            --d;
            continue;
        }
        const std::size_t at = data.size();
        data.resize(at + HISTORY_ENTRY_SIZE);
        history_encode_entry(e, place.folder, data.data() + at);
    }
    return put_in_place(data);
}

// The index names the game folder of each history, for a person reading it.
void add_to_index()
{
    folder_file f;
    if (!folder_file_open(place.home, INDEX_NAME, file_system::open_mode::append, f))
        return;
    const std::string line = hex16(place.folder) + ".history " + place.folder_path + "\n";
    if (const long size = folder_file_size(f); size >= 0)
        append_whole(f, size, line.data(), line.size(), false);
    folder_file_close(f);
}

// A load whose bytes are its squadron's last entry's is left out.
bool needed(const history_scan& scan, const history_entry& e, bool is_load)
{
    if (!is_load)
        return true;
    const history_entry* last = nullptr;
    for (const history_entry& old : scan.entries)
        if (old.squadron == e.squadron)
            last = &old;
    return last == nullptr || !(last->bytes == e.bytes);
}

std::uint32_t next_serial(const history_scan& scan, int squadron)
{
    std::uint32_t serial = 0;
    for (const history_entry& e : scan.entries)
        if (e.squadron == squadron && e.serial > serial)
            serial = e.serial;
    return serial + 1;
}

// Under the lock: the history read, bytes after its last whole entry (an
// append torn where even its cutting back failed) cut off, the entries
// needed appended in one write, each with the next number of its squadron
// in the history as it stands, and the oldest dropped. entries ends as
// those appended.
bool append_locked(std::vector<history_entry>& entries, bool is_load)
{
    folder_file f;
    if (!folder_file_open(place.home, place.file_name.c_str(), file_system::open_mode::append, f)) {
        note_problem("open", place.file);
        entries.clear();
        return false;
    }
    bool ok = true;
    history_scan scan;
    std::string why;
    long size = folder_file_size(f);
    if (size < 0) {
        note_problem("read", place.file);
        ok = false;
    } else if (size == 0) {
        unsigned char header[HISTORY_HEADER_SIZE];
        history_encode_header(place.folder, header);
        ok = append_whole(f, size, header, sizeof header, false);
        if (!ok) {
            note_problem("write", place.file);
        } else {
            size = static_cast<long>(sizeof header);
            add_to_index();
        }
    } else if (!read_history(f, scan, why)) {
        // Never written over: a history this program does not know is left
        // as it is.
        if (place.problem.empty())
            place.problem = "wingdesk: the campaign history is not written: " + why;
        ok = false;
    } else if (static_cast<long>(scan.whole) < size &&
               folder_file_truncate(f, static_cast<long>(scan.whole))) {
        size = static_cast<long>(scan.whole);
    }

    std::vector<history_entry> appended;
    std::vector<unsigned char> out;
    for (history_entry e : entries) {
        if (!ok || !needed(scan, e, is_load))
            continue;
        e.serial = next_serial(scan, e.squadron);
        out.resize(out.size() + HISTORY_ENTRY_SIZE);
        history_encode_entry(e, place.folder, out.data() + out.size() - HISTORY_ENTRY_SIZE);
        scan.entries.push_back(e);
        appended.push_back(e);
    }
    if (!out.empty() && !append_whole(f, size, out.data(), out.size(), true)) {
        note_problem("write", place.file);
        ok = false;
    }
    if (!folder_file_close(f) && ok) {
        note_problem("close", place.file);
        ok = false;
    }
    entries = ok ? appended : std::vector<history_entry>{};
    const std::vector<long> over = beyond_kept(scan);
    if (!entries.empty() && std::any_of(over.begin(), over.end(), [](long n) { return n > 0; }))
        rewrite_without_oldest(scan); // the entries are kept either way
    return ok;
}

// A whole file of a folder of the history's (its home, held open). False
// with errno set, and failed naming the call that failed ("open" or "read").
bool read_in(const folder_handle& dir, const std::string& name, std::vector<unsigned char>& data,
             const char*& failed)
{
    folder_file f;
    if (!folder_file_open(dir, name.c_str(), file_system::open_mode::read, f)) {
        failed = "open";
        return false;
    }
    const bool read = folder_file_read(f, data);
    const int why = errno;
    folder_file_close(f);
    errno = why;
    failed = "read";
    return read;
}

// A kept file's entries: false when it is not whole entries of this
// folder's history (torn by a full disk, damaged, or another's); gone when
// it is no longer there.
bool read_kept(const std::string& name, std::vector<history_entry>& out, bool& gone)
{
    std::vector<unsigned char> data;
    const char* failed = nullptr;
    if (!read_in(place.home, name, data, failed)) {
        gone = std::strcmp(failed, "open") == 0 && errno == ENOENT;
        return false;
    }
    if (data.empty() || data.size() % HISTORY_ENTRY_SIZE != 0)
        return false;
    for (std::size_t at = 0; at < data.size(); at += HISTORY_ENTRY_SIZE) {
        history_entry e;
        if (decode_entry(data.data() + at, place.folder, e) != entry_verdict::ok)
            return false;
        out.push_back(e);
    }
    return true;
}

void say(const std::string& line) { write_message(line + "\n"); }

// Entries kept by runs ended from outside, moved into the history under
// its lock, numbered as the history stands then, in the order they were
// kept; their files removed once the history holds them (an end between
// the two gives the state twice, never loses it). A file that is not whole
// entries of this history is left as it is and named once.
void adopt_kept()
{
    std::vector<std::string> names;
    if (!folder_names(place.home, names))
        return;
    const std::string prefix = hex16(place.folder) + ".";
    std::erase_if(names,
                  [&](const std::string& n) { return !n.starts_with(prefix) || !n.ends_with(KEPT_SUFFIX); });
    if (names.empty())
        return;
    std::sort(names.begin(), names.end());
    folder_file lock;
    if (!take_lock(lock))
        return; // the files wait for the next run
    std::vector<history_entry> entries;
    std::vector<std::string> files;
    for (const std::string& name : names) {
        bool gone = false;
        if (read_kept(name, entries, gone))
            files.push_back(name);
        else if (!gone && std::find(place.told.begin(), place.told.end(), name) == place.told.end()) {
            place.told.push_back(name);
            say("wingdesk: " + place.dir + state_place::separator() + name +
                " is not an entry kept for this history; it is left as it is");
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const history_entry& a, const history_entry& b) { return a.time < b.time; });
    if (!files.empty() && append_locked(entries, false))
        for (const std::string& name : files)
            folder_remove(place.home, name.c_str());
    folder_file_close(lock);
    for (const history_entry& e : entries) {
        place.adopted.push_back(e);
        if (e.event == history_event::recovered)
            say("wingdesk: unsaved edits of squadron " + std::to_string(e.squadron) + " from " +
                history_local_time(e.time) + " are kept as entry " + history_id(e) +
                ": wingdesk --restore=" + history_id(e));
    }
}

// ---------------------------------------------------------------------------
// One history per folder, however its path is spelt

// The spelling of a folder's path its history is known by: its final path
// in the form paths are compared in, so that every way to the folder (a
// link, "..", another case, a short name) reaches one history; the path as
// given where the system cannot say. shown gets the final path as the
// system shows it.
std::string spelling_of(const std::string& path, std::string* shown = nullptr)
{
    const std::string final = state_place::final_path(path);
    if (final.empty())
        return path;
    if (shown != nullptr)
        *shown = final;
    return state_place::compared_form(final);
}

// A history's file name, "<16 hex digits>.history", into the identity of
// its folder.
bool history_name_id(const std::string& name, std::uint64_t& folder)
{
    const std::string tail = ".history";
    if (name.size() != 16 + tail.size() || name.compare(16, std::string::npos, tail) != 0)
        return false;
    folder = 0;
    for (int i = 0; i < 16; ++i) {
        const char c = name[static_cast<std::size_t>(i)];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        folder = folder << 4 | static_cast<unsigned>(digit);
    }
    return true;
}

// False with errno set when the history's folder holds no file of that
// name (ENOENT) or it cannot be opened.
bool in_home(const std::string& name)
{
    folder_file f;
    if (!folder_file_open(place.home, name.c_str(), file_system::open_mode::read, f))
        return false;
    folder_file_close(f);
    return true;
}

struct other_history {
    std::string name;
    std::uint64_t folder = 0;
};

// The history of this folder kept under another spelling of its path: the
// first line of the index that names another history that is there, of a
// folder whose path is spelt as this one's. The history's folder is open.
bool find_other_spelling(other_history& other)
{
    std::vector<unsigned char> index;
    const char* failed = nullptr;
    if (!read_in(place.home, INDEX_NAME, index, failed))
        return false;
    for (std::size_t at = 0; at < index.size();) {
        std::size_t end = at;
        while (end < index.size() && index[end] != '\n')
            ++end;
        const std::string line(index.begin() + static_cast<long>(at), index.begin() + static_cast<long>(end));
        at = end + 1;
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos)
            continue;
        other.name = line.substr(0, blank);
        if (other.name != place.file_name && history_name_id(other.name, other.folder) &&
            in_home(other.name) && spelling_of(line.substr(blank + 1)) == place.spelling)
            return true;
    }
    return false;
}

// The bytes of a history of folder from as folder to's: the identity and
// the checksum of the header and of each whole entry written anew, every
// other byte (a torn stretch, another folder's entry) as it was.
void change_folder(std::vector<unsigned char>& data, std::uint64_t from, std::uint64_t to)
{
    unsigned char* p = data.data();
    put_le(p + 20, to, 8);
    put_le(p + 28, crc32(p, 28), 4);
    walk_entries(p, data.size(), from, [&](std::size_t at, entry_verdict v, const history_entry&) {
        if (v != entry_verdict::ok)
            return;
        put_le(p + at + AT_FOLDER, to, 8);
        put_le(p + at + AT_CHECKSUM, crc32(p + at, AT_CHECKSUM), 4);
    });
}

// Under the lock, while this spelling still has no history: the other one
// written anew as this spelling's, in its place, and the other removed.
void adopt_locked(const other_history& other)
{
    if (in_home(place.file_name) || errno != ENOENT)
        return; // another run adopted it first
    std::vector<unsigned char> data;
    if (const char* failed = nullptr; !read_in(place.home, other.name, data, failed)) {
        note_problem(failed, place.dir + state_place::separator() + other.name);
        return;
    }
    if (data.empty() || history_parse(data.data(), data.size(), other.folder).verdict != history_verdict::ok)
        return; // not that folder's history after all: left as it is
    change_folder(data, other.folder, place.folder);
    if (!put_in_place(data))
        return;
    folder_remove(place.home, other.name.c_str());
    add_to_index();
}

// A history of this folder kept under another spelling of its path (by a
// run that keyed it otherwise, or could not have the final path) becomes
// this spelling's when this one has none yet.
void adopt_other_spelling()
{
    if (!open_home(false))
        return; // no history anywhere yet
    other_history other;
    folder_file lock;
    if (!in_home(place.file_name) && errno == ENOENT && find_other_spelling(other) && take_lock(lock)) {
        adopt_locked(other);
        folder_file_close(lock);
    }
}

} // namespace

const char* history_event_name(history_event event)
{
    switch (event) {
    case history_event::loaded:
        return "loaded";
    case history_event::saved:
        return "saved";
    case history_event::recovered:
        return "recovered";
    case history_event::restored:
        return "restored";
    case history_event::changed:
        return "changed by another program";
    }
    return "?";
}

bool history_records_files(history_event event) { return event != history_event::recovered; }

// FNV-1a, 64 bits.
std::uint64_t history_folder_id(const std::string& spelling)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : spelling) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

void history_encode_header(std::uint64_t folder, unsigned char (&out)[HISTORY_HEADER_SIZE])
{
    std::memset(out, 0, sizeof out);
    std::memcpy(out, HEADER_MAGIC, sizeof HEADER_MAGIC);
    put_le(out + 16, HISTORY_VERSION, 4);
    put_le(out + 20, folder, 8);
    // Covers the 28 bytes before it: 16 of magic, 4 of version and 8 of folder. It has to be
    // written last.
    put_le(out + 28, crc32(out, 28), 4);
}

void history_encode_entry(const history_entry& e, std::uint64_t folder, unsigned char* out)
{
    std::memset(out, 0, HISTORY_ENTRY_SIZE);
    std::memcpy(out, ENTRY_MAGIC, sizeof ENTRY_MAGIC);
    put_le(out + AT_VERSION, HISTORY_VERSION, 4);
    put_le(out + AT_FOLDER, folder, 8);
    out[AT_SQUADRON] = static_cast<unsigned char>(e.squadron);
    out[AT_EVENT] = static_cast<unsigned char>(e.event);
    put_le(out + AT_SERIAL, e.serial, 4);
    put_le(out + AT_TIME, static_cast<std::uint64_t>(e.time), 8);
    std::memcpy(out + AT_ROSTER, e.bytes.roster, HISTORY_ROSTER_BYTES);
    std::memcpy(out + AT_CAMPAIGN, e.bytes.campaign, HISTORY_CAMPAIGN_BYTES);
    // Copies up to the terminator or the full field; the rest stays zero from the memset, so stray
    // bytes behind the name do not reach the file. The checksum follows once every field is in
    // place.
    std::memcpy(out + AT_NAME, e.name, ::strnlen(e.name, HISTORY_NAME_LEN));
    put_le(out + AT_CHECKSUM, crc32(out, AT_CHECKSUM), 4);
}

// A torn or damaged stretch counts once, however long it is.
history_scan history_parse(const unsigned char* data, std::size_t size, std::uint64_t folder)
{
    history_scan scan;
    if (size == 0)
        return scan;
    if (size < HISTORY_HEADER_SIZE || std::memcmp(data, HEADER_MAGIC, sizeof HEADER_MAGIC) != 0) {
        scan.verdict = history_verdict::not_history;
        return scan;
    }
    if (get_le(data + 28, 4) != crc32(data, 28)) {
        scan.verdict = history_verdict::not_history;
        return scan;
    }
    if (get_le(data + 16, 4) > HISTORY_VERSION) {
        scan.verdict = history_verdict::newer;
        return scan;
    }
    if (get_le(data + 16, 4) != HISTORY_VERSION) {
        scan.verdict = history_verdict::not_history;
        return scan;
    }
    if (get_le(data + 20, 8) != folder) {
        scan.verdict = history_verdict::other_folder;
        return scan;
    }
    bool in_damage = false;
    scan.whole = HISTORY_HEADER_SIZE;
    walk_entries(data, size, folder, [&](std::size_t at, entry_verdict v, const history_entry& e) {
        if (v == entry_verdict::bad) {
            if (!in_damage)
                ++scan.damaged;
            in_damage = true;
            return;
        }
        in_damage = false;
        if (v == entry_verdict::foreign)
            ++scan.foreign;
        else
            scan.entries.push_back(e);
        scan.whole = at + HISTORY_ENTRY_SIZE;
    });
    return scan;
}

bool history_parse_id(const char* text, int& squadron, std::uint32_t& serial)
{
    if (text[0] < '0' || text[0] >= '0' + NUM_SQUADRONS || text[1] != '.' || text[2] < '0' || text[2] > '9')
        return false;
    // The number as the listing writes it: "0.01" is no other way to say 0.1.
    if (text[2] == '0' && text[3] != '\0')
        return false;
    std::uint64_t n = 0;
    const char* p = text + 2;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + static_cast<unsigned>(*p - '0');
        if (n > 0xFFFFFFFFu)
            return false;
    }
    if (*p != '\0')
        return false;
    squadron = text[0] - '0';
    serial = static_cast<std::uint32_t>(n);
    return true;
}

std::string history_id(const history_entry& e)
{
    return std::to_string(e.squadron) + "." + std::to_string(e.serial);
}

std::string history_changes(const squadron_bytes* before, const squadron_bytes& after)
{
    if (before == nullptr)
        return "first entry";
    const squadron_state was = decode_state(image_of(*before));
    const squadron_state now = decode_state(image_of(after));
    const std::vector<squadron_change> changes = squadron_changes(was, now);
    std::string first_changed;
    int changed = 0, joined = 0, gone = 0, renamed = 0;
    std::string joined_name, gone_name, renamed_names;
    bool stores = false;
    long long fuel = 0, aircraft = 0;
    std::string pilots;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const squadron_change& c = changes[i];
        if (of_a_pilot_in_both(c.field)) {
            const bool next_pilot =
                i == 0 || !of_a_pilot_in_both(changes[i - 1].field) || changes[i - 1].pilot != c.pilot;
            if (next_pilot && changed++ == 0)
                first_changed = describe_pilot(now.pilots[c.pilot], changes, i);
            continue;
        }
        switch (c.field) {
        case change_field::renamed:
            if (renamed++ == 0)
                renamed_names =
                    pilot_label(was.pilots[c.index]) + " renamed " + pilot_label(now.pilots[c.pilot]);
            break;
        case change_field::joined:
            if (joined++ == 0)
                joined_name = pilot_name(now.pilots[c.pilot]);
            break;
        case change_field::gone:
            if (gone++ == 0)
                gone_name = pilot_name(was.pilots[c.pilot]);
            break;
        case change_field::fuel:
            fuel = c.now - c.was;
            break;
        case change_field::aircraft:
            aircraft = c.now - c.was;
            break;
        case change_field::pilot_count:
            pilots = std::to_string(c.was) + " -> " + std::to_string(c.now);
            break;
        default: // the stores: ammunition, ordnance, countermeasures, the block's other bytes
            stores = true;
            break;
        }
    }

    std::string summary;
    if (renamed > 0)
        add(summary, renamed == 1 ? renamed_names : std::to_string(renamed) + " renamed");
    if (changed > 0)
        add(summary, first_changed);
    if (changed > 1)
        add(summary, std::to_string(changed - 1) + (changed == 2 ? " other changed" : " others changed"));
    if (joined > 0)
        add(summary, counted(joined, "joined", "joined", joined_name));
    if (gone > 0)
        add(summary, counted(gone, "gone", "gone", gone_name));
    if (!pilots.empty())
        add(summary, "pilots " + pilots);
    if (stores)
        add(summary, "supplies changed");
    if (fuel != 0)
        add(summary, "fuel " + signed_number(fuel));
    if (aircraft != 0)
        add(summary, "aircraft " + signed_number(aircraft));
    return summary.empty() ? "no change" : summary;
}

namespace {

// The last start found the history's folder refused and said so.
bool home_refused = false;

// The history's folder as the environment names it: WINGDESK_HISTORY, else
// the system's place; "" when off or no place is known.
std::string history_dir()
{
    std::string dir;
    if (!state_place::env("WINGDESK_HISTORY", dir))
        return state_place::default_dir();
    return dir == "off" ? std::string() : dir;
}

constexpr const char* CHOSEN_FOLDER_NAME = "folder.txt";
constexpr const char* CHOSEN_FOLDER_PART = "folder.txt.new";

// The history's folder, opened and found to be this user's alone; made
// first when asked.
bool open_private_home(folder_handle& dir, bool make)
{
    const std::string path = history_dir();
    if (path.empty() || (make && !folder_make(path)) || !folder_open(dir, path))
        return false;
    if (folder_private(dir))
        return true;
    folder_close(dir);
    return false;
}

} // namespace

std::string history_chosen_folder()
{
    folder_handle dir;
    if (!open_private_home(dir, false))
        return {};
    std::vector<unsigned char> data;
    const char* failed = nullptr;
    if (!read_in(dir, CHOSEN_FOLDER_NAME, data, failed))
        data.clear();
    folder_close(dir);
    std::string folder(data.begin(), data.end());
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r'))
        folder.pop_back();
    // One path on one line, or nothing.
    if (folder.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
        return {};
    return folder;
}

bool history_keep_chosen_folder(const std::string& folder)
{
    folder_handle dir;
    if (!open_private_home(dir, true))
        return false;
    const std::string line = folder + "\n";
    const char* failed = nullptr;
    const bool kept =
        folder_file_replace(dir, CHOSEN_FOLDER_PART, CHOSEN_FOLDER_NAME, line.data(), line.size(), failed);
    folder_close(dir);
    return kept;
}

bool history_start()
{
    home_refused = false;
    history_cancel_recovery();
    folder_close(place.home);
    place = history_place{};
    const std::string dir = history_dir();
    place.folder_path = state_place::current_dir();
    if (dir.empty() || place.folder_path.empty())
        return false;
    place.dir = dir;
    place.spelling = spelling_of(place.folder_path, &place.folder_path);
    place.folder = history_folder_id(place.spelling);
    const std::string base = hex16(place.folder);
    place.file_name = base + ".history";
    place.lock_name = base + ".lock";
    place.new_name = base + ".new";
    const std::string in_dir = dir + state_place::separator();
    place.file = in_dir + place.file_name;
    place.lock = in_dir + place.lock_name;
    place.fresh = in_dir + place.new_name;
    // The process and the moment it started: no other run makes the name.
    const long long started = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
    std::snprintf(place.kept_name, sizeof place.kept_name, "%s.%lu-%lld%s", base.c_str(),
                  state_place::process_id(), started, KEPT_SUFFIX);
    place.on = true;
    adopt_other_spelling();
    // A folder not there yet has nothing to move in; one that is not this
    // user's alone turns the history off at once, said once.
    if (place.on && open_home(false))
        adopt_kept();
    if (!place.on) {
        say(place.problem);
        history_stop();
        home_refused = true;
        return false;
    }
    return true;
}

std::string history_off_reason()
{
    return home_refused ? std::string()
                        : "the campaign history is off (WINGDESK_HISTORY=off, or no home folder)";
}

void history_stop()
{
    history_cancel_recovery();
    folder_close(place.home);
    place = history_place{};
}

bool history_on() { return place.on; }

const std::string& history_file() { return place.file; }

std::string history_other_spelling()
{
    other_history other;
    if (!place.on || !open_home(false) || !find_other_spelling(other))
        return "";
    return place.dir + state_place::separator() + other.name;
}

const std::string& history_problem() { return place.problem; }

const std::vector<history_entry>& history_adopted() { return place.adopted; }

void history_prepare_recovery(int squadron, history_event event, const char* name,
                              const squadron_bytes& bytes)
{
    if (!place.on || !folder_is_open(place.home) || squadron < 0 || squadron >= NUM_SQUADRONS) {
        history_cancel_recovery();
        return;
    }
    history_entry e;
    e.squadron = squadron;
    e.serial = 0; // numbered when it is moved into the history
    e.event = event;
    e.time = static_cast<std::int64_t>(std::time(nullptr));
    std::strncpy(e.name, name, HISTORY_NAME_LEN);
    e.bytes = bytes;
    const int spare = recovery_armed.load() == 0 ? 1 : 0;
    history_encode_entry(e, place.folder, recovery_buffer[spare]);
    recovery_armed.store(spare);
}

void history_cancel_recovery() { recovery_armed.store(-1); }

// The entry's own file, made new where no file stands (never through a
// link), so that nothing another run writes under the history's lock meets
// it; one torn by a full disk is removed again.
void history_write_recovery()
{
    const int armed = recovery_armed.exchange(-1);
    if (armed < 0 || !folder_is_open(place.home))
        return;
    const file_system::handle h =
        file_system::open_at(place.home.h, place.kept_name, file_system::open_mode::create_new);
    if (h == file_system::no_handle)
        return;
    const bool whole = file_system::append(h, recovery_buffer[armed], HISTORY_ENTRY_SIZE) ==
                       static_cast<long>(HISTORY_ENTRY_SIZE);
    if (whole)
        file_system::sync(h);
    file_system::close(h);
    if (!whole)
        file_system::remove_at(place.home.h, place.kept_name);
}

bool history_note(int squadron, history_event event, const char* name, const squadron_bytes& bytes)
{
    if (!place.on)
        return true;
    history_entry e;
    e.squadron = squadron;
    e.event = event;
    e.time = static_cast<std::int64_t>(std::time(nullptr));
    std::strncpy(e.name, name, HISTORY_NAME_LEN);
    e.bytes = bytes;
    if (!open_home(true))
        return false;
    folder_file lock;
    if (!take_lock(lock))
        return false;
    std::vector<history_entry> entries = {e};
    const bool ok = append_locked(entries, event == history_event::loaded);
    folder_file_close(lock);
    return ok;
}

// Read without the history's lock: an entry of this squadron's files
// appended meanwhile by another program comes from a load that read the
// files before they were locked here, so at worst one state is kept twice,
// never lost.
bool history_note_found(int squadron, const char* name, const squadron_bytes& found)
{
    if (!place.on)
        return true;
    history_scan scan;
    std::string why;
    if (history_read(scan, why) == history_status::ok) {
        const history_entry* newest = history_newest_of_files(scan, squadron, scan.entries.size());
        if (newest != nullptr && newest->bytes == found)
            return true;
    }
    return history_note(squadron, history_event::changed, name, found);
}

history_status history_read(history_scan& scan, std::string& why)
{
    scan = history_scan{};
    if (!place.on)
        return history_status::none;
    folder_file f;
    const bool home = open_home(false);
    if (!home || !folder_file_open(place.home, place.file_name.c_str(), file_system::open_mode::read, f)) {
        if (errno == ENOENT)
            return history_status::none;
        why = "cannot open " + (home ? place.file : place.dir) + ": " + std::strerror(errno);
        return history_status::unreadable;
    }
    const bool ok = read_history(f, scan, why);
    folder_file_close(f);
    return ok ? history_status::ok : history_status::unreadable;
}

// The text lies in a static buffer that the next call overwrites, so a caller that needs two times
// must copy the first. A time that cannot be converted is given as plain seconds.
const char* history_local_time(long long utc_seconds)
{
    static char text[32];
    const std::time_t t = static_cast<std::time_t>(utc_seconds);
    const std::tm* tm = std::localtime(&t);
    if (tm == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", tm) == 0)
        std::snprintf(text, sizeof text, "%lld", utc_seconds);
    return text;
}

// Searches backwards from the entry before index, so 0 gives null at once. index must be within
// the entries, and the pointer holds only as long as scan.entries is not changed.
const history_entry* history_previous(const history_scan& scan, std::size_t index)
{
    for (std::size_t i = index; i-- > 0;)
        if (scan.entries[i].squadron == scan.entries[index].squadron)
            return &scan.entries[i];
    return nullptr;
}

const history_entry* history_newest_of_files(const history_scan& scan, int squadron, std::size_t before)
{
    for (std::size_t i = before < scan.entries.size() ? before : scan.entries.size(); i-- > 0;)
        if (scan.entries[i].squadron == squadron && history_records_files(scan.entries[i].event))
            return &scan.entries[i];
    return nullptr;
}
