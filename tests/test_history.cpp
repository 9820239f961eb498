// The campaign history: its stored form (checksums, torn and foreign
// entries), what its listing says changed, the entries that loads and
// saves append, the number kept, a restore and its undo byte for byte, and
// a history that cannot be written never holding a save up, and one
// history per folder however its path is spelt.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "changes.h"
#include "command_line.h"
#include "file_faults.h"
#include "history.h"
#include "history_fixture.h"
#include "process.h"
#include "save_kit.h"
#include "sqdmenu.h"
#include "state_place.h"

using namespace save_kit;

namespace {

// The folder identity that both stored and parse use by default. A header or entry made with
// FOLDER + 1 therefore belongs to another folder as far as the parser can tell.
constexpr std::uint64_t FOLDER = 0x1234567890abcdefull;

// Fills roster and campaign from one pseudo-random run: the first part goes to the roster, the
// rest to the campaign. The same seed gives the same bytes again, so a test can compare an entry
// with a second call instead of keeping a copy.
squadron_bytes numbered_bytes(int seed)
{
    squadron_bytes b;
    const bytes r = random_bytes(sizeof b.roster + sizeof b.campaign, static_cast<std::uint32_t>(seed));
    std::memcpy(b.roster, r.data(), sizeof b.roster);
    std::memcpy(b.campaign, r.data() + sizeof b.roster, sizeof b.campaign);
    return b;
}

// Everything in the entry follows from squadron and serial. entry(3, 1) has the time 1700000001
// and its bytes come from seed 301; entry(0, 2) uses seed 2. Serials below 100 keep the seeds of
// different squadrons apart; entry(0, 101) would hold the same bytes as entry(1, 1).
history_entry entry(int squadron, std::uint32_t serial, history_event event = history_event::saved)
{
    history_entry e;
    e.squadron = squadron;
    e.serial = serial;
    e.time = 1700000000 + serial;
    e.event = event;
    std::strcpy(e.name, "SEA DRAGONS");
    e.bytes = numbered_bytes(static_cast<int>(100 * squadron + serial));
    return e;
}

bytes stored(const std::vector<history_entry>& entries, std::uint64_t folder = FOLDER)
{
    return stored_history(entries, folder);
}

// Gives the ids in the order in which the scan found the entries, so comparing the list checks the
// order as well as which entries survived.
std::vector<std::string> ids(const history_scan& scan)
{
    std::vector<std::string> out;
    for (const history_entry& e : scan.entries)
        out.push_back(history_id(e));
    return out;
}

history_scan parse(const bytes& data) { return history_parse(data.data(), data.size(), FOLDER); }

TEST(HistoryStore, EntriesComeBackAsWritten)
{
    const std::vector<history_entry> written = {
        entry(0, 1, history_event::loaded), entry(3, 1), entry(0, 2, history_event::recovered),
        entry(0, 3, history_event::restored), entry(0, 4, history_event::changed)};
    const history_scan scan = parse(stored(written));
    ASSERT_EQ(scan.verdict, history_verdict::ok);
    ASSERT_EQ(scan.entries.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const history_entry& a = written[i];
        const history_entry& b = scan.entries[i];
        EXPECT_EQ(history_id(a), history_id(b));
        EXPECT_EQ(a.time, b.time);
        EXPECT_EQ(a.event, b.event);
        EXPECT_STREQ(a.name, b.name);
        EXPECT_TRUE(a.bytes == b.bytes);
    }
    EXPECT_EQ(scan.damaged, 0);
    EXPECT_EQ(parse({}).verdict, history_verdict::ok) << "an empty file is an empty history";
}

// Any flipped byte of an entry makes it skipped, never believed; the
// entries around it stand.
TEST(HistoryStore, AFlippedByteIsCaughtWhereverItIs)
{
    const bytes good = stored({entry(0, 1), entry(0, 2), entry(0, 3)});
    // Where the middle one of the three entries begins. Damage there must leave a good neighbour
    // on both sides.
    const std::size_t second = HISTORY_HEADER_SIZE + HISTORY_ENTRY_SIZE;
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{5}, std::size_t{16}, std::size_t{20}, std::size_t{24}, std::size_t{40},
          std::size_t{1500}, HISTORY_ENTRY_SIZE - 50, HISTORY_ENTRY_SIZE - 1}) {
        SCOPED_TRACE(at);
        bytes bad = good;
        // XOR with a non-zero value is certain to change the byte, whatever it held; storing a
        // fixed value could happen to leave it as it was.
        bad[second + at] ^= 0x10;
        const history_scan scan = parse(bad);
        ASSERT_EQ(scan.verdict, history_verdict::ok);
        EXPECT_EQ(ids(scan), (std::vector<std::string>{"0.1", "0.3"}));
        EXPECT_EQ(scan.damaged, 1);
    }
}

// An entry whose event is none this program knows is skipped, even with a
// good checksum: a later format's event is not taken for one of these.
TEST(HistoryStore, AnUnknownEventIsDamage)
{
    for (const unsigned event : {0u, 6u, 255u}) {
        SCOPED_TRACE(event);
        history_entry odd = entry(0, 2);
        odd.event = static_cast<history_event>(event);
        const history_scan scan = parse(stored({entry(0, 1), odd, entry(0, 3)}));
        EXPECT_EQ(ids(scan), (std::vector<std::string>{"0.1", "0.3"}));
        EXPECT_EQ(scan.damaged, 1);
    }
}

// The cuts run from one lost byte to a tail of which one byte is left, and even that single byte
// must count as a damaged entry.
TEST(HistoryStore, ATornEntryIsSkippedAndTheNextOneFound)
{
    const bytes whole = stored({entry(0, 1), entry(1, 1)});
    for (const std::size_t cut :
         {std::size_t{1}, std::size_t{4}, HISTORY_ENTRY_SIZE / 2, HISTORY_ENTRY_SIZE - 1}) {
        SCOPED_TRACE(cut);
        // The cast keeps the offset signed, as iterator arithmetic expects.
        bytes torn(whole.begin(), whole.end() - static_cast<long>(cut));
        history_scan scan = parse(torn);
        EXPECT_EQ(ids(scan), (std::vector<std::string>{"0.1"}));
        EXPECT_EQ(scan.damaged, 1);
        // An append after the torn one is found again.
        unsigned char next[HISTORY_ENTRY_SIZE];
        history_encode_entry(entry(0, 2), FOLDER, next);
        // The new entry starts right where the torn one stops. With a cut of 4 that is 4 bytes
        // before the place a full second entry would have ended, so a parser that steps by
        // HISTORY_ENTRY_SIZE alone would miss it; it has to search for the next entry.
        torn.insert(torn.end(), next, next + sizeof next);
        scan = parse(torn);
        EXPECT_EQ(ids(scan), (std::vector<std::string>{"0.1", "0.2"}));
    }
}

TEST(HistoryStore, AForeignOrNewerHistoryIsRefusedWhole)
{
    bytes newer = stored({entry(0, 1)});
    // Byte 16 is the header's version. It is changed here without a new checksum, so the verdict
    // must be not_history: a version may be believed only once the checksum holds.
    newer[16] = 2;
    // The header's checksum is over its version too.
    unsigned char header[HISTORY_HEADER_SIZE];
    history_encode_header(FOLDER, header);
    bytes resealed = newer;
    {
        // A header written by a later format: version 2, sealed again.
        bytes h(header, header + sizeof header);
        h[16] = 2;
        // CRC-32 worked out bit by bit over the first 28 bytes, starting from all ones and
        // inverted at the end. The test does this itself because history_encode_header has no
        // parameter for another version.
        std::uint32_t crc = 0xFFFFFFFFu;
        for (int i = 0; i < 28; ++i) {
            crc ^= h[static_cast<std::size_t>(i)];
            // The mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so
            // the polynomial is mixed in only when a one is shifted out.
            for (int b = 0; b < 8; ++b)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc = ~crc;
        // The checksum fills bytes 28 to 31, low byte first: 0x12345678 would be stored as 78 56
        // 34 12.
        for (int i = 0; i < 4; ++i)
            h[static_cast<std::size_t>(28 + i)] = static_cast<unsigned char>(crc >> (8 * i));
        // Only the header is replaced. The entry behind it is still good, so the empty result the
        // loop expects comes from the verdict and not from a damaged entry.
        std::copy(h.begin(), h.end(), resealed.begin());
    }
    const struct {
        const char* what;
        bytes data;
        history_verdict verdict;
    } cases[] = {
        {"random bytes", random_bytes(5000, 7), history_verdict::not_history},
        {"shorter than a header", bytes(header, header + 10), history_verdict::not_history},
        {"header damaged", newer, history_verdict::not_history},
        {"a newer format", resealed, history_verdict::newer},
        {"another folder's", stored({entry(0, 1)}, FOLDER + 1), history_verdict::other_folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused history must give no entries at all, even where, as with the newer format, the
        // entry itself is intact.
        const history_scan scan = parse(c.data);
        EXPECT_EQ(scan.verdict, c.verdict);
        EXPECT_TRUE(scan.entries.empty());
    }
}

TEST(HistoryStore, AnEntryOfAnotherFolderIsSkipped)
{
    // The header names FOLDER, so the file as a whole is accepted and only the added entry is out
    // of place. It is counted as foreign.
    bytes data = stored({entry(0, 1)});
    unsigned char other[HISTORY_ENTRY_SIZE];
    history_encode_entry(entry(0, 2), FOLDER + 1, other);
    data.insert(data.end(), other, other + sizeof other);
    const history_scan scan = parse(data);
    EXPECT_EQ(ids(scan), (std::vector<std::string>{"0.1"}));
    EXPECT_EQ(scan.foreign, 1);
}

TEST(HistoryStore, IdsAreSquadronDotNumber)
{
    const struct {
        const char* text;
        bool ok;
        int squadron;
        std::uint32_t serial;
    } cases[] = {
        {"0.1", true, 0, 1},   {"5.4294967295", true, 5, 4294967295u},
        {"6.1", false, 0, 0},  {"0.", false, 0, 0},
        {"0.1x", false, 0, 0}, {"01", false, 0, 0},
        {"", false, 0, 0},     {"0.4294967296", false, 0, 0},
        {"-1.1", false, 0, 0}, {"0.-1", false, 0, 0},
        {"0.01", false, 0, 0}, {"0.00", false, 0, 0},
        {"+1.2", false, 0, 0}, {"1.+2", false, 0, 0},
        {"1.2x", false, 0, 0}, {" 1.2", false, 0, 0},
        {"1.2 ", false, 0, 0}, {"1.99999999999999999999", false, 0, 0},
        {"1.10", true, 1, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int k = -1;
        std::uint32_t n = 0;
        EXPECT_EQ(history_parse_id(c.text, k, n), c.ok);
        if (c.ok) {
            EXPECT_EQ(k, c.squadron);
            EXPECT_EQ(n, c.serial);
        }
    }
}

// ---------------------------------------------------------------------------
// What the listing says changed

constexpr std::size_t COUNT_AT = PILOT_RECORDS_END - PILOT_RECORDS_OFFSET;

// Writes a name, callsign and status into every record, also those past count. Raising the count
// byte from 10 to 11 is then enough to bring in a complete pilot, record 10, named PILOTK.
squadron_bytes roster_of(int count)
{
    squadron_bytes b{};
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
        unsigned char* rec = b.roster + PILOT_RECORD_SIZE * i;
        const std::string name = "PILOT" + std::string(1, static_cast<char>('A' + i));
        std::memcpy(rec + 2, name.data(), name.size());
        // The callsign is the same for everyone, so the name alone tells these pilots apart.
        std::memcpy(rec + 18, "CALL", 4);
        rec[38] = ACTIVE;
    }
    // The count sits directly after the last pilot record.
    b.roster[COUNT_AT] = static_cast<unsigned char>(count);
    b.campaign[42] = 0x40; // fuel 0x42 40... little-endian
    b.campaign[43] = 0x42;
    return b;
}
unsigned char* rec(squadron_bytes& b, int i) { return b.roster + PILOT_RECORD_SIZE * i; }

TEST(HistoryChanges, SaysWhatChangedOfWhom)
{
    const squadron_bytes base = roster_of(10);
    const struct {
        const char* what;
        void (*edit)(squadron_bytes&);
        const char* summary;
    } cases[] = {
        {"nothing", [](squadron_bytes&) {}, "no change"},
        {"a sort, which moves records",
         [](squadron_bytes& b) {
             unsigned char tmp[PILOT_RECORD_SIZE];
             std::memcpy(tmp, rec(b, 0), sizeof tmp);
             std::memcpy(rec(b, 0), rec(b, 7), sizeof tmp);
             std::memcpy(rec(b, 7), tmp, sizeof tmp);
         },
         "no change"},
        {"a death and two kills",
         [](squadron_bytes& b) {
             rec(b, 3)[38] = KIA;
             rec(b, 3)[40] = 1;
             rec(b, 3)[60] = 1;
         },
         "PILOTD ACTIVE -> KIA, kills +2"},
        {"three changed",
         [](squadron_bytes& b) {
             rec(b, 1)[37] = 50;
             rec(b, 2)[34] = 99;
             rec(b, 5)[52] = 1;
         },
         "PILOTB fatigue; 2 others changed"},
        // Every record is compared, past the count too: a recount moves no
        // pilot in or out.
        {"the count up", [](squadron_bytes& b) { b.roster[COUNT_AT] = 11; }, "pilots 10 -> 11"},
        {"the count down", [](squadron_bytes& b) { b.roster[COUNT_AT] = 8; }, "pilots 10 -> 8"},
        {"renamed in his slot", [](squadron_bytes& b) { rec(b, 0)[2] = 'X'; },
         "PILOTA (CALL) renamed XILOTA (CALL)"},
        {"a new pilot in a slot",
         [](squadron_bytes& b) {
             std::memcpy(rec(b, 12) + 2, "NEWMAN", 6);
             std::memcpy(rec(b, 12) + 18, "ROOK", 4);
             rec(b, 12)[39] = 1;
         },
         "NEWMAN joined; PILOTM gone"},
        {"two renamed and a KIA past the count",
         [](squadron_bytes& b) {
             rec(b, 1)[18] = 'K';
             rec(b, 2)[2] = 'Q';
             rec(b, 20)[38] = KIA;
         },
         "2 renamed; PILOTU ACTIVE -> KIA"},
        {"fuel and aircraft",
         [](squadron_bytes& b) {
             b.campaign[42] = 0;
             b.campaign[SUPPLY_BLOCK_SIZE] = 3;
         },
         "fuel -64; aircraft +3"},
        {"ammunition", [](squadron_bytes& b) { b.campaign[0] = 9; }, "supplies changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        squadron_bytes after = base;
        c.edit(after);
        EXPECT_EQ(history_changes(&base, after), c.summary);
    }
    EXPECT_EQ(history_changes(nullptr, base), "first entry");
}

// Two pilots of the same name and callsign are matched in roster order.
TEST(HistoryChanges, TwinsAreMatchedInRosterOrder)
{
    squadron_bytes before = roster_of(3);
    // Record 2 becomes a full copy of record 0, so name and callsign cannot tell them apart.
    std::memcpy(rec(before, 2), rec(before, 0), PILOT_RECORD_SIZE);
    rec(before, 2)[39] = 5; // the second twin has flown five missions
    squadron_bytes after = before;
    // Matched in order, the first twin stays at 0 missions and the second goes from 5 to 6: one
    // change. Matched crosswise, 0 would meet 6 and 5 would meet 0, and two pilots would be
    // reported.
    rec(after, 2)[39] = 6;
    EXPECT_EQ(history_changes(&before, after), "PILOTA missions");
}

// ---------------------------------------------------------------------------
// The history of a game folder, through loads and saves

class History : public squadron_test {
protected:
    void SetUp() override
    {
        squadron_test::SetUp();
        place_ = dir_.path() + "/history";
        portable::set_env("WINGDESK_HISTORY", place_.c_str());
        ASSERT_TRUE(history_start());
    }
    void TearDown() override
    {
        history_stop();
        portable::unset_env("WINGDESK_HISTORY");
        squadron_test::TearDown();
    }
    history_scan scan()
    {
        history_scan s;
        std::string why;
        EXPECT_NE(history_read(s, why), history_status::unreadable) << why;
        return s;
    }
    // The interpreted bytes of squadron 0's files as they are now.
    static squadron_bytes files_now()
    {
        squadron_bytes b;
        EXPECT_TRUE(squadron_read_bytes(0, b));
        return b;
    }
    // The demo files and an empty history again, as a new run finds them.
    void start_afresh()
    {
        write_files(demo_files());
        std::filesystem::remove_all(place_);
        history_stop();
        ASSERT_TRUE(history_start());
        fresh_screen();
    }
    static int command(std::vector<std::string> args)
    {
        args.insert(args.begin(), "wingdesk");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int status = -1;
        EXPECT_TRUE(run_command(static_cast<int>(args.size()), argv.data(), status));
        return status;
    }
    std::string place_;
};

TEST_F(History, ALoadAndASaveEachAddAnEntryOfWhatTheFilesHold)
{
    ASSERT_EQ(load_first(), 1);
    history_scan s = scan();
    ASSERT_EQ(ids(s), (std::vector<std::string>{"0.1"}));
    EXPECT_EQ(s.entries[0].event, history_event::loaded);
    EXPECT_STREQ(s.entries[0].name, current_squad_name);
    EXPECT_TRUE(s.entries[0].bytes == files_now());

    // Loads again with the files untouched.
    squad_load();
    EXPECT_EQ(scan().entries.size(), 1u) << "a load of the same bytes adds nothing";

    edit_everything();
    ASSERT_TRUE(squad_save());
    s = scan();
    ASSERT_EQ(ids(s), (std::vector<std::string>{"0.1", "0.2"}));
    EXPECT_EQ(s.entries[1].event, history_event::saved);
    EXPECT_TRUE(s.entries[1].bytes == files_now());
    EXPECT_FALSE(s.entries[0].bytes == s.entries[1].bytes);
    EXPECT_TRUE(history_problem().empty()) << history_problem();
    // The game folder holds nothing new.
    EXPECT_EQ(list_dir(".").size(), demo_files().size() + 1);
}

TEST_F(History, ARestoreAndItsUndoAreByteExact)
{
    ASSERT_EQ(load_first(), 1);
    const file_set loaded = read_files(demo_files());
    edit_everything();
    ASSERT_TRUE(squad_save());
    const file_set saved = read_files(demo_files());

    // Another program changes a byte the editor does not interpret: the
    // restore keeps it as the file holds it.
    bytes roster = read_whole_file("squad0.sqf");
    // This byte lies outside what a history entry records, so no entry can bring it back or
    // overwrite it. The same flip is applied to both expected states below.
    roster[2100] ^= 0x5A;
    write_whole_file("squad0.sqf", roster);

    EXPECT_EQ(command({"--restore=0.1", "--yes"}), 0);
    file_set want = loaded;
    want["squad0.sqf"][2100] ^= 0x5A;
    EXPECT_TRUE(read_files(demo_files()) == want);
    history_scan s = scan();
    ASSERT_EQ(ids(s), (std::vector<std::string>{"0.1", "0.2", "0.3"}))
        << "the state before equals entry 0.2: it is not kept twice";
    EXPECT_EQ(s.entries[2].event, history_event::restored);

    // A restore is undone by restoring the entry that held the state before it. That state is now
    // the same as 0.3, so again only the restore itself adds an entry, 0.4.
    EXPECT_EQ(command({"--restore=0.2", "--yes"}), 0);
    want = saved;
    want["squad0.sqf"][2100] ^= 0x5A;
    EXPECT_TRUE(read_files(demo_files()) == want);
    EXPECT_EQ(ids(scan()), (std::vector<std::string>{"0.1", "0.2", "0.3", "0.4"}));
}

TEST_F(History, TheStateBeforeARestoreIsKeptFirst)
{
    ASSERT_EQ(load_first(), 1);
    edit_everything();
    // The simulation flies a mission: the files change behind the history.
    bytes roster = read_whole_file("squad0.sqf");
    roster[70] ^= 0x01;
    write_whole_file("squad0.sqf", roster);
    const file_set flown = read_files(demo_files());

    EXPECT_EQ(command({"--restore=0.1", "--yes"}), 0);
    const history_scan s = scan();
    ASSERT_EQ(ids(s), (std::vector<std::string>{"0.1", "0.2", "0.3"}));
    EXPECT_EQ(s.entries[1].event, history_event::changed) << "kept as another program left it";
    EXPECT_EQ(command({"--restore=0.2", "--yes"}), 0);
    EXPECT_TRUE(read_files(demo_files()) == flown);
}

// The squadron in memory as a save would write it, in the history's form.
squadron_bytes memory_bytes()
{
    squadron_image image;
    EXPECT_TRUE(squadron_read_image(0, image));
    encode_roster(image, pilot, num_pilots);
    encode_supplies(image, supply);
    return interpreted_bytes(image);
}

// The simulation flies a mission between the load and the save: the save
// keeps the files as the mission left them as a "changed" entry before it
// asks, whatever the answer, and a restore of that entry gives the game's
// files back byte for byte. Where the history already holds those bytes as
// its newest entry of the files (another WINGDESK loaded them), nothing is
// kept twice.
TEST_F(History, AMissionBeforeASaveIsKeptWhateverTheAnswer)
{
    const struct {
        char answer;
        bool recorded; // another WINGDESK's load recorded the mission's files
    } cases[] = {{'y', false}, {'n', false}, {'y', true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("answered ") + c.answer + (c.recorded ? ", already recorded" : ""));
        start_afresh();
        ASSERT_EQ(load_first(), 1);
        // The mission: a pilot's missions and the fuel, and a byte the
        // editor does not interpret.
        bytes roster = read_whole_file("squad0.sqf");
        roster[61 + 39] ^= 0x01;
        roster[2100] ^= 0x5A;
        write_whole_file("squad0.sqf", roster);
        bytes camp = read_whole_file("squad0.caf");
        camp[11708] ^= 0x10;
        write_whole_file("squad0.caf", camp);
        const file_set flown = read_files(demo_files());
        if (c.recorded) {
            ASSERT_TRUE(history_note(0, history_event::loaded, "SEA DRAGONS", files_now()));
        }
        edit_everything();

        kb_.forget_screens();
        script({c.answer});
        const bool saved = squad_save();
        EXPECT_EQ(saved, c.answer == 'y');
        ASSERT_FALSE(kb_.shots().empty());
        EXPECT_EQ(row_text(kb_.shots().front(), 21, 10, 9 + static_cast<int>(OVERWRITE.size())), OVERWRITE);
        const history_scan s = scan();
        std::vector<history_event> events;
        for (const history_entry& e : s.entries)
            events.push_back(e.event);
        std::vector<history_event> want = {history_event::loaded,
                                           c.recorded ? history_event::loaded : history_event::changed};
        if (c.answer == 'y')
            want.push_back(history_event::saved);
        ASSERT_EQ(events, want);
        const history_entry& mission = s.entries[1];
        squadron_image flown_image;
        std::memcpy(flown_image.roster, flown.at("squad0.sqf").data() + ROSTER_SPAN_FROM,
                    sizeof flown_image.roster);
        std::memcpy(flown_image.campaign, flown.at("squad0.caf").data() + CAMPAIGN_SPAN_FROM,
                    sizeof flown_image.campaign);
        EXPECT_TRUE(mission.bytes == interpreted_bytes(flown_image));
        if (c.answer == 'n') {
            EXPECT_TRUE(read_files(demo_files()) == flown) << "N writes nothing";
            continue;
        }
        EXPECT_FALSE(read_files(demo_files()) == flown);
        EXPECT_EQ(command({"--restore=" + history_id(mission), "--yes"}), 0);
        EXPECT_TRUE(read_files(demo_files()) == flown) << "the game's files back exactly";
    }
}

// The files changed again while the player was asked: that state is kept
// too before it is written over.
TEST_F(History, ChangesWhileTheQuestionWaitsAreKeptToo)
{
    ASSERT_EQ(load_first(), 1);
    const auto fly = [](unsigned char delta) {
        bytes roster = read_whole_file("squad0.sqf");
        roster[61 + 39] = static_cast<unsigned char>(roster[61 + 39] + delta);
        write_whole_file("squad0.sqf", roster);
    };
    fly(1);
    const squadron_bytes first = files_now();
    edit_everything();
    kb_.before(kb_.reads(), [&] { fly(1); }); // a second mission while the question waits
    script({'y'});
    const squadron_bytes second = [&] {
        squadron_bytes b = first;
        b.roster[39] = static_cast<unsigned char>(b.roster[39] + 1);
        return b;
    }();
    ASSERT_TRUE(squad_save());
    const history_scan s = scan();
    ASSERT_EQ(s.entries.size(), 4u);
    EXPECT_EQ(s.entries[1].event, history_event::changed);
    EXPECT_TRUE(s.entries[1].bytes == first);
    EXPECT_EQ(s.entries[2].event, history_event::changed);
    EXPECT_TRUE(s.entries[2].bytes == second);
    EXPECT_EQ(s.entries[3].event, history_event::saved);
    EXPECT_EQ(ids(s), (std::vector<std::string>{"0.1", "0.2", "0.3", "0.4"}));
}

// Unsaved edits kept at an end from outside are offered at the next load
// of their squadron, on row 21 in the overwrite question's colours, after
// the load's own entry: Y puts them into memory unsaved, N keeps the files'
// squadron; a later load does not ask again. A mission flown since the
// edits were kept is named in the question, which then ends in the last
// column.
TEST_F(History, KeptEditsAreOfferedAtTheNextLoad)
{
    const struct {
        char answer;
        bool mission;
    } cases[] = {{'n', false}, {'y', false}, {'Y', true}, {'N', true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("answered ") + c.answer + (c.mission ? ", a mission since" : ""));
        start_afresh();
        ASSERT_EQ(load_first(), 1);
        edit_everything();
        const squadron_bytes edits = memory_bytes();
        keep_for_recovery();
        history_write_recovery(); // the end from outside
        history_stop();           // the next run
        ASSERT_TRUE(history_start());
        if (c.mission) {
            bytes roster = read_whole_file("squad0.sqf");
            roster[61 + 39] ^= 0x01;
            write_whole_file("squad0.sqf", roster);
        }
        const squadron_bytes on_disk = files_now();

        fresh_screen();
        kb_.forget_screens();
        script({key_code::ENTER, 'x', c.answer});
        const std::size_t before_load = kb_.reads();
        ASSERT_EQ(squad_load_menu(), 1);
        ASSERT_EQ(kb_.reads() - before_load, 3u) << "one question, answered by Y or N only";
        const screen_state& asking = kb_.shots().back();
        const std::string row = row_text(asking, 21, 1, SCREEN_COLS);
        const std::string tail =
            c.mission ? " (FILES CHANGED SINCE) - RESTORE THEM? (Y/N)" : " WERE KEPT - RESTORE THEM? (Y/N)";
        const std::size_t from = c.mission ? SCREEN_COLS - (19 + 16 + tail.size()) : 9;
        EXPECT_EQ(row.substr(from, 19), "UNSAVED EDITS FROM ") << row;
        EXPECT_EQ(row.substr(from + 19 + 16, tail.size()), tail) << row;
        EXPECT_EQ(asking.cells[20][from].attr, (7 << 4) | 1);
        const history_scan s = scan();
        ASSERT_EQ(s.entries.size(), 3u);
        EXPECT_EQ(s.entries[1].event, history_event::recovered);
        EXPECT_TRUE(s.entries[1].bytes == edits);
        EXPECT_EQ(s.entries[2].event, history_event::loaded) << "the load's entry comes before the question";
        EXPECT_TRUE(s.entries[2].bytes == on_disk);
        // The question's row is blank again.
        EXPECT_EQ(row_text(console_screen(), 21, 1, SCREEN_COLS), std::string(SCREEN_COLS, ' '));

        const bool yes = c.answer == 'y' || c.answer == 'Y';
        EXPECT_TRUE(memory_bytes() == (yes ? edits : on_disk));
        EXPECT_TRUE(files_now() == on_disk) << "nothing written";
        if (yes) { // saved as any edit, over the mission with no question
            const std::size_t reads = kb_.reads();
            ASSERT_TRUE(squad_save());
            EXPECT_EQ(kb_.reads(), reads);
            EXPECT_TRUE(files_now() == edits);
        }

        fresh_screen();
        script({key_code::ENTER});
        const std::size_t reads = kb_.reads();
        ASSERT_EQ(squad_load_menu(), 1);
        EXPECT_EQ(kb_.reads() - reads, 1u) << "not asked again";
    }
}

TEST_F(History, CommandsSayWhatIsWrongByTheirStatus)
{
    ASSERT_EQ(load_first(), 1);
    const file_set before = read_files(demo_files());
    // The game folder's files as they are, a missing one as empty.
    const auto folder_now = [] {
        file_set now;
        for (const auto& f : demo_files())
            now[f.first] = std::filesystem::exists(f.first) ? read_whole_file(f.first) : bytes{};
        return now;
    };
    // Status 0 is success, 2 a request that cannot be understood or a history that cannot serve
    // it, and 1 squadron files that cannot take the restore. spoil is null where the files stay as
    // they are.
    const struct {
        const char* what;
        std::vector<std::string> args;
        void (*spoil)();
        int status;
    } cases[] = {
        {"listed", {"--history"}, nullptr, 0},
        {"an unknown id", {"--restore=0.9", "--yes"}, nullptr, 2},
        {"not an id", {"--restore=zero", "--yes"}, nullptr, 2},
        {"--yes alone", {"--yes"}, nullptr, 2},
        {"both", {"--history", "--restore=0.1"}, nullptr, 2},
        {"an option of the editor", {"--history", "-x"}, nullptr, 2},
        {"two folders", {"--history", "a", "b"}, nullptr, 2},
        {"the campaign file missing", {"--restore=0.1", "--yes"}, [] { std::remove("squad0.caf"); }, 1},
        {"the roster too short",
         {"--restore=0.1", "--yes"},
         [] { write_whole_file("squad0.sqf", bytes(100, 0)); },
         1},
        {"a damaged history",
         {"--restore=0.1", "--yes"},
         [] {
             const std::string file = history_file();
             write_whole_file(file, random_bytes(3000, 1));
         },
         2},
        {"a damaged history listed",
         {"--history"},
         [] { write_whole_file(history_file(), random_bytes(3000, 1)); },
         2},
    };
    // Kept from before the loop because some cases overwrite the history; every case starts from
    // this copy and the original game files.
    const bytes history = read_whole_file(history_file());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_files(before);
        write_whole_file(history_file(), history);
        if (c.spoil)
            c.spoil();
        // Taken after the spoiling, so the comparison shows what the command did and not what the
        // case prepared.
        const file_set spoiled = folder_now();
        EXPECT_EQ(command(c.args), c.status);
        EXPECT_TRUE(folder_now() == spoiled) << "the game folder is not written";
    }
}

TEST_F(History, AFolderWithoutHistoryListsNothing)
{
    // Nothing has been loaded yet, so listing finds no entries and succeeds, while a restore has
    // no entry 0.1 to work from.
    EXPECT_EQ(command({"--history"}), 0);
    EXPECT_EQ(command({"--restore=0.1", "--yes"}), 2);
}

TEST_F(History, EachSquadronKeepsItsLastEntries)
{
    const squadron_bytes other = numbered_bytes(1);
    // The oldest entry of the file belongs to squadron 1. It must survive the many notes of
    // squadron 0, since the limit counts per squadron.
    ASSERT_TRUE(history_note(1, history_event::loaded, "OTHER", other));
    // Three notes more than are kept, so serials 1 to 3 drop out and 4 to HISTORY_KEEP + 3 remain.
    // The seeds differ, so no note repeats the bytes of the one before.
    for (int i = 0; i < HISTORY_KEEP + 3; ++i)
        ASSERT_TRUE(history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(i + 10)));
    const history_scan s = scan();
    std::vector<std::string> want = {"1.1"};
    for (int n = 4; n <= HISTORY_KEEP + 3; ++n)
        want.push_back("0." + std::to_string(n));
    EXPECT_EQ(ids(s), want);
    // The last turn has i = HISTORY_KEEP + 2, and its seed is i + 10.
    EXPECT_TRUE(s.entries.back().bytes == numbered_bytes(HISTORY_KEEP + 12));
    EXPECT_EQ(s.damaged, 0);
    ASSERT_TRUE(history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(5)));
    EXPECT_EQ(history_id(scan().entries.back()), "0." + std::to_string(HISTORY_KEEP + 4))
        << "numbers are never used again";
    // The history's own folder: the history, its lock and the index.
    EXPECT_EQ(list_dir(place_).size(), 3u);
}

TEST_F(History, AHistoryThatCannotBeWrittenNeverHoldsASaveUp)
{
    history_stop();
    // A plain file stands where the path needs a folder, so the history's folder cannot be
    // created. history_start still succeeds, and the trouble shows only through history_problem.
    write_whole_file("not-a-folder", bytes{1});
    portable::set_env("WINGDESK_HISTORY", (dir_.path() + "/not-a-folder/history").c_str());
    ASSERT_TRUE(history_start());
    ASSERT_EQ(load_first(), 1);
    edit_everything();
    EXPECT_TRUE(squad_save());
    squadron_bytes b = files_now();
    EXPECT_EQ(b.roster[COUNT_AT], 11) << "the save went through";
    EXPECT_NE(history_problem().find("wingdesk: the campaign history cannot be written"), std::string::npos)
        << history_problem();
}

TEST_F(History, OffKeepsNothing)
{
    history_stop();
    portable::set_env("WINGDESK_HISTORY", "off");
    // Switched off is a choice and not a failure: history_start returns false, loads and saves
    // work as usual, and no problem is reported.
    EXPECT_FALSE(history_start());
    ASSERT_EQ(load_first(), 1);
    EXPECT_TRUE(squad_save());
    EXPECT_FALSE(history_on());
    EXPECT_TRUE(history_problem().empty());
}

// Every call the history makes on its files failed in turn, with each
// error and as half a read or write: the save goes through whatever
// happens, a failure is told, and what the history holds afterwards is
// still its own, with no damaged entry believed.
TEST_F(History, EveryFailedCallOfTheHistoryIsToldAndHarmsNothing)
{
    ASSERT_EQ(load_first(), 1);
    // The history with its single entry 0.1, put back before each round.
    const bytes clean_history = read_whole_file(history_file());
    struct recorded {
        file_call call;
        std::string file;
    };
    // Static so that the callback below can reach it without a capture, which a plain function
    // pointer could not carry. It outlives the test, hence the clear.
    static std::vector<recorded> calls;
    calls.clear();
    file_fault_plan watch;
    // Returning 0 lets the call go ahead: this first run only records the order of the calls and
    // their files.
    watch.before_call = [](long, file_call call, const char* file, void*) {
        calls.push_back({call, file});
        return 0;
    };
    edit_everything();
    file_faults_arm(watch);
    ASSERT_TRUE(squad_save());
    file_faults_disarm();
    // What the squadron files must hold after every round, whichever history call failed.
    const file_set saved = read_files(demo_files());

    const struct {
        const char* name;
        int error;
    } kinds[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"half", 0}};
    long walked = 0;
    for (std::size_t n = 1; n <= calls.size(); ++n) {
        // True when the path does not begin with place_. Calls are numbered from 1 and the vector
        // from 0, hence n - 1.
        if (calls[n - 1].file.rfind(place_, 0) != 0)
            continue; // the squadron files' own calls have walks of their own
        for (const auto& k : kinds) {
            // An error of 0 stands for half a transfer, which has a meaning only for reads and
            // writes.
            if (k.error == 0 && calls[n - 1].call != file_call::read && calls[n - 1].call != file_call::write)
                continue;
            SCOPED_TRACE("call " + std::to_string(n) + " (" + file_call_name(calls[n - 1].call) + " " +
                         calls[n - 1].file + ") " + k.name);
            ++walked;
            // Each round starts from the same files, history and edits as the recorded save, and
            // arms the fault only afterwards. Otherwise the save could make other calls and number
            // n would hit a different one.
            write_files(demo_files());
            write_whole_file(history_file(), clean_history);
            history_start(); // the problem of the last round forgotten
            squad_load();
            edit_everything();
            file_fault_plan plan;
            plan.fail_call = static_cast<long>(n);
            plan.error = k.error;
            file_faults_arm(plan);
            EXPECT_TRUE(squad_save());
            file_faults_disarm();
            EXPECT_TRUE(read_files(demo_files()) == saved) << "the save is whole";
            // Half a read is read on; the lock file holds no data, and its
            // lock goes with its close whatever the close reports.
            const bool harmless = (k.error == 0 && calls[n - 1].call == file_call::read) ||
                                  (calls[n - 1].call == file_call::close &&
                                   calls[n - 1].file.find(".lock") != std::string::npos);
            // The two harmless kinds may still be reported; the test just does not demand it.
            if (!harmless) {
                EXPECT_FALSE(history_problem().empty()) << "the failure is told";
            }
            const history_scan s = scan();
            ASSERT_EQ(s.verdict, history_verdict::ok);
            // Either the new entry got in whole, equal to the files just saved, or only the old
            // 0.1 is there. Anything else would be a damaged entry taken for a good one.
            for (const history_entry& e : s.entries)
                EXPECT_TRUE(e.bytes == files_now() || history_id(e) == "0.1");
            // The next append goes in, after whatever a torn one left.
            ASSERT_TRUE(history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(3)));
            EXPECT_TRUE(scan().entries.back().bytes == numbered_bytes(3));
        }
    }
    // Guards against a walk that tests nothing: if no recorded path began with place_, the loop
    // would skip every call and still pass.
    EXPECT_GE(walked, 10);
}

// A mission between the load and a save or a restore, every call of the
// history's failed in turn: a save still writes the squadron whole (the
// history never holds it up), a restore whose "changed" entry cannot be
// kept writes nothing, and the history holds only whole entries of states
// the files had.
TEST_F(History, EveryFailedCallOfAChangedEntryHarmsNothing)
{
    ASSERT_EQ(load_first(), 1);
    const bytes clean_history = read_whole_file(history_file());
    const squadron_bytes loaded = files_now();
    const auto fly = [] {
        bytes roster = read_whole_file("squad0.sqf");
        roster[61 + 39] ^= 0x01;
        write_whole_file("squad0.sqf", roster);
    };
    const struct {
        const char* what;
        bool restore;
    } flows[] = {{"a save answered Y", false}, {"a restore", true}};
    for (const auto& f : flows) {
        SCOPED_TRACE(f.what);
        // What a clean run of the flow calls and leaves.
        file_set flown;
        const auto run_flow = [&] {
            write_files(demo_files());
            write_whole_file(history_file(), clean_history);
            history_start();
            squad_load();
            fly();
            flown = read_files(demo_files());
            edit_everything();
            script({'y'});
            return f.restore ? command({"--restore=0.1", "--yes"}) == 0 : squad_save();
        };
        std::vector<testkit::recorded_call> calls;
        file_set done;
        {
            fresh_screen();
            calls = testkit::calls_of([&] { EXPECT_TRUE(run_flow()); });
            done = read_files(demo_files());
        }
        long walked = 0;
        for (std::size_t n = 1; n <= calls.size(); ++n) {
            if (calls[n - 1].file.rfind(place_, 0) != 0 || calls[n - 1].call == file_call::close)
                continue;
            SCOPED_TRACE("call " + std::to_string(n) + " (" + file_call_name(calls[n - 1].call) + " " +
                         calls[n - 1].file + ")");
            fresh_screen();
            file_fault_plan plan;
            plan.fail_call = static_cast<long>(n);
            plan.error = EIO;
            const bool ok = [&] {
                file_faults_arm(plan);
                const bool r = run_flow();
                file_faults_disarm();
                return r;
            }();
            kb_.drop_rest();
            const history_scan s = scan();
            ASSERT_EQ(s.verdict, history_verdict::ok);
            EXPECT_EQ(s.damaged, 0);
            const squadron_bytes now = files_now();
            for (const history_entry& e : s.entries)
                EXPECT_TRUE(e.bytes == loaded || e.bytes == now || e.event == history_event::changed)
                    << history_id(e);
            if (ok) {
                EXPECT_TRUE(read_files(demo_files()) == done) << "the flow is whole";
                continue;
            }
            ++walked; // a restore that fails says why with its status
            EXPECT_TRUE(f.restore) << "a save is never held up by its history";
            EXPECT_TRUE(read_files(demo_files()) == flown)
                << "a restore whose entry is not kept writes nothing";
        }
        EXPECT_EQ(walked > 0, f.restore);
    }
}

// ---------------------------------------------------------------------------
// Entries kept when a run is ended from outside

// The files of the history's folder, as a test names them.
struct kept_kit {
    std::string place;
    // The history's own name, "<folder>" of "<folder>.history".
    static std::string base()
    {
        const std::string file = history_file();
        const std::size_t from = file.find_last_of("/\\") + 1;
        return file.substr(from, file.size() - from - std::strlen(".history"));
    }
    static std::uint64_t folder() { return std::stoull(base(), nullptr, 16); }
    std::string path(const std::string& name) const { return place + "/" + name; }
    std::vector<std::string> kept_files() const
    {
        std::vector<std::string> out;
        for (const std::string& name : list_dir(place))
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".kept") == 0)
                out.push_back(name);
        return out;
    }
    // A kept file as a handler writes it: whole entries, no header.
    static bytes kept_bytes(const std::vector<history_entry>& entries, std::uint64_t of = folder())
    {
        bytes out;
        for (const history_entry& e : entries) {
            out.resize(out.size() + HISTORY_ENTRY_SIZE);
            history_encode_entry(e, of, out.data() + out.size() - HISTORY_ENTRY_SIZE);
        }
        return out;
    }
};

std::size_t times_in(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The handler's write leaves the history as it is: the entry goes into a
// file of its own, which the next run moves in under the next id, says so
// for unsaved edits (a save's own entry needs no word), and removes.
TEST_F(History, AKeptEntryWaitsInAFileOfItsOwnForTheNextRun)
{
    const kept_kit kit{place_};
    const struct {
        history_event event;
        bool told;
    } cases[] = {// A kept recovered entry would be offered at the next round's load.
                 {history_event::saved, false},
                 {history_event::recovered, true}};
    std::uint32_t next = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(history_event_name(c.event));
        ASSERT_EQ(load_first(), 1);
        const bytes history = read_whole_file(history_file());
        const squadron_bytes edits = numbered_bytes(static_cast<int>(next));
        history_prepare_recovery(0, c.event, "SEA DRAGONS", edits);
        history_write_recovery();
        history_write_recovery(); // once only
        EXPECT_EQ(read_whole_file(history_file()), history) << "the history is not touched";
        const std::vector<std::string> kept = kit.kept_files();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].rfind(kit.base() + ".", 0), 0u) << kept[0];
        const bytes data = read_whole_file(kit.path(kept[0]));
        ASSERT_EQ(data.size(), HISTORY_ENTRY_SIZE) << "one whole entry";

        testing::internal::CaptureStderr();
        ASSERT_TRUE(history_start()); // the next run
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string id = "0." + std::to_string(next);
        EXPECT_TRUE(kit.kept_files().empty());
        ASSERT_EQ(history_adopted().size(), 1u);
        EXPECT_EQ(history_id(history_adopted()[0]), id);
        const history_scan s = scan();
        ASSERT_FALSE(s.entries.empty());
        EXPECT_EQ(history_id(s.entries.back()), id);
        EXPECT_EQ(s.entries.back().event, c.event);
        EXPECT_TRUE(s.entries.back().bytes == edits);
        const std::string line = std::string("wingdesk: unsaved edits of squadron 0 from ") +
                                 history_local_time(s.entries.back().time) + " are kept as entry " + id +
                                 ": wingdesk --restore=" + id + "\n";
        EXPECT_EQ(said, c.told ? line : "");
        next += 2; // the next round's load, then its kept entry
    }
}

// Kept files of several runs, each numbered ahead by its own run: moved in
// by the time they were kept, with ids the history gives them as it
// stands. A torn file, one of another folder and a link are left as they
// are and named once each; another history's files are not looked at.
TEST_F(History, KeptFilesAreNumberedAsTheHistoryStandsAndBadOnesLeft)
{
    for (std::uint32_t n = 1; n <= 3; ++n)
        ASSERT_TRUE(
            history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(static_cast<int>(n))));
    ASSERT_TRUE(history_note(1, history_event::saved, "OTHER", numbered_bytes(50)));
    const kept_kit kit{place_};
    const std::string b = kit.base();
    const auto kept = [&](int squadron, std::int64_t time, int seed) {
        history_entry e = entry(squadron, 2, history_event::recovered); // numbered ahead: 0.2, 1.2
        e.time = time;
        e.bytes = numbered_bytes(seed);
        return e;
    };
    write_whole_file(kit.path(b + ".300-2.kept"), kept_kit::kept_bytes({kept(0, 1700000300, 30)}));
    write_whole_file(kit.path(b + ".100-1.kept"), kept_kit::kept_bytes({kept(0, 1700000100, 10)}));
    write_whole_file(kit.path(b + ".200-1.kept"), kept_kit::kept_bytes({kept(1, 1700000200, 20)}));
    const bytes torn = kept_kit::kept_bytes({kept(0, 1700000400, 40)});
    const struct {
        std::string name;
        bytes data;
    } bad[] = {{b + ".400-1.kept", bytes(torn.begin(), torn.begin() + 1000)},
               {b + ".500-1.kept", {}},
               {b + ".600-1.kept", kept_kit::kept_bytes({kept(0, 1700000600, 60)}, FOLDER)}};
    for (const auto& f : bad)
        write_whole_file(kit.path(f.name), f.data);
    const std::string others = "0123456789abcdef.100-1.kept";
    write_whole_file(kit.path(others), kept_kit::kept_bytes({kept(0, 1700000700, 70)}, FOLDER));
    write_whole_file(dir_.path() + "/elsewhere", torn);
    std::error_code linked;
    std::filesystem::create_symlink(dir_.path() + "/elsewhere", kit.path(b + ".700-1.kept"), linked);

    testing::internal::CaptureStderr();
    ASSERT_TRUE(history_start());
    const std::string said = testing::internal::GetCapturedStderr();
    const history_scan s = scan();
    EXPECT_EQ(ids(s), (std::vector<std::string>{"0.1", "0.2", "0.3", "1.1", "0.4", "1.2", "0.5"}));
    const int seeds[] = {10, 20, 30};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(s.entries[4 + i].bytes == numbered_bytes(seeds[i])) << i;
    EXPECT_EQ(history_adopted().size(), 3u);
    EXPECT_EQ(times_in(said, "are kept as entry"), 3u);
    for (const auto& f : bad) {
        EXPECT_EQ(times_in(said, f.name), 1u) << f.name << " named once in:\n" << said;
        EXPECT_EQ(read_whole_file(kit.path(f.name)), f.data) << "left as it is";
    }
    EXPECT_EQ(times_in(said, others), 0u);
    EXPECT_TRUE(std::filesystem::exists(kit.path(others)));
    if (!linked) {
        EXPECT_EQ(times_in(said, b + ".700-1.kept"), 1u);
        EXPECT_TRUE(std::filesystem::is_symlink(kit.path(b + ".700-1.kept")));
        EXPECT_EQ(read_whole_file(dir_.path() + "/elsewhere"), torn);
    }
    std::vector<std::string> left = kit.kept_files();
    EXPECT_EQ(left.size(), std::size(bad) + 1 + (linked ? 0 : 1)) << "the whole ones removed";
}

// Every call of moving kept entries in failed in turn, with each error and
// as half a read or write: the history stays whole, and each kept entry is
// in it or still in its file for the next run, which moves it in. None is
// lost and no id is given twice.
TEST_F(History, EveryFailedCallOfMovingKeptEntriesInLosesNone)
{
    for (std::uint32_t n = 1; n <= 3; ++n)
        ASSERT_TRUE(
            history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(static_cast<int>(n))));
    const std::string file = history_file();
    const bytes history = read_whole_file(file);
    const kept_kit kit{place_};
    const std::string names[] = {kit.base() + ".1-1.kept", kit.base() + ".2-1.kept"};
    const int seeds[] = {41, 42};
    const auto set_up = [&] {
        write_whole_file(file, history);
        for (std::size_t i = 0; i < 2; ++i) {
            history_entry e = entry(0, 0, history_event::recovered);
            e.bytes = numbered_bytes(seeds[i]);
            write_whole_file(kit.path(names[i]), kept_kit::kept_bytes({e}));
        }
    };
    const auto times_kept = [](const history_scan& s, int seed) {
        return std::count_if(s.entries.begin(), s.entries.end(),
                             [&](const history_entry& e) { return e.bytes == numbered_bytes(seed); });
    };
    set_up();
    testing::internal::CaptureStderr();
    const std::vector<testkit::recorded_call> calls = testkit::calls_of([] { ASSERT_TRUE(history_start()); });
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(scan().entries.size(), 5u) << "a clean run moves both in";

    const struct {
        const char* name;
        int error;
    } kinds[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"half", 0}};
    for (std::size_t n = 1; n <= calls.size(); ++n) {
        const testkit::recorded_call& call = calls[n - 1];
        for (const auto& k : kinds) {
            if (k.error == 0 && call.call != file_call::read && call.call != file_call::write)
                continue;
            SCOPED_TRACE("call " + std::to_string(n) + " (" + file_call_name(call.call) + " " + call.file +
                         ") " + k.name);
            set_up();
            file_fault_plan plan;
            plan.fail_call = static_cast<long>(n);
            plan.error = k.error;
            testing::internal::CaptureStderr();
            file_faults_arm(plan);
            history_start();
            file_faults_disarm();
            history_scan s = scan();
            ASSERT_EQ(s.verdict, history_verdict::ok);
            EXPECT_EQ(s.damaged, 0);
            for (std::size_t i = 0; i < 2; ++i)
                EXPECT_TRUE(times_kept(s, seeds[i]) > 0 || std::filesystem::exists(kit.path(names[i])))
                    << names[i] << " neither moved in nor left";
            history_start(); // the next run
            testing::internal::GetCapturedStderr();
            s = scan();
            EXPECT_EQ(s.damaged, 0);
            std::vector<std::string> all = ids(s);
            std::sort(all.begin(), all.end());
            EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an id given twice";
            for (std::size_t i = 0; i < 2; ++i)
                EXPECT_GE(times_kept(s, seeds[i]), 1) << names[i];
            EXPECT_TRUE(kit.kept_files().empty());
        }
    }
}

// A link at any name of the history's folder is never followed: what it
// points to is neither read nor written nor created, whatever the history
// does there (its first entry and the index, an append, a trim, the lock,
// moving kept entries in).
TEST_F(History, NoFileOfTheHistoryIsOpenedThroughALink)
{
    const kept_kit kit{place_};
    const std::string b = kit.base();
    const std::string file = history_file();
    const std::string target = dir_.path() + "/target";
    const bytes theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    std::vector<history_entry> full;
    for (std::uint32_t n = 1; n <= HISTORY_KEEP; ++n)
        full.push_back(entry(0, n));
    const bytes full_history = stored_history(full, kept_kit::folder());
    const struct {
        const char* what;
        std::string name;
        bool target_there;
        bool with_history; // a history at the number kept beside the link
        bool refused;      // the entry is not written
    } cases[] = {
        {"the history, to a file", b + ".history", true, false, true},
        {"the history, to nothing", b + ".history", false, false, true},
        {"the lock", b + ".lock", true, true, true},
        {"the history written anew", b + ".new", true, true, false},
        {"the index", "index", true, false, false},
        {"a kept file", b + ".1-1.kept", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        history_stop();
        std::filesystem::remove_all(place_);
        std::filesystem::remove(target);
        std::filesystem::create_directories(place_);
        if (c.with_history)
            write_whole_file(file, full_history);
        if (c.target_there)
            write_whole_file(target, theirs);
        std::error_code e;
        std::filesystem::create_symlink(target, kit.path(c.name), e);
        if (e)
            GTEST_SKIP() << "no symbolic links here: " << e.message();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(history_start());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(7)), !c.refused);
        EXPECT_EQ(history_problem().empty(), !c.refused) << history_problem();
        if (c.target_there) {
            EXPECT_EQ(read_whole_file(target), theirs);
        } else {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        if (!c.refused) {
            const history_scan s = scan();
            ASSERT_FALSE(s.entries.empty());
            EXPECT_TRUE(s.entries.back().bytes == numbered_bytes(7));
            EXPECT_EQ(s.entries.size(), c.with_history ? std::size_t{HISTORY_KEEP} : 1u) << "trimmed";
        }
        if (c.name.ends_with(".kept")) {
            EXPECT_EQ(times_in(said, c.name), 1u) << said;
        }
    }
}

#ifndef _WIN32
// The history's folder must be the user's alone: one others may write in
// (or another user's) turns the history off for the run with one line, and
// nothing of it is read or written.
TEST_F(History, AFolderOthersMayWriteInTurnsTheHistoryOff)
{
    ASSERT_TRUE(history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(1)));
    const std::string file = history_file();
    const bytes history = read_whole_file(file);
    const kept_kit kit{place_};
    write_whole_file(kit.path(kit.base() + ".1-1.kept"), kept_kit::kept_bytes({entry(0, 9)}));
    const struct {
        const char* what;
        mode_t mode;
        bool owned;
        bool on;
    } cases[] = {
        {"0700", 0700, true, true},
        {"0755", 0755, true, true},
        {"group may write", 0770, true, false},
        {"others may write", 0703, true, false},
        {"another user's", 0700, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        history_stop();
        ASSERT_EQ(::chmod(place_.c_str(), c.mode), 0);
        if (!c.owned && (::geteuid() != 0 || ::chown(place_.c_str(), 65534, 65534) != 0))
            continue; // only the superuser can give the folder away
        testing::internal::CaptureStderr();
        EXPECT_EQ(history_start(), c.on);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string refusal = "wingdesk: the campaign history is off for this run: " + place_ +
                                    " belongs to another user or others may write in it\n";
        // The commands give that reason once, and no other.
        for (const auto& [option, status] : {std::pair{"--history", 0}, std::pair{"--diff", 2}}) {
            if (c.on)
                break;
            testing::internal::CaptureStderr();
            EXPECT_EQ(command({option}), status) << option;
            EXPECT_EQ(testing::internal::GetCapturedStderr(), refusal) << option;
        }
        if (!c.owned) {
            ASSERT_EQ(::chown(place_.c_str(), ::geteuid(), ::getegid()), 0);
        }
        if (c.on) {
            EXPECT_EQ(said.find("wingdesk: the campaign history is off"), std::string::npos) << said;
            // The kept entry moved in on the first run that may; put back for the next.
            history_scan s = scan();
            ASSERT_EQ(s.entries.size(), 2u);
            write_whole_file(file, history);
            write_whole_file(kit.path(kit.base() + ".1-1.kept"), kept_kit::kept_bytes({entry(0, 9)}));
            continue;
        }
        EXPECT_EQ(said, refusal);
        EXPECT_FALSE(history_on());
        ASSERT_EQ(load_first(), 1);
        EXPECT_TRUE(history_problem().empty()) << "said once, at the start";
        EXPECT_EQ(read_whole_file(file), history);
        EXPECT_EQ(kit.kept_files().size(), 1u);
    }
}
#endif

// An append torn by a full disk is cut back; where even the cutting back
// fails, the next append first cuts off what the torn one left. Either
// way no reader ever meets the torn bytes.
TEST_F(History, AnAppendTornByAFullDiskLeavesNothingTornForReaders)
{
    ASSERT_EQ(load_first(), 1);
    edit_everything();
    ASSERT_TRUE(squad_save());
    const bytes history = read_whole_file(history_file());
    const std::vector<testkit::recorded_call> calls = testkit::calls_of(
        [] { ASSERT_TRUE(history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(8))); });
    long entry_write = 0;
    for (std::size_t n = 1; n <= calls.size() && entry_write == 0; ++n)
        if (calls[n - 1].call == file_call::write && calls[n - 1].file == history_file())
            entry_write = static_cast<long>(n);
    ASSERT_GT(entry_write, 0);

    for (const bool cut_back_fails : {false, true}) {
        SCOPED_TRACE(cut_back_fails ? "the cutting back fails too" : "cut back");
        write_whole_file(history_file(), history);
        history_start();
        file_fault_plan plan;
        plan.fail_call = entry_write;
        plan.error = 0; // half the entry written: the disk full
        if (cut_back_fails)
            plan.before_call = [](long, file_call call, const char*, void*) {
                return call == file_call::truncate ? ENOSPC : 0;
            };
        file_faults_arm(plan);
        EXPECT_FALSE(history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(8)));
        file_faults_disarm();
        EXPECT_NE(history_problem().find("No space left on device"), std::string::npos) << history_problem();
        EXPECT_EQ(scan().damaged, cut_back_fails ? 1 : 0) << "what the torn append left";

        ASSERT_TRUE(history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(9)));
        const history_scan s = scan();
        EXPECT_EQ(s.damaged, 0);
        EXPECT_EQ(ids(s), (std::vector<std::string>{"0.1", "0.2", "0.3"}));
        EXPECT_TRUE(s.entries.back().bytes == numbered_bytes(9));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(command({"--history"}), 0);
        EXPECT_EQ(command({"--diff"}), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(said.find("damaged"), std::string::npos) << said;
    }
}

// The entries of a history file as (id, bytes), to compare histories whole.
std::vector<std::pair<std::string, squadron_bytes>> contents(const std::vector<history_entry>& entries)
{
    std::vector<std::pair<std::string, squadron_bytes>> out;
    for (const history_entry& e : entries)
        out.emplace_back(history_id(e), e.bytes);
    return out;
}

bool same_entries(const std::vector<history_entry>& a, const std::vector<history_entry>& b)
{
    const auto x = contents(a);
    const auto y = contents(b);
    return x.size() == y.size() &&
           std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) {
               return p.first == q.first && p.second == q.second;
           });
}

// Every call of a history's first entry (its folder made, the header, the
// index) and of an entry that trims the history (the history written anew,
// put in the old one's place) failed in turn: the failure is told, and the
// history left is whole, with no torn bytes: the entries it held, with the
// new one or without it, trimmed or not. No history written anew is left
// beside it, the index holds whole lines, and the next entry goes in.
TEST_F(History, EveryFailedCallOfAFirstEntryOrATrimLeavesTheHistoryWhole)
{
    for (int i = 0; i < HISTORY_KEEP; ++i)
        ASSERT_TRUE(history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(i + 10)));
    const bytes full = read_whole_file(history_file()); // one entry short of a trim
    std::string fresh = history_file();
    fresh.replace(fresh.size() - std::strlen(".history"), std::string::npos, ".new");
    const std::string index = fresh.substr(0, fresh.find_last_of("/\\") + 1) + "index";
    const squadron_bytes added = numbered_bytes(999);

    const struct {
        const char* what;
        bytes history; // before the entry; empty: no history folder at all
    } cases[] = {{"a first entry", {}}, {"an entry that trims", full}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto set_up = [&] {
            std::filesystem::remove_all(place_);
            if (!c.history.empty()) {
                std::filesystem::create_directories(place_);
                write_whole_file(history_file(), c.history);
            }
            history_start(); // the folder taken as it is now and the problem forgotten
        };
        const auto add = [&] { return history_note(0, history_event::saved, "SEA DRAGONS", added); };
        // What the history may hold afterwards: as before, with the entry,
        // or with the entry and trimmed.
        set_up();
        const std::vector<history_entry> before = scan().entries;
        const std::vector<testkit::recorded_call> calls = testkit::calls_of([&] { ASSERT_TRUE(add()); });
        const std::vector<history_entry> with_it = scan().entries;
        std::vector<history_entry> untrimmed = before;
        untrimmed.push_back(with_it.back());
        EXPECT_EQ(untrimmed.size() - with_it.size(), c.history.empty() ? 0u : 1u) << "the trim drops one";

        const struct {
            const char* name;
            int error;
        } kinds[] = {{"EIO", EIO}, {"half", 0}};
        for (std::size_t n = 1; n <= calls.size(); ++n) {
            const testkit::recorded_call& call = calls[n - 1];
            for (const auto& k : kinds) {
                const bool moves = call.call == file_call::read || call.call == file_call::write;
                if (k.error == 0 && !moves)
                    continue;
                SCOPED_TRACE("call " + std::to_string(n) + " (" + file_call_name(call.call) + " " +
                             call.file + ") " + k.name);
                set_up();
                file_fault_plan plan;
                plan.fail_call = static_cast<long>(n);
                plan.error = k.error;
                file_faults_arm(plan);
                add();
                file_faults_disarm();
                // Half a read is read on; the lock file holds no data; the
                // index is for a person reading it, and its failure no
                // failure of the history.
                const bool harmless =
                    (k.error == 0 && call.call == file_call::read) ||
                    (call.call == file_call::close && call.file.find(".lock") != std::string::npos) ||
                    call.file == index;
                if (!harmless) {
                    EXPECT_FALSE(history_problem().empty()) << "the failure is told";
                }
                const history_scan s = scan();
                ASSERT_EQ(s.verdict, history_verdict::ok);
                EXPECT_EQ(s.damaged, 0) << "no torn bytes are left";
                EXPECT_TRUE(same_entries(s.entries, before) || same_entries(s.entries, untrimmed) ||
                            same_entries(s.entries, with_it))
                    << s.entries.size() << " entries";
                EXPECT_FALSE(std::filesystem::exists(fresh)) << "no history written anew is left";
                if (std::filesystem::exists(index)) {
                    const bytes lines = read_whole_file(index);
                    EXPECT_TRUE(lines.empty() || lines.back() == '\n') << "the index holds whole lines";
                }
                ASSERT_TRUE(history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(3)));
                EXPECT_TRUE(scan().entries.back().bytes == numbered_bytes(3));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// One history per folder, however its path is spelt

std::string hex_name(std::uint64_t folder)
{
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.history", static_cast<unsigned long long>(folder));
    return name;
}

// The lines of a text file.
std::vector<std::string> lines_of(const std::string& file)
{
    const bytes text = read_whole_file(file);
    std::vector<std::string> lines;
    std::string line;
    for (const unsigned char c : text) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    return lines;
}

// A game folder with a long name, of its own, in the scratch folder; the
// history as the runs of other spellings of its path kept it.
class HistorySpellings : public History {
protected:
    void SetUp() override
    {
        History::SetUp();
        real_ = std::filesystem::absolute("Falcon 3 Gold Squadrons");
        ASSERT_TRUE(std::filesystem::create_directory(real_));
        final_ = state_place::final_path(real_.string());
        ASSERT_FALSE(final_.empty());
        folder_ = history_folder_id(state_place::compared_form(final_));
    }
    void TearDown() override
    {
        std::filesystem::current_path(dir_.path());
        History::TearDown();
    }
    // The history of folder: three entries of its own, a torn stretch and
    // another folder's entry among them.
    static bytes kept(std::uint64_t folder)
    {
        bytes b = stored({entry(0, 1, history_event::loaded), entry(0, 2)}, folder);
        b.insert(b.end(), 100, 0x5A);
        unsigned char other[HISTORY_ENTRY_SIZE];
        history_encode_entry(entry(1, 1), FOLDER, other);
        b.insert(b.end(), other, other + sizeof other);
        history_encode_entry(entry(3, 1), folder, other);
        b.insert(b.end(), other, other + sizeof other);
        return b;
    }
    // The history of an earlier run in the folder spelt as spelt, which
    // keyed it by that spelling, named by the index after a line for a
    // history no longer there and one of another folder.
    void keep_under(const std::filesystem::path& spelt)
    {
        std::filesystem::create_directories(place_);
        old_ = history_folder_id(spelt.string());
        ASSERT_NE(old_, folder_);
        write_whole_file(file_of(old_), kept(old_));
        std::filesystem::create_directory("Another Game");
        const std::string another = std::filesystem::absolute("Another Game").string();
        write_whole_file(file_of(FOLDER), stored({entry(0, 1)}));
        const std::string index = "00000000000000aa.history " + real_.string() + "\n" + hex_name(FOLDER) +
                                  " " + another + "\n" + hex_name(old_) + " " + spelt.string() + "\n";
        write_whole_file(place_ + "/index", bytes(index.begin(), index.end()));
    }
    std::string file_of(std::uint64_t folder) const
    {
        return place_ + std::string(1, state_place::separator()) + hex_name(folder);
    }
    // A spelling of the folder's path that a run keying the history by the
    // path as given gave another history (capitals are the folder's own key
    // on Windows).
    std::filesystem::path spelt_otherwise() const
    {
        for (const portable::spelling& s : portable::other_spellings(real_))
            if (history_folder_id(s.path.string()) != folder_)
                return s.path;
        ADD_FAILURE() << "no other spelling";
        return real_;
    }

    std::filesystem::path real_;
    std::string final_;
    std::uint64_t folder_ = 0, old_ = 0;
};

// Each spelling enters the folder and adds an entry: every entry goes into
// one history, which the index names once, by the folder's path as the
// system shows it.
TEST_F(HistorySpellings, EverySpellingOfTheFolderReachesItsOneHistory)
{
    std::filesystem::current_path(real_);
    ASSERT_TRUE(history_start());
    const std::string file = history_file();
    EXPECT_EQ(file, file_of(folder_));
    ASSERT_TRUE(history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(1)));
    std::size_t added = 1;
    for (const portable::spelling& s : portable::other_spellings(real_)) {
        SCOPED_TRACE(std::string(s.what) + ": " + s.path.string());
        std::filesystem::current_path(s.path);
        ASSERT_TRUE(history_start());
        EXPECT_EQ(history_file(), file);
        ASSERT_TRUE(
            history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(static_cast<int>(++added))));
        EXPECT_EQ(scan().entries.size(), added);
    }
    EXPECT_EQ(lines_of(place_ + "/index"), std::vector<std::string>{hex_name(folder_) + " " + final_});
}

// A history kept under another spelling becomes the folder's when the
// folder has none: byte for byte but for the folder's identity, its torn
// stretch and another folder's entry included, and its numbers go on. The
// history of another folder in the index is left alone.
TEST_F(HistorySpellings, AHistoryUnderAnotherSpellingIsTakenOverWhole)
{
    keep_under(spelt_otherwise());
    const bytes another = read_whole_file(file_of(FOLDER));
    std::filesystem::current_path(real_);
    ASSERT_TRUE(history_start());
    EXPECT_TRUE(history_problem().empty()) << history_problem();
    EXPECT_TRUE(read_whole_file(history_file()) == kept(folder_));
    EXPECT_FALSE(std::filesystem::exists(file_of(old_))) << "the other spelling's history is gone";
    EXPECT_TRUE(read_whole_file(file_of(FOLDER)) == another);
    const std::vector<std::string> index = lines_of(place_ + "/index");
    ASSERT_FALSE(index.empty());
    EXPECT_EQ(index.back(), hex_name(folder_) + " " + final_);
    const history_scan s = scan();
    EXPECT_EQ(ids(s), (std::vector<std::string>{"0.1", "0.2", "3.1"}));
    EXPECT_EQ(s.damaged, 1);
    EXPECT_EQ(s.foreign, 1);
    ASSERT_TRUE(history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(7)));
    EXPECT_EQ(history_id(scan().entries.back()), "0.3");
}

// Both spellings with a history: the folder's own is used, the other is
// left as it is, and the listing names it once.
TEST_F(HistorySpellings, WithTwoHistoriesTheFoldersOwnIsUsedAndTheOtherNamed)
{
    keep_under(spelt_otherwise());
    const bytes own = stored({entry(0, 5)}, folder_);
    write_whole_file(file_of(folder_), own);
    std::filesystem::current_path(real_);
    ASSERT_TRUE(history_start());
    EXPECT_EQ(ids(scan()), std::vector<std::string>{"0.5"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(command({"--history"}), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string other = history_other_spelling();
    EXPECT_EQ(other, file_of(old_));
    const std::size_t at = said.find(other);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(other, at + 1), std::string::npos) << "named once: " << said;
    EXPECT_TRUE(read_whole_file(file_of(folder_)) == own);
    EXPECT_TRUE(read_whole_file(file_of(old_)) == kept(old_));
}

// Each call of calls failed in turn, with EIO and, where it moves bytes,
// as half a read or write: set_up, then act with the call failed, then
// check(call, half).
template <class SetUp, class Act, class Check>
void fail_each_call(const std::vector<testkit::recorded_call>& calls, SetUp set_up, Act act, Check check)
{
    for (std::size_t n = 1; n <= calls.size(); ++n) {
        const testkit::recorded_call& call = calls[n - 1];
        for (const int error : {EIO, 0}) {
            const bool half = error == 0;
            if (half && call.call != file_call::read && call.call != file_call::write)
                continue;
            SCOPED_TRACE("call " + std::to_string(n) + " (" + file_call_name(call.call) + " " + call.file +
                         ") " + (half ? "half" : "EIO"));
            set_up();
            file_fault_plan plan;
            plan.fail_call = static_cast<long>(n);
            plan.error = error;
            file_faults_arm(plan);
            act();
            file_faults_disarm();
            check(call, half);
        }
    }
}

// Every call of a take-over failed in turn: no history written anew is
// left, the history is the other spelling's as it was or the folder's
// whole, a failure to write it is told, and the next start takes it over.
TEST_F(HistorySpellings, EveryFailedCallOfATakeOverLeavesOneWholeHistory)
{
    const std::filesystem::path spelt = spelt_otherwise();
    std::filesystem::current_path(real_);
    const auto set_up = [&] {
        history_stop(); // every run starts with no folder of the last one open
        std::filesystem::remove_all(place_);
        keep_under(spelt);
    };
    set_up();
    const std::vector<testkit::recorded_call> calls = testkit::calls_of([] { ASSERT_TRUE(history_start()); });
    std::string fresh = file_of(folder_);
    fresh.replace(fresh.size() - std::strlen(".history"), std::string::npos, ".new");
    fail_each_call(
        calls, set_up, [] { history_start(); },
        [&](const testkit::recorded_call& call, bool half) {
            EXPECT_FALSE(std::filesystem::exists(fresh)) << "no history written anew is left";
            if (std::filesystem::exists(file_of(folder_)))
                EXPECT_TRUE(read_whole_file(file_of(folder_)) == kept(folder_));
            else
                EXPECT_TRUE(read_whole_file(file_of(old_)) == kept(old_));
            if (call.file == fresh && !(half && call.call == file_call::read)) {
                EXPECT_FALSE(history_problem().empty()) << "the failure is told";
            }
            const bytes index = read_whole_file(place_ + "/index");
            EXPECT_TRUE(index.empty() || index.back() == '\n') << "the index holds whole lines";
            ASSERT_TRUE(history_start());
            EXPECT_TRUE(read_whole_file(history_file()) == kept(folder_));
        });
    EXPECT_GE(calls.size(), 10u) << "the take-over's calls were recorded";
}

} // namespace

// ---------------------------------------------------------------------------
// One pilot brought back

namespace {

int slot_of(const PILOT* p, const char* name)
{
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        if (pilot_called(p[i], name, ""))
            return i;
    return -1;
}

void set_text(PILOT& p, const char* name, const char* callsign)
{
    char n[17], c[17];
    std::snprintf(n, sizeof n, "%s", name);
    std::snprintf(c, sizeof c, "%s", callsign);
    p.set_name(n);
    p.set_callsign(c);
}

// The demo's THORNTON (SLIDER), slot 7, ACTIVE, shot down with a Purple
// Heart and re-sorted past the count; CHANDLER flies a mission; fuel burnt;
// and bytes that no one interprets changed in both files.
void fly_the_mission()
{
    edit_roster([](PILOT* p, int& count) {
        p[6].set_status(KIA);
        p[6].set_medal(6, 1);
        p[0].set_num_missions(151);
        handle_reactivation(p, count);
    });
    bytes roster = read_whole_file("squad0.sqf"), camp = read_whole_file("squad0.caf");
    roster[2100] ^= 0x5A;
    roster[2900] ^= 0x5A;
    camp[11712] ^= 0x5A;
    camp[100] ^= 0x5A;
    put_le(camp, 11666 + 42, 375000 - 71000, 4);
    write_whole_file("squad0.sqf", roster);
    write_whole_file("squad0.caf", camp);
}

// What bringing THORNTON back as held gives the files flown: his 66 bytes
// where he is, the count recounted, the records re-sorted as after the
// roster grid; everything else as flown.
file_set thornton_back(const file_set& flown, const squadron_bytes& held)
{
    squadron_image image, then = image_of(held);
    PILOT now[NUM_PILOT_RECORDS], was[NUM_PILOT_RECORDS];
    int count = 0, was_count = 0;
    const bytes& roster = flown.at("squad0.sqf");
    std::memcpy(image.roster, roster.data() + ROSTER_SPAN_FROM, sizeof image.roster);
    decode_roster(image, now, count);
    decode_roster(then, was, was_count);
    now[slot_of(now, "THORNTON")] = was[slot_of(was, "THORNTON")];
    handle_reactivation(now, count);
    file_set want = flown;
    bytes& out = want["squad0.sqf"];
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        std::memcpy(out.data() + PILOT_RECORDS_OFFSET + PILOT_RECORD_SIZE * i, now[i].raw(),
                    PILOT_RECORD_SIZE);
    put_le(out, PILOT_COUNT_OFFSET, static_cast<std::uint32_t>(count), 2);
    return want;
}

} // namespace

TEST_F(History, OnePilotBackByteForByteTheRestAsFlown)
{
    ASSERT_EQ(load_first(), 1); // 0.1
    const squadron_bytes held = files_now();
    fly_the_mission();
    const file_set flown = read_files(demo_files());
    const file_set want = thornton_back(flown, held);

    testing::internal::CaptureStdout();
    EXPECT_EQ(command({"--restore=0.1", "--pilot=thornton", "--yes"}), 0);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(read_files(demo_files()) == want);
    // His record is the entry's, byte for byte.
    const bytes roster = read_whole_file("squad0.sqf");
    bool found = false;
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i)
        found = found || std::memcmp(roster.data() + PILOT_RECORDS_OFFSET + PILOT_RECORD_SIZE * i,
                                     held.roster + PILOT_RECORD_SIZE * 6, PILOT_RECORD_SIZE) == 0;
    EXPECT_TRUE(found);
    EXPECT_EQ(said.rfind("Squadron 0 (SEA DRAGONS): THORNTON (SLIDER) back as entry 0.1 of ", 0), 0u) << said;
    EXPECT_NE(said.find(": KIA -> ACTIVE; Purple Heart -1\n  pilots 25 -> 26\n"), std::string::npos) << said;
    EXPECT_NE(said.find(": slot "), std::string::npos) << "the pilots the re-sort moves are named\n" << said;
    EXPECT_TRUE(said.size() > 1 && said.substr(said.rfind('\n', said.size() - 2)) ==
                                       "\nsquadron 0: THORNTON (SLIDER) restored from entry 0.1; wingdesk "
                                       "--restore=0.2 undoes it\n")
        << said;
    const history_scan s = scan();
    ASSERT_EQ(ids(s), (std::vector<std::string>{"0.1", "0.2", "0.3"}));
    EXPECT_EQ(s.entries[1].event, history_event::changed) << "the mission kept first";
    EXPECT_EQ(s.entries[2].event, history_event::restored);
    EXPECT_TRUE(s.entries[2].bytes == files_now());

    // The undo gives the mission back, every byte.
    EXPECT_EQ(command({"--restore=0.2", "--yes"}), 0);
    EXPECT_TRUE(read_files(demo_files()) == flown);
}

TEST_F(History, AGonePilotIntoHisOldSlot)
{
    ASSERT_EQ(load_first(), 1); // 0.1
    const squadron_bytes held = files_now();
    const file_set loaded = read_files(demo_files());

    // A pilot who joined since has his slot: he is replaced, and named.
    edit_roster([](PILOT* p, int&) {
        set_text(p[6], "ROOKIE", "NEWBIE");
        p[6].set_num_missions(0);
    });
    const file_set joined = read_files(demo_files());
    testing::internal::CaptureStdout();
    EXPECT_EQ(command({"--restore=0.1", "--pilot=THORNTON", "--callsign=SLIDER", "--yes"}), 0);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("THORNTON (SLIDER) back as entry 0.1 of "), std::string::npos) << said;
    EXPECT_NE(said.find(" holds him, in slot 7: in place of ROOKIE (NEWBIE), who joined since\n"),
              std::string::npos)
        << said;
    EXPECT_TRUE(read_files(demo_files()) == loaded) << "his record in slot 7, nothing else changed";
    EXPECT_EQ(std::memcmp(read_whole_file("squad0.sqf").data() + PILOT_RECORDS_OFFSET + PILOT_RECORD_SIZE * 6,
                          held.roster + PILOT_RECORD_SIZE * 6, PILOT_RECORD_SIZE),
              0);
    EXPECT_EQ(command({"--restore=0.2", "--yes"}), 0) << "ROOKIE is kept by the entry written first";
    EXPECT_TRUE(read_files(demo_files()) == joined);

    // A pilot of the entry has it: refused, naming him, nothing written.
    edit_roster([](PILOT* p, int&) {
        p[6] = p[7]; // DONOVAN moves up
        set_text(p[7], "ROOKIE", "NEWBIE");
        p[7].set_num_missions(0);
    });
    const file_set moved = read_files(demo_files());
    const std::size_t entries = scan().entries.size();
    testing::internal::CaptureStderr();
    EXPECT_EQ(command({"--restore=0.1", "--pilot=THORNTON", "--yes"}), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        err,
        "wingdesk: THORNTON (SLIDER) is gone, and his slot 7 of entry 0.1 now holds DONOVAN (SNAKEBITE), "
        "also a pilot of that entry; nothing restored\n");
    EXPECT_TRUE(read_files(demo_files()) == moved);
    EXPECT_EQ(scan().entries.size(), entries);
}

TEST_F(History, APilotRestoreRefusesWhatItCannotTell)
{
    ASSERT_EQ(load_first(), 1); // 0.1
    // Entry 0.2: a second THORNTON, of another callsign, and a twin of
    // CHANDLER (BOOMERANG).
    edit_roster([](PILOT* p, int&) {
        set_text(p[19], "THORNTON", "TYPHOON");
        set_text(p[20], "CHANDLER", "BOOMERANG");
    });
    squad_load();
    ASSERT_EQ(ids(scan()), (std::vector<std::string>{"0.1", "0.2"}));
    const file_set before = read_files(demo_files());
    const bytes history = read_whole_file(history_file());
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"--restore=0.2", "--pilot=NOBODY", "--yes"}, 2, "wingdesk: no pilot NOBODY in entry 0.2\n"},
        {{"--restore=0.2", "--pilot=thornton", "--callsign=ace", "--yes"},
         2,
         "wingdesk: no pilot THORNTON (ACE) in entry 0.2\n"},
        {{"--restore=0.2", "--pilot=THORNTON", "--yes"},
         2,
         "wingdesk: several pilots of entry 0.2 are THORNTON: THORNTON (SLIDER) in slot 7, THORNTON "
         "(TYPHOON) in "
         "slot 20; name one with --callsign=CALLSIGN\n"},
        {{"--restore=0.2", "--pilot=CHANDLER", "--callsign=BOOMERANG", "--yes"},
         2,
         "wingdesk: several pilots of entry 0.2 are CHANDLER (BOOMERANG): CHANDLER (BOOMERANG) in slot 1, "
         "CHANDLER (BOOMERANG) in slot 21\n"},
        {{"--restore=0.9", "--pilot=THORNTON", "--yes"}, 2, "wingdesk: no such entry '0.9' in "},
        {{"--restore=0.2", "--pilot=\xE2\x82\xAC", "--yes"},
         2,
         "wingdesk: a name or callsign with a character no squadron file can hold\n"},
        {{"--restore=0.2", "--pilot=THORNTON", "--callsign=TYPHOON", "--yes"},
         0,
         ""}, // as entry 0.2 holds him: nothing to do
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        write_whole_file(history_file(), history);
        testing::internal::CaptureStderr();
        EXPECT_EQ(command(c.args), c.status);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.substr(0, c.err.size()), c.err);
        EXPECT_TRUE(read_files(demo_files()) == before) << "nothing written";
        EXPECT_TRUE(read_whole_file(history_file()) == history) << "nothing kept";
    }
}

// Another program writes the files between the restore's look at them and
// its write: nothing is written over what it wrote, which the history keeps.
TEST_F(History, APilotRestoreWritesNothingOverFilesChangedMeanwhile)
{
    ASSERT_EQ(load_first(), 1);
    fly_the_mission();
    struct hook_state {
        int opens = 0;
    } state;
    file_fault_plan plan;
    plan.ctx = &state;
    plan.before_call = [](long, file_call call, const char* file, void* ctx) {
        auto* st = static_cast<hook_state*>(ctx);
        const std::string name = file;
        if (call == file_call::open && name.size() >= 10 &&
            name.compare(name.size() - 10, 10, "squad0.sqf") == 0 && ++st->opens == 2) {
            bytes roster = read_whole_file("squad0.sqf");
            roster[PILOT_RECORDS_OFFSET + 39] ^= 0x01; // the simulation flies again
            write_whole_file("squad0.sqf", roster);
        }
        return 0;
    };
    file_faults_arm(plan);
    testing::internal::CaptureStderr();
    const int status = command({"--restore=0.1", "--pilot=THORNTON", "--yes"});
    const std::string err = testing::internal::GetCapturedStderr();
    file_faults_disarm();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("changed while the restore was shown; nothing restored"), std::string::npos) << err;
    const file_set now = read_files(demo_files());
    const history_scan s = scan();
    ASSERT_EQ(s.entries.size(), 2u);
    EXPECT_EQ(s.entries[1].event, history_event::changed);
    EXPECT_TRUE(s.entries[1].bytes == files_now()) << "what the other program wrote is kept";
    EXPECT_GE(slot_of(decode_state(image_of(files_now())).pilots, "THORNTON"), 25) << "still past the count";
}

// Every call of the file layer that the restore of one pilot makes, failed
// in turn (an error, or a read or write that moves half its bytes): the
// squadron's files are either as flown or as restored, whole, and the
// history holds only whole entries; a restore that says it is done is.
TEST_F(History, EveryFailedCallOfAPilotRestoreLeavesTheFilesWhole)
{
    ASSERT_EQ(load_first(), 1);
    const squadron_bytes held = files_now();
    fly_the_mission();
    const file_set flown = read_files(demo_files());
    const file_set want = thornton_back(flown, held);
    const bytes clean_history = read_whole_file(history_file());
    const auto run = [&] {
        write_files(flown);
        write_whole_file(history_file(), clean_history);
        history_start();
        return command({"--restore=0.1", "--pilot=THORNTON", "--yes"});
    };
    std::vector<testkit::recorded_call> calls;
    testing::internal::CaptureStdout();
    calls = testkit::calls_of([&] { EXPECT_EQ(run(), 0); });
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(read_files(demo_files()) == want);
    long failed = 0;
    for (const int error : {EIO, 0})
        for (std::size_t n = 1; n <= calls.size(); ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + " (" + file_call_name(calls[n - 1].call) + " " +
                         calls[n - 1].file + "), error " + std::to_string(error));
            file_fault_plan plan;
            plan.fail_call = static_cast<long>(n);
            plan.error = error;
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            const int status = [&] {
                file_faults_arm(plan);
                const int r = run();
                file_faults_disarm();
                return r;
            }();
            testing::internal::GetCapturedStdout();
            testing::internal::GetCapturedStderr();
            const file_set now = read_files(demo_files());
            EXPECT_TRUE(now == flown || now == want);
            if (status == 0) {
                EXPECT_TRUE(now == want) << "done is done";
            } else {
                ++failed;
            }
            const history_scan s = scan();
            ASSERT_EQ(s.verdict, history_verdict::ok);
            EXPECT_EQ(s.damaged, 0);
        }
    EXPECT_GT(failed, 0);
}

TEST_F(History, OneSquadronsHistoryOrAUsageError)
{
    ASSERT_EQ(load_first(), 1);
    squadron_bytes one;
    ASSERT_TRUE(squadron_read_bytes(1, one));
    ASSERT_TRUE(history_note(1, history_event::loaded, "NIGHT RAVENS", one));
    testing::internal::CaptureStdout();
    EXPECT_EQ(command({"--history", "--squadron=1"}), 0);
    const std::string listed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(listed.rfind("1.1    ", 0), 0u) << listed;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1) << listed;
    const std::string here = std::filesystem::current_path().string();
    for (const char* k : {"5", "7", "123"}) {
        SCOPED_TRACE(k);
        testing::internal::CaptureStderr();
        EXPECT_EQ(command({"--history", std::string("--squadron=") + k}), 2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "wingdesk: no squadron " + std::string(k) + " in " + here + ": it has squadrons 0 to 4\n");
    }
}

// ---------------------------------------------------------------------------
// The folder a double-click starts in

namespace {

// The folder picker's stand-in: the folder it gives ("" for Cancel), and
// how often it was shown.
std::string picker_gives;
int picker_shown = 0;
bool stand_in_picker(std::string& folder)
{
    ++picker_shown;
    folder = picker_gives;
    return !folder.empty();
}

} // namespace

class ChosenFolder : public History {
protected:
    void SetUp() override
    {
        History::SetUp();
        game_ = state_place::final_path(".");
        std::filesystem::create_directory("desktop");
        std::filesystem::create_directory("empty");
        ASSERT_TRUE(enter_directory("desktop"));
        picker_shown = 0;
    }
    void TearDown() override
    {
        enter_directory(game_.c_str());
        History::TearDown();
    }
    std::string here() { return state_place::final_path("."); }
    std::string game_;
};

TEST_F(ChosenFolder, APickedGameFolderIsKeptAndFoundAgain)
{
    const struct {
        const char* step;
        std::string kept_before; // folder.txt's folder; "-" for none
        std::string picks;       // "" for Cancel
        bool entered;
        int shown;
        std::string ends_in; // "desktop", "game", "empty"
        std::string kept_after;
    } steps[] = {
        {"nothing kept, Cancel", "-", "", false, 1, "desktop", ""},
        {"a folder without the files", "-", "empty", true, 1, "empty", ""},
        {"the game's folder is picked", "-", "game", true, 1, "game", "game"},
        {"found again without the picker", "game", "", true, 0, "game", "game"},
        {"the kept folder lost its files", "empty", "game", true, 1, "game", "game"},
        {"the kept folder is gone", "gone", "", false, 1, "desktop", "gone"},
    };
    const auto path_of = [this](const std::string& name) {
        return name == "game" ? game_ : game_ + state_place::separator() + name;
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        ASSERT_TRUE(enter_directory((game_ + "/desktop").c_str()));
        std::filesystem::remove(place_ + "/folder.txt");
        if (s.kept_before != "-") {
            ASSERT_TRUE(history_keep_chosen_folder(path_of(s.kept_before)));
        }
        picker_gives = s.picks.empty() ? "" : path_of(s.picks);
        picker_shown = 0;
        EXPECT_EQ(enter_chosen_folder(stand_in_picker), s.entered);
        EXPECT_EQ(picker_shown, s.shown);
        EXPECT_EQ(here(), path_of(s.ends_in));
        EXPECT_EQ(history_chosen_folder(), s.kept_after.empty() ? "" : path_of(s.kept_after));
    }
    // In the game's folder itself nothing is asked.
    ASSERT_TRUE(enter_directory(game_.c_str()));
    picker_shown = 0;
    EXPECT_FALSE(enter_chosen_folder(stand_in_picker));
    EXPECT_EQ(picker_shown, 0);
}

// folder.txt is one whole line or the one before, whichever call fails;
// a file of more than one line is no folder.
TEST_F(ChosenFolder, EveryFailedCallOfKeepingTheFolderLeavesOneWholeFile)
{
    ASSERT_TRUE(history_keep_chosen_folder("/old/place"));
    file_fault_plan watch;
    file_faults_arm(watch);
    ASSERT_TRUE(history_keep_chosen_folder(game_));
    const long calls = file_faults_calls();
    file_faults_disarm();
    ASSERT_GT(calls, 3);
    for (const int error : {EIO, ENOSPC, 0}) {
        for (long n = 1; n <= calls; ++n) {
            SCOPED_TRACE(std::to_string(error) + " at call " + std::to_string(n));
            ASSERT_TRUE(history_keep_chosen_folder("/old/place"));
            file_fault_plan plan;
            plan.fail_call = n;
            plan.error = error;
            file_faults_arm(plan);
            const bool kept = history_keep_chosen_folder(game_);
            file_faults_disarm();
            EXPECT_EQ(history_chosen_folder(), kept ? game_ : "/old/place");
            EXPECT_FALSE(std::filesystem::exists(place_ + "/folder.txt.new"));
        }
    }
    write_whole_file(place_ + "/folder.txt", bytes{'/', 'a', '\n', '/', 'b', '\n'});
    EXPECT_EQ(history_chosen_folder(), "");
}
