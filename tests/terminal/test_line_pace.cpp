// The line's pace as its speed gives it: a terminal set below 38400 baud
// is paced, its queue estimated from the bytes written at a tenth of the
// speed a second; at full speed, or where the speed says nothing, nothing
// waits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "terminal/line_pace.h"

namespace {

// A pseudo-terminal's terminal side, set to a speed.
class at_speed {
public:
    explicit at_speed(speed_t speed)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        fd_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        termios t{};
        if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
            cfsetospeed(&t, speed);
            cfsetispeed(&t, speed);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~at_speed()
    {
        if (fd_ >= 0)
            close(fd_);
        if (master_ >= 0)
            close(master_);
    }
    at_speed(const at_speed&) = delete;
    at_speed& operator=(const at_speed&) = delete;
    int fd() const { return fd_; }

private:
    int master_ = -1, fd_ = -1;
};

} // namespace

TEST(LinePace, PacedBelowFullSpeedByTheBytesWritten)
{
    const struct {
        speed_t speed;
        bool paced;
        long rate;
    } cases[] = {
        {B1200, true, 120},   {B2400, true, 240},    {B9600, true, 960},
        {B19200, true, 1920}, {B38400, false, 3840},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate * 10);
        at_speed line(c.speed);
        ASSERT_GE(line.fd(), 0);
        line_pace p;
        line_read_speed(p, line.fd());
        EXPECT_EQ(p.paced(), c.paced);
        EXPECT_EQ(p.rate, c.rate);
        EXPECT_EQ(line_wait_ms(p, line.fd()), 0) << "nothing written yet";
        // Half a second of the line's bytes, written twice: a second to wait.
        line_wrote(p, line.fd(), static_cast<std::size_t>(c.rate / 2));
        line_wrote(p, line.fd(), static_cast<std::size_t>(c.rate / 2));
        const int wait = line_wait_ms(p, line.fd());
        if (c.paced) {
            EXPECT_GT(wait, 900);
            EXPECT_LE(wait, 1000);
        } else {
            EXPECT_EQ(wait, 0);
        }
        EXPECT_FALSE(p.reports) << "a pseudo-terminal does not report its queue";
    }
}
