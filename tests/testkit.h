// Shared helpers for the headless screen tests: scripted keys, reading the
// in-memory screen, and a private working directory with squadron files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <cerrno>
#include <unistd.h>
#include <vector>

#include "backend.h"
#include "console.h"
#include "file_faults.h"
#include "temp_dir.h"

namespace testkit {

constexpr int ESC = key_code::ESC, ENTER = key_code::ENTER, TAB = key_code::TAB, BKSP = key_code::BACKSPACE;

// One key of a script: a plain code, or an extended key (0 then scan code).
struct key {
    int code;
    bool extended;
};
inline key ext(int scan_code) { return {scan_code, true}; }

// A function as the keyboard once the queued keys are used up (nullptr: none).
namespace detail {
inline int (*key_fn)() = nullptr;
inline int read_key_fn() { return key_fn(); }
inline void present_nothing(const screen_state&) {}
inline void beep_nothing() {}
inline const console_backend fn_backend = {present_nothing, read_key_fn, beep_nothing};
} // namespace detail
inline void set_key_source(int (*fn)())
{
    detail::key_fn = fn;
    console_attach(fn != nullptr ? &detail::fn_backend : nullptr);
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

inline std::vector<unsigned char> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void write_file(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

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
            if (call != self.call_) return 0;
            for (const auto& f : self.files_)
                if (f == file) return self.error_;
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

// Runs each test in a fresh private directory and resets the console.
class temp_dir_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_dir_ = std::filesystem::current_path();
        const std::string made = make_temp_dir();
        ASSERT_FALSE(made.empty());
        dir_ = made;
        std::filesystem::current_path(dir_);
        console_reset();
    }
    void TearDown() override
    {
        std::filesystem::current_path(old_dir_);
        remove_temp_dir(dir_.string());
        console_reset();
    }
    std::filesystem::path old_dir_;
    std::filesystem::path dir_;
};

} // namespace testkit
