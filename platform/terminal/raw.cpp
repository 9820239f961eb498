#include "raw.h"

#include <unistd.h>

namespace {

// Read by the signal handlers: written only while they are not installed.
int saved_out_fd = -1;
termios saved_in{};
termios saved_out{};
bool have_saved_in = false;
bool have_saved_out = false;

} // namespace

// Every key reaches the program as typed (Ctrl-C, Ctrl-Z, Ctrl-S, Ctrl-Q and
// Enter's carriage return included), nothing is echoed, and output goes out
// unchanged: a line feed only moves down.
termios raw_modes(termios t)
{
    t.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

void raw_save(int out_fd)
{
    saved_out_fd = out_fd;
    have_saved_in = tcgetattr(STDIN_FILENO, &saved_in) == 0;
    have_saved_out = tcgetattr(out_fd, &saved_out) == 0;
}

void raw_enter()
{
    if (have_saved_out && saved_out_fd != STDIN_FILENO) {
        termios raw = raw_modes(saved_out);
        tcsetattr(saved_out_fd, TCSADRAIN, &raw);
    }
    if (have_saved_in) {
        termios raw = raw_modes(saved_in);
        tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    }
}

void raw_leave()
{
    if (have_saved_out)
        tcsetattr(saved_out_fd, TCSADRAIN, &saved_out);
    if (have_saved_in)
        tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_in);
}

void raw_forget()
{
    have_saved_in = have_saved_out = false;
    saved_out_fd = -1;
}
