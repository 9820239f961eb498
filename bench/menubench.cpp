// Terminal traffic and responsiveness of WINGDESK's menus, side by side with
// the menus of dialog and whiptail, and the bytes of every kind of screen
// change on each terminal type against the changed cells and against the
// shortest encoding the tuned encoder finds; measured through a
// pseudo-terminal whose output is interpreted by libvterm; then the same
// frames drawn by the writer and by ncurses, their bytes, processor time and
// instructions (counted by callgrind) side by side. Prints medians; asserts
// nothing.
#include "demo_dir.h"
#include "draw_cost.h"
#include "pty_session.h"
#include "tuned_encoding.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace e2e;

namespace {

constexpr int runs = 15;
constexpr int terminal_runs = 3; // the bytes of a change do not vary from run to run
// Five items, so four Downs take the highlight from the first to the last. bench_peer stops there;
// bench_wingdesk makes one Down more, to measure the wrap as well.
constexpr int moves_per_run = 4;
constexpr int bar_width = 21;
// 2 * 21 = 42 cells, since a move must repaint one whole bar plain and another highlighted.
// print_menus allows twice this, 84 bytes, for a move.
constexpr int lower_bound = 2 * bar_width; // the old bar's cells and the new bar's

// The texts are padded to bar_width characters, so the peers are handed items as wide as
// wingdesk's bar and their moves can be compared cell for cell. A changed text must keep that
// length, or bar_width and the bound derived from it no longer fit.
const char* const menu_items[5] = {"EDIT SQUADRON ROSTER ", "EDIT SUPPLY INVENTORY", "CHANGE SQUADRONS     ",
                                   "SAVE CHANGES         ", "QUIT                 "};

// The measured values of one quantity over all runs. An empty set means "not measured" and is
// printed as n/a, so callers ask empty(), or a flag set together with the first value, before they
// take the median.
struct samples {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    bool empty() const { return v.empty(); }
    // Needs at least one value, as an empty set has no middle to index. It sorts a copy, so the
    // values keep the order in which they came. An even count takes the mean of the two middle
    // ones: 40, 42, 44, 50 gives 43.
    double median() const
    {
        std::vector<double> w = v;
        std::sort(w.begin(), w.end());
        size_t n = w.size();
        return n % 2 ? w[n / 2] : (w[n / 2 - 1] + w[n / 2]) / 2;
    }
};

// One program's column in the menu table. The peers fill neither start_bytes nor the tab and row
// samples, which therefore show as n/a for them. The note holds the reason a program's runs ended
// early, or what was left out of them.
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

// Looks for the texts without their padding, because a program may draw the trailing blanks in
// another way or not at all. Wingdesk and the peers share this test, so "menu complete" means the
// same for each of them.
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
    // Output still arriving from an earlier key would be counted as this key's, so the screen must
    // be quiet before the snapshot and the byte count are taken.
    s.settle(60);
    std::vector<cell> before = s.snapshot();
    std::size_t b0 = s.bytes_out();
    s.press(key);
    // The first new byte has to be awaited before settling: a settle straight after the key could
    // find the screen quiet only because the answer had not begun. A key without an answer in 3 s
    // adds no sample at all, so bytes and cells stay in step.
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
    // Uses the recorded arrival time of the first byte past b0 rather than the clock after the
    // wait, which would add the delay of the waiting loop itself to a figure of a few
    // milliseconds.
    ms.add(ms_between(t0, s.first_byte_time_after(b0)));
    return true;
}

// Gives each session of this benchmark the same 25 by 80 screen, without which bytes and cells
// could not be compared. console_frame walks the snapshot by SCREEN_ROWS and SCREEN_COLS, so this
// size and those constants have to agree.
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
    // A missing peer is no error: its samples stay empty, its column prints n/a, and the verdicts
    // that need it print n/a too.
    if (access(path.c_str(), X_OK) != 0) {
        f.note = path + " not installed";
        return f;
    }
    // The numbers after the text are the box's height, its width and the count of list rows, 5 to
    // show every item without scrolling. Each item still needs a tag argument (1 to 5) although
    // the option in front hides the tags.
    std::vector<std::string> argv = {path, notags, "--menu", "WINGDESK", "15", "40", "5"};
    for (int i = 0; i < 5; ++i) {
        argv.push_back(std::to_string(i + 1));
        argv.push_back(menu_items[i]);
    }
    for (int run = 0; run < runs; ++run) {
        // Taken before the session is constructed, so that starting the process counts towards the
        // first frame. The end is the time of the last output, not the moment the wait noticed it.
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
        // Esc also ends the peer, so this measurement comes last in the run. The peak memory is
        // read after the exit, and only if the program did exit within 5 s.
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
    // Kept across the runs: once the grid has failed to open, later runs skip it instead of
    // waiting 2 s each for it again. The other figures are still collected.
    bool grid = true;
    // The heading alone does not make the chooser complete. Two three-character pieces of text
    // further down must also have been filled in, or the first-frame time would be taken from a
    // half-drawn screen.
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

        // Counted from the Enter that leaves the chooser, so that screen_bytes holds the menu's
        // screen alone. For the peers the menu is the first screen, which is why they can count
        // from their start.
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

        // Relies on the highlight being back on the first item: the five Downs above go 1, 2, 3, 4
        // and wrap to 0. With another number of moves this Enter would open a different screen.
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
        // Reached both after the grid's Esc and when the grid was skipped. The control menu must
        // be on the screen before the Esc below is timed, since that Esc is meant to lead from it
        // to the main menu.
        if (!s.wait_for([&] { return s.contains("FLIGHT DUTY ROSTER CONTROL") && s.contains("Exit"); })) {
            f.note = "no way back to the roster control menu";
            return f;
        }
        measure_esc(s, f.esc_ms);
        s.wait_for([&] { return all_items_visible(s); });
        s.settle(100);
        s.press(named_key::esc); // QUIT
        // Answering "n" leaves the demo directory as it was, so the next run starts from the same
        // data and draws the same screens.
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

// The member pointer picks which samples the row shows, one 12-character column per program. The
// widths 40 and 12 are repeated in print_menus' heading and have to change together with it.
void row(const char* label, const std::vector<figures>& fs, samples figures::*m, int decimals = 0)
{
    std::printf("%-40s", label);
    for (const figures& f : fs)
        std::printf("%12s", cell_text(f.*m, decimals).c_str());
    std::printf("\n");
}

// `known` outranks `met`: a target whose figures are missing prints n/a, not MISSED. The result is
// only printed and does not affect the exit status.
void verdict(const char* what, bool known, bool met)
{
    std::printf("  %-62s %s\n", what, !known ? "n/a" : met ? "met" : "MISSED");
}

// ---- every kind of screen change, per terminal type -----------------------------

// The terminal descriptions kept with the tests, compiled into a database
// of the benchmark's own, so that every type is known whatever the machine has.
std::string private_terminfo;

// Stores the directory's name before compiling, so that main can remove it even if a description
// fails. The -x option makes tic keep capabilities outside the standard set. TERMINFO is set for
// this process only after every description compiled; run_operations hands the directory to the
// program separately.
bool make_private_terminfo()
{
    char tmpl[] = "/tmp/menubench-terminfo-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    private_terminfo = tmpl;
    for (const auto& entry : std::filesystem::directory_iterator(TERMINFO_SOURCES)) {
        const std::string cmd = std::string(TIC_BIN) + " -x -o '" + private_terminfo + "' '" +
                                entry.path().string() + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0)
            return false;
    }
    setenv("TERMINFO", private_terminfo.c_str(), 1);
    return true;
}

struct operation {
    const char* name;
    bool full_screen; // the whole screen changes
};

// The position in this table is the operation's number. run_operations passes the numbers 0 to 12
// as literals, main reads PgDn as ops[7] and finds the scroll by its exact name, so inserting,
// moving or renaming an entry means changing those places too. A kept frames file also stores one
// index per entry.
const operation operations[] = {
    {"first frame (the chooser)", true},
    {"chooser to main menu", true},
    {"menu move (Down)", false},
    {"open the grid", true},
    {"grid: Tab", false},
    {"grid: Down", false},
    {"grid: Down at the view's last row", false},
    {"grid: PgDn", false},
    {"open the vanity screen", true},
    {"leave the vanity screen", true},
    {"leave the grid", true},
    {"open the supply screen", true},
    {"leave the supply screen", true},
};
constexpr int operation_count = sizeof operations / sizeof operations[0];

struct op_figures {
    samples bytes, cells;
    std::string before, change; // the first run's output before and of the change
    // Set together with the first samples, so it guards the medians. It stays false for operations
    // after the point where a run broke off.
    bool seen = false;
};

// The tuned encoder's bytes for an operation: 0 where it found none.
struct tuned_figure {
    std::size_t bytes = 0;
    bool verified = false;
};

struct terminal_figures {
    std::string term;
    samples start_bytes; // the modes and the loading note before the chooser
    op_figures ops[operation_count];
    std::string note;
    draw_cost::figures cost; // the same frames drawn by the writer and by ncurses
    // Index into the recorded session's frames, -1 where the operation was not reached. It has no
    // initialiser, so whoever creates the struct must fill it: bench_terminal and session_frames
    // write -1 first, and main copies the session's indices over it before anything is printed.
    int frame_of_op[operation_count];
    tuned_figure tuned[operation_count];
};

// The screen libvterm shows, as the console's cells: the glyphs back to
// CP437, the palette indices back to CGA colours (exact on a terminal of 16
// colours, where the program sets every cell's colours).
screen_state console_frame(const pty_session& s)
{
    static int cga_of[16];
    static std::map<char32_t, unsigned char> byte_of;
    if (byte_of.empty()) {
        for (int c = 0; c < 16; ++c)
            cga_of[ansi_of_dos(c)] = c;
        // Runs downwards so that the lowest byte wins where several share a glyph. The blank is
        // then set by hand below, because a byte smaller than 0x20 that shares its glyph would
        // otherwise have taken it.
        for (int b = 255; b >= 0; --b)
            byte_of[cp437(static_cast<unsigned char>(b))] = static_cast<unsigned char>(b);
        byte_of[U' '] = ' ';
    }
    screen_state f{};
    const std::vector<cell> cells = s.snapshot();
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c) {
            const cell& x = cells[static_cast<std::size_t>(r * SCREEN_COLS + c)];
            const auto it = byte_of.find(x.ch.empty() ? U' ' : x.ch[0]);
            // A colour outside the palette range, such as the terminal's default, becomes light
            // grey on black (7 on 0). The background is limited to 0 to 7 because the attribute
            // byte has three bits for it, the top bit being blink: foreground 15 on background 4
            // with blink gives 0x0F | 0x40 | 0x80 = 0xCF.
            const int fg = x.fg >= 0 && x.fg < 16 ? cga_of[x.fg] : 7;
            const int bg = x.bg >= 0 && x.bg < 8 ? cga_of[x.bg] : 0;
            f.cells[r][c] = {it == byte_of.end() ? static_cast<unsigned char>('?') : it->second,
                             static_cast<unsigned char>(fg | bg << 4 | (x.blink ? 0x80 : 0))};
        }
    f.cursor_x = s.cursor_x();
    f.cursor_y = s.cursor_y();
    f.attr = 0x07;
    return f;
}

// One run through every operation on the terminal type; false, with a note,
// when a screen did not come.
// With `frames`, the screen after every step, told by its kind of key.
bool run_operations(const std::string& demo, const std::string& term, terminal_figures& f, bool first_run,
                    std::vector<draw_cost::frame>* frames = nullptr)
{
    options o = base_options({WINGDESK_BIN}, demo);
    o.env = {{"TERM", term}, {"TERMINFO", private_terminfo}};
    pty_session s(o);
    // Counts the steps that succeeded, to place a failure in the note: if the very first key
    // brings no screen, the note says "after step 0".
    int index = 0;
    // The output of a step from its key until the screen is quiet, as operation `op`.
    auto record = [&](int op, std::size_t b0, const std::vector<cell>& before) {
        s.settle(80);
        op_figures& r = f.ops[op];
        r.bytes.add(static_cast<double>(s.bytes_out() - b0));
        r.cells.add(changed_cells(before, s.snapshot()));
        if (first_run) {
            // The two strings together are the whole output from the program's start. The encoder
            // needs the first part to rebuild the screen the change began from, so it cannot be
            // shortened to the last few bytes.
            r.before = s.output().substr(0, b0);
            r.change = s.output().substr(b0);
        }
        r.seen = true;
    };
    // Sends one key, waits for its screen and files the result. An op of 0 or more is measured
    // through record; -1 only moves the session on. A false return ends the chain of steps below,
    // with the note already set.
    auto step = [&](std::string_view keys, const std::function<bool()>& ready, int op,
                    int kind = draw_cost::screen_change) {
        s.settle(60);
        const std::vector<cell> before = s.snapshot();
        const std::size_t b0 = s.bytes_out();
        s.send(keys);
        // `ready` may already hold on the old screen, and for `any` it always does, so at least
        // one new byte is demanded as well. It follows that a key that draws nothing fails the run
        // after 5 s; use step only for keys that must change the screen.
        if (!s.wait_for([&] { return s.bytes_out() > b0 && ready(); }, 5000)) {
            f.note = "no screen after step " + std::to_string(index) + ":\n" + s.dump();
            return false;
        }
        ++index;
        // record settles the screen itself. An unmeasured step needs a settle here only when its
        // frame is to be kept; otherwise the settle at the start of the next step is enough.
        if (op >= 0)
            record(op, b0, before);
        else if (frames != nullptr)
            s.settle(60);
        if (frames != nullptr) {
            // Taken before the push, so the size is the index the new frame is about to get.
            if (op >= 0)
                f.frame_of_op[op] = static_cast<int>(frames->size());
            frames->push_back({console_frame(s), kind});
        }
        return true;
    };
    // The returned test outlives this call, so it copies the pointer to the text and refers to the
    // session, which lives until the end of the run. The text must live as long; the callers pass
    // literals.
    auto shows = [&](const char* text) { return [&s, text] { return s.contains(text); }; };
    auto any = [] { return true; };
    constexpr int arrow = draw_cost::grid_arrow, page = draw_cost::grid_page, menu = draw_cost::menu_move;

    if (!s.wait_for(
            [&] { return s.contains("CHOOSE A SQUADRON TO LOAD:") && s.text(14, 20, 22) != "   "; })) {
        f.note = "the chooser did not appear";
        return false;
    }
    {
        // The chooser's frame, after the modes and the loading note that
        // come first (their bytes are reported apart).
        s.settle(80);
        const std::string& out = s.output();
        const std::size_t note = out.find("squadrons)");
        // Splits the start-up output just behind the loading note: what comes before is reported
        // as start bytes, the rest as operation 0. If the note is not found, b0 is 0 and
        // everything counts as the first frame.
        const std::size_t b0 = note == std::string::npos ? 0 : note + std::strlen("squadrons)");
        op_figures& r = f.ops[0];
        r.bytes.add(static_cast<double>(out.size() - b0));
        // No snapshot was taken at the split, as the program had already gone past it, so the
        // changed cells come from replaying the two parts of the output.
        r.cells.add(tuned::changed_cells(out.substr(0, b0), out.substr(b0)));
        f.start_bytes.add(static_cast<double>(b0));
        if (first_run) {
            r.before = out.substr(0, b0);
            r.change = out.substr(b0);
        }
        r.seen = true;
        if (frames != nullptr) {
            f.frame_of_op[0] = static_cast<int>(frames->size());
            frames->push_back({console_frame(s), draw_cost::screen_change});
        }
    }
    const std::string grid_legend = "TAB OR CURSOR CONTROL TO MOVE";
    // The steps are joined by &&, so the first that fails stops the session and its note is the
    // one kept. Each step presumes the screen and the highlight that the steps before it left, so
    // none can be moved or dropped by itself.
    const bool ok =
        step(
            key::enter, [&] { return all_items_visible(s) && s.contains("WINGDESK version 1.00 beta"); },
            1) &&
        step(key::down, any, 2, menu) && step(key::up, any, -1, menu) &&
        step(key::enter, shows("FLIGHT DUTY ROSTER CONTROL"), -1) &&
        step(
            key::enter, [&] { return s.contains(grid_legend) && s.contains("LAST NAME"); }, 3) &&
        step(key::tab, any, 4, arrow) && step(key::down, any, 5, arrow) &&
        [&] {
            // Operation 5 made the first Down and these make 18 more, 19 in all, which takes the
            // highlight from the first to the last of the view's 20 rows. Only then does the Down
            // of operation 6 scroll the view; with one fewer it would be a plain move.
            for (int i = 0; i < 18; ++i)
                if (!step(key::down, any, -1, arrow))
                    return false;
            return true;
        }() &&
        step(key::down, any, 6, arrow) && step(key::pgdn, any, 7, page) &&
        [&] {
            // More of the grid's keys for the processor time, where it is
            // measured: pages back and forth, rows up and down again.
            if (frames == nullptr)
                return true;
            // PgUp goes first because operation 7 has just paged down. Each pair ends where it
            // began, and the loop adds eight page frames to the session.
            for (int i = 0; i < 4; ++i)
                if (!step(key::pgup, any, -1, page) || !step(key::pgdn, any, -1, page))
                    return false;
            // The highlight up the view and the view scrolled to the top,
            // then down again, and along a row and back; a key at an end
            // that changes nothing is not a frame.
            const std::pair<std::string_view, int> rows[] = {
                {key::up, 30}, {key::down, 30}, {key::right, 6}, {key::left, 6}};
            for (const auto& [k, n] : rows)
                for (int i = 0; i < n; ++i) {
                    s.settle(60);
                    const std::size_t b0 = s.bytes_out();
                    s.send(k);
                    // Does not go through step, which would fail the whole session at a key
                    // without output. Here half a second of silence just means that the highlight
                    // stood at an end, and no frame is added.
                    if (s.wait_for([&] { return s.bytes_out() > b0; }, 500)) {
                        s.settle(60);
                        frames->push_back({console_frame(s), arrow});
                    }
                }
            return true;
        }() &&
        [&] {
            // With the Tab of operation 4 these make eight, which brings the highlight to the
            // column where Enter opens the screen with CONFIRMED KILLS. The extra Right and Left
            // keys above are equal in number, so the recorded session arrives at the same column.
            for (int i = 0; i < 7; ++i)
                if (!step(key::tab, any, -1, arrow))
                    return false;
            return true;
        }() &&
        step(key::enter, shows("CONFIRMED KILLS:"), 8) &&
        step(
            key::esc, [&] { return s.contains(grid_legend) && s.contains("LAST NAME"); }, 9) &&
        step(key::esc, shows("FLIGHT DUTY ROSTER CONTROL"), 10) &&
        step(
            key::esc, [&] { return all_items_visible(s); }, -1) &&
        step(key::down, any, -1, menu) &&
        step(key::enter, shows("SUPPLY REQUISITION & INVENTORY CONTROL"), -1) &&
        step(key::down, any, -1, menu) &&
        step(
            key::enter, [&] { return s.contains("SUPPLY STATUS") && s.contains("FUEL REMAINING: "); }, 11) &&
        step(key::esc, shows("SUPPLY REQUISITION & INVENTORY CONTROL"), 12);
    if (!ok)
        return false;
    // Leaves by the same way as the menu benchmark and declines to save. The demo directory is
    // shared by the runs on every terminal type, and a saved change would alter the screens that
    // follow.
    s.send(key::esc);
    s.wait_for([&] { return all_items_visible(s); });
    s.settle(60);
    s.send(key::esc); // QUIT
    if (s.wait_for_text("Do you want to save your changes (Y/N)?"))
        s.send("n");
    s.wait_exit(5000);
    return true;
}

terminal_figures bench_terminal(const std::string& demo, const std::string& term)
{
    terminal_figures f;
    f.term = term;
    for (int i = 0; i < operation_count; ++i)
        f.frame_of_op[i] = -1;
    // Stops at the first run that fails, as the next would probably wait out the same time limit.
    // Samples gathered until then are kept and printed. Only run 0 stores the output for the
    // encoder.
    for (int run = 0; run < terminal_runs; ++run)
        if (!run_operations(demo, term, f, run == 0))
            break;
    return f;
}

// The frames of a longer session (the operations with more of the grid's
// keys), as an xterm showed them, and which frame each operation ended on.
std::vector<draw_cost::frame> session_frames(const std::string& demo, int (&frame_of_op)[operation_count],
                                             std::string& note)
{
    terminal_figures f;
    for (int i = 0; i < operation_count; ++i)
        f.frame_of_op[i] = -1;
    std::vector<draw_cost::frame> frames;
    if (!run_operations(demo, "xterm-256color", f, false, &frames)) {
        note = f.note;
        // A broken-off session is dropped whole, and main takes the empty vector as the sign that
        // there is nothing to measure. The indices copied below may then point at frames that are
        // gone, which is why print_terminal checks them against the sizes of the results.
        frames.clear();
    }
    // The parameter is a reference to an array, so sizeof gives all operation_count entries.
    // Declared as a plain pointer it would give the size of the pointer.
    std::memcpy(frame_of_op, f.frame_of_op, sizeof frame_of_op);
    return frames;
}

constexpr int cost_runs = 41;

std::string cost_text(double ms)
{
    if (ms < 0)
        return "n/a";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", ms);
    return buf;
}

std::string ratio_text(double ours, double theirs)
{
    // A negative time or count stands for "not measured". A zero on the ncurses side is turned
    // away too, as it would be divided by; 0.012 against 0.010 prints 1.20x.
    if (ours < 0 || theirs <= 0)
        return "n/a";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2fx", ours / theirs);
    return buf;
}

// The grid's arrow keys that scrolled its view: four rows or more of the
// frame show the rows one above or below in the frame before.
void mark_scrolls(std::vector<draw_cost::frame>& frames)
{
    // Compares a whole row, attributes as well as characters, so a row that gained or lost the
    // highlight does not equal its former self.
    auto same = [](const screen_state& a, int ra, const screen_state& b, int rb) {
        return std::memcmp(a.cells[ra], b.cells[rb], sizeof a.cells[ra]) == 0;
    };
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].kind != draw_cost::grid_arrow)
            continue;
        const screen_state &prev = frames[i - 1].screen, &now = frames[i].screen;
        // Tries both directions: with d = 1, row 5 now shows what row 6 showed before, so the view
        // moved down its list by one. The first and last screen rows are left out to keep r + d
        // inside the screen.
        for (int d : {-1, 1}) {
            int moved = 0;
            // A row counts only if it changed and also equals its old neighbour. Without the first
            // condition a run of identical blank rows would look like a scroll. A plain highlight
            // move alters just the row it leaves and the row it enters, which stays below the
            // limit of four.
            for (int r = 1; r + 1 < SCREEN_ROWS; ++r)
                moved += !same(now, r, prev, r) && same(now, r, prev, r + d) ? 1 : 0;
            if (moved >= 4)
                frames[i].kind = draw_cost::grid_scroll;
        }
    }
}

// Processor time and instructions per key, the writer's beside ncurses'
// doupdate, per kind of key and terminal type.
void print_costs(const std::vector<terminal_figures>& per_term, const std::vector<draw_cost::frame>& frames)
{
    std::printf(
        "\nProcessor time per key (ms, thread CPU time; median over every key of the kind in %d runs\n"
        "of the session's %zu frames): the writer (its bytes written out included) beside\n"
        "ncurses' doupdate drawing the same frames (newterm on an output that only counts,\n"
        "idlok on).\n",
        cost_runs, frames.size());
    // Each kind takes a blank and 24 characters, which the second line and the rows below divide
    // as 8 + 1 + 8 + 1 + 6 = 24. A change to one of these widths has to be made in all of them.
    auto heading = [](const char* a, const char* b) {
        std::printf("%-24s", "TERM");
        for (int k = 0; k < draw_cost::kinds; ++k)
            std::printf(" %24s", draw_cost::kind_name(k));
        std::printf("\n%-24s", "");
        for (int k = 0; k < draw_cost::kinds; ++k)
            std::printf(" %8s %8s %6s", a, b, "ratio");
        std::printf("\n");
    };
    heading("writer", "ncurses");
    for (const terminal_figures& f : per_term) {
        std::printf("%-24s", f.term.c_str());
        for (int k = 0; k < draw_cost::kinds; ++k) {
            // Where the ncurses measurement did not succeed its time is set to -1, which cost_text
            // and ratio_text both turn into n/a, while the writer's own time is still printed.
            const double ours = f.cost.ours.median_ms(k),
                         theirs = f.cost.ok ? f.cost.curses.median_ms(k) : -1;
            std::printf(" %8s %8s %6s", cost_text(ours).c_str(), cost_text(theirs).c_str(),
                        ratio_text(ours, theirs).c_str());
        }
        std::printf("\n");
        if (!f.cost.note.empty())
            std::printf("  note: %s\n", f.cost.note.c_str());
    }
    std::printf("\nInstructions per key (callgrind, valgrind --tool=callgrind; the mean over every key of\n"
                "the kind in one drawing of the session's frames), the writer beside ncurses' doupdate.\n");
    heading("writer", "ncurses");
    for (const terminal_figures& f : per_term) {
        std::printf("%-24s", f.term.c_str());
        for (int k = 0; k < draw_cost::kinds; ++k) {
            const double ours = f.cost.ours.mean_instructions(k, frames),
                         theirs = f.cost.curses.mean_instructions(k, frames);
            char a[32] = "n/a", b[32] = "n/a";
            if (ours >= 0)
                std::snprintf(a, sizeof a, "%.0f", ours);
            if (theirs >= 0)
                std::snprintf(b, sizeof b, "%.0f", theirs);
            std::printf(" %8s %8s %6s", a, b, ratio_text(ours, theirs).c_str());
        }
        std::printf("\n");
        if (!f.cost.count_note.empty())
            std::printf("  note: %s\n", f.cost.count_note.c_str());
    }
    std::printf("\nA frame that changes nothing (the last frame drawn again): instructions\n");
    std::printf("%-24s %8s %8s\n", "TERM", "writer", "ncurses");
    for (const terminal_figures& f : per_term)
        if (!f.cost.ours.instructions.empty())
            std::printf("%-24s %8llu %8llu\n", f.term.c_str(), f.cost.ours.unchanged_instructions,
                        f.cost.curses.unchanged_instructions);
}

void print_terminal(const terminal_figures& f)
{
    std::printf("\nTERM=%s: 80x25, LANG=C.UTF-8; medians of %d runs\n", f.term.c_str(), terminal_runs);
    std::printf("%-36s %7s %6s %9s %7s %6s %8s %10s %10s\n", "operation", "bytes", "cells", "bytes/cell",
                "best", "ratio", "ncurses", "instr", "ncurses");
    for (int i = 0; i < operation_count; ++i) {
        const op_figures& o = f.ops[i];
        if (!o.seen) {
            std::printf("%-36s %7s\n", operations[i].name, "n/a");
            continue;
        }
        const double bytes = o.bytes.median(), cells = o.cells.median();
        char per_cell[32] = "-", best_text[32] = "n/a", ratio[32] = "-";
        if (cells > 0)
            std::snprintf(per_cell, sizeof per_cell, "%.2f", bytes / cells);
        if (f.tuned[i].bytes > 0) {
            std::snprintf(best_text, sizeof best_text, "%zu%s", f.tuned[i].bytes,
                          f.tuned[i].verified ? "" : "?");
            std::snprintf(ratio, sizeof ratio, "%.2f", bytes / static_cast<double>(f.tuned[i].bytes));
        }
        char curses_text[32] = "n/a", ours_instr[32] = "n/a", curses_instr[32] = "n/a";
        // The index refers to the session recorded once on xterm-256color, whose frames were then
        // drawn for this type. The bytes in the first column, by contrast, come from the program's
        // own runs on this type.
        const int fr = f.frame_of_op[i];
        const auto at = static_cast<std::size_t>(fr);
        // Testing fr >= 0 first matters, because -1 converted to size_t is a huge number. The size
        // is tested as well: these vectors stay empty when measuring or counting did not take
        // place.
        if (f.cost.ok && fr >= 0 && at < f.cost.curses.bytes.size())
            std::snprintf(curses_text, sizeof curses_text, "%zu", f.cost.curses.bytes[at]);
        if (fr >= 0 && at < f.cost.ours.instructions.size())
            std::snprintf(ours_instr, sizeof ours_instr, "%llu", f.cost.ours.instructions[at]);
        if (fr >= 0 && at < f.cost.curses.instructions.size())
            std::snprintf(curses_instr, sizeof curses_instr, "%llu", f.cost.curses.instructions[at]);
        std::printf("%-36s %7.0f %6.0f %9s %7s %6s %8s %10s %10s\n", operations[i].name, bytes, cells,
                    per_cell, best_text, ratio, curses_text, ours_instr, curses_instr);
    }
    if (!f.start_bytes.empty())
        std::printf("%-36s %7.0f\n", "(before the first frame: modes, note)", f.start_bytes.median());
    if (!f.note.empty())
        std::printf("note: %s\n", f.note.c_str());
}

// Escape and the other control bytes spelt out.
std::string visible(const std::string& bytes)
{
    std::string out;
    // Read as unsigned, so that bytes from 0x80 up pass through unchanged. As a signed char they
    // would be negative and fall under the test for control bytes.
    for (unsigned char ch : bytes) {
        if (ch == 0x1b)
            out += "\\e";
        else if (ch < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", ch);
            out += code;
        } else
            out += static_cast<char>(ch);
    }
    return out;
}

// The best known encoding of each operation: the tuned encoder's, found
// apart from the program's writer and kept only where its replay shows the
// screen the program's bytes showed; none where the search failed.
void tune(terminal_figures& f)
{
    // When the type cannot be loaded, each bytes figure stays 0, which the printing and the
    // targets read as "no best known" and leave out.
    if (!tuned::load(f.term.c_str())) {
        f.note += "the tuned encoder cannot write for this type; ";
        return;
    }
    for (int i = 0; i < operation_count; ++i) {
        const op_figures& o = f.ops[i];
        if (!o.seen)
            continue;
        bool verified = false;
        const std::string t = tuned::encode(o.before, o.change, verified);
        // An encoding whose replay did not give the same screen is reported on stderr and then
        // dropped, since a ratio to bytes that draw something else would mean nothing.
        if (t.empty() || !verified) {
            if (!t.empty())
                std::fprintf(stderr, "tuned encoding of \"%s\" on %s not verified by replay\n",
                             operations[i].name, f.term.c_str());
            continue;
        }
        f.tuned[i].bytes = t.size();
        f.tuned[i].verified = true;
        // MENUBENCH_SHOW=<TERM>[,<TERM>...] shows on stderr the bytes of each
        // operation where the search found shorter ones, beside them.
        const char* show = std::getenv("MENUBENCH_SHOW");
        // Commas are put round both the list and the name, so only a whole entry matches: a type
        // whose name is merely part of a listed one is not found.
        if (t.size() < o.change.size() && show != nullptr &&
            ("," + std::string(show) + ",").find("," + f.term + ",") != std::string::npos)
            std::fprintf(stderr, "%s on %s\n  sent:  %s\n  tuned: %s\n", operations[i].name, f.term.c_str(),
                         visible(o.change).c_str(), visible(t).c_str());
    }
    tuned::unload();
}

// The menus beside dialog's and whiptail's (wingdesk first, dialog second).
void print_menus(const std::vector<figures>& fs)
{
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

    // Needs at least two entries in main's order, wingdesk and then dialog. A peer that is not
    // installed still has its entry, so the positions hold.
    const figures& w = fs[0];
    const figures& d = fs[1];
    std::printf("\nTargets for wingdesk:\n");
    // The emptiness test is repeated in the last argument because arguments are evaluated before
    // verdict can look at `known`, and median() must not run on an empty set.
    verdict("a highlight move writes at most 2x the lower bound", !w.move_bytes.empty(),
            !w.move_bytes.empty() && w.move_bytes.median() <= 2 * lower_bound);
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
}

} // namespace

int main(int argc, char** argv)
{
    // The counting step starts this same program again with --count. That child has to be caught
    // before anything else happens, or it would set up a demo directory and run the whole
    // benchmark inside the count.
    if (argc == 4 && std::strcmp(argv[1], "--count") == 0)
        return draw_cost::count_child(argv[2], argv[3]);
    std::string demo = make_demo("menubench");
    std::vector<figures> fs;
    const bool cost_only = std::getenv("MENUBENCH_COST_ONLY") != nullptr;
    if (!cost_only) {
        fs.push_back(bench_wingdesk(demo));
        fs.push_back(bench_peer("dialog", "/usr/bin/dialog", "--no-tags"));
        fs.push_back(bench_peer("whiptail", "/usr/bin/whiptail", "--notags"));
    }
    // Has to come before the per-terminal sessions, which are given this directory as TERMINFO. A
    // failure is only reported; the runs go on.
    if (!make_private_terminfo())
        std::fprintf(stderr, "the kept terminal descriptions could not be compiled\n");
    const char* const terms[] = {"xterm-256color",        "foot",  "tmux-256color", "screen-256color",
                                 "rxvt-unicode-256color", "kitty", "linux",         "vt100"};
    std::vector<terminal_figures> per_term;
    for (const char* t : terms) {
        if (!cost_only) {
            per_term.push_back(bench_terminal(demo, t));
        } else { // the processor time alone, for working on it
            // An entry with just its name lets the loops below run unchanged: its operations are
            // unseen and print n/a, while the costs are filled in as usual.
            per_term.emplace_back();
            per_term.back().term = t;
        }
    }
    int frame_of_op[operation_count];
    std::string session_note;
    // MENUBENCH_FRAMES=<file>: the session's frames kept in the file, and
    // read from it when it is there (for working on the processor time).
    const char* keep = std::getenv("MENUBENCH_FRAMES");
    std::vector<int> head;
    std::vector<draw_cost::frame> frames;
    if (keep != nullptr)
        frames = draw_cost::read_frames(keep, head);
    // A kept file is used only if it holds one index for each operation. Otherwise, for instance
    // after the table of operations has grown, the session is recorded anew and the file written
    // over.
    if (!frames.empty() && head.size() == operation_count) {
        std::copy(head.begin(), head.end(), frame_of_op);
    } else {
        frames = session_frames(demo, frame_of_op, session_note);
        if (keep != nullptr && !frames.empty())
            draw_cost::write_frames(keep, frames,
                                    std::vector<int>(frame_of_op, frame_of_op + operation_count));
    }
    // Done for frames from either source, and after the file is written, so a changed rule for
    // scrolls also applies to a kept file without recording it again.
    mark_scrolls(frames);
    for (terminal_figures& f : per_term) {
        std::memcpy(f.frame_of_op, frame_of_op, sizeof frame_of_op);
        if (!frames.empty()) {
            f.cost = draw_cost::measure(f.term.c_str(), frames, cost_runs);
            std::error_code ec;
            // /proc/self/exe gives the path of the running program, whatever directory or name it
            // was started by, for the child handled at the top of main.
            draw_cost::count(std::filesystem::read_symlink("/proc/self/exe", ec).c_str(), f.term.c_str(),
                             frames, f.cost);
        } else
            f.cost.note = "no session frames: " + session_note;
    }
    // The demo can go here, as no further session is started: the tuning below works from the
    // output already stored. The private descriptions must stay, because tune still loads every
    // type from them.
    std::error_code ec;
    std::filesystem::remove_all(demo, ec);

    if (!fs.empty())
        print_menus(fs);

    std::printf("\nEvery kind of screen change: bytes the program sent, cells that changed, and the\n"
                "best: the shortest encoding the tuned encoder finds apart from the program's writer\n"
                "(verified by replay through libvterm; n/a where it finds none), and the program's\n"
                "ratio to it; ncurses: the bytes of doupdate on the same frame; instr: the\n"
                "instructions of the writer's drawing of that frame, and of ncurses' doupdate\n"
                "(callgrind).\n");
    // The starting values stand for "nothing compared yet": a worst ratio of 0 or a scroll of -1
    // makes the verdict n/a instead of met.
    double worst_xterm = 0, worst_kitty_full = 0, xterm_scroll = -1;
    for (terminal_figures& f : per_term) {
        tune(f); // with the kept descriptions, as the program drew
        print_terminal(f);
        const tuned_figure(&tuned)[operation_count] = f.tuned;
        for (int i = 0; i < operation_count; ++i) {
            if (!f.ops[i].seen || tuned[i].bytes == 0)
                continue;
            // At least one terminal run stands behind each ratio, as `seen` was tested above. 230
            // bytes sent against 200 tuned gives 1.15, which still meets the xterm target.
            const double ratio = f.ops[i].bytes.median() / static_cast<double>(tuned[i].bytes);
            if (f.term == "xterm-256color") {
                worst_xterm = std::max(worst_xterm, ratio);
                if (std::string(operations[i].name) == "grid: Down at the view's last row")
                    xterm_scroll = f.ops[i].bytes.median();
            }
            if (f.term == "kitty" && operations[i].full_screen)
                worst_kitty_full = std::max(worst_kitty_full, ratio);
        }
    }
    if (!frames.empty())
        print_costs(per_term, frames);
    else
        std::printf("\nno session frames for the processor time: %s\n", session_note.c_str());
    std::printf("\nTargets for the screen changes:\n");
    char what[96];
    std::snprintf(what, sizeof what, "grid scroll by one row on xterm-256color at most 200 bytes (%.0f)",
                  xterm_scroll);
    verdict(what, xterm_scroll >= 0, xterm_scroll >= 0 && xterm_scroll <= 200);
    std::snprintf(what, sizeof what, "no operation on xterm-256color above 1.15x the tuned (%.2f)",
                  worst_xterm);
    verdict(what, worst_xterm > 0, worst_xterm <= 1.15);
    std::snprintf(what, sizeof what, "no full-screen change on kitty above 1.5x the tuned (%.2f)",
                  worst_kitty_full);
    verdict(what, worst_kitty_full > 0, worst_kitty_full <= 1.5);

    // Per terminal type: the worst operation after the first frame against
    // the tuned, PgDn's bytes, and against ncurses the bytes and the time.
    std::printf("\nPer terminal type (the first frame aside):\n");
    // Only these three types have a PgDn bound; for the others the lookup finds nothing and no
    // line is printed.
    const std::map<std::string, double> pgdn_bound = {
        {"xterm-256color", 798}, {"linux", 811}, {"rxvt-unicode-256color", 820}};
    for (terminal_figures& f : per_term) {
        const tuned_figure(&tuned)[operation_count] = f.tuned;
        double worst = 0;
        bool curses_known = f.cost.ok, fewer = true;
        // Begins at 1 to leave out the first frame, as the heading says.
        for (int i = 1; i < operation_count; ++i) {
            if (!f.ops[i].seen || tuned[i].bytes == 0)
                continue;
            const double bytes = f.ops[i].bytes.median();
            worst = std::max(worst, bytes / static_cast<double>(tuned[i].bytes));
            const int fr = f.frame_of_op[i];
            // An operation with no ncurses figure is passed over and does not count against the
            // writer. One operation with more bytes than ncurses is enough to make `fewer` false
            // for good; equal bytes pass.
            if (curses_known && fr >= 0 && static_cast<std::size_t>(fr) < f.cost.curses.bytes.size())
                fewer =
                    fewer && bytes <= static_cast<double>(f.cost.curses.bytes[static_cast<std::size_t>(fr)]);
        }
        std::snprintf(what, sizeof what, "%s: worst operation at most 1.05x the tuned (%.2f)", f.term.c_str(),
                      worst);
        verdict(what, worst > 0, worst <= 1.05);
        const auto bound = pgdn_bound.find(f.term);
        if (bound != pgdn_bound.end() && f.ops[7].seen) {
            std::snprintf(what, sizeof what, "%s: PgDn at most %.0f bytes (%.0f)", f.term.c_str(),
                          bound->second, f.ops[7].bytes.median());
            verdict(what, true, f.ops[7].bytes.median() <= bound->second);
        }
        std::snprintf(what, sizeof what, "%s: no operation more bytes than ncurses'", f.term.c_str());
        verdict(what, curses_known, fewer);
        bool cheaper = true;
        for (int k = 0; k < draw_cost::kinds; ++k)
            cheaper = cheaper && f.cost.ours.median_ms(k) <= f.cost.curses.median_ms(k);
        std::snprintf(what, sizeof what, "%s: per key no more processor time than ncurses", f.term.c_str());
        verdict(what, curses_known, cheaper);
        // Instructions: ncurses' at most per arrow and menu move, twice
        // theirs at most per page key and scroll.
        const double most[draw_cost::kinds] = {1, 2, 2, 1, -1};
        bool counted = true, within = true;
        for (int k = 0; k < draw_cost::kinds; ++k) {
            const double ours = f.cost.ours.mean_instructions(k, frames),
                         theirs = f.cost.curses.mean_instructions(k, frames);
            // The factors stand in the order of draw_cost's kind numbers, so they must follow when
            // a kind is added or moved; -1 marks a kind without a target. With 1500 instructions
            // against 1000, a kind with factor 2 passes and one with factor 1 does not.
            if (most[k] < 0)
                continue;
            // One kind without counts on either side makes the whole verdict n/a, so a target is
            // not called met on part of the figures.
            counted = counted && ours >= 0 && theirs > 0;
            within = within && ours <= most[k] * theirs;
        }
        std::snprintf(what, sizeof what, "%s: instructions at most ncurses' (arrow, menu), 2x (page, scroll)",
                      f.term.c_str());
        verdict(what, counted, counted && within);
    }
    // Removed last, since tune reads the descriptions for each type in the loops above. The error
    // code keeps a failed removal from throwing after the results are out.
    std::filesystem::remove_all(private_terminfo, ec);
    return 0;
}
