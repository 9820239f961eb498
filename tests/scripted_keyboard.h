// The keyboard of the headless screen tests: a console backend that serves
// a script of keys and keeps a copy of each screen the program shows. It
// needs no test framework, so that programs other than the tests (the
// browser test's native session) run screens on it as the tests do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "console_backend.h"

namespace testkit {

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
    // Key reads first..last (0-based) typed ahead at once on a slow line:
    // while they wait, the console is told the device is behind.
    scripted_keyboard& typed_ahead(std::size_t first, std::size_t last)
    {
        ahead_first_ = first;
        ahead_last_ = last;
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
        typed_ahead(SIZE_MAX, 0);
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
    static bool behind(void* context)
    {
        const scripted_keyboard& kb = of(context);
        return kb.reads_ >= kb.ahead_first_ && kb.reads_ <= kb.ahead_last_;
    }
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

    const console_backend backend_ = {this, present, read_key, poll_key, beep, close, behind};
    std::vector<int> codes_;
    std::size_t next_ = 0;
    std::size_t reads_ = 0;
    bool keep_ = true;
    std::vector<screen_state> shots_;
    std::vector<screen_state> shown_;
    std::map<std::size_t, std::function<void()>> steps_;
    std::function<void(std::size_t)> each_;
    std::function<int()> more_;
    std::size_t ahead_first_ = SIZE_MAX, ahead_last_ = 0;
};

} // namespace testkit
