// mkdemo DIR: writes a directory of synthetic squadron files to try WINGDESK
// on: squad0.sqf to squad5.sqf, squad0.caf to squad5.caf and sqdnames.stf.
// Every byte is made up here from the file layouts, deterministically, so
// two runs give identical files. The bytes the editor does not interpret
// are filled with pseudo-random values (the whole byte range) so that a
// save that disturbs them shows at once.
//
// mkdemo --bundle FILE: the same files as one new file, for the browser
// page to fetch: for each file its name, a 0 byte, its length as four
// bytes (least significant first), its bytes.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using bytes = std::vector<unsigned char>;

// The 2703 bytes are COUNT_AT plus the two bytes of the count. The surplus is filler, there to
// show whether a save keeps the tail of the file.
constexpr std::size_t ROSTER_SIZE = 3200; // longer than the 2703 bytes the editor needs
// The 11715 bytes run up to and including the single byte at AIRCRAFT_AT.
constexpr std::size_t CAMP_SIZE = 12400;  // longer than the 11715 bytes the editor needs
constexpr int NUM_SQUADRONS = 6;
constexpr int NUM_RECORDS = 30;
// Record k starts at 61 + 66 * k. The last one, k = 29, starts at 1975 and ends before 2041, clear
// of the count at 2701.
constexpr std::size_t RECORDS_AT = 61;
constexpr std::size_t RECORD_SIZE = 66;
constexpr std::size_t COUNT_AT = 2701;
// The supply block is a 4-byte amount, sixteen 2-byte ordnance slots from +4, three 2-byte amounts
// from +36 and a 4-byte one at +42. It ends at 11712, just short of AIRCRAFT_AT.
constexpr std::size_t SUPPLY_AT = 11666;
constexpr std::size_t AIRCRAFT_AT = 11714;

// Record offsets.
constexpr std::size_t PICTURE = 0, RANK = 1, NAME = 2, CALLSIGN = 18, DOGFIGHTING = 34, BOMBING = 35,
                      FLYING = 36, FATIGUE = 37, STATUS = 38, MISSIONS = 39, AIRCRAFT_KILLS = 40, MEDALS = 52,
                      GROUND_KILLS = 59;

// The order carries meaning: the value is stored in the record, scales skills and missions in
// make_record and sorts the roster.
enum { ENSIGN, LTJG, LIEUTENANT, LT_COMMANDER, COMMANDER };
// KIA and the three after it must stay together at the end: make_roster adds 0 to 3 to KIA to
// choose among them and takes any status from KIA up as off duty.
enum { ACTIVE, FATIGUED, INJURED, KIA, MIA, POW, COURT };
// These are indices into the seven medal counters, which fill bytes 52 to 58 of a record, right up
// to GROUND_KILLS.
enum { MEDAL_OF_HONOR, AIR_FORCE_CROSS, SILVER_STAR, DFC, BRONZE_STAR, AIR_MEDAL, PURPLE_HEART };

// A linear congruential generator whose modulus is the natural wrap of 64-bit unsigned arithmetic.
// A seed thus gives the same sequence with any compiler, which the standard library's
// distributions do not promise. Adding, removing or moving one draw changes the values drawn after
// it.
class lcg {
public:
    explicit lcg(std::uint64_t seed) : state_(seed) {}
    std::uint32_t next()
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // The upper 31 bits are returned because the low bits of such a generator repeat after
        // short periods.
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // n must be above 0, since it is the divisor.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    // hi must not be below lo. With lo equal to hi the result is fixed, but a draw is still used
    // up.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); } // inclusive
    unsigned char byte() { return static_cast<unsigned char>(next() >> 7); }
    void fill(bytes& b)
    {
        for (auto& c : b)
            c = byte();
    }

private:
    std::uint64_t state_;
};

// pick_distinct needs at least NUM_RECORDS entries here, and a name may have at most 15 characters
// to fit its 16-byte field with the terminator. The same holds for the callsigns.
const char* const LAST_NAMES[] = {
    "ADAMS",    "BAKER",      "BARRETT",    "BECKETT",    "BRENNAN",   "BURKE",     "CALLAHAN",  "CARVER",
    "CHANDLER", "COLLINS",    "CONNOLLY",   "DALTON",     "DAVENPORT", "DELGADO",   "DONOVAN",   "DRISCOLL",
    "ELLISON",  "FARRELL",    "FLETCHER",   "GALLAGHER",  "GARRISON",  "GRAYSON",   "HALLORAN",  "HARTLEY",
    "HAWKINS",  "HOLLOWAY",   "HUTCHINS",   "JENSEN",     "KAMINSKI",  "KEATING",   "KENDRICK",  "LANDRY",
    "LAWSON",   "MADDOX",     "MCALLISTER", "MERCER",     "MORRISON",  "NAKAMURA",  "NOLAN",     "OKAFOR",
    "OSBORNE",  "PARKER",     "PRESCOTT",   "QUINLAN",    "RAMIREZ",   "REYNOLDS",  "RIORDAN",   "SALAZAR",
    "SAWYER",   "SHEPHERD",   "SINCLAIR",   "STRATTON",   "SULLIVAN",  "TALBOT",    "THORNTON",  "VANCE",
    "WALLACE",  "WEBSTER",    "WHITAKER",   "YOUNGBLOOD", "ZIMMERMAN", "ABERNATHY", "BRADDOCK",  "CORCORAN",
    "DUQUESNE", "FITZGERALD", "GUTIERREZ",  "HASKELL",    "IVERSON",   "KOWALSKI",  "LINDQVIST", "MONTGOMERY",
    "PETRAKIS", "ROCHESTER",  "STEINBERG",  "TREMBLAY",   "VASQUEZ",   "WOJCIK",
};

const char* const CALLSIGNS[] = {
    "ANVIL",       "BANSHEE",     "BISHOP",      "BOXER",    "BULLDOG",   "CHAPLAIN",   "COMET",
    "CONDOR",      "CUTLASS",     "DAGGER",      "DIESEL",   "DRIFTER",   "FROSTBITE",  "GAMBIT",
    "GATOR",       "GRIZZLY",     "HAMMER",      "HARPOON",  "HATCHET",   "HOOK",       "JAVELIN",
    "JOKER",       "KETTLE",      "LANCER",      "LOBO",     "MAGNUM",    "MARLIN",     "MONSOON",
    "MUSTANG",     "NOMAD",       "ORCA",        "OUTLAW",   "PADDLES",   "PARSON",     "PIRATE",
    "PREACHER",    "RAPTOR",      "RAZOR",       "RECKLESS", "RIPTIDE",   "ROOK",       "RUSTY",
    "SABRE",       "SALTY",       "SCOUT",       "SEADOG",   "SHADOW",    "SHARK",      "SHOTGUN",
    "SIDEWINDER",  "SKIPPER",     "SLIDER",      "SPARKY",   "SPECTRE",   "STINGRAY",   "TALON",
    "TEMPEST",     "THUNDER",     "TIDEWATER",   "TORCH",    "TRIDENT",   "TYPHOON",    "VAPOR",
    "VOODOO",      "WAHOO",       "WARLOCK",     "WHIPLASH", "WILDCARD",  "ZEPHYR",     "HURRICANE",
    "NIGHTHAWK",   "BLACKJACK",   "DEADEYE",     "LONGSHOT", "SANDMAN",   "SNAKEBITE",  "STARDUST",
    "IRONSIDES",   "KRAKEN",      "MAELSTROM",   "UNDERTOW", "BOOMERANG", "WINDJAMMER", "CROSSBOW",
    "FIRECRACKER", "STORMCHASER", "QUARTERDECK",
};

// The counts follow the tables and set the range of the picks, so adding a single name changes the
// generated rosters.
constexpr int NUM_LAST_NAMES = sizeof LAST_NAMES / sizeof LAST_NAMES[0];
constexpr int NUM_CALLSIGNS = sizeof CALLSIGNS / sizeof CALLSIGNS[0];

// A last name with a CP437 letter (0x8E, A with diaeresis), for squadron 0.
const char* const UMLAUT_NAME = "M\x8E"
                                "RTENS";

struct squadron_plan {
    unsigned char name_number; // below 30: created
    int inactive;              // pilots KIA, MIA, POW or court-martialled
};

// Numbers 30 and 255 are not below 30, so those two squadrons count as not created, yet they get a
// full roster with nobody inactive. 255 also lies beyond the 31 entries of the names table.
const squadron_plan PLANS[NUM_SQUADRONS] = {
    {4, 4}, {11, 2}, {30, 0}, {17, 3}, {26, 5}, {255, 0},
};

// Ranks of a full roster: one commander, three lieutenant commanders, ...
const int RANK_MIX[NUM_RECORDS] = {
    COMMANDER,  LT_COMMANDER, LT_COMMANDER, LT_COMMANDER, LIEUTENANT, LIEUTENANT, LIEUTENANT, LIEUTENANT,
    LIEUTENANT, LIEUTENANT,   LIEUTENANT,   LTJG,         LTJG,       LTJG,       LTJG,       LTJG,
    LTJG,       LTJG,         LTJG,         LTJG,         ENSIGN,     ENSIGN,     ENSIGN,     ENSIGN,
    ENSIGN,     ENSIGN,       ENSIGN,       ENSIGN,       ENSIGN,     ENSIGN,
};

// Full stock for each slot. No entry may pass 255, because make_campaign stores a percentage of it
// in one byte.
const int ORDNANCE_FULL[16] = {250, 192, 159, 150, 200, 142, 250, 200,
                               175, 150, 250, 168, 100, 100, 100, 100};

// Rank and status are settled for the whole roster first, so that it can be sorted before any
// record's bytes are made.
struct pilot_plan {
    int rank;
    int status;
};

void put_text(bytes& record, std::size_t at, const char* text)
{
    // Only the text and its terminator: the rest of the 16 bytes keeps its filler.
    std::size_t n = std::strlen(text);
    // The text is not cut, so callers must keep it to 15 characters. "BAKER" at NAME fills bytes 2
    // to 6 and its zero goes to 7, while 8 to 17 keep their random values.
    std::memcpy(record.data() + at, text, n);
    record[at + n] = 0;
}

// Writes the low n bytes of v, least significant first: 26 in two bytes becomes 26, 0. n may be at
// most 4, the width of v, and higher bytes that do not fit are dropped.
void put_le(bytes& b, std::size_t at, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// Picks count distinct indices below n.
std::vector<int> pick_distinct(lcg& rng, int n, int count)
{
    std::vector<int> all(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        all[static_cast<std::size_t>(i)] = i;
    // A shuffle stopped after count steps: step i swaps into slot i one of the entries from i on,
    // so settled slots are not touched again and no index comes twice. count must not exceed n; a
    // count of 0 draws nothing and gives an empty list.
    for (int i = 0; i < count; ++i)
        std::swap(all[static_cast<std::size_t>(i)], all[static_cast<std::size_t>(rng.between(i, n - 1))]);
    all.resize(static_cast<std::size_t>(count));
    return all;
}

bytes make_record(lcg& rng, const pilot_plan& plan, const char* name, const char* callsign)
{
    bytes r(RECORD_SIZE);
    // The random fill has to come first, as the fields are then written over it and whatever is
    // left untouched stays as filler.
    rng.fill(r);
    const int rank = plan.rank;
    r[PICTURE] = static_cast<unsigned char>(rng.between(0, 50));
    r[RANK] = static_cast<unsigned char>(rank);
    put_text(r, NAME, name);
    put_text(r, CALLSIGN, callsign);

    // An ensign gets 35 to 70 and a commander 71 to 106, which the cap brings down to 100.
    auto skill = [&] {
        return static_cast<unsigned char>(std::min(100, 35 + 9 * rank + rng.between(0, 35)));
    };
    r[DOGFIGHTING] = skill();
    r[BOMBING] = skill();
    r[FLYING] = skill();
    int fatigue;
    // A higher number here means a fresher pilot: those on active status get 65 to 100, the
    // fatigued ones 10 to 40. The four off-duty statuses share the default and may get any value.
    switch (plan.status) {
    case ACTIVE:
        fatigue = rng.between(65, 100);
        break;
    case FATIGUED:
        fatigue = rng.between(10, 40);
        break;
    case INJURED:
        fatigue = rng.between(30, 70);
        break;
    default:
        fatigue = rng.between(0, 100);
        break;
    }
    r[FATIGUE] = static_cast<unsigned char>(fatigue);
    r[STATUS] = static_cast<unsigned char>(plan.status);
    // The highest rank, 4, gives at most 112 + 45 = 157, so the result fits its byte. Kills and
    // medals below are derived from this number, which keeps a record consistent.
    const int missions = std::min(255, 28 * rank + rng.between(0, 45));
    r[MISSIONS] = static_cast<unsigned char>(missions);

    for (std::size_t i = 0; i < 6; ++i) {
        // Fighters and ground attack planes are met most; transports and
        // helicopters seldom.
        const int weight = i < 2 ? 14 : (i < 4 ? 30 : 80);
        // The division drops the fraction: with 50 missions the first two classes allow up to 3
        // kills, the next two 1 and the last two none.
        r[AIRCRAFT_KILLS + i] = static_cast<unsigned char>(rng.between(0, missions / weight));
    }
    // The counters still hold random filler, and most of the awards below are conditional, so they
    // must be cleared before any is given.
    for (std::size_t i = 0; i < 7; ++i)
        r[MEDALS + i] = 0;
    r[MEDALS + AIR_MEDAL] = static_cast<unsigned char>(missions / 20);
    // The draw happens only when the mission test passes. Changing a threshold therefore shifts
    // the later draws and with them the rest of the squadron's file.
    if (missions > 60 && rng.below(3) == 0)
        r[MEDALS + DFC] = static_cast<unsigned char>(rng.between(1, 2));
    if (missions > 90 && rng.below(4) == 0)
        r[MEDALS + SILVER_STAR] = 1;
    if (missions > 40 && rng.below(5) == 0)
        r[MEDALS + BRONZE_STAR] = 1;
    if (rank == COMMANDER && missions > 120)
        r[MEDALS + AIR_FORCE_CROSS] = 1;
    // Certain for the injured and the killed, and a chance of one in twelve for the others, for
    // whom alone a number is drawn.
    if (plan.status == INJURED || plan.status == KIA || rng.below(12) == 0)
        r[MEDALS + PURPLE_HEART] = 1;
    if (plan.status == KIA && missions > 100)
        r[MEDALS + MEDAL_OF_HONOR] = 1;
    // The divisors are 6, 9, 12 and 15, so 100 missions allow up to 16, 11, 8 and 6 kills.
    for (std::size_t i = 0; i < 4; ++i)
        r[GROUND_KILLS + i] =
            static_cast<unsigned char>(rng.between(0, missions / (6 + 3 * static_cast<int>(i))));
    return r;
}

bytes make_roster(int squadron)
{
    // The seed depends on the squadron number alone, so a roster comes out the same whichever
    // files are made before it.
    lcg rng(0x5EA5A1F0u + 7919u * static_cast<unsigned>(squadron));
    bytes file(ROSTER_SIZE);
    rng.fill(file);
    const squadron_plan& plan = PLANS[squadron];
    file[0] = plan.name_number;

    // Who is inactive, and why; the rest fly.
    std::vector<pilot_plan> pilots;
    std::vector<int> gone = pick_distinct(rng, NUM_RECORDS, plan.inactive);
    for (int k = 0; k < NUM_RECORDS; ++k) {
        pilot_plan p{RANK_MIX[k], ACTIVE};
        auto g = std::find(gone.begin(), gone.end(), k);
        if (g != gone.end()) {
            // The position in gone, not the slot number, chooses the status: the picks get KIA,
            // MIA, POW and COURT in turn, and a fifth, as in squadron 4, is KIA again.
            p.status = KIA + static_cast<int>(g - gone.begin()) % 4;
        } else {
            // A roll of 0 means injured, 1 or 2 fatigued and the other seven active.
            int roll = rng.below(10);
            p.status = roll == 0 ? INJURED : (roll <= 2 ? FATIGUED : ACTIVE);
        }
        pilots.push_back(p);
    }
    // Active-duty pilots first, by rank; then the inactive ones.
    std::stable_sort(pilots.begin(), pilots.end(), [](const pilot_plan& a, const pilot_plan& b) {
        // Injured and fatigued pilots count as on duty here and sort by rank among the active
        // ones.
        const bool a_gone = a.status >= KIA, b_gone = b.status >= KIA;
        if (a_gone != b_gone)
            return b_gone;
        // Equal ranks keep the order they were planned in. That needs the stable sort; with a
        // plain one their order could differ between libraries, and so would the files.
        return a.rank > b.rank;
    });

    const std::vector<int> names = pick_distinct(rng, NUM_LAST_NAMES, NUM_RECORDS);
    const std::vector<int> callsigns = pick_distinct(rng, NUM_CALLSIGNS, NUM_RECORDS);
    for (int k = 0; k < NUM_RECORDS; ++k) {
        const char* name = LAST_NAMES[names[static_cast<std::size_t>(k)]];
        // The third record after sorting takes this name. The table name it replaces has been
        // drawn already, so the other records are unaffected.
        if (squadron == 0 && k == 2)
            name = UMLAUT_NAME;
        bytes record = make_record(rng, pilots[static_cast<std::size_t>(k)], name,
                                   CALLSIGNS[callsigns[static_cast<std::size_t>(k)]]);
        std::copy(record.begin(), record.end(),
                  file.begin() + static_cast<long>(RECORDS_AT + RECORD_SIZE * static_cast<std::size_t>(k)));
    }
    // The count fits the sorted order: squadron 0 has 4 inactive pilots, so it stores 26, and
    // records 0 to 25 are the ones on duty.
    put_le(file, COUNT_AT, static_cast<std::uint32_t>(NUM_RECORDS - plan.inactive), 2);
    return file;
}

bytes make_campaign(int squadron)
{
    lcg rng(0xCA3BA16Eu + 104729u * static_cast<unsigned>(squadron));
    bytes file(CAMP_SIZE);
    rng.fill(file);

    put_le(file, SUPPLY_AT, static_cast<std::uint32_t>(rng.between(41000, 98400)), 4);
    for (std::size_t i = 0; i < 16; ++i) {
        // Multiplying before dividing keeps the precision of the whole-number percentage: 250 at
        // 35 percent gives 8750 / 100 = 87.
        file[SUPPLY_AT + 4 + 2 * i] =
            static_cast<unsigned char>(ORDNANCE_FULL[i] * rng.between(35, 100) / 100);
        // The simulation's second byte of a slot: mostly zero.
        file[SUPPLY_AT + 5 + 2 * i] = (i == 3 || i == 9 || (i == 12 && squadron % 2 == 0))
                                          ? static_cast<unsigned char>(rng.between(1, 3))
                                          : 0;
    }
    put_le(file, SUPPLY_AT + 36, static_cast<std::uint32_t>(rng.between(2200, 5880)), 2);      // flares
    put_le(file, SUPPLY_AT + 38, static_cast<std::uint32_t>(rng.between(2200, 5880)), 2);      // chaff
    put_le(file, SUPPLY_AT + 40, static_cast<std::uint32_t>(rng.between(12, 50)), 2);          // ECM pods
    // Whole thousands from 150000 to 450000, too large for two bytes, hence the four.
    put_le(file, SUPPLY_AT + 42, static_cast<std::uint32_t>(rng.between(150, 450) * 1000), 4); // fuel
    file[AIRCRAFT_AT] = static_cast<unsigned char>(rng.between(10, 18));
    return file;
}

// The names file: an offset table of 2-byte entries for name numbers 0 to
// 30, then the zero-terminated names, each starting within the first 256
// bytes. Numbers without a name of their own share one.
bytes make_names()
{
    struct named {
        int number;
        const char* name;
    };
    // These are the name numbers that PLANS uses, apart from 255, so each of those squadrons shows
    // a name of its own.
    const named own[] = {
        {4, "SEA DRAGONS"},     {11, "NIGHT RAVENS"}, {17, "IRON LANCERS"},
        {26, "BLUE MARAUDERS"}, {30, "UNASSIGNED"},
    };
    const char* const others[] = {
        "STORM PETRELS", "WARHAWKS",  "TRIDENTS",      "SEA WOLVES", "THUNDERBOLTS", "GHOST RIDERS",
        "FALCONS",       "SWORDSMEN", "BLACK KNIGHTS", "STINGERS",   "VALKYRIES",    "CORSAIRS",
    };
    constexpr int TABLE_ENTRIES = 31;
    bytes file(2 * TABLE_ENTRIES, 0);
    // -1 marks a number that has no name yet. No real offset can be negative, and the first name
    // starts at 62, right after the table.
    std::vector<int> offset(TABLE_ENTRIES, -1);
    // Appends the name with its terminating zero and returns where it starts, which is the size of
    // the file before the insertion.
    auto place = [&](const char* name) {
        const int at = static_cast<int>(file.size());
        file.insert(file.end(), name, name + std::strlen(name) + 1);
        return at;
    };
    // These go in first and so are sure of an offset that fits one byte; they take bytes 62 to
    // 125.
    for (const auto& n : own)
        offset[static_cast<std::size_t>(n.number)] = place(n.name);
    std::vector<int> shared;
    // A name is added only while its start is still at most 255. With this list all twelve fit:
    // the last starts at 246 and the file ends at 255 bytes.
    for (const char* name : others)
        if (file.size() <= 255)
            shared.push_back(place(name));
    int next = 0;
    // The numbers still at -1 take the shared names in turn: 0 to 3 get the first four, 5 gets the
    // fifth, and 14 starts again with the first. shared must not be empty, as its size is the
    // divisor.
    for (int n = 0; n < TABLE_ENTRIES; ++n) {
        if (offset[static_cast<std::size_t>(n)] < 0)
            offset[static_cast<std::size_t>(n)] =
                shared[static_cast<std::size_t>(next++ % static_cast<int>(shared.size()))];
        // Only the low byte of the entry is written. The high byte stays 0 from the table's
        // creation, which is right as long as no offset passes 255.
        file[2 * static_cast<std::size_t>(n)] =
            static_cast<unsigned char>(offset[static_cast<std::size_t>(n)]);
    }
    return file;
}

#ifdef _WIN32
bool is_separator(char c) { return c == '/' || c == '\\'; }
int make_dir(const std::string& path)
{
    // A drive ("C:") is there already.
    if (path.size() == 2 && path[1] == ':')
        return 0;
    return ::_mkdir(path.c_str());
}
#else
bool is_separator(char c) { return c == '/'; }
int make_dir(const std::string& path) { return ::mkdir(path.c_str(), 0755); }
#endif

bool make_dirs(const std::string& path)
{
    // Creates the parents from the left: "a/b" makes "a", then "a/b". Starting at 1 keeps a
    // leading separator from producing an empty prefix.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && !is_separator(path[i]))
            continue;
        const std::string prefix = path.substr(0, i);
        // A prefix that exists is accepted, even if it should be a plain file; the stat at the end
        // decides whether the full path is a directory.
        if (make_dir(prefix) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A new file for writing, never an existing one replaced; nullptr when the
// file exists or cannot be made. The Windows C library ignores fopen's "x".
std::FILE* create_new(const std::string& path)
{
#ifdef _WIN32
    // _O_EXCL together with _O_CREAT makes the open fail on an existing file, in one step with the
    // creation. _O_BINARY keeps the C library from turning a byte 10 into 13, 10.
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    // From here the stream owns the descriptor and fclose closes it. If no stream was made, the
    // descriptor must be closed by hand.
    std::FILE* f = ::_fdopen(fd, "wb");
    if (!f)
        ::_close(fd);
    return f;
#else
    return std::fopen(path.c_str(), "wbx");
#endif
}

// Creates the file, never replacing one: pointed at a real Falcon 3
// directory by mistake, the generator must not overwrite its squadrons.
bool write_file(const std::string& path, const bytes& data)
{
    std::FILE* f = create_new(path);
    if (!f)
        return false;
    const bool wrote = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered data may reach the disk only now and fail there.
    return (std::fclose(f) == 0) && wrote;
}

} // namespace

int main(int argc, char** argv)
{
    const bool bundle = argc == 3 && std::strcmp(argv[1], "--bundle") == 0;
    // The count is tested first, so argv[argc - 1] is read only when there is such an argument. An
    // empty path is turned down with the usage text and exit code 2; failures to write give 1.
    if ((argc != 2 && !bundle) || !*argv[argc - 1]) {
        std::fprintf(stderr, "usage: mkdemo DIR\n       mkdemo --bundle FILE\n");
        return 2;
    }
    struct output {
        std::string name;
        bytes data;
    };
    // The contents of all the files are made in memory before anything is written, so both modes
    // put out the same bytes in the same order.
    std::vector<output> outputs;
    for (int s = 0; s < NUM_SQUADRONS; ++s) {
        // One character holds the number, which limits NUM_SQUADRONS to 10.
        const std::string digit(1, static_cast<char>('0' + s));
        outputs.push_back({"squad" + digit + ".sqf", make_roster(s)});
        outputs.push_back({"squad" + digit + ".caf", make_campaign(s)});
    }
    outputs.push_back({"sqdnames.stf", make_names()});
    if (bundle) {
        bytes all;
        // The entries follow each other without a header or a count, so a reader goes on until the
        // data ends. A roster's length of 3200 is written as 128, 12, 0, 0.
        for (const auto& o : outputs) {
            all.insert(all.end(), o.name.begin(), o.name.end());
            all.push_back(0);
            for (int shift = 0; shift < 32; shift += 8)
                all.push_back(static_cast<unsigned char>(o.data.size() >> shift));
            all.insert(all.end(), o.data.begin(), o.data.end());
        }
        if (!write_file(argv[2], all)) {
            std::fprintf(stderr, "mkdemo: cannot write %s: %s\n", argv[2], std::strerror(errno));
            return 1;
        }
        return 0;
    }
    const std::string dir = argv[1];
    if (!make_dirs(dir)) {
        std::fprintf(stderr, "mkdemo: cannot create directory %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    // Stops at the first file that cannot be created, one that exists already included. Files
    // written before it stay in the directory.
    for (const auto& o : outputs) {
        const std::string path = dir + "/" + o.name;
        if (!write_file(path, o.data)) {
            std::fprintf(stderr, "mkdemo: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
