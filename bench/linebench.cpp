// The program on a slow line: a pseudo-terminal set to the line's speed and
// read at that speed (baud / 10 bytes a second, as a serial line delivers
// them), interpreted by libvterm. Down is held in the roster grid through
// nine scrolls of its view, a key every 33 ms as a keyboard repeats it; once
// it is let go, the time until the last byte has arrived and the bytes sent
// since the first Down, each beside its bound: the rest of the frame on the
// line at the release plus the shortest encoding (the tuned encoder's) from
// the screen that frame shows to the final one, at the line's speed. Prints
// medians; asserts nothing.
#include "demo_dir.h"
#include "pty_session.h"
#include "tuned_encoding.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace e2e;

namespace {

constexpr int runs = 3;
constexpr int held_downs = 19 + 9; // down the grid's 20 rows, then nine scrolls
constexpr auto repeat_every = std::chrono::milliseconds(33);
constexpr const char* term_type = "xterm-256color";

double seconds(clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The line: bytes read from the pseudo-terminal no faster than the speed
// allows, the line idle (no credit kept) while nothing waits.
class line_model {
public:
    line_model(pty_session& s, long baud) : s_(s), rate_(static_cast<double>(baud) / 10) {}

    // Reads for `d` at the line's speed; at most `most` bytes in all.
    void run_for(clock::duration d, std::size_t most = SIZE_MAX)
    {
        const auto until = clock::now() + d;
        while (clock::now() < until && most > 0)
            most -= tick(most);
    }
    // Reads exactly n bytes at the line's speed (as they come).
    void take(std::size_t n)
    {
        while (n > 0 && !s_.exited())
            n -= tick(n);
    }
    // Reads at the line's speed until pred holds; false past the timeout.
    bool wait_for(const std::function<bool()>& pred, std::chrono::seconds timeout = std::chrono::seconds(90))
    {
        const auto until = clock::now() + timeout;
        while (!pred()) {
            if (clock::now() > until || s_.exited())
                return false;
            tick(SIZE_MAX);
        }
        return true;
    }
    // Reads at the line's speed until nothing has come for `quiet`.
    void settle(clock::duration quiet)
    {
        for (std::size_t seen = s_.bytes_out();;) {
            run_for(quiet);
            if (s_.bytes_out() == seen && s_.unread() == 0)
                return;
            seen = s_.bytes_out();
        }
    }
    clock::time_point last_byte() const { return last_byte_; }

private:
    std::size_t tick(std::size_t most)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto now = clock::now();
        if (s_.unread() == 0) {
            credit_ = 0;
        } else {
            credit_ += rate_ * seconds(now - last_);
        }
        last_ = now;
        const std::size_t allowed = std::min(static_cast<std::size_t>(credit_), most);
        if (allowed == 0)
            return 0;
        const std::size_t got = s_.pump(0, allowed);
        credit_ -= static_cast<double>(got);
        if (got > 0)
            last_byte_ = now;
        return got;
    }

    pty_session& s_;
    double rate_;
    double credit_ = 0;
    clock::time_point last_ = clock::now();
    clock::time_point last_byte_{};
};

struct figures {
    std::vector<double> settle, settle_bound, bytes, after, after_bound;
    std::string note;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool run_once(const std::string& demo, long baud, figures& f)
{
    options o;
    o.argv = {WINGDESK_BIN};
    o.cwd = demo;
    o.env = {{"TERM", term_type}};
    o.baud = baud;
    pty_session s(o);
    line_model line(s, baud);
    // To the grid, every screen read at the line's speed.
    const std::string legend = "TAB OR CURSOR CONTROL TO MOVE";
    const auto quiet = std::chrono::milliseconds(300);
    if (!line.wait_for(
            [&] { return s.contains("CHOOSE A SQUADRON TO LOAD:") && s.text(14, 20, 22) != "   "; })) {
        f.note = "the chooser did not appear";
        return false;
    }
    line.settle(quiet);
    s.send("\r");
    line.wait_for([&] { return s.contains("EDIT SQUADRON ROSTER"); });
    line.settle(quiet);
    s.send("\r");
    line.wait_for([&] { return s.contains("FLIGHT DUTY ROSTER CONTROL"); });
    line.settle(quiet);
    s.send("\r");
    if (!line.wait_for([&] { return s.contains(legend) && s.contains("LAST NAME"); })) {
        f.note = "the grid did not appear:\n" + s.dump();
        return false;
    }
    line.settle(quiet);

    const std::size_t first = s.bytes_out();
    auto next_key = clock::now();
    for (int i = 0; i < held_downs; ++i) {
        s.send(key::down);
        next_key += repeat_every;
        line.run_for(next_key - clock::now());
    }
    const auto released = clock::now();
    // The frame on the line at the release, then what the program sends
    // after it; the line quiet for a second ends the run.
    const std::size_t in_flight = s.unread();
    line.take(in_flight);
    const std::size_t shown_at = s.bytes_out();
    line.settle(std::chrono::seconds(1));
    const std::string& out = s.output();
    bool verified = false;
    const std::string shortest = tuned::encode(out.substr(0, shown_at), out.substr(shown_at), verified);
    const std::size_t rest = out.size() - shown_at;
    // The program's own bytes stand where the search finds nothing shorter.
    const std::size_t best = verified && !shortest.empty() ? std::min(shortest.size(), rest) : rest;
    if (!verified)
        std::fprintf(stderr, "the tuned encoding at %ld baud was not verified by replay\n", baud);
    if (std::getenv("LINEBENCH_SHOW") != nullptr)
        std::fprintf(stderr, "%ld baud: %zu in flight, then %zu sent, %zu tuned\n", baud, in_flight, rest,
                     shortest.size());
    const double rate = static_cast<double>(baud) / 10;
    f.settle.push_back(seconds(line.last_byte() - released));
    f.settle_bound.push_back(static_cast<double>(in_flight + best) / rate);
    f.bytes.push_back(static_cast<double>(out.size() - first));
    f.after.push_back(static_cast<double>(in_flight + rest));
    f.after_bound.push_back(static_cast<double>(in_flight + best));
    s.send("\x1b");
    s.wait_for([&] { return s.contains("FLIGHT DUTY ROSTER CONTROL"); }, 60000);
    s.send("\x1b");
    s.wait_for([&] { return s.contains("EDIT SQUADRON ROSTER"); }, 60000);
    s.send("\x1b");
    if (s.wait_for_text("Do you want to save your changes (Y/N)?", 60000))
        s.send("n");
    s.wait_exit(60000);
    return true;
}

} // namespace

int main()
{
    const std::string demo = make_demo("linebench");
    if (!tuned::load(term_type))
        std::fprintf(stderr, "no terminal description for %s: the bounds are the program's own bytes\n",
                     term_type);
    const long bauds[] = {9600, 2400};
    std::printf(
        "Line benchmark: Down held in the roster grid through 9 scrolls (%d keys, one every %lld ms), "
        "TERM=%s, the pseudo-terminal set to the speed and read at it; medians of %d runs\n\n",
        held_downs, static_cast<long long>(repeat_every.count()), term_type, runs);
    std::printf("%-6s %9s %9s %7s %7s %13s %9s\n", "baud", "settle s", "bound s", "ratio", "bytes",
                "after release", "bound B");
    for (long baud : bauds) {
        figures f;
        for (int i = 0; i < runs; ++i)
            if (!run_once(demo, baud, f))
                break;
        if (f.settle.empty()) {
            std::printf("%-6ld %s\n", baud, f.note.c_str());
            continue;
        }
        const double settle = median(f.settle), bound = median(f.settle_bound);
        std::printf("%-6ld %9.2f %9.2f %6.2fx %7.0f %13.0f %9.0f\n", baud, settle, bound, settle / bound,
                    median(f.bytes), median(f.after), median(f.after_bound));
    }
    tuned::unload();
    std::error_code ec;
    std::filesystem::remove_all(demo, ec);
    return 0;
}
