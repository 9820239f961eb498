#include "history.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "file_faults.h"
#include "history_fs.h"

namespace {

// The header: a magic text, the format's version, the folder's identity.
const char HEADER_MAGIC[16] = {'W', 'I', 'N', 'G', 'D', 'E', 'S', 'K',
                               ' ', 'H', 'I', 'S', 'T', 'O', 'R', 'Y'};
// An entry: magic, version, folder, squadron, event, serial, time, the
// bytes, the name, and a checksum over all of that.
const unsigned char ENTRY_MAGIC[4] = {'W', 'D', 'H', 'E'};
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

void put_le(unsigned char* p, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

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
    if (squadron >= NUM_SQUADRONS || event < 1 || event > 4)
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

// ---------------------------------------------------------------------------
// What changed

constexpr int NAME_AT = 2;
constexpr int KEY_SIZE = 32; // name and callsign
constexpr int STATUS_AT = 38;
constexpr int AIRCRAFT_KILLS_AT = 40;
constexpr int GROUND_KILLS_AT = 59;
constexpr std::size_t COUNT_AT = PILOT_RECORDS_END - PILOT_RECORDS_OFFSET;
constexpr int FUEL_AT = 42;

int pilot_count(const squadron_bytes& s)
{
    const auto n = static_cast<std::int16_t>(get_le(s.roster + COUNT_AT, 2));
    return n < 0 ? 0 : n > NUM_PILOT_RECORDS ? NUM_PILOT_RECORDS : n;
}

const unsigned char* record(const squadron_bytes& s, int i) { return s.roster + PILOT_RECORD_SIZE * i; }

std::string pilot_name(const unsigned char* rec)
{
    std::string name;
    for (int i = 0; i < 16 && rec[NAME_AT + i] != 0; ++i)
        name += static_cast<char>(rec[NAME_AT + i]);
    return name.empty() ? "(no name)" : name;
}

int kills(const unsigned char* rec)
{
    int n = 0;
    for (int i = 0; i < NUM_AC_CLASSES; ++i)
        n += rec[AIRCRAFT_KILLS_AT + i];
    for (int i = 0; i < NUM_GROUND_CLASSES; ++i)
        n += rec[GROUND_KILLS_AT + i];
    return n;
}

std::string signed_number(long long n) { return (n > 0 ? "+" : "") + std::to_string(n); }

std::string describe_pilot(const unsigned char* was, const unsigned char* now)
{
    std::string text = pilot_name(now);
    std::string parts;
    if (was[STATUS_AT] != now[STATUS_AT])
        parts = std::string(status_text(static_cast<std::int8_t>(was[STATUS_AT]))) + " -> " +
                status_text(static_cast<std::int8_t>(now[STATUS_AT]));
    if (const int d = kills(now) - kills(was); d != 0)
        parts += (parts.empty() ? "kills " : ", kills ") + signed_number(d);
    if (!parts.empty())
        return text + " " + parts;
    // Otherwise the kinds of fields that changed.
    struct field_group {
        int from, to;
        const char* name;
    };
    static const field_group groups[] = {{1, 2, "rank"},       {34, 37, "skills"}, {37, 38, "fatigue"},
                                         {39, 40, "missions"}, {52, 59, "medals"}, {0, 1, "picture"}};
    for (const field_group& g : groups)
        if (std::memcmp(was + g.from, now + g.from, static_cast<std::size_t>(g.to - g.from)) != 0)
            parts += (parts.empty() ? "" : ", ") + std::string(g.name);
    return text + " " + (parts.empty() ? "changed" : parts);
}

void add(std::string& summary, const std::string& part)
{
    if (!summary.empty())
        summary += "; ";
    summary += part;
}

std::string counted(int n, const char* one, const char* many, const std::string& single)
{
    if (n == 1)
        return single + " " + one;
    return std::to_string(n) + " " + many;
}

std::string hex16(std::uint64_t v)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// ---------------------------------------------------------------------------
// The history's files: each call seen by the file layer's fault seam.

namespace hfs = history_fs;
using file_system::handle;
using file_system::no_handle;

bool seam(file_call call, const std::string& path, bool* half = nullptr)
{
    bool h = false;
    const bool run = file_faults_pass(call, path.c_str(), h);
    if (half != nullptr)
        *half = h;
    return run;
}

handle h_open(const std::string& path, hfs::open_mode mode)
{
    if (!seam(file_call::open, path))
        return no_handle;
    return hfs::open(path, mode);
}

bool h_close(handle h, const std::string& path)
{
    if (!seam(file_call::close, path)) {
        file_system::close(h);
        return false;
    }
    return file_system::close(h);
}

long h_size(handle h, const std::string& path)
{
    return seam(file_call::status, path) ? file_system::regular_size(h) : -1;
}

bool h_read_all(handle h, const std::string& path, std::vector<unsigned char>& out)
{
    const long size = h_size(h, path);
    if (size < 0)
        return false;
    out.assign(static_cast<std::size_t>(size), 0);
    std::size_t done = 0;
    while (done < out.size()) {
        bool half = false;
        if (!seam(file_call::read, path, &half))
            return false;
        const std::size_t want = half ? (out.size() - done + 1) / 2 : out.size() - done;
        const long got = file_system::read_at(h, out.data() + done, want, static_cast<long>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    out.resize(done);
    return true;
}

// One write of all n bytes; a short one is a failure.
bool h_append(handle h, const std::string& path, const void* buf, std::size_t n)
{
    for (;;) {
        bool half = false;
        if (!seam(file_call::write, path, &half))
            return false;
        const long put = hfs::append(h, buf, half ? (n + 1) / 2 : n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put != static_cast<long>(n)) {
            if (put >= 0)
                errno = ENOSPC;
            return false;
        }
        return true;
    }
}

bool h_sync(handle h, const std::string& path) { return seam(file_call::sync, path) && file_system::sync(h); }

bool h_make_dirs(const std::string& path) { return seam(file_call::control, path) && hfs::make_dirs(path); }

bool h_rename(const std::string& from, const std::string& to)
{
    return seam(file_call::rename, to) && hfs::rename_over(from, to);
}

// Two WINGDESKs on one folder append in turns: the lock file's lock is
// tried every 20 ms for two seconds.
constexpr int LOCK_TRIES = 100;
bool h_lock(handle h, const std::string& path)
{
    for (int i = 0; i < LOCK_TRIES; ++i) {
        if (!seam(file_call::lock, path))
            return false;
        if (file_system::try_lock(h, true))
            return true;
        if (errno != EAGAIN && errno != EINTR)
            return errno == ENOLCK || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
        file_system::pause_ms(LOCK_TURN_MS);
    }
    errno = EAGAIN;
    return false;
}

// ---------------------------------------------------------------------------
// This run's history

struct history_place {
    bool on = false;
    std::string dir;
    std::string folder_path;
    std::uint64_t folder = 0;
    std::string file;  // <dir>/<folder>.history
    std::string lock;  // <dir>/<folder>.lock
    std::string fresh; // <dir>/<folder>.new, a history written anew
    std::string index; // <dir>/index: a line per game folder
    std::string problem;
    std::string notice;
    // For the recovered entry: the history holds a header, the last number
    // of each squadron, and the path where a handler can read it.
    bool ready = false;
    std::uint32_t last_serial[NUM_SQUADRONS] = {};
    char recovery_path[4096] = {};
} place;

// The recovered entry, in two buffers: one is written while the other
// stays whole for a handler; armed names the whole one (-1: none).
unsigned char recovery_buffer[2][HISTORY_ENTRY_SIZE];
std::atomic<int> recovery_armed{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read by signal handlers");

void note_problem(const std::string& what, const std::string& path)
{
    if (!place.problem.empty())
        return;
    place.problem = "wingdesk: the campaign history cannot be written (" + what + " " + path +
                    "): " + std::strerror(errno);
}

// The history file of an open handle, read whole and checked.
bool read_history(handle h, history_scan& scan, std::string& why)
{
    std::vector<unsigned char> data;
    if (!h_read_all(h, place.file, data)) {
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

// Writes the history anew without the oldest entries of squadron k beyond
// the number kept, and puts it in the old one's place.
bool rewrite_without_oldest(const history_scan& scan, int k)
{
    long of_k = 0;
    for (const history_entry& e : scan.entries)
        of_k += e.squadron == k;
    long drop = of_k - HISTORY_KEEP;
    std::vector<unsigned char> data(HISTORY_HEADER_SIZE);
    unsigned char header[HISTORY_HEADER_SIZE];
    history_encode_header(place.folder, header);
    std::memcpy(data.data(), header, sizeof header);
    for (const history_entry& e : scan.entries) {
        if (e.squadron == k && drop > 0) {
            --drop;
            continue;
        }
        const std::size_t at = data.size();
        data.resize(at + HISTORY_ENTRY_SIZE);
        history_encode_entry(e, place.folder, data.data() + at);
    }
    const handle h = h_open(place.fresh, hfs::open_mode::create);
    if (h == no_handle) {
        note_problem("create", place.fresh);
        return false;
    }
    bool ok = h_append(h, place.fresh, data.data(), data.size()) && h_sync(h, place.fresh);
    if (!ok)
        note_problem("write", place.fresh);
    if (!h_close(h, place.fresh) && ok) {
        note_problem("close", place.fresh);
        ok = false;
    }
    if (ok && !h_rename(place.fresh, place.file)) {
        note_problem("rename", place.file);
        ok = false;
    }
    return ok;
}

// The index names the game folder of each history, for a person reading it.
void add_to_index()
{
    const handle h = h_open(place.index, hfs::open_mode::append);
    if (h == no_handle)
        return;
    const std::string line = hex16(place.folder) + ".history " + place.folder_path + "\n";
    h_append(h, place.index, line.data(), line.size());
    h_close(h, place.index);
}

// Under the lock: the history read, the entry appended, the oldest dropped.
bool append_locked(const history_entry& fresh_entry, bool skip_same_load)
{
    const handle h = h_open(place.file, hfs::open_mode::append);
    if (h == no_handle) {
        note_problem("open", place.file);
        return false;
    }
    bool ok = true;
    history_scan scan;
    std::string why;
    const long size = h_size(h, place.file);
    if (size < 0) {
        note_problem("read", place.file);
        ok = false;
    } else if (size == 0) {
        unsigned char header[HISTORY_HEADER_SIZE];
        history_encode_header(place.folder, header);
        ok = h_append(h, place.file, header, sizeof header);
        if (!ok)
            note_problem("write", place.file);
        else
            add_to_index();
    } else if (!read_history(h, scan, why)) {
        // Never written over: a history this program does not know is left
        // as it is.
        if (place.problem.empty())
            place.problem = "wingdesk: the campaign history is not written: " + why;
        ok = false;
    }

    history_entry e = fresh_entry;
    const history_entry* last = nullptr;
    long of_k = 0;
    std::uint32_t serial = 0;
    for (const history_entry& old : scan.entries) {
        if (old.squadron != e.squadron)
            continue;
        ++of_k;
        last = &old;
        if (old.serial > serial)
            serial = old.serial;
    }
    if (ok && skip_same_load && last != nullptr && last->event == history_event::recovered)
        place.notice = "wingdesk: unsaved edits of squadron " + std::to_string(e.squadron) + " from " +
                       history_local_time(last->time) + " were kept: wingdesk --history";
    bool needed = ok && !(skip_same_load && last != nullptr && last->bytes == e.bytes);
    if (needed) {
        e.serial = serial + 1;
        unsigned char out[HISTORY_ENTRY_SIZE];
        history_encode_entry(e, place.folder, out);
        ok = h_append(h, place.file, out, sizeof out) && h_sync(h, place.file);
        if (!ok)
            note_problem("write", place.file);
        else
            scan.entries.push_back(e);
    }
    if (!h_close(h, place.file) && ok) {
        note_problem("close", place.file);
        ok = false;
    }
    if (ok) {
        place.ready = true;
        place.last_serial[e.squadron] = needed ? e.serial : serial;
    }
    if (ok && needed && of_k + 1 > HISTORY_KEEP)
        rewrite_without_oldest(scan, e.squadron); // the entry is kept either way
    return ok;
}

} // namespace

bool operator==(const squadron_bytes& a, const squadron_bytes& b)
{
    return std::memcmp(a.roster, b.roster, sizeof a.roster) == 0 &&
           std::memcmp(a.campaign, b.campaign, sizeof a.campaign) == 0;
}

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
    }
    return "?";
}

// FNV-1a, 64 bits.
std::uint64_t history_folder_id(const std::string& absolute_path)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : absolute_path) {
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
    std::memcpy(out + AT_NAME, e.name, ::strnlen(e.name, HISTORY_NAME_LEN));
    put_le(out + AT_CHECKSUM, crc32(out, AT_CHECKSUM), 4);
}

// Entries follow the header at a fixed stride; where the bytes at a place
// are not an intact entry (an append torn by a crash, a damaged disk) the
// reader looks for the next entry byte by byte.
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
    std::size_t at = HISTORY_HEADER_SIZE;
    while (at < size) {
        history_entry e;
        const entry_verdict v =
            size - at >= HISTORY_ENTRY_SIZE ? decode_entry(data + at, folder, e) : entry_verdict::bad;
        if (v == entry_verdict::bad) {
            if (!in_damage)
                ++scan.damaged;
            in_damage = true;
            ++at;
            continue;
        }
        in_damage = false;
        if (v == entry_verdict::foreign)
            ++scan.foreign;
        else
            scan.entries.push_back(e);
        at += HISTORY_ENTRY_SIZE;
    }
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

int squadron_pilot_count(const squadron_bytes& s) { return pilot_count(s); }

std::string history_id(const history_entry& e)
{
    return std::to_string(e.squadron) + "." + std::to_string(e.serial);
}

// Pilots are matched by name and callsign, the first unmatched one of the
// same bytes in roster order, so that a sort or a reactivation, which move
// records between slots, changes nothing.
void history_match_pilots(const squadron_bytes& before, const squadron_bytes& after,
                          int (&was_slot)[NUM_PILOT_RECORDS], bool (&kept)[NUM_PILOT_RECORDS])
{
    const int n_was = pilot_count(before);
    const int n_now = pilot_count(after);
    for (int j = 0; j < NUM_PILOT_RECORDS; ++j) {
        was_slot[j] = -1;
        kept[j] = false;
    }
    for (int i = 0; i < n_now; ++i) {
        const unsigned char* now = record(after, i);
        for (int j = 0; j < n_was; ++j)
            if (!kept[j] && std::memcmp(record(before, j) + NAME_AT, now + NAME_AT, KEY_SIZE) == 0) {
                kept[j] = true;
                was_slot[i] = j;
                break;
            }
    }
}

std::string history_changes(const squadron_bytes* before, const squadron_bytes& after)
{
    if (before == nullptr)
        return "first entry";
    const int n_was = pilot_count(*before);
    const int n_now = pilot_count(after);
    int was_slot[NUM_PILOT_RECORDS];
    bool matched[NUM_PILOT_RECORDS];
    history_match_pilots(*before, after, was_slot, matched);
    std::string first_changed;
    int changed = 0, joined = 0, gone = 0;
    std::string joined_name, gone_name;
    for (int i = 0; i < n_now; ++i) {
        const unsigned char* now = record(after, i);
        if (was_slot[i] < 0) {
            if (joined++ == 0)
                joined_name = pilot_name(now);
            continue;
        }
        const unsigned char* was = record(*before, was_slot[i]);
        if (std::memcmp(was, now, PILOT_RECORD_SIZE) != 0 && changed++ == 0)
            first_changed = describe_pilot(was, now);
    }
    for (int j = 0; j < n_was; ++j)
        if (!matched[j] && gone++ == 0)
            gone_name = pilot_name(record(*before, j));

    std::string summary;
    if (changed > 0)
        add(summary, first_changed);
    if (changed > 1)
        add(summary, std::to_string(changed - 1) + (changed == 2 ? " other changed" : " others changed"));
    if (joined > 0)
        add(summary, counted(joined, "joined", "joined", joined_name));
    if (gone > 0)
        add(summary, counted(gone, "gone", "gone", gone_name));
    const auto fuel_was = static_cast<long long>(get_le(before->campaign + FUEL_AT, 4));
    const auto fuel_now = static_cast<long long>(get_le(after.campaign + FUEL_AT, 4));
    const int planes_was = before->campaign[SUPPLY_BLOCK_SIZE];
    const int planes_now = after.campaign[SUPPLY_BLOCK_SIZE];
    if (std::memcmp(before->campaign, after.campaign, FUEL_AT) != 0)
        add(summary, "supplies changed");
    if (fuel_now != fuel_was)
        add(summary, "fuel " + signed_number(fuel_now - fuel_was));
    if (planes_now != planes_was)
        add(summary, "aircraft " + signed_number(planes_now - planes_was));
    return summary.empty() ? "no change" : summary;
}

bool history_start()
{
    place = history_place{};
    std::string dir;
    if (hfs::env("WINGDESK_HISTORY", dir)) {
        if (dir == "off")
            return false;
    } else {
        dir = hfs::default_dir();
    }
    place.folder_path = hfs::current_dir();
    if (dir.empty() || place.folder_path.empty())
        return false;
    place.dir = dir;
    place.folder = history_folder_id(place.folder_path);
    const std::string base = dir + hfs::separator() + hex16(place.folder);
    place.file = base + ".history";
    place.lock = base + ".lock";
    place.fresh = base + ".new";
    place.index = dir + hfs::separator() + "index";
    if (place.file.size() >= sizeof place.recovery_path)
        return false;
    std::memcpy(place.recovery_path, place.file.c_str(), place.file.size() + 1);
    place.on = true;
    return true;
}

void history_stop()
{
    history_cancel_recovery();
    place = history_place{};
}

bool history_on() { return place.on; }

const std::string& history_file() { return place.file; }

const std::string& history_problem() { return place.problem; }

const std::string& history_notice() { return place.notice; }

void history_prepare_recovery(int squadron, const char* name, const squadron_bytes& memory)
{
    if (!place.on || !place.ready || squadron < 0 || squadron >= NUM_SQUADRONS) {
        history_cancel_recovery();
        return;
    }
    history_entry e;
    e.squadron = squadron;
    e.serial = place.last_serial[squadron] + 1;
    e.event = history_event::recovered;
    e.time = static_cast<std::int64_t>(std::time(nullptr));
    std::strncpy(e.name, name, HISTORY_NAME_LEN);
    e.bytes = memory;
    const int spare = recovery_armed.load() == 0 ? 1 : 0;
    history_encode_entry(e, place.folder, recovery_buffer[spare]);
    recovery_armed.store(spare);
}

void history_cancel_recovery() { recovery_armed.store(-1); }

void history_write_recovery()
{
    const int armed = recovery_armed.exchange(-1);
    if (armed < 0)
        return;
    const handle h = hfs::open_to_append(place.recovery_path);
    if (h == no_handle)
        return;
    if (hfs::append(h, recovery_buffer[armed], HISTORY_ENTRY_SIZE) == static_cast<long>(HISTORY_ENTRY_SIZE))
        file_system::sync(h);
    file_system::close(h);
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
    if (!h_make_dirs(place.dir)) {
        note_problem("create", place.dir);
        return false;
    }
    const handle lock = h_open(place.lock, hfs::open_mode::append);
    if (lock == no_handle) {
        note_problem("open", place.lock);
        return false;
    }
    bool ok = h_lock(lock, place.lock);
    if (!ok)
        note_problem("lock", place.lock);
    else
        ok = append_locked(e, event == history_event::loaded);
    h_close(lock, place.lock);
    return ok;
}

history_status history_read(history_scan& scan, std::string& why)
{
    scan = history_scan{};
    if (!place.on)
        return history_status::none;
    const handle h = h_open(place.file, hfs::open_mode::read);
    if (h == no_handle) {
        if (errno == ENOENT)
            return history_status::none;
        why = std::string("cannot open ") + place.file + ": " + std::strerror(errno);
        return history_status::unreadable;
    }
    const bool ok = read_history(h, scan, why);
    h_close(h, place.file);
    return ok ? history_status::ok : history_status::unreadable;
}

const char* history_local_time(long long utc_seconds)
{
    static char text[32];
    const std::time_t t = static_cast<std::time_t>(utc_seconds);
    const std::tm* tm = std::localtime(&t);
    if (tm == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", tm) == 0)
        std::snprintf(text, sizeof text, "%lld", utc_seconds);
    return text;
}

const history_entry* history_previous(const history_scan& scan, std::size_t index)
{
    for (std::size_t i = index; i-- > 0;)
        if (scan.entries[i].squadron == scan.entries[index].squadron)
            return &scan.entries[i];
    return nullptr;
}
