// Shared helpers for the headless screen tests: scripted keys, reading the
// in-memory screen, and a private working directory with squadron files.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

#include "console.h"
#include "console_backend.h"
#include "file_faults.h"
#include "scratch_dir.h"

namespace testkit {

// A call of the file layer as the fault plan's hook is told it.
struct recorded_call {
    file_call call;
    std::string file;
};
inline int record_call(long, file_call call, const char* file, void* ctx)
{
    static_cast<std::vector<recorded_call>*>(ctx)->push_back({call, file});
    return 0;
}

// The calls a clean run of f makes, in order.
template <class F>
std::vector<recorded_call> calls_of(F f)
{
    std::vector<recorded_call> calls;
    file_fault_plan plan;
    plan.before_call = record_call;
    plan.ctx = &calls;
    file_faults_arm(plan);
    f();
    file_faults_disarm();
    return calls;
}

constexpr int ESC = key_code::ESC, ENTER = key_code::ENTER, TAB = key_code::TAB, BKSP = key_code::BACKSPACE;

// One key of a script: a plain code, or an extended key (0 then scan code).
struct key {
    int code;
    bool extended;
};
inline key ext(int scan_code) { return {scan_code, true}; }

// The keyboard of a screen test: a backend of its own, attached to the
// console while it lives (the last one made or reset is attached): it serves its script once the console's queued keys are
// used up, then the keys of a generator if it has one, keeps a copy of the
// screen as it stood when each key was read, and runs a step before a given
// key. A screen that asks for a key when there is none ends the test
// program (status 3) with the screen, so a test can never hang.
class scripted_keyboard {
public:
    scripted_keyboard() { console_attach(&backend_); }
    ~scripted_keyboard()
    {
        if (console_attached() == &backend_)
            console_attach(nullptr);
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
    // The pointer: a click (a press and its release), a press alone, the
    // wheel, at column x of row y.
    scripted_keyboard& click(int x, int y)
    {
        return pointer(pointer_kind::press, x, y).pointer(pointer_kind::release, x, y);
    }
    scripted_keyboard& pointer(pointer_kind kind, int x, int y)
    {
        codes_.push_back(pointer_key({kind, x, y}));
        return *this;
    }
    // Where the keys come from once the script is used up (nullptr: nowhere).
    scripted_keyboard& then(std::function<int()> more)
    {
        more_ = std::move(more);
        return *this;
    }
    // The unread rest of the script dropped.
    void drop_rest() { codes_.resize(next_); }

    // Runs step just before key n (0-based, counting every key read) is
    // served, after the screen's copy for it was taken; step(n) for every
    // key with before_each().
    void before(std::size_t n, std::function<void()> step) { steps_[n] = std::move(step); }
    void before_each(std::function<void(std::size_t)> step) { each_ = std::move(step); }

    // The screen as it stood when key n was read.
    const screen_state& at(std::size_t n) const { return shots_.at(n); }
    const std::vector<screen_state>& shots() const { return shots_; }
    // The screens the console showed (before every key read, queued keys
    // included, and at every flush of all streams), in order.
    const std::vector<screen_state>& shown() const { return shown_; }
    // Without copies (a long run of keys); the copies so far forgotten.
    void keep_screens(bool yes) { keep_ = yes; }
    void forget_screens()
    {
        shots_.clear();
        shown_.clear();
    }

    std::size_t served() const { return next_; } // keys of the script read
    std::size_t reads() const { return reads_; } // every key read
    std::size_t scripted() const { return codes_.size(); }
    bool all_used() const { return next_ == codes_.size(); }

    // An empty script again, attached anew.
    void reset()
    {
        codes_.clear();
        next_ = 0;
        reads_ = 0;
        forget_screens();
        steps_.clear();
        each_ = nullptr;
        more_ = nullptr;
        console_attach(&backend_);
    }

private:
    static scripted_keyboard& of(void* context) { return *static_cast<scripted_keyboard*>(context); }
    static void present(void* context, const screen_state& screen)
    {
        scripted_keyboard& kb = of(context);
        if (kb.keep_)
            kb.shown_.push_back(screen);
    }
    static void beep(void*) {}
    static void close(void* context)
    {
        if (console_attached() == &of(context).backend_)
            console_attach(nullptr);
    }
    static int read_key(void* context)
    {
        scripted_keyboard& kb = of(context);
        if (kb.next_ >= kb.codes_.size() && !kb.more_) {
            std::fprintf(stderr, "more keys read than scripted (%zu)\n", kb.codes_.size());
            for (int y = 0; y < SCREEN_ROWS; ++y) {
                std::string row;
                for (const screen_cell& c : console_screen().cells[y])
                    row.push_back(static_cast<char>(c.ch));
                std::fprintf(stderr, "%s\n", row.c_str());
            }
            std::_Exit(3);
        }
        if (kb.keep_)
            kb.shots_.push_back(console_screen());
        const std::size_t n = kb.reads_++;
        if (kb.each_)
            kb.each_(n);
        if (auto it = kb.steps_.find(n); it != kb.steps_.end())
            it->second();
        if (kb.next_ < kb.codes_.size())
            return kb.codes_[kb.next_++];
        return kb.more_();
    }
    // A key typed during a wait: the script's next key, if any is left
    // (the generator's keys are only for screens that ask for one).
    static int poll_key(void* context)
    {
        const scripted_keyboard& kb = of(context);
        if (kb.next_ >= kb.codes_.size())
            return -1;
        return read_key(context);
    }

    const console_backend backend_ = {this, present, read_key, poll_key, beep, close};
    std::vector<int> codes_;
    std::size_t next_ = 0;
    std::size_t reads_ = 0;
    bool keep_ = true;
    std::vector<screen_state> shots_;
    std::vector<screen_state> shown_;
    std::map<std::size_t, std::function<void()>> steps_;
    std::function<void(std::size_t)> each_;
    std::function<int()> more_;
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
concept case_with_name = requires(const Case& c)
{
    std::string(c.name);
};
template <class Case>
concept case_with_what = requires(const Case& c)
{
    std::string(c.what);
};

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

// While it lives, every call of the given kind on the named files fails
// with the error: a disk that refuses them, root or not.
class failing_calls {
public:
    failing_calls(file_call which, std::vector<std::string> files, int error = EFBIG)
        : call_(which), files_(std::move(files)), error_(error)
    {
        file_fault_plan plan;
        plan.ctx = this;
        plan.before_call = [](long, file_call call, const char* file, void* ctx) {
            const auto& self = *static_cast<failing_calls*>(ctx);
            if (call != self.call_)
                return 0;
            for (const auto& f : self.files_)
                if (f == file)
                    return self.error_;
            return 0;
        };
        file_faults_arm(plan);
    }
    ~failing_calls() { file_faults_disarm(); }
    failing_calls(const failing_calls&) = delete;
    failing_calls& operator=(const failing_calls&) = delete;

private:
    file_call call_;
    std::vector<std::string> files_;
    int error_;
};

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
