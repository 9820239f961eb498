// The terminal backend: the in-memory console drawn on the terminal by
// difference (terminfo strings, one write per frame), the keyboard read byte
// by byte from standard input and decoded to DOS codes.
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
#include "terminal_keys.h"
#include "terminal_output.h"
#include "terminal_render.h"
#include "terminal_terminfo.h"

namespace {

struct terminal_state {
    bool open = false;
    int out_fd = -1;
    bool own_out = false;
    termios saved_in{};
    termios saved_out{};
    bool have_saved_in = false;
    bool have_saved_out = false;

    terminal_caps caps;
    screen_writer writer{caps};
    std::string frame; // bytes of the next write
    std::string bel;
    std::string normal_modes; // attributes, colours and cursor as they were
    std::string rmcup;        // back to the normal screen

    int rows = 0;
    int cols = 0;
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
volatile sig_atomic_t resume_pending = 0; // back from a stop: the screen to enter anew
volatile sig_atomic_t restored_by_signal = 0;
volatile sig_atomic_t screen_entered = 0; // something has been drawn
int signal_out_fd = -1;
char restore_seq[256];
std::size_t restore_len = 0;

constexpr int exit_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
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

// Every key reaches the program as typed (Ctrl-C, Ctrl-Z, Ctrl-S, Ctrl-Q and
// Enter's carriage return included), nothing is echoed, and output goes out
// unchanged: a line feed only moves down. Standard input and the output
// terminal are mostly one device; both get the same modes.
termios raw_modes(termios t)
{
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

// Both are async-signal-safe: tcsetattr with modes saved at the start.
void enter_raw_mode()
{
    if (term.have_saved_out && term.out_fd != STDIN_FILENO) {
        termios raw = raw_modes(term.saved_out);
        tcsetattr(term.out_fd, TCSADRAIN, &raw);
    }
    if (term.have_saved_in) {
        termios raw = raw_modes(term.saved_in);
        tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    }
}

void leave_raw_mode()
{
    if (term.have_saved_out)
        tcsetattr(term.out_fd, TCSADRAIN, &term.saved_out);
    if (term.have_saved_in)
        tcsetattr(STDIN_FILENO, TCSADRAIN, &term.saved_in);
}

// Puts the terminal back from inside a signal handler: the saved modes and
// the prebuilt strings for normal attributes, colours and cursor and for
// leaving the alternate screen.
void restore_in_handler()
{
    if (signal_out_fd >= 0 && screen_entered)
        write_all(signal_out_fd, restore_seq, restore_len);
    if (signal_out_fd >= 0)
        leave_raw_mode();
}

void restore_from_signal()
{
    if (restored_by_signal)
        return;
    restored_by_signal = 1;
    restore_in_handler();
}

void on_exit_signal(int sig)
{
    restore_from_signal();
    _exit(128 + sig);
}

void wake_main_loop()
{
    if (wake_pipe[1] >= 0) {
        ssize_t ignored = write(wake_pipe[1], "", 1);
        (void)ignored;
    }
}

// Raw mode again at once, so that nothing typed is echoed meanwhile; the
// main loop enters the screen and repaints it. Called on every SIGCONT, so
// a stop by SIGSTOP is repaired as well.
void resume_in_handler()
{
    if (signal_out_fd < 0)
        return;
    enter_raw_mode();
    resume_pending = 1;
    wake_main_loop();
}

void set_handler(int sig, void (*handler)(int), int flags);

// SIGTSTP from outside (Ctrl-Z is a key in raw mode): the terminal as it was,
// then the stop itself; on going on, the screen taken over again.
void on_stop_signal(int)
{
    const int saved_errno = errno;
    restore_in_handler();
    set_handler(SIGTSTP, SIG_DFL, 0);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    // Continued, or never stopped (an orphaned process group ignores it).
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    set_handler(SIGTSTP, on_stop_signal, SA_RESTART);
    resume_in_handler();
    errno = saved_errno;
}

void on_continue_signal(int)
{
    const int saved_errno = errno;
    resume_in_handler();
    errno = saved_errno;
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
    wake_main_loop();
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

// ---- the terminal's description --------------------------------------------

void load_caps(terminal_caps& caps)
{
    caps = terminal_caps{};
    const int colours = terminfo_number("colors");
    const std::string setaf = terminfo_string("setaf");
    const std::string setab = terminfo_string("setab");
    caps.colours = colour_mode::mono;
    if (colours >= 8 && !setaf.empty() && !setab.empty()) {
        caps.colours = colours >= 16 ? colour_mode::sixteen : colour_mode::eight_bold;
        const int fg_count = caps.colours == colour_mode::sixteen ? 16 : 8;
        for (int i = 0; i < fg_count; ++i)
            caps.fg[i] = terminfo_expand(setaf, i);
        for (int i = 0; i < 8; ++i)
            caps.bg[i] = terminfo_expand(setab, i);
    }
    caps.bce = terminfo_flag("bce");
    caps.last_cell_scrolls = terminfo_flag("am") && !terminfo_flag("xenl");
    caps.sgr0 = terminfo_string("sgr0");
    caps.bold = terminfo_string("bold");
    caps.blink = terminfo_string("blink");
    caps.reverse = terminfo_string("rev");
    caps.cr = terminfo_string("cr");
    caps.cud1 = terminfo_string("cud1");
    caps.cuu1 = terminfo_string("cuu1");
    caps.cuf1 = terminfo_string("cuf1");
    caps.cub1 = terminfo_string("cub1");
    caps.home = terminfo_string("home");
    caps.clear = terminfo_string("clear");
    caps.cup = terminfo_param("cup");
    caps.cud = terminfo_param("cud");
    caps.cuu = terminfo_param("cuu");
    caps.cuf = terminfo_param("cuf");
    caps.cub = terminfo_param("cub");
    caps.hpa = terminfo_param("hpa");
    caps.vpa = terminfo_param("vpa");
    caps.ech = terminfo_param("ech");
    caps.expand = terminfo_expand_into;
    finish_caps(caps);
}

void append_restore(const std::string& s)
{
    if (restore_len + s.size() > sizeof restore_seq)
        return;
    std::memcpy(restore_seq + restore_len, s.data(), s.size());
    restore_len += s.size();
}

// The way back, built while nothing is at stake: normal attributes, colours
// and cursor, then the normal screen. Without an alternate screen a signal
// at least starts a fresh line, and the close goes to the last line, below
// which the final text appears.
void build_restore_sequences()
{
    term.rmcup = terminfo_string("rmcup");
    term.normal_modes = term.caps.sgr0 + terminfo_string("op") + terminfo_string("cnorm");
    restore_len = 0;
    append_restore(term.normal_modes);
    append_restore(term.rmcup.empty() ? terminfo_string("nel") : term.rmcup);
}

// ---- drawing ---------------------------------------------------------------

// A stop waits until the frame is out: its restoring sequence must not land
// inside one of the frame's sequences.
void flush_frame()
{
    if (term.frame.empty())
        return;
    sigset_t tstp, before;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_BLOCK, &tstp, &before);
    screen_entered = 1;
    write_all(term.out_fd, term.frame.data(), term.frame.size());
    sigprocmask(SIG_SETMASK, &before, nullptr);
    term.frame.clear();
}

// Prefixed to the next frame: the alternate screen, normal attributes (and
// character set), the whole screen as the scrolling region; the frame then
// draws everything.
void enter_screen()
{
    term.frame += terminfo_string("smcup");
    term.frame += term.caps.sgr0;
    if (const std::string csr = terminfo_string("csr"); !csr.empty())
        term.frame += terminfo_expand(csr, 0, term.rows - 1);
    term.writer.forget();
    term.writer.pen_reset();
}

void read_terminal_size()
{
    winsize ws{};
    if (ioctl(term.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        term.rows = ws.ws_row;
        term.cols = ws.ws_col;
    } else {
        int lines = terminfo_number("lines");
        int cols = terminfo_number("cols");
        term.rows = lines > 0 ? lines : SCREEN_ROWS;
        term.cols = cols > 0 ? cols : SCREEN_COLS;
    }
    term.writer.resize(term.rows, term.cols); // the terminal may have reflowed: draw it all anew
}

bool wake_pending()
{
    return resize_pending || resume_pending;
}

// After a resize or a stop: the size read anew, the screen drawn afresh.
void handle_wake()
{
    char sink[64];
    while (read(wake_pipe[0], sink, sizeof sink) > 0) {
    }
    resize_pending = 0;
    read_terminal_size();
    if (resume_pending) {
        resume_pending = 0;
        enter_screen();
    }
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
        term.writer.show_lines(term.frame, size_notice_lines(term.cols, term.rows));
        flush_frame();
        while (!wake_pending()) {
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
        handle_wake();
    }
}

void draw_screen()
{
    if (wake_pending())
        handle_wake();
    if (!size_fits())
        wait_for_room();

    const screen_state& s = console_screen();
    term.writer.draw(term.frame, s);
    if (s.beeps != term.beeps_seen) {
        term.beeps_seen = s.beeps;
        term.frame += term.bel;
    }
    flush_frame();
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
        if (wake_pending()) {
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

// ---- modes -----------------------------------------------------------------

void close_output()
{
    if (term.own_out && term.out_fd >= 0)
        close(term.out_fd);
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

    // The locale's character set is the terminal's: a C locale is ASCII.
    std::setlocale(LC_ALL, "");
    const glyph_set glyphs = glyph_set::for_codeset(nl_langinfo(CODESET));

    // The screen goes to the terminal even when standard output is redirected.
    if (isatty(STDOUT_FILENO)) {
        term.out_fd = STDOUT_FILENO;
    } else {
        int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            std::fputs("wingdesk: cannot open the terminal for output\n", stderr);
            return false;
        }
        term.out_fd = fd;
        term.own_out = true;
    }

    // A type without cursor addressing (a dumb terminal) cannot show a
    // screen: refused like an unknown one.
    const bool loaded = terminfo_load(term.out_fd);
    if (!loaded || terminfo_string("cup").empty()) {
        if (loaded)
            terminfo_unload();
        const char* name = std::getenv("TERM");
        std::fprintf(stderr, "wingdesk: cannot use the terminal type \"%s\"\n",
                     name != nullptr ? name : "");
        close_output();
        return false;
    }
    load_caps(term.caps);
    term.caps.glyphs = glyphs;
    term.decoder.set_charset(glyphs);
    term.bel = terminfo_string("bel");

    term.have_saved_in = tcgetattr(STDIN_FILENO, &term.saved_in) == 0;
    term.have_saved_out = tcgetattr(term.out_fd, &term.saved_out) == 0;
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    read_terminal_size();

    // The way back is in place before raw mode is entered.
    signal_out_fd = term.out_fd;
    build_restore_sequences();
    restored_by_signal = 0;
    screen_entered = 0;
    resume_pending = 0;
    for (int sig : exit_signals)
        set_handler(sig, on_exit_signal, 0);
    for (int sig : crash_signals)
        set_handler(sig, on_crash_signal, SA_RESETHAND | SA_NODEFER);
    set_handler(SIGWINCH, on_resize_signal, SA_RESTART);
    set_handler(SIGTSTP, on_stop_signal, SA_RESTART);
    set_handler(SIGCONT, on_continue_signal, SA_RESTART);
    enter_raw_mode();

    term.frame.clear();
    enter_screen(); // sent with the first frame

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
    signal(SIGTSTP, SIG_DFL);
    signal(SIGCONT, SIG_DFL);
    signal_out_fd = -1;

    term.frame.clear();
    if (screen_entered) {
        std::string leave;
        if (term.rmcup.empty()) // the final text goes below the last line
            leave = terminfo_expand(terminfo_string("cup"), term.rows - 1, 0);
        leave += term.normal_modes;
        leave += term.rmcup;
        write_all(term.out_fd, leave.data(), leave.size());
    }
    screen_entered = 0;
    leave_raw_mode();

    // The last screen's text (a final message) stays readable on the normal
    // screen; a cleared screen leaves nothing.
    std::string text = final_screen_text(console_screen(), term.caps.glyphs);
    write_all(term.out_fd, text.data(), text.size());

    terminfo_unload();
    close_output();
    set_stdout_is_console(false);
}
