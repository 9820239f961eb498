// Shared helpers for the headless screen tests: scripted keys (the keyboard
// of scripted_keyboard.h), reading the in-memory screen, and a private
// working directory with squadron files.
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
#include "scripted_keyboard.h"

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
