/*
 * Runs a program on a pseudo-terminal and feeds its output to the libvterm emulator, so that tests
 * can ask what a user would see. Output goes from the master descriptor through pump and feed into
 * the emulator; keys, mouse events and the emulator's replies come back through answer_terminal to
 * the program. No thread reads in the background: screen, end-of-output and exit state move on
 * when pump runs, directly or inside the waiting calls. Screen coordinates are 1-based here and
 * 0-based in libvterm. run_plain runs a program on pipes with no terminal, and replay parses
 * recorded output with no program.
 */
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace e2e {

const std::string& utf8_locale()
{
    // The probe runs once and its answer is kept for the life of the process; an empty name means
    // that no candidate exists here.
    static const std::string name = [] {
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        // The name is copied because the string setlocale returns may be overwritten by the next
        // setlocale call, and it is needed to undo the probe.
        const std::string before = current != nullptr ? current : "C";
        for (const char* candidate : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8", "UTF-8"})
            if (std::setlocale(LC_CTYPE, candidate) != nullptr) {
                std::setlocale(LC_CTYPE, before.c_str());
                return std::string(candidate);
            }
        std::setlocale(LC_CTYPE, before.c_str());
        return std::string();
    }();
    return name;
}

namespace {

int ms_left(clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    // A deadline already past gives 0, since poll takes a negative timeout as "wait for ever".
    return left < 0 ? 0 : static_cast<int>(left);
}

// argv and envp for execve, built before fork so the child only copies pointers.
struct exec_args {
    // argv and envp point into these strings. The strings must not move or be destroyed until
    // execve has run, and a copy of the struct would still point into the original.
    std::vector<std::string> storage_argv, storage_env;
    std::vector<char*> argv, envp;

    exec_args(const std::vector<std::string>& a,
              const std::vector<std::pair<std::string, std::string>>& extra)
        : storage_argv(a)
    {
        // The environment is built from nothing, with PATH and HOME alone taken from the test
        // runner, so that a developer's own settings do not change the results.
        std::vector<std::pair<std::string, std::string>> env;
        const char* path = std::getenv("PATH");
        const char* home = std::getenv("HOME");
        env.emplace_back("PATH", path ? path : "/usr/local/bin:/usr/bin:/bin");
        env.emplace_back("HOME", home ? home : "/tmp");
        env.emplace_back("TERM", "xterm-256color");
        env.emplace_back("LANG", utf8_locale().empty() ? "C.UTF-8" : utf8_locale());
        env.emplace_back("WINGDESK_HISTORY", "off"); // a test names its own history
        for (const auto& kv : extra) {
            // A caller's variable replaces the default of the same name and is otherwise added:
            // TERM given as "vt100" leaves a single TERM entry.
            auto it =
                std::find_if(env.begin(), env.end(), [&](const auto& e) { return e.first == kv.first; });
            if (it != env.end())
                it->second = kv.second;
            else
                env.push_back(kv);
        }
        for (const auto& kv : env)
            storage_env.push_back(kv.first + "=" + kv.second);
        // Pointers are taken after the last string is stored, because growing the vector would
        // move the strings and leave earlier pointers dangling.
        for (auto& s : storage_argv)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : storage_env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
    }
};

// The child starts with default signal handling whatever the test runner set.
// The terminal's line speed (its output and input), as stty sets it.
void set_speed(int fd, long baud)
{
    const struct {
        long baud;
        speed_t code;
    } speeds[] = {{1200, B1200}, {2400, B2400},   {4800, B4800},
                  {9600, B9600}, {19200, B19200}, {38400, B38400}};
    termios t{};
    // A speed missing from the table, such as 57600, matches no entry and leaves the line as it
    // was.
    for (const auto& s : speeds)
        if (s.baud == baud && tcgetattr(fd, &t) == 0) {
            cfsetospeed(&t, s.code);
            cfsetispeed(&t, s.code);
            tcsetattr(fd, TCSANOW, &t);
        }
}

void reset_signals()
{
    // Ignored signals stay ignored across execve, so a runner that ignores SIGPIPE, for example,
    // would pass that on to the program.
    for (int sig :
         {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGXFSZ})
        signal(sig, SIG_DFL);
    // The mask of blocked signals is inherited across execve as well, and is emptied for the same
    // reason.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In the session leader: the program forked into a process group of its own,
// made the terminal's foreground group before it runs; the leader waits and
// ends as the program ended. Returns in the program's process.
void run_as_job()
{
    // This pipe holds the job back until its group owns the terminal. No byte is ever sent: the
    // leader's close of the write end is the signal.
    int go[2];
    if (pipe(go) != 0)
        _exit(126);
    pid_t job = fork();
    if (job < 0)
        _exit(126);
    if (job == 0) {
        // The job has to drop its own copy of the write end, or its read below would never see end
        // of file.
        close(go[1]);
        setpgid(0, 0);
        char c;
        // The read returns 0 once the leader has closed its end; an interrupted read is tried
        // again.
        while (read(go[0], &c, 1) < 0 && errno == EINTR) {
        }
        close(go[0]);
        return;
    }
    close(go[0]);
    // Parent and child both set the group, so it exists before tcsetpgrp whichever of them runs
    // first.
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    close(go[1]);
    int status = 0;
    while (waitpid(job, &status, 0) < 0)
        if (errno != EINTR)
            _exit(126);
    // The leader dies by the same signal, with the default action put back first, so that
    // term_signal reports what ended the program and not an ordinary exit.
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        kill(getpid(), WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

int colour_index(const VTermColor& c, bool is_fg)
{
    // The default mark is tested first because a default colour also carries an indexed or RGB
    // type. Direct RGB colours end as -2, which equals no palette index.
    if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return default_colour;
    if (VTERM_COLOR_IS_INDEXED(&c))
        return c.indexed.idx;
    return -2;
}

// The entries go by position, and the fourth is the one for changed terminal properties. The
// lambda adapts libvterm's types to on_termprop's plain int and void pointer; null entries are not
// called.
const VTermScreenCallbacks screen_callbacks = {
    nullptr, nullptr,
    nullptr, [](VTermProp prop, VTermValue* val, void* user) { return on_termprop(prop, val, user); },
    nullptr, nullptr,
    nullptr, nullptr,
};

} // namespace

void answer_terminal(const char* s, std::size_t len, void* user)
{
    auto* self = static_cast<pty_session*>(user);
    // While encoding_of is asking, the bytes are kept for it and do not reach the program.
    if (self->capturing_) {
        self->captured_.append(s, len);
        return;
    }
    int fd = self->master_;
    // A write may take just part of the bytes. The master is non-blocking once the program runs,
    // so a full input queue ends the reply here and does not stall the test.
    while (len > 0) {
        ssize_t n = ::write(fd, s, len);
        if (n <= 0)
            return;
        s += n;
        len -= static_cast<size_t>(n);
    }
}

int on_termprop(int prop, void* v, void* user)
{
    auto* self = static_cast<pty_session*>(user);
    auto* val = static_cast<VTermValue*>(v);
    if (prop == VTERM_PROP_ALTSCREEN)
        self->altscreen_ = val->boolean;
    else if (prop == VTERM_PROP_CURSORVISIBLE)
        self->cursor_visible_ = val->boolean;
    else if (prop == VTERM_PROP_REVERSE)
        self->screen_reversed_ = val->boolean;
    else if (prop == VTERM_PROP_MOUSE)
        self->mouse_reporting_ = val->number != VTERM_PROP_MOUSE_NONE;
    // A nonzero return tells libvterm that the change was accepted.
    return 1;
}

int ansi_of_dos(int dos)
{
    // DOS has blue in bit 0 and red in bit 2, ANSI the other way round, so these two bits swap
    // while green and intensity stay: 1 becomes 4, 3 becomes 6, 9 becomes 12.
    static const int map[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    return map[dos & 15];
}

pty_session::pty_session(const options& opt) : rows_(opt.rows), cols_(opt.cols)
{
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    state_ = vterm_obtain_state(vt_);
    // Without this the emulator keeps no separate alternate buffer, and leaving the alternate
    // screen would not bring the old contents back.
    vterm_screen_enable_altscreen(screen_, 1);
    // The callbacks are in place before the reset so that the properties it sets, such as a
    // visible cursor, reach this object's flags.
    vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(vt_, answer_terminal, this);

    exec_args args(opt.argv, opt.env);
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(cols_);
    const char* cwd = opt.cwd.empty() ? nullptr : opt.cwd.c_str();
    const bool limit = opt.file_size_limit != RLIM_INFINITY;
    const bool ignore_xfsz = opt.ignore_file_size_signal;
    struct rlimit rl {};
    rl.rlim_cur = rl.rlim_max = opt.file_size_limit;

    // The pseudo-terminal by POSIX's calls, the same on Linux, macOS and the
    // BSDs (openpty's header differs on each).
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // A failed setup leaves master_ negative, and pump, line_modes and the destructor test for
    // that.
    if (master_ < 0)
        return;
    const char* slave_name = nullptr;
    int slave = -1;
    // The order is fixed: the slave has to be granted and unlocked before it can be opened by
    // name. The first failing step ends the chain.
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || (slave_name = ptsname(master_)) == nullptr ||
        (slave = open(slave_name, O_RDWR | O_NOCTTY)) < 0) {
        close(master_);
        master_ = -1;
        return;
    }
    // Programs started later must not inherit this master; a copy held by one of them would keep
    // the terminal alive after hang_up.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Size and speed are set before the fork, so the program finds them right at its first query.
    ioctl(slave, TIOCSWINSZ, &ws);
    if (opt.baud != 0)
        set_speed(slave, opt.baud);
    // Read before the program exists, these modes are the baseline that cooked_as_before compares
    // with.
    tcgetattr(slave, &initial_modes_);
    const bool own_group = opt.own_process_group;
    pid_ = fork();
    if (pid_ == 0) {
        close(master_);
        // A session of its own, with the pseudo-terminal as its controlling
        // terminal and standard streams.
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0)
            _exit(126);
        for (int fd = 0; fd <= 2; ++fd)
            dup2(slave, fd);
        if (slave > 2)
            close(slave);
        reset_signals();
        // run_as_job returns in a further child, which goes on to become the program. The process
        // known as pid_ stays behind as leader and passes on how it ended.
        if (own_group)
            run_as_job();
        if (cwd && chdir(cwd) != 0)
            _exit(126);
        // The limit is set in the child right before the program starts, so the test process keeps
        // its own. An ignored SIGXFSZ carries over execve.
        if (limit) {
            if (ignore_xfsz)
                signal(SIGXFSZ, SIG_IGN); // writes past the limit then fail with EFBIG
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        // Status 127 means the program could not be started, 126 that a step before it failed.
        execve(args.argv[0], args.argv.data(), args.envp.data());
        _exit(127);
    }
    // The parent must give up its slave descriptor. While it stayed open, the master would not
    // report the end of output after the program exits.
    close(slave);
    if (pid_ < 0) {
        close(master_);
        master_ = -1;
        return;
    }
    // pump reads until nothing is left and send mixes writing with reading; a blocking master
    // would hang both.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

pty_session::~pty_session()
{
    if (pid_ > 0 && !exited_) {
        // With a process group of its own the program is not pid_ but that process's child, and
        // killing the leader alone could leave it running. The negative number addresses the whole
        // group.
        if (const pid_t group = foreground_group(); group > 0 && group != pid_)
            kill(-group, SIGKILL);
        kill(pid_, SIGKILL);
        // The blocking wait collects the killed process, so no zombie is left for the rest of the
        // test run.
        reap(true);
    }
    if (master_ >= 0)
        close(master_);
    vterm_free(vt_);
}

pid_t pty_session::foreground_group() const { return master_ >= 0 ? tcgetpgrp(master_) : -1; }

termios pty_session::line_modes() const
{
    // The master gives access to the same line settings as the slave. After hang_up there is
    // nothing to ask, and the modes come back as zeros.
    termios t{};
    if (master_ >= 0)
        tcgetattr(master_, &t);
    return t;
}

void pty_session::send(std::string_view bytes)
{
    const char* p = bytes.data();
    size_t len = bytes.size();
    // A program that has stopped reading lets its input queue fill up. The limit of five seconds
    // keeps that from hanging the test; the missing effect then shows in the next wait.
    auto deadline = clock::now() + std::chrono::seconds(5);
    while (len > 0 && clock::now() < deadline) {
        ssize_t n = ::write(master_, p, len);
        if (n > 0) {
            p += n;
            len -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pump(10); // the program is not reading; keep its output flowing
        } else {
            return;
        }
    }
}

std::string pty_session::encoding_of(named_key k)
{
    capturing_ = true;
    captured_.clear();
    // libvterm calls the output callback inside this call, so the bytes are complete when press
    // returns.
    press(k);
    capturing_ = false;
    return captured_;
}

void pty_session::press(named_key k)
{
    VTermKey vk = VTERM_KEY_NONE;
    switch (k) {
    case named_key::up:
        vk = VTERM_KEY_UP;
        break;
    case named_key::down:
        vk = VTERM_KEY_DOWN;
        break;
    case named_key::left:
        vk = VTERM_KEY_LEFT;
        break;
    case named_key::right:
        vk = VTERM_KEY_RIGHT;
        break;
    case named_key::pgup:
        vk = VTERM_KEY_PAGEUP;
        break;
    case named_key::pgdn:
        vk = VTERM_KEY_PAGEDOWN;
        break;
    case named_key::home:
        vk = VTERM_KEY_HOME;
        break;
    case named_key::end:
        vk = VTERM_KEY_END;
        break;
    case named_key::enter:
        vk = VTERM_KEY_ENTER;
        break;
    case named_key::tab:
        vk = VTERM_KEY_TAB;
        break;
    case named_key::backspace:
        vk = VTERM_KEY_BACKSPACE;
        break;
    case named_key::esc:
        vk = VTERM_KEY_ESCAPE;
        break;
    case named_key::f1:
        vk = static_cast<VTermKey>(VTERM_KEY_FUNCTION(1));
        break;
    }
    // The emulator picks the bytes by the modes the program has set, so the program receives what
    // a real terminal in that state would send.
    vterm_keyboard_key(vt_, vk, VTERM_MOD_NONE); // answered through the output callback
}

void pty_session::click(int x, int y)
{
    // The row comes first and both values count from 0: click(5, 3) goes to row 2, column 4. The
    // emulator sends bytes for it only if the program has turned mouse reporting on.
    vterm_mouse_move(vt_, y - 1, x - 1, VTERM_MOD_NONE);
    vterm_mouse_button(vt_, 1, true, VTERM_MOD_NONE);
    vterm_mouse_button(vt_, 1, false, VTERM_MOD_NONE);
}

void pty_session::wheel(int x, int y, bool up)
{
    vterm_mouse_move(vt_, y - 1, x - 1, VTERM_MOD_NONE);
    // Buttons 4 and 5 are the wheel; a step is a press with no release.
    vterm_mouse_button(vt_, up ? 4 : 5, true, VTERM_MOD_NONE);
}

void pty_session::feed(const char* data, std::size_t len)
{
    // The chunk's start offset is taken before the bytes are appended; first_byte_time_after
    // depends on that. Time is recorded before parsing, so the parser's work is not counted.
    chunk_times_.emplace_back(output_.size(), clock::now());
    output_.append(data, len);
    vterm_input_write(vt_, data, len);
}

void pty_session::reap(bool block)
{
    // Once collected, the process number may be given to another process, so it must not be waited
    // for again.
    if (exited_ || pid_ <= 0)
        return;
    int status = 0;
    // While the program runs, the non-blocking form returns 0 and nothing is recorded. wait4 also
    // gives the resources the program used.
    pid_t r = wait4(pid_, &status, block ? 0 : WNOHANG, &usage_);
    if (r == pid_) {
        exited_ = true;
        wait_status_ = status;
    }
}

std::size_t pty_session::pump(int timeout_ms) { return pump(timeout_ms, SIZE_MAX); }

std::size_t pty_session::unread() const
{
    int n = 0;
    // FIONREAD counts bytes the kernel still holds, which the emulator has not seen; a failed
    // query counts as none.
    return master_ >= 0 && ioctl(master_, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t pty_session::pump(int timeout_ms, std::size_t max_bytes)
{
    if (master_ < 0 || eof_) {
        reap(false);
        // With no more output there is nothing for poll to wait on. The short sleep keeps loops
        // that wait for the exit from spinning.
        if (timeout_ms > 0 && !exited_)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 10)));
        return 0;
    }
    struct pollfd pfd {};
    pfd.fd = master_;
    pfd.events = POLLIN;
    std::size_t total = 0;
    // The timeout applies to the first bytes alone; after that the loop takes what is ready,
    // without waiting, until the queue is empty or max_bytes is reached.
    if (poll(&pfd, 1, timeout_ms) > 0) {
        char buf[65536];
        while (total < max_bytes) {
            // The request is cut to what max_bytes still allows: with a limit of 100000 the reads
            // ask for at most 65536, then 34464 if the first was full.
            ssize_t n = ::read(master_, buf, std::min(sizeof buf, max_bytes - total));
            if (n > 0) {
                feed(buf, static_cast<size_t>(n));
                total += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (n < 0 && errno != EAGAIN))
                eof_ = true; // EIO: every slave descriptor is closed
            break;
        }
    }
    reap(false);
    return total;
}

bool pty_session::wait_for(const std::function<bool()>& pred, int timeout_ms)
{
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    if (pred())
        return true;
    while (clock::now() < deadline) {
        // Slices of at most 20 ms let the condition be tested while output is still arriving, not
        // just when it stops.
        pump(std::min(ms_left(deadline), 20));
        if (pred())
            return true;
        // After the end of output the screen cannot change, so the rest of the time is not waited
        // out.
        if (eof_)
            break;
    }
    return pred();
}

bool pty_session::wait_for_text(std::string_view s, int timeout_ms)
{
    return wait_for([&] { return contains(s); }, timeout_ms);
}

bool pty_session::wait_for_text_at(int x, int y, std::string_view s, int timeout_ms)
{
    return wait_for(
        [&] {
            // text takes the row first, while this method takes the column first. The match is a
            // prefix at exactly that column, so the same text elsewhere on the row does not count.
            std::string t = text(y, x, cols_);
            return t.compare(0, s.size(), s) == 0;
        },
        timeout_ms);
}

bool pty_session::settle(int quiet_ms, int timeout_ms)
{
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    while (clock::now() < deadline) {
        if (eof_)
            return true;
        // An empty pump means quiet_ms went by without output. Each burst starts the quiet time
        // anew, and false means output was still coming at the deadline.
        if (pump(quiet_ms) == 0)
            return true;
    }
    return false;
}

void pty_session::resize(int rows, int cols)
{
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    // The emulator changes size before the kernel is told. The ioctl raises SIGWINCH, and the
    // redraw that follows has to be parsed at the new size.
    vterm_set_size(vt_, rows, cols);
    rows_ = rows;
    cols_ = cols;
    ioctl(master_, TIOCSWINSZ, &ws);
}

void pty_session::hang_up()
{
    // Closing the master hangs up the line, as a closed terminal window would. The -1 keeps later
    // calls from using a descriptor number that may belong to something else.
    if (master_ >= 0)
        close(master_);
    master_ = -1;
}

bool pty_session::wait_exit(int timeout_ms)
{
    // The exit can be noticed before the last output is read, so a second loop drains the rest. It
    // stops at the first empty slice, because a surviving child may hold the slave open and end of
    // file would not come.
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!exited_ && clock::now() < deadline)
        pump(std::min(ms_left(deadline), 20));
    // The output still in the pty after the exit.
    while (exited_ && !eof_ && clock::now() < deadline)
        if (pump(std::min(ms_left(deadline), 20)) == 0 && !eof_)
            break;
    return exited_;
}

int pty_session::exit_status() const
{
    // -1 stands both for a program still running and for one ended by a signal; term_signal tells
    // them apart.
    return exited_ && WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : -1;
}

int pty_session::term_signal() const
{
    return exited_ && WIFSIGNALED(wait_status_) ? WTERMSIG(wait_status_) : 0;
}

clock::time_point pty_session::first_byte_time_after(std::size_t from) const
{
    for (std::size_t i = 0; i < chunk_times_.size(); ++i) {
        // A chunk ends where the next begins, the last at the end of the output. With starts 0,
        // 100 and 250, asking from 100 skips the first chunk, whose end is 100, and gives the
        // second one's time.
        std::size_t end = i + 1 < chunk_times_.size() ? chunk_times_[i + 1].first : output_.size();
        if (end > from)
            return chunk_times_[i].second;
    }
    return clock::time_point::max();
}

clock::time_point pty_session::last_output_time() const
{
    return chunk_times_.empty() ? clock::time_point::min() : chunk_times_.back().second;
}

cell pty_session::at(int x, int y) const
{
    cell c;
    VTermScreenCell sc{};
    VTermPos pos{y - 1, x - 1};
    // A position off the screen reads as a blank cell, so callers may probe without checking the
    // size.
    if (x < 1 || y < 1 || x > cols_ || y > rows_ || !vterm_screen_get_cell(screen_, pos, &sc)) {
        c.ch = U" ";
        return c;
    }
    // A cell holds a base character and any combining marks, ended by a zero.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && sc.chars[i] != 0; ++i)
        c.ch.push_back(static_cast<char32_t>(sc.chars[i]));
    // A cell never written, or erased, holds no character. Turning it into a space makes it equal
    // to a printed blank in comparisons.
    if (c.ch.empty())
        c.ch = U" ";
    c.fg = colour_index(sc.fg, true);
    c.bg = colour_index(sc.bg, false);
    c.bold = sc.attrs.bold;
    c.blink = sc.attrs.blink;
    c.reverse = sc.attrs.reverse;
    c.underline = sc.attrs.underline != 0;
    return c;
}

std::string pty_session::text(int y, int from, int to) const
{
    // A negative or too large end means the right edge; a start beyond the end gives an empty
    // string.
    if (to < 0 || to > cols_)
        to = cols_;
    std::string s;
    for (int x = from; x <= to; ++x)
        for (char32_t ch : at(x, y).ch)
            s += utf8(ch);
    return s;
}

std::string pty_session::line(int y) const
{
    std::string s = text(y);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string pty_session::dump() const
{
    std::string s;
    for (int y = 1; y <= rows_; ++y)
        s += line(y) + "\n";
    return s;
}

bool pty_session::contains(std::string_view s) const
{
    // Rows are searched one at a time, so a text that wraps onto the next row is not found here.
    for (int y = 1; y <= rows_; ++y)
        if (text(y).find(s) != std::string::npos)
            return true;
    return false;
}

std::vector<cell> pty_session::snapshot() const
{
    std::vector<cell> v;
    v.reserve(static_cast<size_t>(rows_ * cols_));
    // Cells are stored row by row, (x, y) at index (y - 1) * cols + x - 1. changed_cells pairs by
    // index, so its two snapshots need the same width.
    for (int y = 1; y <= rows_; ++y)
        for (int x = 1; x <= cols_; ++x)
            v.push_back(at(x, y));
    return v;
}

int pty_session::cursor_x() const
{
    VTermPos p;
    vterm_state_get_cursorpos(state_, &p);
    return p.col + 1;
}

int pty_session::cursor_y() const
{
    VTermPos p;
    vterm_state_get_cursorpos(state_, &p);
    return p.row + 1;
}

bool pty_session::pen_is_default() const
{
    VTermValue v;
    // VTermValue is a union: these attributes are read as booleans, underline as a number and the
    // colours as colours. Explicitly chosen white still counts as set, since the default mark is
    // tested and not the shade.
    for (VTermAttr a : {VTERM_ATTR_BOLD, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE, VTERM_ATTR_ITALIC}) {
        if (vterm_state_get_penattr(state_, a, &v) && v.boolean)
            return false;
    }
    if (vterm_state_get_penattr(state_, VTERM_ATTR_UNDERLINE, &v) && v.number != 0)
        return false;
    if (vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &v) && !VTERM_COLOR_IS_DEFAULT_FG(&v.color))
        return false;
    if (vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &v) && !VTERM_COLOR_IS_DEFAULT_BG(&v.color))
        return false;
    return true;
}

int changed_cells(const std::vector<cell>& a, const std::vector<cell>& b)
{
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const cell& p = a[i];
        const cell& q = b[i];
        // On a blank the foreground cannot be seen, so a space going from foreground 7 to 4 is no
        // change. In reverse video the foreground fills the cell, and then it does count.
        const bool blank = p.ch == U" " && q.ch == U" ";
        if (p.ch != q.ch || p.bg != q.bg || p.reverse != q.reverse ||
            ((!blank || p.reverse) && (p.fg != q.fg || p.bold != q.bold)) || (!blank && p.blink != q.blink))
            ++n;
    }
    return n;
}

plain_result run_plain(const std::vector<std::string>& argv, const std::string& cwd, int timeout_ms,
                       const std::vector<std::pair<std::string, std::string>>& env)
{
    plain_result res;
    exec_args args(argv, env);
    int out[2], err[2];
    if (pipe(out) != 0)
        return res;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return res;
    }
    pid_t pid = fork();
    if (pid == 0) {
        reset_signals();
        setsid(); // no controlling terminal at all
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(args.argv[0], args.argv.data(), args.envp.data());
        _exit(127);
    }
    // The parent's write ends must be closed, or the reads below would never reach end of file.
    close(out[1]);
    close(err[1]);
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    struct pollfd pfd[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sink[2] = {&res.out, &res.err};
    int open_fds = 2;
    while (open_fds > 0 && clock::now() < deadline) {
        // A timeout or an interrupted poll just leads back to the deadline test.
        if (poll(pfd, 2, ms_left(deadline)) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report POLLHUP without POLLIN, and it has to be read to reach the
            // end-of-file branch. Serving both pipes in one loop keeps the program from blocking
            // on a full one while the other is waited for.
            if (pfd[i].fd < 0 || !(pfd[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            ssize_t n = ::read(pfd[i].fd, buf, sizeof buf);
            if (n > 0) {
                sink[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(pfd[i].fd);
                // poll passes over negative descriptors, so the finished stream drops out while
                // the other goes on.
                pfd[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (auto& p : pfd)
        if (p.fd >= 0)
            close(p.fd);
    int status = 0;
    // A program may close its streams before it exits, so it gets the rest of the time to end.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        while (clock::now() < deadline && waitpid(pid, &status, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // 0 means it is still running at the deadline: it is killed and collected, and res.status
        // keeps its initial value. If the loop already collected it, this call returns -1 and the
        // exit status is used below.
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return res;
        }
    }
    if (WIFEXITED(status))
        res.status = WEXITSTATUS(status);
    return res;
}

std::vector<std::string> replay(std::string_view bytes, int rows, int cols)
{
    VTerm* vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    // No output callback is set, so queries in the recorded bytes go unanswered and the result
    // depends on the bytes and the size alone.
    vterm_input_write(vt, bytes.data(), bytes.size());
    std::vector<std::string> lines;
    for (int y = 0; y < rows; ++y) {
        std::string line;
        for (int x = 0; x < cols; ++x) {
            VTermScreenCell sc{};
            if (!vterm_screen_get_cell(screen, VTermPos{y, x}, &sc) || sc.chars[0] == 0) {
                line += ' ';
                continue;
            }
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && sc.chars[i] != 0; ++i)
                line += utf8(static_cast<char32_t>(sc.chars[i]));
        }
        // Trailing blanks are dropped as in pty_session::line, so rows from both can be compared
        // directly.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(line);
    }
    vterm_free(vt);
    return lines;
}

std::string utf8(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (c >> 6)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+2302 becomes E2 8C 82.
        s.push_back(static_cast<char>(0xE0 | (c >> 12)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (c >> 18)));
        s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return s;
}

char32_t cp437(unsigned char b)
{
    // The control codes as DOS draws them in screen memory, where they are pictures and not
    // commands; 0 appears as a space.
    static const char32_t low[32] = {
        U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
        U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
        U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
        U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
    static const char32_t high[] =
        U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
        U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
    if (b < 32)
        return low[b];
    if (b == 127)
        return U'\u2302';
    if (b < 128)
        return b;
    // The table begins at byte 128: 130 takes entry 2, "é", and 255 the last one, the no-break
    // space.
    return high[b - 128];
}

} // namespace e2e
