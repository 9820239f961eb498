/*
 * Plays one list of frames through the program's screen writer and then through ncurses, and keeps
 * each drawer's figures apart. Both drawers call a pair of hooks around each frame, and the hooks
 * decide what is measured: processor time in measure, callgrind's counters in count_child. Output
 * goes to a temporary file whose offset gives ncurses' bytes per frame. For instruction counts,
 * the parent writes the frames to a file, starts itself under valgrind, and matches the numbered
 * dumps to frames by order alone, so the order of drawing must not change.
 */
#include "draw_cost.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "cp437.h"
#include "screen_render.h"
#include "terminal/frame_diff.h"
#include "terminal/terminfo.h"

// The wide-character calls (cchar_t, setcchar, mvwadd_wch) are declared by
// macOS's and the BSDs' curses only with _XOPEN_SOURCE_EXTENDED.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <curses.h>
#include <term.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
// Tells only that the header was there at build time; whether valgrind can be run shows in count.
#define WINGDESK_CALLGRIND 1
#else
#define WINGDESK_CALLGRIND 0
#endif

namespace draw_cost {

namespace {

// Called around each frame's drawing, with the frame's index.
struct hooks {
    // The index starts again at 0 in each run, so it can be used to look up the frame.
    std::function<void(std::size_t)> begin, end;
};

// Time of the calling thread only, so waiting is not counted. Only differences between two calls
// mean anything: 2 s and 500000 ns give 2000.5.
double cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// An output that keeps nothing: a temporary file, emptied now and then,
// whose offset counts the bytes written.
struct counting_output {
    std::FILE* file = std::tmpfile();
    // Initialised from file, so it must stay declared after it.
    int fd = file != nullptr ? fileno(file) : -1;
    ~counting_output()
    {
        if (file != nullptr)
            std::fclose(file);
    }
    std::size_t offset() const { return static_cast<std::size_t>(lseek(fd, 0, SEEK_CUR)); }
    // The seek is needed as well as the truncation: without it the next write would land at the
    // old offset and leave a hole before it.
    void empty()
    {
        if (ftruncate(fd, 0) == 0)
            lseek(fd, 0, SEEK_SET);
    }
};

// The program's screen writer with the type's strings, as the terminal
// backend sets it up, drawing the frames `runs` times from a fresh terminal;
// `begin` and `end` are called around each frame's drawing and writing.
void draw_ours(const std::vector<frame>& frames, int runs, const hooks& h, drawer_figures& f)
{
    terminal_caps caps = terminfo_profile().caps;
    caps.glyphs = glyph_set::for_codeset("UTF-8");
    counting_output out;
    std::string bytes;
    for (int run = 0; run < runs; ++run) {
        // A new writer for each run, so that no run profits from what the one before left on the
        // screen.
        screen_writer w(caps);
        w.forget();
        w.pen_reset();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            bytes.clear();
            h.begin(i);
            w.draw(bytes, frames[i].screen);
            // The write lies inside the hooks, so its cost is part of the frame's; a frame that
            // gives no bytes makes no system call.
            if (!bytes.empty() && write(out.fd, bytes.data(), bytes.size()) < 0)
                return;
            h.end(i);
            if (run == 0)
                f.bytes.push_back(bytes.size());
        }
        out.empty();
    }
}

// The curses attribute and colour pair of a terminal pen.
void curses_look(const terminal_pen& p, bool colours, attr_t& attrs, short& pair)
{
    attrs =
        (p.bold ? A_BOLD : A_NORMAL) | (p.blink ? A_BLINK : A_NORMAL) | (p.reverse ? A_REVERSE : A_NORMAL);
    pair = 0;
    if (colours && p.fg >= 0 && p.bg >= 0) {
        // Pair 0 is curses' own default, so ours start at 1: fg 7 on bg 1 is 1 + 56 + 1 = 58. With
        // 64 pairs, fg 7 on bg 7 would be 64, out of range, and falls back to pair 0. The
        // init_pair loop in draw_curses must use the same formula.
        const int n = 1 + p.fg * 8 + p.bg;
        pair = static_cast<short>(n < COLOR_PAIRS ? n : 0);
    }
}

// ncurses drawing the same frames: every cell put into the window, then
// doupdate timed, with line insertion and deletion allowed so that it may
// scroll as the writer does.
bool draw_curses(const char* term, const std::vector<frame>& frames, int runs, colour_mode mode,
                 const hooks& h, drawer_figures& f, std::string& note)
{
    counting_output out;
    FILE* in = std::fopen("/dev/null", "r");
    // A duplicate, so that closing ofp leaves out.fd for its owner to close. Both descriptors
    // share one file offset, which is how out.offset() sees what ncurses writes.
    FILE* ofp = fdopen(dup(out.fd), "w");
    if (in == nullptr || ofp == nullptr) {
        note = "no output for ncurses";
        return false;
    }
    // Neither stream is a terminal that could be asked for its size, so ncurses takes it from the
    // environment.
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    const bool colours = mode != colour_mode::mono;
    bool ok = true;
    for (int run = 0; run < runs && ok; ++run) {
        SCREEN* sp = newterm(term, ofp, in);
        if (sp == nullptr) {
            note = "ncurses knows no such terminal";
            ok = false;
            break;
        }
        set_term(sp);
        // No check for typed input during an update: /dev/null always counts as ready, and ncurses
        // could put the drawing off because of it.
        typeahead(-1);
        idlok(stdscr, TRUE);
        idcok(stdscr, TRUE);
        if (colours && has_colors()) {
            start_color();
            const int fgs = mode == colour_mode::sixteen ? 16 : 8;
            for (int fg = 0; fg < fgs; ++fg)
                for (int bg = 0; bg < 8; ++bg)
                    if (1 + fg * 8 + bg < COLOR_PAIRS)
                        init_pair(static_cast<short>(1 + fg * 8 + bg), static_cast<short>(fg),
                                  static_cast<short>(bg));
        }
        doupdate(); // what newterm sends at the start is not a frame's
        // Flushed before the first offset is read, so that start-up bytes are not counted as the
        // first frame's.
        fflush(ofp);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            screen_state s = frames[i].screen;
            if (mode == colour_mode::mono)
                monochrome_screen(frames[i].screen, s);
            for (int r = 0; r < SCREEN_ROWS; ++r)
                for (int c = 0; c < SCREEN_COLS; ++c) {
                    const screen_cell cell = s.cells[r][c];
                    attr_t attrs;
                    short pair;
                    curses_look(pen_of(cell.attr, mode), colours, attrs, pair);
                    // A cell of 0 becomes a space, since a leading null would make the string
                    // handed to setcchar empty.
                    const wchar_t wch[2] = {cell.ch == 0 ? L' ' : static_cast<wchar_t>(cp437_glyph(cell.ch)),
                                            L'\0'};
                    cchar_t cc;
                    setcchar(&cc, wch, attrs, pair, nullptr);
                    mvwadd_wch(stdscr, r, c, &cc);
                }
            // The screen's cursor counts from 1 and curses from 0. This comes after the cells,
            // because adding each one moves the window's cursor, and before wnoutrefresh, which
            // passes the position on.
            wmove(stdscr, s.cursor_y - 1, s.cursor_x - 1);
            // Only copies the window into ncurses' virtual screen. The comparison with the
            // terminal and the output are doupdate's, and that alone is inside the hooks.
            wnoutrefresh(stdscr);
            const std::size_t b0 = out.offset();
            h.begin(i);
            doupdate();
            h.end(i);
            // After the end hook, so this flush is not measured, but before the offset is read, or
            // bytes still buffered would be counted for a later frame.
            fflush(ofp);
            if (run == 0)
                f.bytes.push_back(out.offset() - b0);
        }
        endwin();
        fflush(ofp);
        delscreen(sp);
        out.empty();
    }
    std::fclose(ofp);
    std::fclose(in);
    return ok;
}

} // namespace

const char* kind_name(int k)
{
    // In the order of enum kind, which indexes it; a new kind needs its name at the same place.
    static const char* const names[kinds] = {"grid arrow key", "grid scroll (arrow)", "grid page key",
                                             "menu move", "screen opened or left"};
    return k >= 0 && k < kinds ? names[k] : "?";
}

// Sorts a copy, so ms keeps the order of drawing. An even count gives the mean of the middle two:
// 1, 2, 4, 9 give 3. With no samples it is -1.
double drawer_figures::median_ms(int k) const
{
    std::vector<double> v = ms[k];
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

namespace {

// The frames drawn by the writer and by ncurses for the type, with the hooks
// of each around every frame's drawing.
bool draw_both(const char* term, const std::vector<frame>& frames, int runs, const hooks& ours,
               const hooks& curses, figures& f)
{
    const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (!terminfo_load(fd, term)) {
        close(fd);
        f.note = "terminfo knows no such terminal";
        return false;
    }
    // Read while the type is loaded and handed to ncurses too, so that both draw with the same
    // colours.
    const colour_mode mode = terminfo_profile().caps.colours;
    draw_ours(frames, runs, ours, f.ours);
    terminfo_unload();
    close(fd);
    // Copied into a string, because the next setlocale call may overwrite what the pointer shows.
    // ncurses needs a UTF-8 locale to send its wide characters as the writer's UTF-8 glyphs are
    // sent.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C.UTF-8");
    f.ok = draw_curses(term, frames, runs, mode, curses, f.curses, f.note);
    std::setlocale(LC_ALL, locale.c_str());
    return f.ok;
}

} // namespace

figures measure(const char* term, const std::vector<frame>& frames, int runs)
{
    figures f;
    double t0 = 0;
    // The hooks hold references to t0, f's figures and frames, so they must not outlive this call.
    // One t0 serves both drawers because they run one after the other.
    auto timer = [&](drawer_figures& d) {
        return hooks{[&](std::size_t) { t0 = cpu_ms(); },
                     [&](std::size_t i) { d.ms[frames[i].kind].push_back(cpu_ms() - t0); }};
    };
    draw_both(term, frames, runs, timer(f.ours), timer(f.curses), f);
    return f;
}

// The file is an int count, that many ints, then the frames as raw memory up to the end, so only a
// program with the same layout of frame can read it.
bool write_frames(const std::string& path, const std::vector<frame>& frames, const std::vector<int>& head)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const int n = static_cast<int>(head.size());
    bool ok = std::fwrite(&n, sizeof n, 1, file) == 1 &&
              (head.empty() || std::fwrite(head.data(), sizeof head[0], head.size(), file) == head.size());
    for (const frame& fr : frames)
        ok = ok && std::fwrite(&fr, sizeof fr, 1, file) == 1;
    // Closed first whatever ok says; the close also reports a failure to write out buffered data.
    return std::fclose(file) == 0 && ok;
}

std::vector<frame> read_frames(const std::string& path, std::vector<int>& head)
{
    std::vector<frame> frames;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return frames;
    int n = 0;
    // A count outside 0 to 999 is taken as no frames file, and the result is empty.
    if (std::fread(&n, sizeof n, 1, file) == 1 && n >= 0 && n < 1000) {
        head.resize(static_cast<std::size_t>(n));
        if (n == 0 || std::fread(head.data(), sizeof head[0], head.size(), file) == head.size()) {
            frame fr;
            // Reads whole frames only: a file cut off in the middle of its fourth frame gives
            // three.
            while (std::fread(&fr, sizeof fr, 1, file) == 1)
                frames.push_back(fr);
        }
    }
    std::fclose(file);
    return frames;
}

// ---- instructions, counted by callgrind -------------------------------------------

#if WINGDESK_CALLGRIND
namespace {

// The instructions of the dump callgrind wrote at the client's request.
bool dump_total(const std::string& path, unsigned long long& total)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return false;
    char line[512];
    bool found = false;
    // Takes whichever of the two lines comes first, so "totals: 12345" gives 12345; total is left
    // alone when neither is found.
    while (!found && std::fgets(line, sizeof line, file) != nullptr)
        found =
            std::sscanf(line, "totals: %llu", &total) == 1 || std::sscanf(line, "summary: %llu", &total) == 1;
    std::fclose(file);
    return found;
}

} // namespace
#endif

int count_child(const char* term, const char* frames_path)
{
#if WINGDESK_CALLGRIND
    std::vector<int> head;
    const std::vector<frame> frames = read_frames(frames_path, head);
    // Only the drawing counted, each frame's instructions dumped apart.
    const hooks counted{[](std::size_t) { CALLGRIND_TOGGLE_COLLECT; },
                        [](std::size_t) {
                            // Collection starts switched off, so begin's toggle turns it on and
                            // this one turns it off. The dump then writes the counters and sets
                            // them to zero for the next frame.
                            CALLGRIND_TOGGLE_COLLECT;
                            CALLGRIND_DUMP_STATS;
                        }};
    figures f;
    // One run only: count expects exactly one dump per frame and drawer. The result becomes the
    // exit status it checks.
    return draw_both(term, frames, 1, counted, counted, f) ? 0 : 1;
#else
    (void)term;
    (void)frames_path;
    return 1;
#endif
}

void count(const char* self, const char* term, const std::vector<frame>& frames, figures& f)
{
#if WINGDESK_CALLGRIND
    char tmpl[] = "/tmp/menubench-callgrind-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return;
    const std::string dir = tmpl, frames_path = dir + "/frames", out = dir + "/cg";
    const std::string cmd = "valgrind --tool=callgrind --collect-atstart=no --dump-instr=no "
                            "--callgrind-out-file='" +
                            out + "' '" + self + "' --count '" + term + "' '" + frames_path +
                            "' >/dev/null 2>&1";
    // The last frame drawn once more: a frame that changes nothing.
    std::vector<frame> drawn = frames;
    if (!drawn.empty())
        drawn.push_back(drawn.back());
    if (write_frames(frames_path, drawn, {}) && std::system(cmd.c_str()) == 0) {
        // The writer's frames first, then ncurses'.
        const std::size_t n = drawn.size();
        // Dumps are numbered from 1. With two frames and the repeated one, n is 3: files 1 to 3
        // are the writer's, 4 to 6 ncurses', and 3 and 6 hold the unchanged frame.
        for (std::size_t i = 0; i < 2 * n; ++i) {
            unsigned long long total = 0;
            if (!dump_total(out + "." + std::to_string(i + 1), total))
                break;
            drawer_figures& d = i < n ? f.ours : f.curses;
            if (i % n + 1 == n)
                d.unchanged_instructions = total;
            else
                d.instructions.push_back(total);
        }
    }
    // All or nothing: a missing dump for either drawer drops both lists, so that the two are
    // compared over the same frames.
    if (f.ours.instructions.size() != frames.size() || f.curses.instructions.size() != frames.size()) {
        f.ours.instructions.clear();
        f.curses.instructions.clear();
        f.count_note = "callgrind gave no counts (is valgrind installed?)";
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
#else
    (void)self;
    (void)term;
    (void)frames;
    f.count_note = "built without valgrind's callgrind.h";
#endif
}

// Matches counts to frames by index, so frames must be the list given to count. Counts of 100 and
// 201 give 150.5.
double drawer_figures::mean_instructions(int k, const std::vector<frame>& frames) const
{
    unsigned long long sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < instructions.size() && i < frames.size(); ++i)
        if (frames[i].kind == k) {
            sum += instructions[i];
            ++n;
        }
    return n == 0 ? -1 : static_cast<double>(sum) / static_cast<double>(n);
}

} // namespace draw_cost
