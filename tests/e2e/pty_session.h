// A program run in a pseudo-terminal whose output is interpreted by a real
// terminal emulator (libvterm), so tests can read back what a user would see:
// characters, colours and attributes cell by cell, the cursor and the
// terminal modes the program left behind.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace e2e {

// Key sequences as an xterm sends them.
namespace key {
inline constexpr std::string_view up = "\x1b[A", down = "\x1b[B", right = "\x1b[C", left = "\x1b[D";
inline constexpr std::string_view up_ss3 = "\x1bOA", down_ss3 = "\x1bOB", right_ss3 = "\x1bOC",
                                  left_ss3 = "\x1bOD";
inline constexpr std::string_view pgup = "\x1b[5~", pgdn = "\x1b[6~";
inline constexpr std::string_view home = "\x1b[H", home_vt = "\x1b[1~", home_ss3 = "\x1bOH";
inline constexpr std::string_view f1 = "\x1bOP";
inline constexpr std::string_view enter = "\r", esc = "\x1b", tab = "\t", backspace = "\x7f";
} // namespace key

// Keys sent the way the emulated terminal encodes them in its current modes
// (an arrow is CSI or SS3 depending on the cursor-key mode the program set).
enum class named_key { up, down, left, right, pgup, pgdn, home, end, enter, tab, backspace, esc, f1 };

// Indexed colour of a cell as the terminal holds it; -1 is the terminal's
// default colour, -2 a direct (RGB) colour.
constexpr int default_colour = -1;

// DOS text-mode colour index 0..15 to the terminal palette index a program
// uses for it (the two palettes order red and blue the other way round).
int ansi_of_dos(int dos);

struct cell {
    std::u32string ch; // the cell's characters; U" " for an empty cell
    int fg = default_colour;
    int bg = default_colour;
    bool bold = false, blink = false, reverse = false, underline = false;
    bool operator==(const cell&) const = default;
};

struct options {
    std::vector<std::string> argv;
    std::string cwd;
    int rows = 25, cols = 80;
    std::vector<std::pair<std::string, std::string>> env; // added to TERM, LANG (utf8_locale), PATH, HOME
    rlim_t file_size_limit = RLIM_INFINITY;               // RLIMIT_FSIZE
    bool ignore_file_size_signal = true; // with a limit: SIGXFSZ ignored, not left to the program
    // The program runs in a foreground process group of its own under a
    // waiting session leader, as a job-control shell starts it, so that a
    // stop signal really stops it (an orphaned group ignores SIGTSTP). The
    // exit status is still the program's.
    bool own_process_group = false;
    long baud = 0; // the line's speed set on the terminal, as stty sets it (2400, 9600); 0 leaves it
};

using clock = std::chrono::steady_clock;

int on_termprop(int prop, void* val, void* session);                 // libvterm's terminal-property callback
void answer_terminal(const char* s, std::size_t len, void* session); // libvterm's keyboard and replies

class pty_session {
public:
    explicit pty_session(const options& opt);
    ~pty_session();
    pty_session(const pty_session&) = delete;
    pty_session& operator=(const pty_session&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The terminal's foreground process group: with own_process_group the
    // program's process ID.
    pid_t foreground_group() const;
    // The line discipline's modes now (read through the master side, which
    // reports the terminal's), and as they were before the program started.
    termios line_modes() const;
    const termios& initial_line_modes() const { return initial_modes_; }

    // Input to the program.
    void send(std::string_view bytes);
    void press(named_key k);
    // What the terminal would send for the key in its current modes.
    std::string encoding_of(named_key k);

    // Reads whatever output arrives within timeout_ms and feeds it to the
    // emulator. Returns the number of bytes read (0 on timeout or end).
    std::size_t pump(int timeout_ms);
    // The same reading at most max_bytes, as a slow line delivers them.
    std::size_t pump(int timeout_ms, std::size_t max_bytes);
    // Bytes the program has written that are not read yet.
    std::size_t unread() const;

    // Pumps until pred holds (checked after every chunk) or timeout_ms passes.
    bool wait_for(const std::function<bool()>& pred, int timeout_ms = 5000);
    // Text anywhere on the screen (UTF-8).
    bool wait_for_text(std::string_view utf8, int timeout_ms = 5000);
    // Text at column x of row y (1-based).
    bool wait_for_text_at(int x, int y, std::string_view utf8, int timeout_ms = 5000);
    // Pumps until no output has come for quiet_ms (or timeout_ms passes).
    bool settle(int quiet_ms = 150, int timeout_ms = 5000);

    // Changes the window size of the pty (the kernel signals SIGWINCH) and of
    // the emulator.
    void resize(int rows, int cols);

    // Closes the master side, as when the terminal window is closed: the
    // program meets the hang-up. wait_exit then waits for its end.
    void hang_up();
    // Drains output until the program has exited and its output has ended.
    bool wait_exit(int timeout_ms = 5000);
    bool exited() const { return exited_; }
    // Exit status, or -1 when the program did not exit normally.
    int exit_status() const;
    int term_signal() const;
    long max_rss_kib() const { return usage_.ru_maxrss; }

    // Output bookkeeping.
    std::size_t bytes_out() const { return output_.size(); }
    const std::string& output() const { return output_; }
    // Time of the first output byte at or after byte offset `from`.
    clock::time_point first_byte_time_after(std::size_t from) const;
    // Time the latest output arrived.
    clock::time_point last_output_time() const;

    // Screen (1-based coordinates, column x, row y).
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    cell at(int x, int y) const;
    std::string text(int y, int from = 1, int to = -1) const; // UTF-8, blank cells as ' '
    std::string line(int y) const;                            // text without trailing blanks
    std::string dump() const;                                 // all rows, for failure messages
    bool contains(std::string_view utf8) const;
    std::vector<cell> snapshot() const;
    int cursor_x() const;
    int cursor_y() const;
    bool cursor_visible() const { return cursor_visible_; }
    bool altscreen() const { return altscreen_; }
    // The program asked for the mouse's presses (any reporting mode on).
    bool mouse_reporting() const { return mouse_reporting_; }
    // A click (press and release of the first button) or a turn of the
    // wheel over the cell at column x, row y, sent as the terminal reports
    // it in the mode the program asked for; nothing without one.
    void click(int x, int y);
    void wheel(int x, int y, bool up);
    bool screen_reversed() const { return screen_reversed_; } // the whole screen in reverse video
    // The pen (current drawing attributes) is the terminal's default.
    bool pen_is_default() const;

private:
    void feed(const char* data, std::size_t len);
    void reap(bool block);

    int master_ = -1;
    pid_t pid_ = -1;
    termios initial_modes_{};
    int rows_, cols_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    std::string output_;
    std::vector<std::pair<std::size_t, clock::time_point>> chunk_times_;
    bool eof_ = false;
    bool exited_ = false;
    int wait_status_ = 0;
    struct rusage usage_ {};
    bool capturing_ = false;
    std::string captured_;
    bool cursor_visible_ = true;
    bool altscreen_ = false;
    bool mouse_reporting_ = false;
    bool screen_reversed_ = false;

    friend int on_termprop(int, void*, void*);
    friend void answer_terminal(const char*, std::size_t, void*);
};

// Cells that look different between two snapshots of equal size; a blank
// shows only its background (and, reversed, its text colour).
int changed_cells(const std::vector<cell>& a, const std::vector<cell>& b);

// Runs a program without a terminal: stdin from /dev/null, stdout and stderr
// captured. Bounded by timeout_ms (the program is killed past it).
struct plain_result {
    int status = -1; // exit status, -1 when killed or not exited
    std::string out, err;
};
plain_result run_plain(const std::vector<std::string>& argv, const std::string& cwd, int timeout_ms = 5000,
                       const std::vector<std::pair<std::string, std::string>>& env = {});

// The rows (UTF-8, trailing blanks cut) of a fresh terminal emulator of the
// given size after it has interpreted `bytes`: what a terminal showed at any
// point of a program's output.
std::vector<std::string> replay(std::string_view bytes, int rows = 25, int cols = 80);

// A UTF-8 locale this system has, as LANG names it (C.UTF-8, en_US.UTF-8,
// or UTF-8 as macOS names it): the programs run in it. Empty when there is
// none.
const std::string& utf8_locale();

// UTF-8 encoding of a code point, and CP437 byte to Unicode.
std::string utf8(char32_t c);
char32_t cp437(unsigned char b);

} // namespace e2e
