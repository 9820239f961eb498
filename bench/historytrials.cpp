// Trials of the campaign history against the ends a WINGDESK meets from
// outside, each on a fresh demo folder with a history of its own, the real
// program driven in a pseudo-terminal at random moments:
// - trims: a WINGDESK with unsaved edits ended by SIGHUP or SIGTERM while a
//   second program (--restore in a loop) appends to a history at the number
//   kept, so that every append writes the history anew and renames it over
//   the old one; the "recovered" entry of the edits must be there after.
//   The same with the second program held by the file layer's fault plan
//   just before its rename, the signal sent then.
// - two editors on one squadron: one saves while the other, with unsaved
//   edits, is ended by SIGHUP or SIGTERM.
// - signals at a save: SIGHUP, SIGTERM, SIGINT, SIGQUIT in and around a
//   save; where the files hold the saved state, a "saved" entry must hold
//   those bytes, no "recovered" entry may, and the next run must not say
//   that unsaved edits were kept. (SIGKILL is no part of it: after it no
//   program can write anything.)
// Ids given twice are counted over every trial's history. The history is
// read with the program's own reader, after a WINGDESK has opened it once
// more. Prints counts, the seed and the command that repeats them; asserts
// nothing.
//
//   historytrials [TRIALS [SEED]]   TRIALS of each kind (40), SEED (random)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "history.h"
#include "history_fixture.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

using files = std::vector<std::pair<std::string, bytes>>;

double ms_since(clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(clock::now() - t).count();
}

void pause_us(double us) { std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(us))); }

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

const char* signal_name(int sig)
{
    switch (sig) {
    case SIGHUP:
        return "SIGHUP";
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGQUIT:
        return "SIGQUIT";
    }
    return "?";
}

// A demo folder and a history folder beside it, made as the end-to-end
// tests make theirs, and the programs run on them.
class scratch : public demo_test {
public:
    scratch() { SetUp(); }
    ~scratch() override { TearDown(); }
    void TestBody() override {}

    bool ready() const { return !dir.empty() && fs::exists(path("squad0.sqf")); }
    std::string history_dir() const { return root + "/history"; }

    std::vector<std::pair<std::string, std::string>> env() const
    {
        return {{"WINGDESK_HISTORY", history_dir()}, {"WINGDESK_PRINTER", printer}};
    }
    std::unique_ptr<pty_session> run(const char* program, const std::vector<std::string>& args = {},
                                     const std::vector<std::pair<std::string, std::string>>& more_env = {})
    {
        options o;
        o.argv = {program};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.cwd = dir;
        o.env = env();
        o.env.insert(o.env.end(), more_env.begin(), more_env.end());
        return std::make_unique<pty_session>(o);
    }
    plain_result command(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv = {WINGDESK_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_plain(argv, dir, 10000, env());
    }

    // The folder's identity and its history file, as the program finds
    // them from the directory it runs in.
    std::uint64_t folder() const { return history_folder_id(fs::canonical(dir).string()); }
    std::string history_path() const
    {
        char name[40];
        std::snprintf(name, sizeof name, "%016llx.history", static_cast<unsigned long long>(folder()));
        return history_dir() + "/" + name;
    }
    // The history as the program's reader sees it.
    history_scan history() const
    {
        std::ifstream in(history_path(), std::ios::binary);
        const bytes data(std::istreambuf_iterator<char>(in), {});
        history_scan scan = history_parse(data.data(), data.size(), folder());
        if (scan.verdict != history_verdict::ok)
            std::fprintf(stderr, "historytrials: %s is not read as this folder's history\n",
                         history_path().c_str());
        return scan;
    }
    // A history of the given entries, in a folder and file only this user
    // may open, as the program makes them.
    bool write_history(const std::vector<history_entry>& entries) const
    {
        if (::mkdir(history_dir().c_str(), 0700) != 0)
            return false;
        const bytes data = stored_history(entries, folder());
        std::ofstream out(history_path(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        out.close();
        ::chmod(history_path().c_str(), 0600);
        return static_cast<bool>(out);
    }

    using demo_test::await_highlight;
    using demo_test::choose_save;
    using demo_test::load_and_edit;
    using demo_test::load_squadron;
    using demo_test::path;
    using demo_test::quit;
    using demo_test::snapshot_dir;
};

long lines_of(const std::string& file)
{
    std::ifstream in(file);
    return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
}

// What a clean load, edit and save of squadron 0 gives on a fresh demo
// folder: the same in every trial, since the demo's files are.
struct reference {
    files before, saved;
    history_entry loaded, edited; // the load's entry and the save's
    double save_ms = 0;           // from the key to the menu drawn again
    double restore_ms = 0;        // a --restore on a history at the number kept
    long rename_call = 0;         // that restore's file call that renames the history, 0: none seen
    long save_calls_from = 0, save_calls_to = 0; // the save's file calls and its entry's, 0: not known
};

// The entry of event ev holding bytes, if any.
bool holds(const history_scan& scan, history_event ev, const squadron_bytes& b)
{
    return std::any_of(scan.entries.begin(), scan.entries.end(),
                       [&](const history_entry& e) { return e.event == ev && e.bytes == b; });
}

// Ids held by more than one entry.
long ids_twice(const history_scan& scan)
{
    std::map<std::pair<int, std::uint32_t>, int> seen;
    for (const history_entry& e : scan.entries)
        ++seen[{e.squadron, e.serial}];
    return std::count_if(seen.begin(), seen.end(), [](const auto& kv) { return kv.second > 1; });
}

void say_failure(const char* what, const ::testing::AssertionResult& r)
{
    std::fprintf(stderr, "historytrials: %s: %s\n", what, r.message());
}

// The squadron's history at the number kept, every entry the demo's own
// bytes as loaded, the last one's id the one a second program restores.
std::vector<history_entry> full_history(const reference& ref)
{
    std::vector<history_entry> v;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (int i = 1; i <= HISTORY_KEEP; ++i) {
        history_entry e = ref.loaded;
        e.serial = static_cast<std::uint32_t>(i);
        e.time = now - (HISTORY_KEEP - i) * 60;
        e.event = i % 2 != 0 ? history_event::loaded : history_event::saved;
        v.push_back(e);
    }
    return v;
}
const std::string RESTORED_ID = "--restore=0." + std::to_string(HISTORY_KEEP);

bool make_reference(reference& ref)
{
    {
        scratch sc;
        if (!sc.ready())
            return false;
        ref.before = sc.snapshot_dir();
        auto s = sc.run(WINGDESK_BIN);
        if (auto r = sc.load_and_edit(*s); !r) {
            say_failure("the reference edits", r);
            return false;
        }
        sc.choose_save(*s);
        const auto t0 = clock::now();
        if (auto r = sc.await_highlight(*s, program_menu(MAIN_ITEMS), 0); !r) {
            say_failure("the reference save", r);
            return false;
        }
        s->settle(100);
        ref.save_ms = std::chrono::duration<double, std::milli>(s->last_output_time() - t0).count();
        ref.saved = sc.snapshot_dir();
        sc.quit(*s, "n");
        const history_scan scan = sc.history();
        if (scan.entries.size() != 2 || scan.entries[0].event != history_event::loaded ||
            scan.entries[1].event != history_event::saved || ref.saved == ref.before) {
            std::fprintf(stderr, "historytrials: a clean save gives %zu entries, not a load and a save\n",
                         scan.entries.size());
            return false;
        }
        ref.loaded = scan.entries[0];
        ref.edited = scan.entries[1];
    }
    // The file calls of the save and of its history entry, from a run that
    // logs them.
    {
        scratch sc;
        const std::string log = sc.path("../save-calls.log");
        auto s = sc.run(WINGDESK_FAULTS_BIN, {}, {{"WINGDESK_TEST_CALL_LOG", log}});
        if (sc.ready() && sc.load_and_edit(*s)) {
            const long before = lines_of(log);
            sc.choose_save(*s);
            if (sc.await_highlight(*s, program_menu(MAIN_ITEMS), 0) && s->settle(100)) {
                ref.save_calls_from = before + 1;
                ref.save_calls_to = lines_of(log);
            }
            sc.quit(*s, "n");
        }
    }
    // A restore on the full history: how long it takes, and which of its
    // file calls renames the history written anew over the old one.
    scratch sc;
    if (!sc.ready() || !sc.write_history(full_history(ref)))
        return false;
    const std::string log = sc.path("../calls.log");
    const auto t0 = clock::now();
    const plain_result r =
        run_plain({WINGDESK_FAULTS_BIN, RESTORED_ID, "--yes"}, sc.path("."), 10000,
                  {{"WINGDESK_HISTORY", sc.history_dir()}, {"WINGDESK_TEST_CALL_LOG", log}});
    ref.restore_ms = ms_since(t0);
    if (r.status != 0) {
        std::fprintf(stderr, "historytrials: %s gives %d: %s\n", RESTORED_ID.c_str(), r.status,
                     r.err.c_str());
        return false;
    }
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        long n = 0;
        char call[16] = {}, file[4096] = {};
        if (std::sscanf(line.c_str(), "%ld %15s %4095s", &n, call, file) == 3 &&
            std::string(call) == "rename" && std::string(file).ends_with(".history")) {
            ref.rename_call = n;
            break;
        }
    }
    return true;
}

struct counts {
    int trials = 0, failed = 0;
    int dup_trials = 0;
    long dup_ids = 0;
    void count_ids(const history_scan& scan)
    {
        if (const long d = ids_twice(scan); d > 0) {
            ++dup_trials;
            dup_ids += d;
        }
    }
};

// ---------------------------------------------------------------------------
// Recovered entries against a second program's trims

struct trim_counts : counts {
    int lost = 0, not_held = 0;
    long restores = 0;
};

// A WINGDESK with the edits in memory on a full history, ended by sig at a
// moment of the second program's that `race` chooses; then whether the
// recovered entry is there.
void trim_trial(const reference& ref, int sig, trim_counts& c,
                const std::function<void(scratch&, pty_session&)>& race)
{
    scratch sc;
    if (!sc.ready() || !sc.write_history(full_history(ref))) {
        ++c.failed;
        return;
    }
    auto a = sc.run(WINGDESK_BIN);
    if (auto r = sc.load_and_edit(*a); !r) {
        say_failure("the edits", r);
        ++c.failed;
        return;
    }
    ++c.trials;
    race(sc, *a);
    if (!a->exited())
        a->wait_exit(5000);
    if (a->term_signal() != sig)
        ++c.failed;
    sc.command({"--history"}); // a WINGDESK opens the history once more
    const history_scan scan = sc.history();
    if (!holds(scan, history_event::recovered, ref.edited.bytes))
        ++c.lost;
    c.count_ids(scan);
}

// The second program restores in a loop; the signal comes at a random
// moment of its second or third restore.
void trims_at_random(const reference& ref, std::mt19937& rng, int trials, trim_counts& c)
{
    std::uniform_real_distribution<double> when(ref.restore_ms, 3 * ref.restore_ms);
    for (int i = 0; i < trials; ++i) {
        const int sig = i % 2 == 0 ? SIGHUP : SIGTERM;
        const double at_ms = when(rng);
        trim_trial(ref, sig, c, [&](scratch& sc, pty_session& a) {
            std::atomic<bool> stop{false};
            std::atomic<long> runs{0};
            std::thread second([&] {
                while (!stop.load())
                    if (sc.command({RESTORED_ID, "--yes"}).status == 0)
                        ++runs;
            });
            pause_us(at_ms * 1000);
            ::kill(a.pid(), sig);
            a.wait_exit(5000);
            stop.store(true);
            second.join();
            c.restores += runs.load();
        });
    }
}

// The second program stopped by the fault plan just before the rename of
// its trim, having read the history; the signal comes then.
void trims_held(const reference& ref, int trials, trim_counts& c)
{
    const std::string at = std::to_string(ref.rename_call) + ":" + std::to_string(SIGSTOP);
    for (int i = 0; i < trials; ++i) {
        const int sig = i % 2 == 0 ? SIGHUP : SIGTERM;
        trim_trial(ref, sig, c, [&](scratch& sc, pty_session& a) {
            auto b = sc.run(WINGDESK_FAULTS_BIN, {RESTORED_ID, "--yes"}, {{"WINGDESK_TEST_SIGNAL_AT", at}});
            siginfo_t info{};
            const auto t0 = clock::now();
            while (ms_since(t0) < 3000 && info.si_pid != b->pid()) {
                if (::waitid(P_PID, static_cast<id_t>(b->pid()), &info, WSTOPPED | WNOHANG) != 0)
                    break;
                b->pump(2);
            }
            if (info.si_pid != b->pid())
                ++c.not_held;
            ::kill(a.pid(), sig);
            a.wait_exit(5000);
            ::kill(b->pid(), SIGCONT);
            b->wait_exit(5000);
            ++c.restores;
        });
    }
}

// ---------------------------------------------------------------------------
// Two editors on one squadron

// One loads and saves while the other, with the edits in memory, is ended
// by SIGHUP or SIGTERM at a random moment from the save's key on.
void two_editors(const reference& ref, std::mt19937& rng, int trials, counts& c)
{
    std::uniform_real_distribution<double> when(0, 2 * ref.save_ms);
    for (int i = 0; i < trials; ++i) {
        const int sig = i % 2 == 0 ? SIGHUP : SIGTERM;
        const double at_ms = when(rng);
        scratch sc;
        if (!sc.ready()) {
            ++c.failed;
            continue;
        }
        auto a = sc.run(WINGDESK_BIN);
        auto other = sc.run(WINGDESK_BIN);
        if (auto r = sc.load_and_edit(*a); !r) {
            say_failure("the edits", r);
            ++c.failed;
            continue;
        }
        if (auto r = sc.load_squadron(*other, 0); !r) {
            say_failure("the second editor's load", r);
            ++c.failed;
            continue;
        }
        ++c.trials;
        sc.choose_save(*other);
        pause_us(at_ms * 1000);
        ::kill(a->pid(), sig);
        a->wait_exit(5000);
        if (a->term_signal() != sig || !sc.await_highlight(*other, program_menu(MAIN_ITEMS), 0) ||
            !sc.quit(*other, "n"))
            ++c.failed;
        sc.command({"--history"});
        c.count_ids(sc.history());
    }
}

// ---------------------------------------------------------------------------
// Catchable signals in and around a save

struct save_counts : counts {
    int saved = 0, unsaved = 0, torn = 0;
    int missing = 0, kept_as_recovered = 0, false_notice = 0;
    int unsaved_sighup_term = 0, unsaved_kept = 0; // edits not saved, ended by SIGHUP or SIGTERM
    void add(const save_counts& o)
    {
        trials += o.trials, failed += o.failed, dup_trials += o.dup_trials, dup_ids += o.dup_ids;
        saved += o.saved, unsaved += o.unsaved, torn += o.torn;
        missing += o.missing, kept_as_recovered += o.kept_as_recovered, false_notice += o.false_notice;
        unsaved_sighup_term += o.unsaved_sighup_term, unsaved_kept += o.unsaved_kept;
    }
};

// The next run that loads the squadron: whether it says that unsaved edits
// were kept, on its screen or its standard error (answering N where it
// asks to restore them).
bool next_run_tells_of_edits(scratch& sc)
{
    auto s = sc.run(WINGDESK_BIN);
    if (auto r = sc.load_squadron(*s, 0); !r) {
        say_failure("the next run's load", r);
        return false;
    }
    s->settle(100);
    const auto told = [&] { return lower(s->output()).find("unsaved edits") != std::string::npos; };
    const bool early = told();
    if (flat(*s).find("RESTORE THEM?") != std::string::npos ||
        (early && s->wait_for_text("RESTORE THEM?", 1000))) {
        s->send("n");
        s->settle(100);
    }
    if (auto r = sc.quit(*s, "n"); !r)
        say_failure("the next run's quit", r);
    return early || told();
}

// One save of the edits met by sig: sent from here at_ms after the save's
// key, or (at_call > 0) sent by the program to itself just before that
// file call of its own; then the files, the history and the next run.
save_counts signal_at_save(const reference& ref, int sig, double at_ms, long at_call)
{
    save_counts c;
    scratch sc;
    std::unique_ptr<pty_session> a;
    if (at_call > 0)
        a = sc.run(WINGDESK_FAULTS_BIN, {},
                   {{"WINGDESK_TEST_SIGNAL_AT", std::to_string(at_call) + ":" + std::to_string(sig)}});
    else
        a = sc.run(WINGDESK_BIN);
    if (!sc.ready()) {
        ++c.failed;
        return c;
    }
    if (auto r = sc.load_and_edit(*a); !r) {
        say_failure("the edits", r);
        ++c.failed;
        return c;
    }
    ++c.trials;
    sc.choose_save(*a);
    if (at_call == 0) {
        pause_us(at_ms * 1000);
        ::kill(a->pid(), sig);
    }
    if (!a->wait_exit(2000)) {
        ::kill(a->pid(), sig);
        a->wait_exit(2000);
    }
    c.failed += a->term_signal() != sig;
    const files now = sc.snapshot_dir();
    c.saved = now == ref.saved;
    c.unsaved = now == ref.before;
    c.torn = !c.saved && !c.unsaved;
    const bool told = next_run_tells_of_edits(sc);
    const history_scan scan = sc.history();
    c.count_ids(scan);
    const squadron_bytes& edits = ref.edited.bytes;
    if (c.saved) {
        c.missing = !holds(scan, history_event::saved, edits);
        c.kept_as_recovered = holds(scan, history_event::recovered, edits);
        c.false_notice = told;
    } else if (c.unsaved && (sig == SIGHUP || sig == SIGTERM)) {
        c.unsaved_sighup_term = 1;
        c.unsaved_kept = holds(scan, history_event::recovered, edits);
    }
    return c;
}

// The signals in turn, each round of them sent one way: at a random moment
// from the save's key to well past the save's end, or before a random one
// of the file calls of the save and of its history entry.
void signals_at_save(const reference& ref, std::mt19937& rng, int trials,
                     std::map<int, save_counts>& by_signal, save_counts& at_moment, save_counts& at_call)
{
    const int sigs[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
    std::uniform_real_distribution<double> when(0, 3 * ref.save_ms);
    std::uniform_int_distribution<long> which(ref.save_calls_from,
                                              std::max(ref.save_calls_from, ref.save_calls_to));
    for (int i = 0; i < trials; ++i) {
        const int sig = sigs[i % std::size(sigs)];
        const bool by_call = (i / std::size(sigs)) % 2 != 0 && ref.save_calls_from > 0;
        const double ms = when(rng);
        const long call = which(rng);
        const save_counts c = signal_at_save(ref, sig, ms, by_call ? call : 0);
        by_signal[sig].add(c);
        (by_call ? at_call : at_moment).add(c);
    }
}

// "SIGHUP 3/10, SIGTERM 1/10, ...": one count of each signal's trials, of
// another.
std::string per_signal(const std::map<int, save_counts>& by_signal, int save_counts::*n, int save_counts::*of)
{
    std::string s;
    for (const auto& [sig, c] : by_signal)
        s += (s.empty() ? "" : ", ") + std::string(signal_name(sig)) + " " + std::to_string(c.*n) + "/" +
             std::to_string(c.*of);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    const int trials = argc > 1 ? std::atoi(argv[1]) : 40;
    const unsigned seed =
        argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : std::random_device{}();
    if (trials <= 0 || argc > 3) {
        std::fprintf(stderr, "usage: historytrials [TRIALS [SEED]]\n");
        return 2;
    }
    if (utf8_locale().empty()) {
        std::fprintf(stderr, "historytrials: no UTF-8 locale here; the screens are read as UTF-8\n");
        return 1;
    }
    std::mt19937 rng(seed);
    std::printf("history trials of %s: %d of each kind, seed %u\n", WINGDESK_BIN, trials, seed);
    std::printf("repeat: %s %d %u (make history-trials TRIALS=%d SEED=%u)\n", argv[0], trials, seed, trials,
                seed);
    std::fflush(stdout);
    const auto started = clock::now();

    reference ref;
    if (!make_reference(ref)) {
        std::fprintf(stderr, "historytrials: no clean load, edit and save to compare with\n");
        return 1;
    }
    std::printf(
        "a save takes %.1f ms and %ld file calls with its entry; a restore on a history of %d entries "
        "%.1f ms\n",
        ref.save_ms, ref.save_calls_to - ref.save_calls_from + 1, HISTORY_KEEP, ref.restore_ms);

    trim_counts random_trims;
    trims_at_random(ref, rng, trials, random_trims);
    std::printf("recovered entries lost against concurrent trims: lost %d of %d (%ld restores by a second "
                "program, each a trim)\n",
                random_trims.lost, random_trims.trials, random_trims.restores);
    trim_counts held_trims;
    const int held = std::max(3, trials / 8);
    if (ref.rename_call > 0) {
        trims_held(ref, held, held_trims);
        std::printf("recovered entries lost against a trim held at its rename: lost %d of %d%s\n",
                    held_trims.lost, held_trims.trials,
                    held_trims.not_held > 0
                        ? (" (" + std::to_string(held_trims.not_held) + " not held)").c_str()
                        : "");
    } else {
        std::printf("recovered entries lost against a trim held at its rename: no rename of the history "
                    "in a restore's file calls\n");
    }
    std::fflush(stdout);

    counts editors;
    two_editors(ref, rng, trials, editors);
    std::map<int, save_counts> by_signal;
    save_counts at_moment, at_call;
    signals_at_save(ref, rng, trials, by_signal, at_moment, at_call);
    save_counts at_save = at_moment;
    at_save.add(at_call);

    const int dup_trials =
        random_trims.dup_trials + held_trims.dup_trials + editors.dup_trials + at_save.dup_trials;
    const long dup_ids = random_trims.dup_ids + held_trims.dup_ids + editors.dup_ids + at_save.dup_ids;
    const int all = random_trims.trials + held_trims.trials + editors.trials + at_save.trials;
    std::printf(
        "ids given twice: %ld ids in %d of %d trials (concurrent trims %d of %d, held trims %d of %d, "
        "two editors %d of %d, signals at a save %d of %d)\n",
        dup_ids, dup_trials, all, random_trims.dup_trials, random_trims.trials, held_trims.dup_trials,
        held_trims.trials, editors.dup_trials, editors.trials, at_save.dup_trials, at_save.trials);
    std::printf("saves missing from the history after a catchable signal: missing %d of %d saved (%s)\n",
                at_save.missing, at_save.saved,
                per_signal(by_signal, &save_counts::missing, &save_counts::saved).c_str());
    std::printf("saved states kept as a \"recovered\" entry: %d of %d saved (%s)\n",
                at_save.kept_as_recovered, at_save.saved,
                per_signal(by_signal, &save_counts::kept_as_recovered, &save_counts::saved).c_str());
    std::printf("false \"unsaved edits ... were kept\" on the next run: %d of %d saved (%s)\n",
                at_save.false_notice, at_save.saved,
                per_signal(by_signal, &save_counts::false_notice, &save_counts::saved).c_str());
    std::printf(
        "signals at a save: %d trials, files saved in %d, untouched in %d, neither in %d; unsaved edits "
        "ended by SIGHUP or SIGTERM kept as \"recovered\" in %d of %d\n",
        at_save.trials, at_save.saved, at_save.unsaved, at_save.torn, at_save.unsaved_kept,
        at_save.unsaved_sighup_term);
    for (const auto& [way, c] : {std::pair<const char*, const save_counts&>{"at a random moment", at_moment},
                                 {"before a random file call", at_call}})
        std::printf("  %s: %d trials, saved in %d, missing %d, kept as \"recovered\" %d, false notice %d, "
                    "ids twice in %d\n",
                    way, c.trials, c.saved, c.missing, c.kept_as_recovered, c.false_notice, c.dup_trials);
    const int failed = random_trims.failed + held_trims.failed + editors.failed + at_save.failed;
    if (failed > 0)
        std::printf("trials that did not run as meant (a step failed, or the program not ended by the signal "
                    "sent): %d\n",
                    failed);
    std::printf("%.0f s in all\n", ms_since(started) / 1000);
    return 0;
}
