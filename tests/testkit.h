// Shared helpers for the headless screen tests: scripted keys, reading the
// in-memory screen, and a private working directory with squadron files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <type_traits>
#include <string>
#include <csignal>
#include <unistd.h>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "backend.h"
#include "console.h"
#include "scratch_dir.h"

namespace testkit {

constexpr int ESC = key_code::ESC, ENTER = key_code::ENTER, TAB = key_code::TAB, BKSP = key_code::BACKSPACE;

// One key of a script: a plain code, or an extended key (0 then scan code).
struct key {
    int code;
    bool extended;
};
inline key ext(int scan_code) { return {scan_code, true}; }

// The keyboard of a screen test, attached to the console while it lives
// (one at a time): it serves its script once the console's queued keys are
// used up, keeps a copy of the screen as it stood when each of its keys was
// read, and runs a step before a given key. A screen that asks for more
// keys than scripted ends the test program (status 3) with the screen, so a
// test can never hang.
class scripted_keyboard {
public:
    scripted_keyboard()
    {
        current() = this;
        console_attach(&backend_);
    }
    ~scripted_keyboard()
    {
        console_attach(nullptr);
        current() = nullptr;
    }
    scripted_keyboard(const scripted_keyboard&) = delete;
    scripted_keyboard& operator=(const scripted_keyboard&) = delete;

    // The script: keys, typed text, raw codes.
    scripted_keyboard& keys(std::initializer_list<key> ks)
    {
        for (const key& k : ks) {
            if (k.extended)
                codes_.push_back(0);
            codes_.push_back(k.code);
        }
        return *this;
    }
    scripted_keyboard& keys(const std::vector<key>& ks)
    {
        for (const key& k : ks)
            keys({k});
        return *this;
    }
    scripted_keyboard& type(const std::string& typed)
    {
        for (unsigned char c : typed)
            codes_.push_back(c);
        return *this;
    }
    scripted_keyboard& codes(const std::vector<int>& cs)
    {
        codes_.insert(codes_.end(), cs.begin(), cs.end());
        return *this;
    }

    // Runs step just before key n (0-based) of the script is served, after
    // the screen's copy for it was taken; step(n) for every key with each().
    void before(std::size_t n, std::function<void()> step) { steps_[n] = std::move(step); }
    void before_each(std::function<void(std::size_t)> step) { each_ = std::move(step); }

    // The screen as it stood when key n of the script was read.
    const screen_state& at(std::size_t n) const { return shots_.at(n); }
    const std::vector<screen_state>& shots() const { return shots_; }
    std::size_t served() const { return next_; }
    std::size_t scripted() const { return codes_.size(); }
    bool all_used() const { return next_ == codes_.size(); }
    // The screens the console showed (before every key read, queued keys
    // included, and at every flush of all streams), in order.
    const std::vector<screen_state>& shown() const { return shown_; }

    // An empty script again, attached anew.
    void reset()
    {
        codes_.clear();
        next_ = 0;
        shots_.clear();
        shown_.clear();
        steps_.clear();
        each_ = nullptr;
        current() = this;
        console_attach(&backend_);
    }

private:
    static scripted_keyboard*& current()
    {
        static scripted_keyboard* kb = nullptr;
        return kb;
    }
    static void present(const screen_state& screen) { current()->shown_.push_back(screen); }
    static void beep() {}
    static int read_key()
    {
        scripted_keyboard& kb = *current();
        if (kb.next_ >= kb.codes_.size()) {
            std::fprintf(stderr, "more keys read than scripted (%zu)\n", kb.codes_.size());
            for (int y = 0; y < SCREEN_ROWS; ++y) {
                std::string row;
                for (const screen_cell& c : console_screen().cells[y])
                    row.push_back(static_cast<char>(c.ch));
                std::fprintf(stderr, "%s\n", row.c_str());
            }
            std::_Exit(3);
        }
        kb.shots_.push_back(console_screen());
        const std::size_t n = kb.next_;
        if (kb.each_)
            kb.each_(n);
        if (auto it = kb.steps_.find(n); it != kb.steps_.end())
            it->second();
        return kb.codes_[kb.next_++];
    }

    const console_backend backend_ = {present, read_key, beep};
    std::vector<int> codes_;
    std::size_t next_ = 0;
    std::vector<screen_state> shots_;
    std::map<std::size_t, std::function<void()>> steps_;
    std::function<void(std::size_t)> each_;
    std::vector<screen_state> shown_;
};

// Text of columns from..to of row y of a screen copy; its row without the
// trailing blanks.
inline std::string text_of(const screen_state& s, int y, int from = 1, int to = SCREEN_COLS)
{
    std::string t;
    for (int x = from; x <= to; ++x)
        t.push_back(static_cast<char>(s.cells[y - 1][x - 1].ch));
    return t;
}
inline std::string line_of(const screen_state& s, int y)
{
    std::string t = text_of(s, y);
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

// Runs body on every case of a table with each failure inside labelled by
// the case: its place in the table and its `name` or `what` member.
template <class Case>
concept case_with_name = requires(const Case& c) { std::string(c.name); };
template <class Case>
concept case_with_what = requires(const Case& c) { std::string(c.what); };

template <class Cases, class Body>
void each_case(const Cases& cases, Body body)
{
    std::size_t i = 0;
    for (const auto& c : cases) {
        using case_type = std::remove_cvref_t<decltype(c)>;
        std::string label = "case " + std::to_string(i++);
        if constexpr (case_with_name<case_type>)
            label += ": " + std::string(c.name);
        else if constexpr (case_with_what<case_type>)
            label += ": " + std::string(c.what);
        SCOPED_TRACE(label);
        body(c);
    }
}

inline void keys(std::initializer_list<key> ks)
{
    for (const key& k : ks) {
        if (k.extended) {
            const int pair[2] = {0, k.code};
            queue_keys(pair, 2);
        } else {
            queue_keys(&k.code, 1);
        }
    }
}
inline void keys(const std::string& typed)
{
    for (unsigned char c : typed) {
        int k = c;
        queue_keys(&k, 1);
    }
}
inline void key1(int code) { queue_keys(&code, 1); }
inline void ext1(int scan_code) { keys({ext(scan_code)}); }

inline const screen_cell& cell(int x, int y) { return console_screen().cells[y - 1][x - 1]; }
inline unsigned char ch(int x, int y) { return cell(x, y).ch; }
inline unsigned char attr(int x, int y) { return cell(x, y).attr; }
inline int fg(int x, int y) { return attr(x, y) & 0x0F; }
inline int bg(int x, int y) { return (attr(x, y) >> 4) & 0x07; }

// Columns from..to of row y as text.
inline std::string text(int y, int from = 1, int to = SCREEN_COLS)
{
    std::string s;
    for (int x = from; x <= to; ++x)
        s.push_back(static_cast<char>(ch(x, y)));
    return s;
}
// Row y without its trailing blanks.
inline std::string line(int y)
{
    std::string s = text(y);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}
// The whole screen as 25 lines without trailing blanks (for failure output).
inline std::string dump()
{
    std::string s;
    for (int y = 1; y <= SCREEN_ROWS; ++y)
        s += line(y) + "\n";
    return s;
}

// Whole files, as the file tests read and write them.
inline bytes read_file(const std::string& path) { return read_whole_file(path); }
inline void write_file(const std::string& path, const bytes& data) { write_whole_file(path, data); }

#ifndef _WIN32
constexpr bool have_file_size_limit = true;

// While it lives, writes at or beyond `limit` bytes of any file fail (with
// EFBIG, the signal the kernel would send ignored): a failing disk that
// binds root as well.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        lim.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~file_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};
#else
// Windows has no file size limit; the tests that need one are skipped.
constexpr bool have_file_size_limit = false;
struct file_size_limit {
    explicit file_size_limit(unsigned long) {}
};
#endif

// Runs each test in a fresh scratch directory and resets the console.
class temp_dir_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch_.emplace();
        ASSERT_FALSE(scratch_->path().empty());
        dir_ = scratch_->path();
        console_reset();
    }
    void TearDown() override
    {
        scratch_.reset();
        console_reset();
    }
    std::optional<scratch_dir> scratch_;
    std::filesystem::path dir_;
};

} // namespace testkit
