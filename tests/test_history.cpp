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

#include "command_line.h"
#include "file_faults.h"
#include "history.h"
#include "history_fixture.h"
#include "save_kit.h"
#include "state_place.h"

using namespace save_kit;

namespace {

constexpr std::uint64_t FOLDER = 0x1234567890abcdefull;

squadron_bytes numbered_bytes(int seed)
{
    squadron_bytes b;
    const bytes r = random_bytes(sizeof b.roster + sizeof b.campaign, static_cast<std::uint32_t>(seed));
    std::memcpy(b.roster, r.data(), sizeof b.roster);
    std::memcpy(b.campaign, r.data() + sizeof b.roster, sizeof b.campaign);
    return b;
}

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
    const std::vector<history_entry> written = {entry(0, 1, history_event::loaded), entry(3, 1),
                                                entry(0, 2, history_event::recovered),
                                                entry(0, 3, history_event::restored)};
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
    const std::size_t second = HISTORY_HEADER_SIZE + HISTORY_ENTRY_SIZE;
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{5}, std::size_t{16}, std::size_t{20}, std::size_t{24}, std::size_t{40},
          std::size_t{1500}, HISTORY_ENTRY_SIZE - 50, HISTORY_ENTRY_SIZE - 1}) {
        SCOPED_TRACE(at);
        bytes bad = good;
        bad[second + at] ^= 0x10;
        const history_scan scan = parse(bad);
        ASSERT_EQ(scan.verdict, history_verdict::ok);
        EXPECT_EQ(ids(scan), (std::vector<std::string>{"0.1", "0.3"}));
        EXPECT_EQ(scan.damaged, 1);
    }
}

TEST(HistoryStore, ATornEntryIsSkippedAndTheNextOneFound)
{
    const bytes whole = stored({entry(0, 1), entry(1, 1)});
    for (const std::size_t cut :
         {std::size_t{1}, std::size_t{4}, HISTORY_ENTRY_SIZE / 2, HISTORY_ENTRY_SIZE - 1}) {
        SCOPED_TRACE(cut);
        bytes torn(whole.begin(), whole.end() - static_cast<long>(cut));
        history_scan scan = parse(torn);
        EXPECT_EQ(ids(scan), (std::vector<std::string>{"0.1"}));
        EXPECT_EQ(scan.damaged, 1);
        // An append after the torn one is found again.
        unsigned char next[HISTORY_ENTRY_SIZE];
        history_encode_entry(entry(0, 2), FOLDER, next);
        torn.insert(torn.end(), next, next + sizeof next);
        scan = parse(torn);
        EXPECT_EQ(ids(scan), (std::vector<std::string>{"0.1", "0.2"}));
    }
}

TEST(HistoryStore, AForeignOrNewerHistoryIsRefusedWhole)
{
    bytes newer = stored({entry(0, 1)});
    newer[16] = 2;
    // The header's checksum is over its version too.
    unsigned char header[HISTORY_HEADER_SIZE];
    history_encode_header(FOLDER, header);
    bytes resealed = newer;
    {
        // A header written by a later format: version 2, sealed again.
        bytes h(header, header + sizeof header);
        h[16] = 2;
        std::uint32_t crc = 0xFFFFFFFFu;
        for (int i = 0; i < 28; ++i) {
            crc ^= h[static_cast<std::size_t>(i)];
            for (int b = 0; b < 8; ++b)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc = ~crc;
        for (int i = 0; i < 4; ++i)
            h[static_cast<std::size_t>(28 + i)] = static_cast<unsigned char>(crc >> (8 * i));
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
        const history_scan scan = parse(c.data);
        EXPECT_EQ(scan.verdict, c.verdict);
        EXPECT_TRUE(scan.entries.empty());
    }
}

TEST(HistoryStore, AnEntryOfAnotherFolderIsSkipped)
{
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

squadron_bytes roster_of(int count)
{
    squadron_bytes b{};
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
        unsigned char* rec = b.roster + PILOT_RECORD_SIZE * i;
        const std::string name = "PILOT" + std::string(1, static_cast<char>('A' + i));
        std::memcpy(rec + 2, name.data(), name.size());
        std::memcpy(rec + 18, "CALL", 4);
        rec[38] = ACTIVE;
    }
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
        {"one joined", [](squadron_bytes& b) { b.roster[COUNT_AT] = 11; }, "PILOTK joined"},
        {"two gone", [](squadron_bytes& b) { b.roster[COUNT_AT] = 8; }, "2 gone"},
        {"renamed: one gone, one joined", [](squadron_bytes& b) { rec(b, 0)[2] = 'X'; },
         "XILOTA joined; PILOTA gone"},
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
    std::memcpy(rec(before, 2), rec(before, 0), PILOT_RECORD_SIZE);
    rec(before, 2)[39] = 5; // the second twin has flown five missions
    squadron_bytes after = before;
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
    EXPECT_EQ(s.entries[1].event, history_event::loaded);
    EXPECT_EQ(command({"--restore=0.2", "--yes"}), 0);
    EXPECT_TRUE(read_files(demo_files()) == flown);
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
    const bytes history = read_whole_file(history_file());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_files(before);
        write_whole_file(history_file(), history);
        if (c.spoil)
            c.spoil();
        const file_set spoiled = folder_now();
        EXPECT_EQ(command(c.args), c.status);
        EXPECT_TRUE(folder_now() == spoiled) << "the game folder is not written";
    }
}

TEST_F(History, AFolderWithoutHistoryListsNothing)
{
    EXPECT_EQ(command({"--history"}), 0);
    EXPECT_EQ(command({"--restore=0.1", "--yes"}), 2);
}

TEST_F(History, EachSquadronKeepsItsLastEntries)
{
    const squadron_bytes other = numbered_bytes(1);
    ASSERT_TRUE(history_note(1, history_event::loaded, "OTHER", other));
    for (int i = 0; i < HISTORY_KEEP + 3; ++i)
        ASSERT_TRUE(history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(i + 10)));
    const history_scan s = scan();
    std::vector<std::string> want = {"1.1"};
    for (int n = 4; n <= HISTORY_KEEP + 3; ++n)
        want.push_back("0." + std::to_string(n));
    EXPECT_EQ(ids(s), want);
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
    const bytes clean_history = read_whole_file(history_file());
    struct recorded {
        file_call call;
        std::string file;
    };
    static std::vector<recorded> calls;
    calls.clear();
    file_fault_plan watch;
    watch.before_call = [](long, file_call call, const char* file, void*) {
        calls.push_back({call, file});
        return 0;
    };
    edit_everything();
    file_faults_arm(watch);
    ASSERT_TRUE(squad_save());
    file_faults_disarm();
    const file_set saved = read_files(demo_files());

    const struct {
        const char* name;
        int error;
    } kinds[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"half", 0}};
    long walked = 0;
    for (std::size_t n = 1; n <= calls.size(); ++n) {
        if (calls[n - 1].file.rfind(place_, 0) != 0)
            continue; // the squadron files' own calls have walks of their own
        for (const auto& k : kinds) {
            if (k.error == 0 && calls[n - 1].call != file_call::read && calls[n - 1].call != file_call::write)
                continue;
            SCOPED_TRACE("call " + std::to_string(n) + " (" + file_call_name(calls[n - 1].call) + " " +
                         calls[n - 1].file + ") " + k.name);
            ++walked;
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
            if (!harmless) {
                EXPECT_FALSE(history_problem().empty()) << "the failure is told";
            }
            const history_scan s = scan();
            ASSERT_EQ(s.verdict, history_verdict::ok);
            for (const history_entry& e : s.entries)
                EXPECT_TRUE(e.bytes == files_now() || history_id(e) == "0.1");
            // The next append goes in, after whatever a torn one left.
            ASSERT_TRUE(history_note(0, history_event::saved, "SEA DRAGONS", numbered_bytes(3)));
            EXPECT_TRUE(scan().entries.back().bytes == numbered_bytes(3));
        }
    }
    EXPECT_GE(walked, 10);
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
            history_start(); // the folder let go and the problem forgotten
            std::filesystem::remove_all(place_);
            if (!c.history.empty()) {
                std::filesystem::create_directories(place_);
                write_whole_file(history_file(), c.history);
            }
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
