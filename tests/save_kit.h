// Helpers for the tests of loads and saves under faults, kills and other
// writers: a demo directory made by the demo generator, the squadron's two
// files as they are before and after an edit, and scripted keys.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console.h"
#include "file_faults.h"
#include "portable.h"
#include "scratch_dir.h"
#include "sqdmenu.h"
#include "testkit.h"

namespace save_kit {

// The DOS key codes by their names.
using testkit::BKSP;
using testkit::ENTER;
using testkit::ESC;
using testkit::TAB;

using file_set = std::map<std::string, bytes>;

// The demo generator's directory, made once per test program.
inline const file_set& demo_files()
{
    static const file_set files = [] {
        file_set out;
        scratch_dir dir;
#ifdef _WIN32
        const std::string program = portable::program_beside("mkdemo.exe");
#else
        const std::string program = MKDEMO_BIN;
#endif
        if (portable::run_program(program, {"demo"}, "mkdemo.out") != 0) {
            ADD_FAILURE() << "mkdemo failed";
            return out;
        }
        for (const std::string& name : list_dir("demo"))
            out[name] = read_whole_file("demo/" + name);
        return out;
    }();
    return files;
}

inline void write_files(const file_set& files)
{
    for (const auto& [name, data] : files)
        write_whole_file(name, data);
}

inline file_set read_files(const file_set& like)
{
    file_set out;
    for (const auto& f : like)
        out[f.first] = read_whole_file(f.first);
    return out;
}

// The bytes a save may change: the pilot records and count, the supply
// block and the aircraft count.
inline bool only_editable_bytes_differ(const std::string& name, const bytes& a, const bytes& b)
{
    const bool roster = name.find(".sqf") != std::string::npos;
    const bool camp = name.find(".caf") != std::string::npos;
    for (std::size_t at : changed_offsets(a, b)) {
        const bool allowed = (roster && ((at >= 61 && at <= 2040) || at == 2701 || at == 2702)) ||
                             (camp && ((at >= 11666 && at <= 11711) || at == 11714));
        if (!allowed)
            return false;
    }
    return true;
}

// Sets every pilot and the whole supply block to values that depend on
// round only (not on what was loaded), so that a save changes bytes from
// the first record to the count, and the supply block from the ammunition
// to the aircraft.
inline void edit_everything(int round = 1)
{
    for (int i = 0; i < NUM_PILOT_RECORDS; ++i) {
        PILOT& p = pilot[i];
        p.set_fatigue(static_cast<std::uint8_t>((17 * round + i) % 101));
        p.set_flying_skill(static_cast<std::uint8_t>((29 * round + 3 * i) % 101));
        p.set_picture_num(static_cast<std::uint8_t>((i + round) % 51));
        char name[] = "EDITED";
        name[5] = static_cast<char>('A' + round % 26);
        p.set_name(name);
    }
    num_pilots = (10 + round) % 31;
    supply.set_bullets(1000u * static_cast<unsigned>(round) + 7u);
    supply.set_fuel(123456u + 7u * static_cast<unsigned>(round));
    supply.set_ordnance(0, static_cast<std::uint8_t>(round));
    supply.set_planes(static_cast<std::uint8_t>(round % 19));
}

// Squadron 0's roster edited in memory, as the editor edits it (the
// sort, the recount, a field), and written into its files through the
// codec; the bytes between the interpreted ones stay.
inline void edit_roster(void (*edit)(PILOT* p, int& count))
{
    squadron_image image;
    ASSERT_TRUE(squadron_read_image(0, image));
    PILOT p[NUM_PILOT_RECORDS];
    int count = 0;
    decode_roster(image, p, count);
    edit(p, count);
    encode_roster(image, p, count);
    ASSERT_TRUE(squadron_write_bytes(0, interpreted_bytes(image)));
}

// The screen's rows joined, for messages that run on past a row's end.
inline std::string screen_text()
{
    std::string s;
    for (const auto& row : console_screen().cells)
        for (const auto& c : row)
            s.push_back(static_cast<char>(c.ch));
    return s;
}
inline bool on_screen(const std::string& t) { return screen_text().find(t) != std::string::npos; }
inline std::string row_text(const screen_state& s, int y, int from, int to)
{
    std::string t;
    for (int x = from; x <= to; ++x)
        t.push_back(static_cast<char>(s.cells[y - 1][x - 1].ch));
    return t;
}

const std::string LOAD_SQUAD = "ERROR IN LOADING SQUAD!!!!!!!";
const std::string LOAD_CAMP = "ERROR LOADING CAMPAIGN FILE!!!!";
const std::string SAVE_SQUAD = "ERROR IN SAVING SQUAD!!!!!!!";
const std::string SAVE_CAMP = "ERROR SAVING CAMPAIGN FILE!!!!";
const std::string OVERWRITE = "FILES CHANGED BY ANOTHER PROGRAM - OVERWRITE? (Y/N)";

// A private directory holding the demo files, a fresh console and roster,
// and the scripted keyboard. Once its script is used up every key is the
// fallback key, counted per screen, up to a limit past which the test ends
// (a screen that waits for ever).
class squadron_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_files(demo_files());
        console_reset();
        std::memset(static_cast<void*>(pilot), 0, sizeof pilot);
        std::memset(static_cast<void*>(&supply), 0, sizeof supply);
        num_pilots = 0;
        kb_.reset();
        fallback('k', 20);
    }
    void TearDown() override
    {
        file_faults_disarm();
        console_reset();
    }
    void script(std::initializer_list<int> ks) { kb_.codes(ks); }
    void script(const std::vector<int>& ks) { kb_.codes(ks); }
    // After the script: `key`, up to `limit` times for each screen.
    void fallback(int key, int limit)
    {
        fallback_key_ = key;
        fallback_limit_ = limit;
        fallbacks_used_ = 0;
        kb_.then([this] {
            if (++fallbacks_used_ > fallback_limit_) {
                std::fprintf(stderr, "a screen still waits after %d keys\n", fallback_limit_);
                std::_Exit(3);
            }
            return fallback_key_;
        });
    }
    void fresh_screen()
    {
        console_reset();
        fallbacks_used_ = 0;
    }
    // Squadron 0 chosen in the chooser and loaded.
    int load_first()
    {
        script({key_code::ENTER});
        return squad_load_menu();
    }

    scratch_dir dir_;
    testkit::scripted_keyboard kb_;
    int fallback_key_ = 'k';
    int fallback_limit_ = 20;
    int fallbacks_used_ = 0;
};

} // namespace save_kit
