#include "signals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

#include "raw.h"
#include "recovery.h"
#include "transfer.h"

namespace {

// What the signal handlers touch: async-signal-safe data only.
int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t resize_pending = 0;
volatile sig_atomic_t resume_pending = 0; // back from a stop: the screen to enter anew
volatile sig_atomic_t restored_by_signal = 0;
volatile sig_atomic_t screen_entered = 0; // something has been drawn
int signal_out_fd = -1;
char restore_seq[256];
std::size_t restore_len = 0;
char final_seq[64]; // sent first when the process ends, not at a stop
volatile sig_atomic_t final_len = 0;

// Signals sent from outside whose default action ends the process: the
// terminal is restored, then the process ends by the signal itself. While a
// squadron file is open the signal is held until it is closed.
constexpr int exit_signals[] = {
    SIGTERM,   SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE,
#if defined(SIGPWR) && !defined(__NetBSD__) // NetBSD ignores SIGPWR by default
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#if defined(SIGPOLL) && defined(__linux__)
    SIGPOLL, // ends the process on Linux only
#endif
};
// Faults of the program itself: the terminal restored, and the end at once.
// SIGEMT (macOS, the BSDs, some Linux ports) is one; SIGINFO, which does
// nothing by default, is left as it is.
constexpr int crash_signals[] = {
    SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT,
#ifdef SIGEMT
    SIGEMT,
#endif
};
constexpr int other_signals[] = {SIGWINCH, SIGTSTP, SIGCONT, SIGXFSZ};
// The real-time signals, whose numbers are known only when running.
constexpr int MAX_REALTIME = 64;

// The actions found at installing, by signal number.
struct saved_action {
    int sig;
    struct sigaction action;
};
saved_action
    saved[std::size(exit_signals) + std::size(crash_signals) + std::size(other_signals) + MAX_REALTIME];
std::size_t saved_count = 0;

void set_handler(int sig, void (*handler)(int), int flags)
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Puts the terminal back from inside a signal handler: the prebuilt bytes,
// then the saved line modes.
void restore_in_handler()
{
    if (signal_out_fd >= 0 && screen_entered)
        terminal_write_all(signal_out_fd, restore_seq, restore_len);
    if (signal_out_fd >= 0)
        raw_leave();
}

void restore_once()
{
    if (restored_by_signal)
        return;
    restored_by_signal = 1;
    if (signal_out_fd >= 0 && final_len > 0)
        terminal_write_all(signal_out_fd, final_seq, static_cast<std::size_t>(final_len));
    restore_in_handler();
}

// The terminal restored, then the end by the signal itself, so that the
// parent sees which one it was. Safe in a handler and outside one. Every
// signal is held off while the terminal is put back, so that a second one
// cannot end the process with the terminal half restored; only this one is
// let through, once its action is the default.
void end_by_signal(int sig)
{
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    restore_once();
    if (std::find(std::begin(crash_signals), std::end(crash_signals), sig) == std::end(crash_signals))
        recovery_run(); // sent from outside: the edits in memory kept before the end
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig); // not reached: no signal here is ignored by default
}

// Installed without SA_RESTART, so that a transfer waiting for another
// program's lock is woken and gives up.
void on_exit_signal(int sig)
{
    if (transfer_hold(sig))
        return;
    end_by_signal(sig);
}

void wake_main_loop()
{
    if (wake_pipe[1] >= 0) {
        ssize_t ignored = write(wake_pipe[1], "", 1);
        (void)ignored;
    }
}

// Raw mode again at once, so that nothing typed is echoed meanwhile; the
// key loop enters the screen and repaints it. Called on every SIGCONT, so a
// stop by SIGSTOP is repaired as well.
void resume_in_handler()
{
    if (signal_out_fd < 0)
        return;
    raw_enter();
    resume_pending = 1;
    wake_main_loop();
}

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

void on_resize_signal(int)
{
    const int saved_errno = errno;
    resize_pending = 1;
    wake_main_loop();
    errno = saved_errno;
}

// block_all: every signal held off while the handler runs.
void install(int sig, void (*handler)(int), int flags, bool block_all = false)
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    if (block_all)
        sigfillset(&sa.sa_mask);
    else
        sigemptyset(&sa.sa_mask);
    saved_action& s = saved[saved_count++];
    s.sig = sig;
    sigaction(sig, &sa, &s.action);
}

// The pipe through which the handlers wake the key loop: non-blocking and
// closed on exec, set apart since pipe2 is not everywhere (macOS lacks it).
bool open_wake_pipe()
{
    if (pipe(wake_pipe) != 0)
        return false;
    for (int fd : wake_pipe) {
        if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
            close(wake_pipe[0]);
            close(wake_pipe[1]);
            return false;
        }
    }
    return true;
}

} // namespace

void signals_install(int out_fd, const std::string& restore)
{
    if (wake_pipe[0] < 0 && !open_wake_pipe())
        wake_pipe[0] = wake_pipe[1] = -1;
    restore_len = std::min(restore.size(), sizeof restore_seq);
    std::memcpy(restore_seq, restore.data(), restore_len);
    signal_out_fd = out_fd;
    final_len = 0;
    restored_by_signal = 0;
    screen_entered = 0;
    resume_pending = 0;
    resize_pending = 0;

    if (saved_count != 0)
        signals_uninstall();
    // The handlers that restore the terminal and end the program run with
    // every signal held off (end_by_signal).
    for (int sig : exit_signals)
        install(sig, on_exit_signal, 0, true);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < SIGRTMIN + MAX_REALTIME; ++sig)
        install(sig, on_exit_signal, 0, true);
#endif
    // A write past a file size limit fails and is reported like any other.
    install(SIGXFSZ, SIG_IGN, 0);
    transfer_on_release(end_by_signal);
    for (int sig : crash_signals)
        install(sig, end_by_signal, SA_RESETHAND, true);
    install(SIGWINCH, on_resize_signal, SA_RESTART);
    install(SIGTSTP, on_stop_signal, SA_RESTART);
    install(SIGCONT, on_continue_signal, SA_RESTART);
}

void signals_uninstall()
{
    // In the reverse order, so a signal installed twice ends with the first.
    while (saved_count > 0) {
        const saved_action& s = saved[--saved_count];
        sigaction(s.sig, &s.action, nullptr);
    }
    transfer_on_release(nullptr);
    signal_out_fd = -1;
}

void signals_set_final(const std::string& bytes)
{
    final_len = 0;
    const std::size_t n = std::min(bytes.size(), sizeof final_seq);
    std::memcpy(final_seq, bytes.data(), n);
    final_len = static_cast<sig_atomic_t>(n);
}

void signals_screen_entered() { screen_entered = 1; }
bool signals_screen_is_entered() { return screen_entered != 0; }
void signals_screen_left() { screen_entered = 0; }

int wake_fd() { return wake_pipe[0]; }

void drain_wake()
{
    char sink[64];
    while (wake_pipe[0] >= 0 && read(wake_pipe[0], sink, sizeof sink) > 0) {
    }
}

bool wake_pending() { return resize_pending || resume_pending; }

bool take_resize()
{
    const bool was = resize_pending != 0;
    resize_pending = 0;
    return was;
}

bool take_resume()
{
    const bool was = resume_pending != 0;
    resume_pending = 0;
    return was;
}

void note_resize() { resize_pending = 1; }

void restore_as_signal() { restore_once(); }

stop_held::stop_held()
{
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_BLOCK, &tstp, &before_);
}

stop_held::~stop_held() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

void terminal_write_all(int fd, const char* data, std::size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += static_cast<std::size_t>(n);
        len -= static_cast<std::size_t>(n);
    }
}
