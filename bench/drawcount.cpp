// drawcount: the screens the console hands its backend per key pressed, in a
// session on the demo squadron through the program's own screens (the
// headless console of the test kit, as every backend sees the console): the
// chooser, the menus, and in the roster grid the arrows, Tab and the page
// keys. One draw per key is the aim: an extended key's two codes (0 and the
// scan code) are one key, drawn once.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "console.h"
#include "demo_dir.h"
#include "scripted_keyboard.h"
#include "sqdmenu.h"

using testkit::ext;
using testkit::key;
using testkit::scripted_keyboard;

namespace {

struct phase {
    const char* name;
    std::vector<key> keys;
};

} // namespace

int main()
{
    const std::string demo = make_demo("drawcount");
    if (demo.empty() || chdir(demo.c_str()) != 0) {
        std::fprintf(stderr, "drawcount: no demo folder\n");
        return 1;
    }
    const key enter{key_code::ENTER, false}, tab{key_code::TAB, false};
    const key down = ext(scan::DOWN), up = ext(scan::UP), pgdn = ext(scan::PGDN), pgup = ext(scan::PGUP);
    std::vector<phase> phases = {
        {"chooser and menus (Enter)", {enter, enter, enter}},
        {"grid: Down", std::vector<key>(28, down)},
        {"grid: Up", std::vector<key>(10, up)},
        {"grid: Tab", std::vector<key>(8, tab)},
        {"grid: PgDn, PgUp", {pgdn, pgup, pgdn, pgup}},
    };
    scripted_keyboard kb;
    // The reads at which each key pressed begins, and the screens shown
    // before each read.
    std::vector<std::size_t> first_read;
    std::size_t read = 0;
    for (const phase& p : phases) {
        for (const key& k : p.keys) {
            first_read.push_back(read);
            read += k.extended ? 2 : 1;
        }
        kb.keys(p.keys);
    }
    std::vector<std::size_t> shown_at;
    kb.before_each([&](std::size_t) { shown_at.push_back(kb.shown().size()); });
    // Then out of the grid and the menus, and no save.
    int left = 40;
    kb.then([&]() { return --left < 0 ? -1 : (left % 2 == 0 ? key_code::ESC : 'n'); });
    main_menu();
    std::printf("Screens drawn per key pressed (the console's presents to its backend), "
                "in the program's own screens on the demo squadron:\n");
    std::printf("%-30s %6s %6s %9s\n", "keys", "keys", "draws", "per key");
    std::size_t press = 0;
    bool all_one = true;
    for (const phase& p : phases) {
        std::size_t draws = 0;
        for (std::size_t i = 0; i < p.keys.size(); ++i, ++press) {
            // The screens shown from this key's first read to the next key's.
            const std::size_t from = first_read[press];
            const std::size_t to = press + 1 < first_read.size() ? first_read[press + 1] : read;
            if (to < shown_at.size() && from < shown_at.size())
                draws += shown_at[to] - shown_at[from];
        }
        const double per = p.keys.empty() ? 0 : static_cast<double>(draws) / p.keys.size();
        all_one = all_one && (p.name[0] != 'g' || per == 1.0);
        std::printf("%-30s %6zu %6zu %9.2f\n", p.name, p.keys.size(), draws, per);
    }
    std::printf("  one draw per key in the grid: %s\n", all_one ? "met" : "MISSED");
    const std::string cleanup = "rm -rf '" + demo + "'";
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "drawcount: %s left behind\n", demo.c_str());
    return 0;
}
