// Terminal traffic and responsiveness of WINGDESK's menus, side by side with
// the menus of dialog and whiptail, measured through a pseudo-terminal whose
// output is interpreted by libvterm. Prints medians; asserts nothing.
#include "pty_session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace e2e;

namespace {

constexpr int runs = 15;
constexpr int moves_per_run = 4;
constexpr int bar_width = 21;
constexpr int lower_bound = 2 * bar_width; // the old bar's cells and the new bar's

const char* const menu_items[5] = {"EDIT SQUADRON ROSTER ", "EDIT SUPPLY INVENTORY", "CHANGE SQUADRONS     ",
                                   "SAVE CHANGES         ", "QUIT                 "};

struct samples {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    bool empty() const { return v.empty(); }
    double median() const
    {
        std::vector<double> w = v;
        std::sort(w.begin(), w.end());
        size_t n = w.size();
        return n % 2 ? w[n / 2] : (w[n / 2 - 1] + w[n / 2]) / 2;
    }
};

struct figures {
    std::string name;
    samples move_bytes, move_cells, screen_bytes, start_bytes, esc_ms, first_frame_ms, rss_kib;
    samples tab_bytes, tab_cells, row_bytes, row_cells;
    std::string note;
};

double ms_between(clock::time_point a, clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::string trimmed(const char* s)
{
    std::string t = s;
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

bool all_items_visible(const pty_session& s)
{
    for (const char* item : menu_items)
        if (!s.contains(trimmed(item)))
            return false;
    return true;
}

// One key, its output until the screen is quiet again, and what changed.
bool measure_key(pty_session& s, named_key key, samples& bytes, samples& cells)
{
    s.settle(60);
    std::vector<cell> before = s.snapshot();
    std::size_t b0 = s.bytes_out();
    s.press(key);
    if (!s.wait_for([&] { return s.bytes_out() > b0; }, 3000))
        return false;
    s.settle(60);
    bytes.add(static_cast<double>(s.bytes_out() - b0));
    cells.add(changed_cells(before, s.snapshot()));
    return true;
}

// Lone Esc to the first byte of the program's answer.
bool measure_esc(pty_session& s, samples& ms)
{
    s.settle(100);
    std::size_t b0 = s.bytes_out();
    auto t0 = clock::now();
    s.press(named_key::esc);
    if (!s.wait_for([&] { return s.bytes_out() > b0; }, 3000))
        return false;
    ms.add(ms_between(t0, s.first_byte_time_after(b0)));
    return true;
}

options base_options(std::vector<std::string> argv, const std::string& cwd)
{
    options o;
    o.argv = std::move(argv);
    o.cwd = cwd;
    o.rows = 25;
    o.cols = 80;
    return o;
}

// dialog or whiptail showing the five main-menu items without tags.
figures bench_peer(const std::string& name, const std::string& path, const std::string& notags)
{
    figures f;
    f.name = name;
    if (access(path.c_str(), X_OK) != 0) {
        f.note = path + " not installed";
        return f;
    }
    std::vector<std::string> argv = {path, notags, "--menu", "WINGDESK", "15", "40", "5"};
    for (int i = 0; i < 5; ++i) {
        argv.push_back(std::to_string(i + 1));
        argv.push_back(menu_items[i]);
    }
    for (int run = 0; run < runs; ++run) {
        auto t0 = clock::now();
        pty_session s(base_options(argv, "/tmp"));
        if (!s.wait_for([&] { return all_items_visible(s); })) {
            f.note = "menu did not appear";
            return f;
        }
        f.first_frame_ms.add(ms_between(t0, s.last_output_time()));
        s.settle(150);
        f.screen_bytes.add(static_cast<double>(s.bytes_out()));
        for (int m = 0; m < moves_per_run; ++m)
            measure_key(s, named_key::down, f.move_bytes, f.move_cells);
        measure_esc(s, f.esc_ms);
        if (s.wait_exit(5000))
            f.rss_kib.add(static_cast<double>(s.max_rss_kib()));
    }
    return f;
}

figures bench_wingdesk(const std::string& demo)
{
    figures f;
    f.name = "wingdesk";
    bool grid = true;
    auto chooser_ready = [](const pty_session& s) {
        return s.contains("CHOOSE A SQUADRON TO LOAD:") && s.text(10, 20, 22) != "   " &&
               s.text(14, 20, 22) != "   ";
    };
    for (int run = 0; run < runs; ++run) {
        auto t0 = clock::now();
        pty_session s(base_options({WINGDESK_BIN}, demo));
        if (!s.wait_for([&] { return chooser_ready(s); })) {
            f.note = "the squadron chooser did not appear";
            return f;
        }
        f.first_frame_ms.add(ms_between(t0, s.last_output_time()));
        s.settle(150);
        f.start_bytes.add(static_cast<double>(s.bytes_out()));

        std::size_t b0 = s.bytes_out();
        s.press(named_key::enter);
        if (!s.wait_for([&] { return all_items_visible(s) && s.contains("WINGDESK version 1.00 beta"); })) {
            f.note = "the main menu did not appear";
            return f;
        }
        s.settle(150);
        f.screen_bytes.add(static_cast<double>(s.bytes_out() - b0));

        // Four moves down and the wrap back to the first item.
        for (int m = 0; m <= moves_per_run; ++m)
            measure_key(s, named_key::down, f.move_bytes, f.move_cells);

        s.press(named_key::enter);
        if (!s.wait_for_text("FLIGHT DUTY ROSTER CONTROL")) {
            f.note = "the roster control menu did not appear";
            return f;
        }
        s.settle(100);
        if (grid) {
            s.press(named_key::enter); // Detailed Roster Edit
            if (s.wait_for_text("TAB OR CURSOR CONTROL TO MOVE", 2000)) {
                measure_key(s, named_key::tab, f.tab_bytes, f.tab_cells);
                measure_key(s, named_key::down, f.row_bytes, f.row_cells);
                s.press(named_key::esc);
            } else {
                grid = false;
                f.note = "no roster grid behind Detailed Roster Edit";
            }
        }
        if (!s.wait_for([&] { return s.contains("FLIGHT DUTY ROSTER CONTROL") && s.contains("Exit"); })) {
            f.note = "no way back to the roster control menu";
            return f;
        }
        measure_esc(s, f.esc_ms);
        s.wait_for([&] { return all_items_visible(s); });
        s.settle(100);
        s.press(named_key::esc); // QUIT
        if (s.wait_for_text("Do you want to save your changes (Y/N)?"))
            s.send("n");
        if (s.wait_exit(5000))
            f.rss_kib.add(static_cast<double>(s.max_rss_kib()));
    }
    return f;
}

std::string cell_text(const samples& s, int decimals = 0)
{
    if (s.empty())
        return "n/a";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, s.median());
    return buf;
}

void row(const char* label, const std::vector<figures>& fs, samples figures::*m, int decimals = 0)
{
    std::printf("%-40s", label);
    for (const figures& f : fs)
        std::printf("%12s", cell_text(f.*m, decimals).c_str());
    std::printf("\n");
}

void verdict(const char* what, bool known, bool met)
{
    std::printf("  %-62s %s\n", what, !known ? "n/a" : met ? "met" : "MISSED");
}

std::string make_demo()
{
    char tmpl[] = "/tmp/menubench-XXXXXX";
    if (!mkdtemp(tmpl))
        return {};
    plain_result r = run_plain({MKDEMO_BIN, tmpl}, "");
    if (r.status != 0)
        std::fprintf(stderr, "mkdemo failed: %s\n", r.err.c_str());
    return tmpl;
}

} // namespace

int main()
{
    std::string demo = make_demo();
    std::vector<figures> fs;
    fs.push_back(bench_wingdesk(demo));
    fs.push_back(bench_peer("dialog", "/usr/bin/dialog", "--no-tags"));
    fs.push_back(bench_peer("whiptail", "/usr/bin/whiptail", "--notags"));
    std::error_code ec;
    std::filesystem::remove_all(demo, ec);

    std::printf("Menu benchmark: 80x25 pseudo-terminal, TERM=xterm-256color, LANG=C.UTF-8; "
                "medians of %d runs\n",
                runs);
    std::printf("Five items of %d characters; a highlight move changes at least %d cells.\n\n", bar_width,
                lower_bound);
    std::printf("%-40s", "");
    for (const figures& f : fs)
        std::printf("%12s", f.name.c_str());
    std::printf("\n");
    row("bytes per highlight move (Down)", fs, &figures::move_bytes);
    row("cells changed per highlight move", fs, &figures::move_cells);
    row("bytes for the whole menu screen", fs, &figures::screen_bytes);
    row("bytes at start (wingdesk: the chooser)", fs, &figures::start_bytes);
    row("lone Esc to first byte of answer (ms)", fs, &figures::esc_ms, 1);
    row("start to first complete frame (ms)", fs, &figures::first_frame_ms, 1);
    row("peak memory, ru_maxrss (KiB)", fs, &figures::rss_kib);
    row("roster grid: bytes for Tab within a row", fs, &figures::tab_bytes);
    row("roster grid: cells changed by that Tab", fs, &figures::tab_cells);
    row("roster grid: bytes for Down (row change)", fs, &figures::row_bytes);
    row("roster grid: cells changed by that Down", fs, &figures::row_cells);
    for (const figures& f : fs)
        if (!f.note.empty())
            std::printf("note: %s: %s\n", f.name.c_str(), f.note.c_str());

    const figures& w = fs[0];
    const figures& d = fs[1];
    std::printf("\nTargets for wingdesk:\n");
    verdict("a highlight move writes at most 2x the lower bound",
            !w.move_bytes.empty(), !w.move_bytes.empty() && w.move_bytes.median() <= 2 * lower_bound);
    verdict("a highlight move writes fewer bytes than dialog's",
            !w.move_bytes.empty() && !d.move_bytes.empty(),
            !w.move_bytes.empty() && !d.move_bytes.empty() && w.move_bytes.median() < d.move_bytes.median());
    verdict("a lone Esc is answered within 30 ms", !w.esc_ms.empty(),
            !w.esc_ms.empty() && w.esc_ms.median() <= 30);
    verdict("the first frame comes no later than dialog's",
            !w.first_frame_ms.empty() && !d.first_frame_ms.empty(),
            !w.first_frame_ms.empty() && !d.first_frame_ms.empty() &&
                w.first_frame_ms.median() <= d.first_frame_ms.median());
    verdict("peak memory no more than dialog's", !w.rss_kib.empty() && !d.rss_kib.empty(),
            !w.rss_kib.empty() && !d.rss_kib.empty() && w.rss_kib.median() <= d.rss_kib.median());
    return 0;
}
