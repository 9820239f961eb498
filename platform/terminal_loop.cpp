// The terminal backend's key loop: standard input read and decoded to DOS
// keys, with the wake pipe of the signal handlers polled beside it so that a
// resize or a continue repaints while the program waits for a key.
#include <cerrno>
#include <csignal>

#include <poll.h>
#include <unistd.h>

#include "console.h"
#include "terminal_render.h"
#include "terminal_signals.h"
#include "terminal_state.h"

void terminal_gone()
{
    restore_as_signal();
    _exit(128 + SIGHUP);
}

void wait_for_room()
{
    while (!size_fits()) {
        term.writer.show_lines(term.frame, size_notice_lines(term.cols, term.rows));
        flush_frame();
        while (!wake_pending()) {
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd(), POLLIN, 0}};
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

int loop_read_key()
{
    key_decoder& d = term.decoder;
    for (;;) {
        if (d.has_key())
            return d.next_key();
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
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd(), POLLIN, 0}};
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
            note_resize(); // drained and acted on by the repaint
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
