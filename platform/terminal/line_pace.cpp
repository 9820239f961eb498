#include "line_pace.h"

#include <algorithm>

#include <sys/ioctl.h>
#include <termios.h>

namespace {

constexpr long FULL_SPEED = 38400;

// The speed in baud of a termios speed constant (their values are the baud
// on some systems, codes on others); 0 for none known.
long baud_of(speed_t speed)
{
    static const struct {
        speed_t code;
        long baud;
    } speeds[] = {
        {B50, 50},         {B75, 75},     {B110, 110},   {B134, 134},     {B150, 150},
        {B200, 200},       {B300, 300},   {B600, 600},   {B1200, 1200},   {B1800, 1800},
        {B2400, 2400},     {B4800, 4800}, {B9600, 9600}, {B19200, 19200}, {B38400, 38400},
#ifdef B57600
        {B57600, 57600},
#endif
#ifdef B115200
        {B115200, 115200},
#endif
#ifdef B230400
        {B230400, 230400},
#endif
    };
    for (const auto& s : speeds)
        if (s.code == speed)
            return s.baud;
    return 0;
}

// The bytes the device holds to send; -1 when it does not say.
long queued_bytes(int fd)
{
#ifdef TIOCOUTQ
    int n = 0;
    if (ioctl(fd, TIOCOUTQ, &n) == 0)
        return n;
#else
    (void)fd;
#endif
    return -1;
}

} // namespace

void line_read_speed(line_pace& p, int fd)
{
    termios t{};
    const long baud = tcgetattr(fd, &t) == 0 ? baud_of(cfgetospeed(&t)) : 0;
    p.rate = baud / 10; // a start bit, eight data bits, a stop bit
    p.slow = baud > 0 && baud < FULL_SPEED;
}

void line_wrote(line_pace& p, int fd, std::size_t n)
{
    if (p.slow) {
        const auto now = line_pace::clock::now();
        p.sent_by = std::max(p.sent_by, now) +
                    std::chrono::microseconds(static_cast<long long>(n) * 1000000 / p.rate);
    }
    // A pseudo-terminal reads 0 however much is unread: only a count seen
    // once is taken as the device's report.
    if (!p.reports && n > 0 && queued_bytes(fd) > 0)
        p.reports = true;
}

int line_wait_ms(const line_pace& p, int fd)
{
    if (p.reports) {
        const long queued = queued_bytes(fd);
        if (queued <= 0)
            return 0;
        return p.rate > 0 ? static_cast<int>(std::max(1L, (queued * 1000 + p.rate - 1) / p.rate)) : 10;
    }
    if (!p.slow)
        return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(p.sent_by - line_pace::clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}
