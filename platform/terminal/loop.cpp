// The terminal backend's key loop: standard input read and decoded to DOS
// keys, with the wake pipe of the signal handlers waited on beside it so that a
// resize or a continue repaints while the program waits for a key.
#include <cerrno>
#include <csignal>
#include <string>

#include <unistd.h>

#include "console.h"
#include "console_backend.h"
#include "input_wait.h"
#include "recovery.h"
#include "screen_render.h"
#include "signals.h"
#include "state.h"

void terminal_gone()
{
    restore_as_signal();
    // The edits in memory kept, with no signal to cut the write short.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    recovery_run();
    _exit(128 + SIGHUP);
}

namespace {

constexpr int CTRL_L = 12;

// The user left at the size notice: the terminal given back as a signal
// would give it, one line on standard error, status 1.
[[noreturn]] void leave_at_notice()
{
    restore_as_signal();
    const std::string line = size_notice_farewell("terminal", term.cols, term.rows);
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    _exit(1);
}

} // namespace

bool loop_keys_waiting()
{
    if (!term.pace.paced())
        return false;
    if (term.decoder.has_key() || term.input_pos < term.input_len)
        return true;
    bool keys = false, woken = false;
    return wait_for_input(0, keys, woken) > 0 && keys;
}

bool loop_wait_for_line()
{
    for (;;) {
        const int ms = line_wait_ms(term.pace, term.out_fd);
        if (ms <= 0 || wake_pending())
            return true;
        bool keys = false, woken = false;
        const int n = wait_for_input(ms, keys, woken);
        if (n < 0 && errno != EINTR)
            return true; // the key loop meets the failure
        if (keys)
            return false; // a key, or the hang-up the key loop meets
        if (woken)
            note_resize(); // drained and acted on before the frame
    }
}

void wait_for_room()
{
    const bool can_quit =
        size_verdict_for(term.cols, term.rows, console_work_in_memory()) == size_verdict::wait_or_quit;
    key_decoder keys; // the typed keys, read only for a quit key, then dropped
    while (!size_fits()) {
        term.writer.show_lines(term.frame, size_notice_lines(term.cols, term.rows, can_quit));
        flush_frame();
        while (!wake_pending()) {
            bool typed_ready = false, woken = false;
            int n = wait_for_input(can_quit ? keys.wait_ms() : -1, typed_ready, woken);
            if (n < 0 && errno != EINTR)
                terminal_gone();
            if (n == 0 && can_quit) {
                keys.timeout(); // a lone Esc
                if (size_notice_quit_in(keys))
                    leave_at_notice();
            }
            if (n <= 0)
                continue;
            if (woken)
                break;
            if (typed_ready) {
                unsigned char typed[256];
                ssize_t got = read(STDIN_FILENO, typed, sizeof typed);
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                    terminal_gone();
                if (!can_quit)
                    continue;
                for (ssize_t i = 0; i < got; ++i)
                    keys.feed(typed[i]);
                if (size_notice_quit_in(keys))
                    leave_at_notice();
            }
        }
        handle_wake();
    }
}

int loop_read_key(bool wait)
{
    key_decoder& d = term.decoder;
    for (;;) {
        if (d.has_pointer() && !term.scan_code_next)
            return pointer_key(d.next_pointer()); // the screen drawn from (1, 1): a cell is a cell
        if (d.has_key()) {
            const int key = d.next_key();
            if (term.scan_code_next) { // the second half of an extended key
                term.scan_code_next = false;
                return key;
            }
            if (key == CTRL_L) { // the whole screen drawn anew; no key of the program's
                terminal_repaint();
                continue;
            }
            term.scan_code_next = key == 0;
            return key;
        }
        if (term.input_pos < term.input_len) {
            d.feed(term.input[term.input_pos++]);
            continue;
        }
        if (wake_pending()) {
            // The screen as the console has it, repainted for the new size
            // or after the stop.
            terminal_present(console_screen());
            continue;
        }
        // Without waiting, only a sequence already begun is waited for.
        const int pending = d.wait_ms();
        bool typed_ready = false, woken = false;
        int n = wait_for_input(wait || pending >= 0 ? pending : 0, typed_ready, woken);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            terminal_gone();
        }
        if (n == 0) {
            if (!wait && pending < 0)
                return -1;
            d.timeout();
            continue;
        }
        if (woken) {
            note_resize(); // drained and acted on by the repaint
            continue;
        }
        if (typed_ready) {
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
