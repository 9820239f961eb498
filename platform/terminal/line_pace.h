// The pace of the line to the terminal. On a slow line a frame goes out only
// once the line has taken the frames before it, and the keys typed meanwhile
// are all handled first, so that one frame shows them all: a held key does
// not leave a queue of stale frames to drain after it is let go. The line is
// slow where the device reports its output queue (a serial line), or where
// its speed is set below 38400 baud (`stty 9600` on a pseudo-terminal or an
// ssh login), the queue then estimated from the bytes written and that
// speed. At full speed nothing waits.
#pragma once

#include <chrono>
#include <cstddef>

struct line_pace {
    using clock = std::chrono::steady_clock;
    long rate = 0;               // bytes a second, from the line's speed; 0 when it gives none
    bool slow = false;           // set below 38400 baud: the queue estimated
    bool reports = false;        // the device has reported bytes in its output queue
    clock::time_point sent_by{}; // by the estimate, when all that was written has gone out

    bool paced() const { return slow || reports; }
};

// The line's speed read anew, at the start and after a stop.
void line_read_speed(line_pace& p, int fd);
// n bytes have just been written to the line.
void line_wrote(line_pace& p, int fd, std::size_t n);
// Milliseconds until the line has taken what was written; 0 when it has.
int line_wait_ms(const line_pace& p, int fd);
