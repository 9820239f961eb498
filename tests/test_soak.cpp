// Random keys through the whole program, from the chooser on, on a demo
// directory: no crash, and the squadron files change only in the bytes a
// save may write, and only when a save wrote them. WINGDESK_SOAK_KEYS sets
// the number of keys (100000), WINGDESK_SOAK_SEED the seed (fixed).
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "printer.h"
#include "save_kit.h"

using namespace save_kit;

namespace {

long setting(const char* name, long fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

struct soak_state {
    std::mt19937 rng;
    long budget = 0;
    long served = 0;
    long drained = 0;
    int pending_scan = -1; // the scan code that follows a 0 just served
    int drain_step = 0;
    long writes = 0;
    std::string printed;
    std::function<void()> every_5000_keys; // a check of the files
};
soak_state* soak = nullptr;

// Weighted toward what moves through the screens: navigation, Enter and
// digits; then every other DOS code and scan code.
int random_key(std::mt19937& rng, int& scan)
{
    static const int nav_scans[] = {scan::UP,   scan::DOWN, scan::LEFT, scan::RIGHT,
                                    scan::PGUP, scan::PGDN, scan::F1};
    const int pick = static_cast<int>(rng() % 100);
    scan = -1;
    if (pick < 20) {
        scan = nav_scans[rng() % (sizeof nav_scans / sizeof *nav_scans)];
        return 0;
    }
    if (pick < 30)
        return rng() % 2 ? TAB : BKSP;
    if (pick < 45)
        return ENTER;
    if (pick < 60)
        return '0' + static_cast<int>(rng() % 10);
    if (pick < 64)
        return ESC;
    if (pick < 68)
        return "yYnN"[rng() % 4];
    if (pick < 78) {
        scan = static_cast<int>(rng() % 256);
        return 0;
    }
    const int code = static_cast<int>(rng() % 256);
    if (code == 0)
        scan = static_cast<int>(rng() % 256);
    return code;
}

// Once the budget is spent: keys that leave every screen (Esc leaves menus
// and screens, Enter ends an input, N answers the save question).
int soak_key()
{
    soak_state& s = *soak;
    if (s.printed.size() > (1u << 20))
        s.printed.clear();
    if (s.pending_scan >= 0) {
        const int scan = s.pending_scan;
        s.pending_scan = -1;
        return scan;
    }
    if (s.served < s.budget) {
        if (++s.served % 5000 == 0 && s.every_5000_keys)
            s.every_5000_keys();
        return random_key(s.rng, s.pending_scan);
    }
    if (++s.drained > 10000) {
        std::fprintf(stderr, "the program did not end after 10000 keys that leave every screen\n%s",
                     screen_text().c_str());
        std::_Exit(3);
    }
    static const int drain[] = {ESC, ESC, ENTER, 'n'};
    return drain[s.drain_step++ % 4];
}

int count_writes(long, file_call call, const char*, void* ctx)
{
    if (call == file_call::write)
        ++static_cast<soak_state*>(ctx)->writes;
    return 0;
}

class Soak : public squadron_test {};

TEST_F(Soak, RandomKeysFromTheChooserOn)
{
    soak_state state;
    const long seed = setting("WINGDESK_SOAK_SEED", 20261222);
    state.rng.seed(static_cast<std::mt19937::result_type>(seed));
    state.budget = setting("WINGDESK_SOAK_KEYS", 100000);
    soak = &state;
    printer_capture(&state.printed);
    kb_.keep_screens(false); // a hundred thousand keys
    kb_.then(soak_key);
    file_fault_plan plan;
    plan.before_call = count_writes;
    plan.ctx = &state;
    file_faults_arm(plan);

    const file_set original = read_files(demo_files());
    file_set last = original;
    long writes_at_last = 0;
    long runs = 0, checks = 0, findings = 0;
    auto check_files = [&] {
        ++checks;
        const file_set now = read_files(original);
        EXPECT_EQ(list_dir(), [&] {
            std::vector<std::string> names;
            for (const auto& f : original)
                names.push_back(f.first);
            return names;
        }()) << "no file created or removed";
        for (const auto& [name, data] : now) {
            const bool allowed = only_editable_bytes_differ(name, original.at(name), data) &&
                                 data.size() == original.at(name).size() &&
                                 (data == last.at(name) || state.writes > writes_at_last);
            EXPECT_TRUE(allowed) << name << " after key " << state.served;
            findings += !allowed;
        }
        last = now;
        writes_at_last = state.writes;
    };

    state.every_5000_keys = check_files;
    while (state.served < state.budget) {
        const long before = state.served;
        main_menu();
        ++runs;
        check_files();
        state.drained = 0;
        if (HasFailure() || state.served == before)
            break;
    }
    file_faults_disarm();
    printer_capture(nullptr);
    soak = nullptr;
    std::printf(
        "soak: %ld keys (seed %ld), %ld runs of the program, %ld write calls, %ld checks of the files, "
        "%ld findings\n",
        state.served, seed, runs, state.writes, checks, findings);
}

} // namespace
