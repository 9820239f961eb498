#include "draw_cost.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

namespace draw_cost {

namespace {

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
    int fd = file != nullptr ? fileno(file) : -1;
    ~counting_output()
    {
        if (file != nullptr)
            std::fclose(file);
    }
    std::size_t offset() const { return static_cast<std::size_t>(lseek(fd, 0, SEEK_CUR)); }
    void empty()
    {
        if (ftruncate(fd, 0) == 0)
            lseek(fd, 0, SEEK_SET);
    }
};

// The program's screen writer with the type's strings, as the terminal
// backend sets it up.
void measure_ours(const std::vector<frame>& frames, int runs, drawer_figures& f)
{
    terminal_caps caps = terminfo_profile().caps;
    caps.glyphs = glyph_set::for_codeset("UTF-8");
    counting_output out;
    std::string bytes;
    for (int run = 0; run < runs; ++run) {
        screen_writer w(caps);
        w.forget();
        w.pen_reset();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            bytes.clear();
            const double t0 = cpu_ms();
            w.draw(bytes, frames[i].screen);
            if (!bytes.empty() && write(out.fd, bytes.data(), bytes.size()) < 0)
                return;
            f.ms[frames[i].kind].push_back(cpu_ms() - t0);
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
        const int n = 1 + p.fg * 8 + p.bg;
        pair = static_cast<short>(n < COLOR_PAIRS ? n : 0);
    }
}

// ncurses drawing the same frames: every cell put into the window, then
// doupdate timed, with line insertion and deletion allowed so that it may
// scroll as the writer does.
bool measure_curses(const char* term, const std::vector<frame>& frames, int runs, colour_mode mode,
                    drawer_figures& f, std::string& note)
{
    counting_output out;
    FILE* in = std::fopen("/dev/null", "r");
    FILE* ofp = fdopen(dup(out.fd), "w");
    if (in == nullptr || ofp == nullptr) {
        note = "no output for ncurses";
        return false;
    }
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
                    const wchar_t wch[2] = {cell.ch == 0 ? L' ' : static_cast<wchar_t>(cp437_glyph(cell.ch)),
                                            L'\0'};
                    cchar_t cc;
                    setcchar(&cc, wch, attrs, pair, nullptr);
                    mvwadd_wch(stdscr, r, c, &cc);
                }
            wmove(stdscr, s.cursor_y - 1, s.cursor_x - 1);
            wnoutrefresh(stdscr);
            const std::size_t b0 = out.offset();
            const double t0 = cpu_ms();
            doupdate();
            f.ms[frames[i].kind].push_back(cpu_ms() - t0);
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
    static const char* const names[kinds] = {"grid arrow key", "grid page key", "menu move",
                                             "screen opened or left"};
    return k >= 0 && k < kinds ? names[k] : "?";
}

double drawer_figures::median_ms(int k) const
{
    std::vector<double> v = ms[k];
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

figures measure(const char* term, const std::vector<frame>& frames, int runs)
{
    figures f;
    const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (!terminfo_load(fd, term)) {
        close(fd);
        f.note = "terminfo knows no such terminal";
        return f;
    }
    const colour_mode mode = terminfo_profile().caps.colours;
    measure_ours(frames, runs, f.ours);
    terminfo_unload();
    close(fd);
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C.UTF-8");
    f.ok = measure_curses(term, frames, runs, mode, f.curses, f.note);
    std::setlocale(LC_ALL, locale.c_str());
    return f;
}

} // namespace draw_cost
