// The terminal backend: the in-memory console drawn through ncursesw, the
// keyboard read byte by byte from standard input and decoded to DOS codes.
#include "terminal.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console.h"
#include "terminal_cp437.h"
#include "terminal_keys.h"
#include "terminal_render.h"

// The curses macros (clear, erase, move, timeout ...) would clash with
// ordinary member names; use the functions.
#define NCURSES_NOMACROS
#include <curses.h>

namespace {

enum class colour_mode { sixteen, eight_bold, mono };

struct terminal_state {
    bool open = false;
    SCREEN* screen = nullptr;
    FILE* out = nullptr;
    int out_fd = -1;
    bool own_out = false;
    termios saved_in{};
    termios saved_out{};
    bool have_saved_in = false;
    bool have_saved_out = false;

    colour_mode colours = colour_mode::mono;
    bool pair_zero_swap = false; // too few pairs: light grey on black uses pair 0

    int rows = 0;
    int cols = 0;
    screen_cell drawn[SCREEN_ROWS][SCREEN_COLS]{};
    bool drawn_valid = false;
    bool utf8 = true; // false: the locale cannot show the glyphs, ASCII only
    unsigned long beeps_seen = 0;

    key_decoder decoder;
    unsigned char input[256]{};
    int input_pos = 0;
    int input_len = 0;
};

terminal_state term;

// What the signal handlers may touch: async-signal-safe data only.
int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t resize_pending = 0;
volatile sig_atomic_t restored_by_signal = 0;
int signal_out_fd = -1;
char restore_seq[256];
std::size_t restore_len = 0;

constexpr int exit_signals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void write_all(int fd, const char* data, std::size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
}

// Puts the terminal back from inside a signal handler: the saved modes and
// the terminal's own strings for normal attributes, colours and cursor and
// for leaving the alternate screen. endwin() is not safe there.
void restore_from_signal()
{
    if (restored_by_signal)
        return;
    restored_by_signal = 1;
    if (signal_out_fd >= 0)
        write_all(signal_out_fd, restore_seq, restore_len);
    if (term.have_saved_out)
        tcsetattr(signal_out_fd, TCSADRAIN, &term.saved_out);
    if (term.have_saved_in)
        tcsetattr(STDIN_FILENO, TCSADRAIN, &term.saved_in);
}

void on_exit_signal(int sig)
{
    restore_from_signal();
    _exit(128 + sig);
}

void on_crash_signal(int sig)
{
    restore_from_signal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_resize_signal(int)
{
    int saved_errno = errno;
    resize_pending = 1;
    if (wake_pipe[1] >= 0) {
        ssize_t ignored = write(wake_pipe[1], "", 1);
        (void)ignored;
    }
    errno = saved_errno;
}

void set_handler(int sig, void (*handler)(int), int flags)
{
    struct sigaction sa{};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void append_cap(const char* name)
{
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1))
        return;
    std::size_t n = std::strlen(s);
    if (restore_len + n > sizeof restore_seq)
        return;
    std::memcpy(restore_seq + restore_len, s, n);
    restore_len += n;
}

void build_restore_sequence()
{
    restore_len = 0;
    append_cap("sgr0");
    append_cap("op");
    append_cap("cnorm");
    if (char* rmcup = tigetstr("rmcup"); rmcup != nullptr && rmcup != reinterpret_cast<char*>(-1))
        append_cap("rmcup");
    else
        append_cap("nel"); // no alternate screen: at least start a fresh line
}

// ---- colours ---------------------------------------------------------------

int combination_count()
{
    return term.colours == colour_mode::sixteen ? 16 * 8 : 8 * 8;
}

short pair_number(int combination)
{
    if (!term.pair_zero_swap)
        return static_cast<short>(combination + 1);
    // Pair 0 is fixed to the terminal's light grey on black; combination 7
    // (light grey on black) takes it and combination 0 takes pair 7.
    if (combination == 7)
        return 0;
    if (combination == 0)
        return 7;
    return static_cast<short>(combination);
}

void setup_colours()
{
    term.colours = colour_mode::mono;
    if (!has_colors() || start_color() == ERR)
        return;
    term.colours = COLORS >= 16 ? colour_mode::sixteen : colour_mode::eight_bold;
    if (COLORS < 8)
        term.colours = colour_mode::mono;
    if (term.colours == colour_mode::sixteen && COLOR_PAIRS < 16 * 8)
        term.colours = colour_mode::eight_bold;
    if (term.colours == colour_mode::eight_bold && COLOR_PAIRS < 8 * 8)
        term.colours = colour_mode::mono;
    if (term.colours == colour_mode::mono)
        return;
    const int fg_count = term.colours == colour_mode::sixteen ? 16 : 8;
    term.pair_zero_swap = COLOR_PAIRS <= combination_count();
    // Curses returns to pair 0 after every refresh; as the terminal's own
    // colours that costs one short sequence instead of three.
    if (!term.pair_zero_swap)
        use_default_colors();
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < fg_count; ++fg) {
            short pair = pair_number(bg * fg_count + fg);
            if (pair != 0)
                init_pair(pair, static_cast<short>(cga_to_curses_color(fg)),
                          static_cast<short>(cga_to_curses_color(bg)));
        }
}

void cell_style(unsigned char attr, attr_t& attrs, short& pair)
{
    const int fg = attr & 15;
    const int bg = (attr >> 4) & 7;
    attrs = A_NORMAL;
    pair = 0;
    switch (term.colours) {
    case colour_mode::sixteen:
        pair = pair_number(bg * 16 + fg);
        break;
    case colour_mode::eight_bold:
        pair = pair_number(bg * 8 + (fg & 7));
        if (fg & 8)
            attrs |= A_BOLD;
        break;
    case colour_mode::mono:
        if (mono_reverse(attr))
            attrs |= A_REVERSE;
        else if (fg & 8)
            attrs |= A_BOLD;
        break;
    }
    if (attr & 0x80)
        attrs |= A_BLINK;
}

// ---- drawing ---------------------------------------------------------------

void read_terminal_size()
{
    winsize ws{};
    if (ioctl(term.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        term.rows = ws.ws_row;
        term.cols = ws.ws_col;
    } else {
        term.rows = LINES;
        term.cols = COLS;
    }
    if (term.rows != LINES || term.cols != COLS)
        resize_term(term.rows, term.cols);
}

void handle_resize()
{
    char sink[64];
    while (read(wake_pipe[0], sink, sizeof sink) > 0) {
    }
    resize_pending = 0;
    read_terminal_size();
    term.drawn_valid = false; // the terminal may have reflowed: draw it all anew
}

bool size_fits()
{
    return term.rows >= SCREEN_ROWS && term.cols >= SCREEN_COLS;
}

[[noreturn]] void terminal_gone()
{
    // The terminal hung up (end of input): as for SIGHUP.
    restore_from_signal();
    _exit(128 + SIGHUP);
}

// Shows the notice and waits, discarding the keys typed meanwhile, until the
// terminal is large enough again. Keys read before are kept.
void wait_for_room()
{
    while (!size_fits()) {
        attrset(A_NORMAL);
        clear();
        std::vector<std::string> lines = size_notice_lines(term.cols, term.rows);
        int row = 0;
        for (const std::string& line : lines) {
            if (row >= term.rows)
                break;
            mvaddnstr(row++, 0, line.c_str(), term.cols);
        }
        refresh();
        while (!resize_pending) {
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
            int n = poll(fds, 2, -1);
            if (n < 0 && errno != EINTR)
                terminal_gone();
            if (n <= 0)
                continue;
            if (fds[1].revents & POLLIN)
                break;
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
                unsigned char discarded[256];
                ssize_t got = read(STDIN_FILENO, discarded, sizeof discarded);
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                    terminal_gone();
            }
        }
        handle_resize();
    }
}

void draw_screen()
{
    if (resize_pending)
        handle_resize();
    if (!size_fits()) {
        wait_for_room();
        term.drawn_valid = false;
    }

    const screen_state& s = console_screen();
    if (!term.drawn_valid) {
        attrset(A_NORMAL);
        clear(); // clears the terminal itself on the next refresh
    }
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        int c = 0;
        while (c < SCREEN_COLS) {
            const screen_cell* row = s.cells[r];
            auto changed = [&](int i) {
                return !term.drawn_valid || row[i].ch != term.drawn[r][i].ch ||
                       row[i].attr != term.drawn[r][i].attr;
            };
            if (!changed(c)) {
                ++c;
                continue;
            }
            cchar_t run[SCREEN_COLS];
            int start = c;
            int n = 0;
            for (; c < SCREEN_COLS && changed(c); ++c) {
                char32_t glyph = cp437_glyph(row[c].ch);
                if (!term.utf8 && glyph > 0x7E)
                    glyph = '?'; // keeps every cell one column wide
                wchar_t text[2] = {static_cast<wchar_t>(glyph), 0};
                attr_t attrs;
                short pair;
                cell_style(row[c].attr, attrs, pair);
                setcchar(&run[n++], text, attrs, pair, nullptr);
                term.drawn[r][c] = row[c];
            }
            mvadd_wchnstr(r, start, run, n);
        }
    }
    term.drawn_valid = true;

    int x = s.cursor_x < 1 ? 1 : (s.cursor_x > SCREEN_COLS ? SCREEN_COLS : s.cursor_x);
    int y = s.cursor_y < 1 ? 1 : (s.cursor_y > SCREEN_ROWS ? SCREEN_ROWS : s.cursor_y);
    move(y - 1, x - 1);
    if (s.beeps != term.beeps_seen) {
        term.beeps_seen = s.beeps;
        beep();
    }
    refresh();
}

// ---- keyboard --------------------------------------------------------------

int read_key()
{
    draw_screen();
    key_decoder& d = term.decoder;
    for (;;) {
        if (d.has_key())
            return d.next_key();
        if (term.input_pos < term.input_len) {
            d.feed(term.input[term.input_pos++]);
            continue;
        }
        if (resize_pending) {
            draw_screen();
            continue;
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        int n = poll(fds, 2, d.wait_ms());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            terminal_gone();
        }
        if (n == 0) {
            d.timeout();
            continue;
        }
        if (fds[1].revents & POLLIN) {
            resize_pending = 1; // drained and acted on by the repaint
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            ssize_t got = read(STDIN_FILENO, term.input, sizeof term.input);
            if (got > 0) {
                term.input_pos = 0;
                term.input_len = static_cast<int>(got);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                terminal_gone();
            }
        }
    }
}

void close_output()
{
    if (term.own_out && term.out != nullptr)
        std::fclose(term.out);
    term.out = nullptr;
    term.own_out = false;
    term.out_fd = -1;
}

} // namespace

bool terminal_open()
{
    if (!isatty(STDIN_FILENO)) {
        std::fputs("wingdesk: standard input is not a terminal\n", stderr);
        return false;
    }
    if (term.open)
        return true;

    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    term.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // The screen goes to the terminal even when standard output is redirected.
    if (isatty(STDOUT_FILENO)) {
        term.out = stdout;
        term.out_fd = STDOUT_FILENO;
    } else {
        int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        term.out = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (term.out == nullptr) {
            if (fd >= 0)
                close(fd);
            std::fputs("wingdesk: cannot open the terminal for output\n", stderr);
            return false;
        }
        term.out_fd = fd;
        term.own_out = true;
    }
    term.have_saved_in = tcgetattr(STDIN_FILENO, &term.saved_in) == 0;
    term.have_saved_out = tcgetattr(term.out_fd, &term.saved_out) == 0;

    term.screen = newterm(nullptr, term.out, stdin);
    if (term.screen == nullptr) {
        const char* name = std::getenv("TERM");
        std::fprintf(stderr, "wingdesk: cannot use the terminal type \"%s\"\n",
                     name != nullptr ? name : "");
        close_output();
        return false;
    }
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;

    raw(); // Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q are ordinary keys
    noecho();
    nonl();
    typeahead(-1); // input is read here, not by curses: never hold output back
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSADRAIN, &modes);
        def_prog_mode();
    }
    setup_colours();
    read_terminal_size();

    signal_out_fd = term.out_fd;
    build_restore_sequence();
    restored_by_signal = 0;
    for (int sig : exit_signals)
        set_handler(sig, on_exit_signal, 0);
    for (int sig : crash_signals)
        set_handler(sig, on_crash_signal, SA_RESETHAND | SA_NODEFER);
    set_handler(SIGWINCH, on_resize_signal, SA_RESTART);

    term.drawn_valid = false;
    term.beeps_seen = console_screen().beeps;
    term.decoder.reset();
    term.input_pos = term.input_len = 0;
    term.open = true;

    set_stdout_is_console(isatty(STDOUT_FILENO));
    set_key_source(read_key);
    static bool exit_hook = false;
    if (!exit_hook) {
        std::atexit(terminal_close);
        exit_hook = true;
    }
    return true;
}

void terminal_close()
{
    if (!term.open)
        return;
    term.open = false;
    set_key_source(nullptr);

    for (int sig : exit_signals)
        signal(sig, SIG_DFL);
    for (int sig : crash_signals)
        signal(sig, SIG_DFL);
    signal(SIGWINCH, SIG_DFL);
    signal_out_fd = -1;

    endwin();
    if (term.have_saved_in)
        tcsetattr(STDIN_FILENO, TCSADRAIN, &term.saved_in);

    // The last screen's text (a final message) stays readable on the normal
    // screen; a cleared screen leaves nothing.
    std::string text = final_screen_text(console_screen());
    write_all(term.out_fd, text.data(), text.size());

    delscreen(term.screen);
    term.screen = nullptr;
    close_output();
    set_stdout_is_console(false);
}
