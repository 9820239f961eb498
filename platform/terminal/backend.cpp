// The terminal backend: takes the terminal over, draws the in-memory console
// on it by difference (one write per frame), and gives it back.
#include "backend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console.h"
#include "console_backend.h"
#include "raw.h"
#include "screen_render.h"
#include "signals.h"
#include "state.h"

terminal_state term;

namespace {

// What every way out sends first: the screen's modes switched off, normal
// attributes, colours and cursor.
std::string leaving_modes() { return term.profile.modes_off + term.profile.normal_modes; }

// The way back from a stop or a signal, built while nothing is at stake: the
// modes as they were, then the normal screen. Without an alternate screen a
// signal at least starts a fresh line.
std::string signal_restore_sequence()
{
    const terminal_profile& p = term.profile;
    return leaving_modes() + (p.alternate_screen() ? p.rmcup : p.nel);
}

// Prefixed to the next frame: normal attributes (and character set), the
// alternate screen, the screen's modes, the whole screen as the scrolling
// region; the frame then draws everything. The attributes go first:
// entering the alternate screen saves the cursor with the attributes of the
// moment, which leaving it at the end brings back, and a repaint (Ctrl-L)
// enters it again while the program's colours are set.
void enter_screen()
{
    term.frame += term.profile.caps.sgr0;
    term.frame += term.profile.smcup;
    term.frame += term.profile.modes_on;
    term.frame += term.profile.caps.sgr0;
    if (!term.profile.csr.empty())
        term.frame += terminfo_expand(term.profile.csr, 0, term.rows - 1);
    term.writer.forget();
    term.writer.pen_reset();
}

// The window's size now; false when the terminal does not say.
bool window_size(int& rows, int& cols)
{
    winsize ws{};
    if (ioctl(term.out_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0)
        return false;
    rows = ws.ws_row;
    cols = ws.ws_col;
    return true;
}

// The old size is given back only to a window still of the size the
// program asked for: one the user has resized since stays as it is.
bool size_as_asked(int rows, int cols) { return rows == term.asked_rows && cols == term.asked_cols; }

void read_terminal_size()
{
    if (!window_size(term.rows, term.cols)) {
        term.rows = term.profile.size_rows > 0 ? term.profile.size_rows : SCREEN_ROWS;
        term.cols = term.profile.size_cols > 0 ? term.profile.size_cols : SCREEN_COLS;
    }
    term.writer.resize(term.rows, term.cols); // the terminal may have reflowed: draw it all anew
    if (!term.size_back.empty())
        signals_set_final(size_as_asked(term.rows, term.cols) ? term.size_back : std::string());
}

// The screen QUIT leaves: blank in light grey on black everywhere.
bool cleared_in_grey_on_black(const screen_state& s)
{
    for (const auto& row : s.cells)
        for (const screen_cell& c : row)
            if (c.ch != ' ' || c.attr != 0x07)
                return false;
    return true;
}

// A screen left cleared at the end goes out in the terminal's own default
// colours (sgr0, then clear), so that a console set to other colours keeps
// them; the cursor where the console left it.
void clear_in_default_colours(const screen_state& s)
{
    const terminal_caps& caps = term.profile.caps;
    term.frame += caps.sgr0;
    term.frame += caps.clear;
    if (s.cursor_x != 1 || s.cursor_y != 1)
        cap_expand(term.frame, caps, caps.cup, s.cursor_y - 1, s.cursor_x - 1);
}

void draw(const screen_state& s)
{
    term.writer.draw(term.frame, s);
    for (; term.bells_pending > 0; --term.bells_pending)
        term.frame += term.profile.bel;
    flush_frame();
}

// The xterm window-size control: a window of `rows` by `cols` characters.
std::string window_size_request(int rows, int cols)
{
    char seq[32];
    std::snprintf(seq, sizeof seq, "\x1b[8;%d;%dt", rows, cols);
    return seq;
}

// How long a terminal that allows the window-size control may take to grow.
constexpr auto GROW_WAIT = std::chrono::milliseconds(300);

// A terminal smaller than the screen at the start is asked once for a window
// of at least 80x25, never smaller than it is. The control has no reply: a
// terminal that allows it resizes and signals the change, the others ignore
// it and get the notice. Its own size is given back on every way out, while
// the window is still of the size asked for.
void ask_for_room()
{
    term.size_back = window_size_request(term.rows, term.cols);
    term.asked_rows = std::max(term.rows, SCREEN_ROWS);
    term.asked_cols = std::max(term.cols, SCREEN_COLS);
    term.frame += window_size_request(term.asked_rows, term.asked_cols);
    flush_frame();
    const auto deadline = std::chrono::steady_clock::now() + GROW_WAIT;
    while (!size_fits()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wake{wake_fd(), POLLIN, 0};
        if (poll(&wake, 1, static_cast<int>(left.count())) > 0 || wake_pending())
            handle_wake();
    }
}

// The console's calls. A process has one terminal: its state is the
// backend's own (the signal handlers reach it too), no context is needed.
void present(void*, const screen_state& screen) { terminal_present(screen); }
int read_key(void*) { return loop_read_key(true); }
int poll_key(void*) { return loop_read_key(false); }
void beep(void*) { ++term.bells_pending; }
void close_backend(void*) { backend_close(); }
bool behind(void*) { return loop_keys_waiting(); }

const console_backend terminal_backend = {nullptr, present, read_key, poll_key, beep, close_backend, behind};

void close_output()
{
    if (term.own_out && term.out_fd >= 0)
        close(term.out_fd);
    term.own_out = false;
    term.out_fd = -1;
}

} // namespace

void flush_frame()
{
    if (term.frame.empty())
        return;
    stop_held held;
    signals_screen_entered();
    terminal_write_all(term.out_fd, term.frame.data(), term.frame.size());
    line_wrote(term.pace, term.out_fd, term.frame.size());
    term.frame.clear();
}

void handle_wake()
{
    drain_wake();
    take_resize();
    read_terminal_size();
    if (take_resume()) {
        line_read_speed(term.pace, term.out_fd); // the line may have been set anew meanwhile
        enter_screen();
    }
}

bool size_fits()
{
    return size_verdict_for(term.cols, term.rows, console_work_in_memory()) == size_verdict::draw;
}

void terminal_repaint()
{
    term.frame += term.profile.mode_reset;
    enter_screen();
    terminal_present(console_screen());
}

void terminal_present(const screen_state& screen)
{
    if (wake_pending())
        handle_wake();
    if (!loop_wait_for_line())
        return; // a key came first: the screen is shown once it is handled
    if (wake_pending())
        handle_wake();
    if (!size_fits())
        wait_for_room();
    draw(screen);
}

bool backend_open()
{
    if (!isatty(STDIN_FILENO)) {
        std::fputs("wingdesk: standard input is not a terminal\n", stderr);
        return false;
    }
    if (term.open)
        return true;

    // The locale's character set is the terminal's: a C locale is ASCII. A
    // locale named but not installed still names the codeset.
    const glyph_set glyphs = std::setlocale(LC_ALL, "") != nullptr
                                 ? glyph_set::for_codeset(nl_langinfo(CODESET))
                                 : glyph_set::for_unloaded_locale(
                                       std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));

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
    if (loaded)
        term.profile = terminfo_profile();
    if (!loaded || !term.profile.cursor_addressing) {
        if (loaded)
            terminfo_unload();
        const char* name = std::getenv("TERM");
        std::fprintf(stderr, "wingdesk: cannot use the terminal type \"%s\"\n", name != nullptr ? name : "");
        close_output();
        return false;
    }
    term.profile.caps.glyphs = glyphs;
    term.decoder.set_charset(glyphs);
    // NO_COLOR set and not empty: the screens as a terminal without colours
    // shows them.
    if (const char* no_color = std::getenv("NO_COLOR"); no_color != nullptr && *no_color != '\0')
        term.profile.caps.colours = colour_mode::mono;
    term.writer = screen_writer(term.profile.caps);

    raw_save(term.out_fd);
    read_terminal_size();
    term.pace = line_pace{};
    line_read_speed(term.pace, term.out_fd);

    // The way back is in place before raw mode is entered.
    signals_install(term.out_fd, signal_restore_sequence());
    raw_enter();

    term.frame.clear();
    enter_screen(); // sent with the first frame
    if (!size_fits())
        ask_for_room();

    term.bells_pending = 0;
    term.decoder.reset();
    term.scan_code_next = false;
    term.input_pos = term.input_len = 0;
    term.open = true;

    // The program's standard output is its screen, also when the process's
    // own is redirected: no text of a screen leaves the terminal.
    set_stdout_is_console(true);
    console_attach(&terminal_backend);
    return true;
}

void backend_close()
{
    if (!term.open)
        return;
    term.open = false;
    console_attach(nullptr);
    const screen_state& last = console_screen();

    term.frame.clear();
    std::string text;
    if (int rows, cols; !term.size_back.empty() && window_size(rows, cols) && size_as_asked(rows, cols))
        term.frame += term.size_back;
    term.size_back.clear();
    if (!term.profile.alternate_screen()) {
        // The last screen stays as the console has it: drawn once more (a
        // cleared screen after QUIT in the terminal's default colours), the
        // cursor where the console left it.
        if (wake_pending())
            handle_wake();
        if (size_fits() && cleared_in_grey_on_black(last))
            clear_in_default_colours(last);
        else if (size_fits())
            term.writer.draw(term.frame, last);
        else
            text =
                final_screen_text(last, term.profile.caps.glyphs); // a notice is showing: the text below it
        term.frame += leaving_modes();
    } else if (signals_screen_is_entered()) {
        // The user's own screen back, and the last screen's text on it.
        term.frame += leaving_modes();
        term.frame += term.profile.rmcup;
        text = final_screen_text(last, term.profile.caps.glyphs);
    }
    terminal_write_all(term.out_fd, term.frame.data(), term.frame.size());
    term.frame.clear();
    signals_uninstall();
    signals_screen_left();
    raw_leave();
    raw_forget();
    terminal_write_all(term.out_fd, text.data(), text.size());

    terminfo_unload();
    close_output();
    set_stdout_is_console(false);
}
