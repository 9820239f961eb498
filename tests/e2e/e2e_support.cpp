/*
 * Sets up a scratch directory with demo squadron files, drives the program on it through a
 * pseudo-terminal, and judges both the screen and the files left behind. The flows send a key,
 * then poll the parsed screen until the expected menu or highlight is there, so a test is not tied
 * to the program's speed. Failures travel back as assertion results carrying a dump of the screen,
 * and a flow stops at the first one. To detect writes, age_files has to run before the action and
 * modified after it.
 */
#include "e2e_support.h"

#include "temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace e2e {

namespace {

// age_files sets this time and modified compares with it, in whole seconds, so the two must go on
// sharing one value.
constexpr time_t AGED = 978307200; // 2001-01-01

// A text of nothing but spaces becomes empty, and menu_items_shown then accepts whatever its row
// holds.
std::string trim_right(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

bool shows(const cell& c, int fg, int bg)
{
    // The DOS indices are turned into ANSI ones before comparing: DOS foreground 1 has to appear
    // as 4. Background 9 counts as 1, since & 7 drops the intensity bit. A reversed cell is
    // refused because its two colours are drawn swapped.
    return c.fg == ansi_of_dos(fg) && c.bg == ansi_of_dos(bg & 7) && !c.reverse;
}

bool menu_items_shown(const pty_session& s, const menu_look& m)
{
    for (std::size_t i = 0; i < m.items.size(); ++i) {
        // The padding is dropped and the row need only begin with the text, so what stands to the
        // right of an item does not matter. Both sides are UTF-8, which lets the prefix be
        // compared by bytes.
        const std::string want = trim_right(m.items[i]);
        if (s.text(m.first_row() + static_cast<int>(i), 20).compare(0, want.size(), want) != 0)
            return false;
    }
    return true;
}

int highlighted_item(const pty_session& s, const menu_look& m)
{
    int found = -1;
    for (std::size_t i = 0; i < m.items.size(); ++i) {
        const int y = m.first_row() + static_cast<int>(i);
        // The untrimmed text is measured, since the bar covers the padding too: "EDIT SUPPLY
        // INVENTORY" has 21 cells and ends in column 20 + 21 - 1 = 40. An empty name counts as one
        // cell, so that column 20 is still looked at.
        const int last = 20 + std::max(cells_of(m.items[i]), 1) - 1;
        // The bar runs over the whole item text.
        if (shows(s.at(20, y), m.hifore, m.hiback) && shows(s.at(last, y), m.hifore, m.hiback)) {
            // Two lit items mean a redraw caught halfway, with the old bar not yet cleared.
            // Reporting -1 makes await_highlight go on polling.
            if (found >= 0)
                return -1;
            found = static_cast<int>(i);
        }
    }
    return found;
}

int cells_of(const std::string& utf8_text)
{
    int n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é" (C3 A9) counts once.
    for (unsigned char c : utf8_text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string flat(const pty_session& s)
{
    std::string all;
    // Rows are joined at full width with no separator, which keeps a text that runs over the right
    // edge in one piece.
    for (int y = 1; y <= s.rows(); ++y)
        all += s.text(y);
    return all;
}

std::string byte_diff(const bytes& got, const bytes& want)
{
    std::string d;
    if (got.size() != want.size())
        d += "size " + std::to_string(got.size()) + ", not " + std::to_string(want.size()) + "; ";
    int shown = 0;
    // Bytes are compared over the common length; a longer tail on either side is reported through
    // the sizes alone.
    for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (got[i] == want[i])
            continue;
        // The twenty-first difference is replaced by "..." and ends the list, which keeps the
        // message readable when whole files differ.
        if (++shown > 20) {
            d += "...";
            break;
        }
        d += "offset " + std::to_string(i) + ": " + std::to_string(got[i]) + ", not " +
             std::to_string(want[i]) + "; ";
    }
    return d;
}

std::string shown_as(const std::string& cp437_bytes)
{
    std::string s;
    // Taking the bytes as unsigned keeps those above 127 positive for cp437's table lookup: 130
    // becomes "é", two bytes in the result.
    for (unsigned char b : cp437_bytes)
        s += utf8(cp437(b));
    return s;
}

bool cooked_as_before(const pty_session& s)
{
    const termios now = s.line_modes();
    const termios& before = s.initial_line_modes();
    const tcflag_t lflags = ICANON | ECHO | ECHONL | ISIG | IEXTEN;
    const tcflag_t iflags = ICRNL | IXON | INLCR | IGNCR | ISTRIP;
    // The terminal must have started with ICANON and ECHO on. Without this condition a line that
    // was raw both before and after would pass as restored.
    return (before.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO) &&
           (now.c_lflag & lflags) == (before.c_lflag & lflags) &&
           (now.c_iflag & iflags) == (before.c_iflag & iflags) &&
           (now.c_oflag & OPOST) == (before.c_oflag & OPOST);
}

::testing::AssertionResult restored(pty_session& s)
{
    auto failure = [&](const char* what) {
        return ::testing::AssertionFailure() << what << "; the screen:\n" << s.dump();
    };
    if (!cooked_as_before(s))
        return failure("line discipline left raw (no ICANON or ECHO)");
    if (s.altscreen())
        return failure("still on the alternate screen");
    if (!s.cursor_visible())
        return failure("cursor left hidden");
    if (!s.pen_is_default())
        return failure("colours or attributes left set");
    // The emulator encodes Up by the mode the program left it in: ESC [ A normally, ESC O A in
    // application mode. encoding_of captures the bytes, so none of them reach the program.
    if (s.encoding_of(named_key::up) != "\x1b[A")
        return failure("cursor keys left in application mode");
    if (s.mouse_reporting())
        return failure("mouse reporting left on");
    return ::testing::AssertionSuccess();
}

void demo_test::SetUp()
{
    // The skip returns from SetUp while root is still empty, which is how TearDown knows there is
    // nothing to remove.
    if (utf8_locale().empty())
        GTEST_SKIP() << "no UTF-8 locale here (C.UTF-8, en_US.UTF-8 or UTF-8): the screens are read as UTF-8";
    root = make_temp_dir();
    ASSERT_FALSE(root.empty());
    dir = root + "/demo";
    // The printer file lies beside the demo directory, not inside it, so printed pages do not turn
    // up in snapshot_dir.
    printer = root + "/printer.out";
    plain_result r = run_plain({MKDEMO_BIN, dir}, root, 10000);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(path("squad0.sqf")) && fs::exists(path("sqdnames.stf")));
}

void demo_test::TearDown()
{
    // With an error code remove_all reports through ec, so a directory that cannot be fully
    // removed does not throw out of the teardown.
    std::error_code ec;
    if (!root.empty())
        fs::remove_all(root, ec);
}

bytes demo_test::read(const std::string& name) const
{
    std::ifstream in(path(name), std::ios::binary);
    // A file that cannot be opened gives empty bytes, not a failure; chooser_names_raw relies on
    // this for absent squadrons.
    return bytes(std::istreambuf_iterator<char>(in), {});
}

void demo_test::write(const std::string& name, const bytes& data) const
{
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::vector<std::pair<std::string, bytes>> demo_test::snapshot_dir() const
{
    std::vector<std::pair<std::string, bytes>> v;
    for (const auto& e : fs::directory_iterator(dir))
        v.emplace_back(e.path().filename().string(), read(e.path().filename().string()));
    // Directory order is unspecified. Sorting by name lets two snapshots be compared with ==.
    std::sort(v.begin(), v.end());
    return v;
}

void demo_test::age_files() const
{
    for (const auto& e : fs::directory_iterator(dir)) {
        struct timespec times[2] = {{AGED, 0}, {AGED, 0}};
        utimensat(AT_FDCWD, e.path().c_str(), times, 0);
    }
}

bool demo_test::modified(const std::string& name) const
{
    struct stat st {};
    // A file that has gone, or been renamed, counts as modified.
    if (stat(path(name).c_str(), &st) != 0)
        return true;
    return st.st_mtime != AGED;
}

::testing::AssertionResult demo_test::load_and_edit(pty_session& s)
{
    if (auto r = load_squadron(s, 0); !r)
        return r;
    s.send(key::enter);
    if (auto r = await_menu(s, program_menu(ROSTER_ITEMS), "FLIGHT DUTY ROSTER CONTROL"); !r)
        return r;
    s.send(key::down);
    s.send(key::down);
    if (auto r = await_highlight(s, program_menu(ROSTER_ITEMS), 2); !r)
        return r;
    // Item 2 is Auto Perfect. The bar's return to item 0 is taken as the sign that the command is
    // done.
    s.send(key::enter);
    if (auto r = await_highlight(s, program_menu(ROSTER_ITEMS), 0); !r)
        return r;
    s.send(key::esc);
    if (auto r = await_highlight(s, program_menu(MAIN_ITEMS), 0); !r)
        return r;
    s.send(key::down);
    if (auto r = await_highlight(s, program_menu(MAIN_ITEMS), 1); !r)
        return r;
    s.send(key::enter);
    if (auto r = await_menu(s, program_menu(SUPPLY_ITEMS), "SUPPLY REQUISITION & INVENTORY CONTROL"); !r)
        return r;
    s.send(key::enter);
    if (auto r = await_highlight(s, program_menu(SUPPLY_ITEMS), 0); !r)
        return r;
    s.send(key::esc);
    return await_highlight(s, program_menu(MAIN_ITEMS), 0);
}

std::unique_ptr<pty_session> demo_test::start(int rows, int cols, rlim_t file_size_limit)
{
    options o;
    o.argv = {WINGDESK_BIN};
    o.cwd = dir;
    o.rows = rows;
    o.cols = cols;
    o.env = {{"WINGDESK_PRINTER", printer}};
    o.file_size_limit = file_size_limit;
    o.ignore_file_size_signal = false; // the program ignores it itself
    return std::make_unique<pty_session>(o);
}

std::unique_ptr<pty_session> demo_test::start_as(const std::string& term_type)
{
    options o;
    o.argv = {WINGDESK_BIN};
    o.cwd = dir;
    // This TERM replaces the default that exec_args would otherwise put into the environment.
    o.env = {{"WINGDESK_PRINTER", printer}, {"TERM", term_type}};
    return std::make_unique<pty_session>(o);
}

std::vector<std::string> demo_test::chooser_names_raw() const
{
    const bytes names = read("sqdnames.stf");
    unsigned char number[6];
    int count = 1;
    for (int k = 0; k < 6; ++k) {
        bytes f = read("squad" + std::to_string(k) + ".sqf");
        // The first byte of a squadron file is its number, which picks its name in sqdnames.stf.
        // An absent or empty file gets 255.
        number[k] = f.empty() ? 255 : f[0];
        // The list reaches as far as the last file with a number below 30, gaps included: with
        // valid files 0, 1 and 3 it has four entries. Entry 0 is there even when no file
        // qualifies.
        if (k > 0 && number[k] < 30)
            count = k + 1;
    }
    std::vector<std::string> v;
    for (int k = 0; k < count; ++k) {
        std::string name;
        // The name file opens with two-byte entries, of which the low byte serves as the name's
        // offset: number 5 looks at byte 10. An entry past the end of the file gives an empty
        // name.
        std::size_t at = 2u * number[k] < names.size() ? names[2u * number[k]] : names.size();
        while (at < names.size() && names[at] != 0)
            name.push_back(static_cast<char>(names[at++]));
        v.push_back(name);
    }
    return v;
}

std::vector<std::string> demo_test::chooser_names() const
{
    std::vector<std::string> v;
    for (const std::string& raw : chooser_names_raw())
        v.push_back(shown_as(raw));
    return v;
}

::testing::AssertionResult demo_test::await_menu(pty_session& s, const menu_look& m,
                                                 const std::string& heading)
{
    if (s.wait_for([&] {
            return s.text(1).find(TITLE2) != std::string::npos &&
                   s.text(3).find(heading) != std::string::npos && menu_items_shown(s, m);
        })) {
        s.settle(50); // the rest of the frame, when it came in several reads
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "menu \"" << heading << "\" not shown; the screen:\n" << s.dump();
}

::testing::AssertionResult demo_test::await_highlight(pty_session& s, const menu_look& m, int index)
{
    if (s.wait_for([&] { return highlighted_item(s, m) == index; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "highlight on item " << highlighted_item(s, m) << ", not " << index << "; the screen:\n"
           << s.dump();
}

::testing::AssertionResult demo_test::await_chooser(pty_session& s)
{
    return await_menu(s, chooser_menu(chooser_names()), CHOOSER_HEADING);
}

::testing::AssertionResult demo_test::await_main_menu(pty_session& s)
{
    if (!s.wait_for([&] { return menu_items_shown(s, program_menu(MAIN_ITEMS)) && s.contains(TITLE2); }))
        return ::testing::AssertionFailure() << "main menu not shown; the screen:\n" << s.dump();
    s.settle(50);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult demo_test::load_squadron(pty_session& s, int k)
{
    return load_squadron(s, k, chooser_menu(chooser_names()));
}

::testing::AssertionResult demo_test::load_squadron(pty_session& s, int k, const menu_look& chooser)
{
    if (auto r = await_chooser(s); !r)
        return r;
    for (int i = 0; i < k; ++i) {
        s.send(key::down);
        // Waiting after each Down makes a lost key fail at its own step, not later as a wrongly
        // loaded squadron.
        if (auto r = await_highlight(s, chooser, i + 1); !r)
            return r;
    }
    s.send(key::enter);
    return await_main_menu(s);
}

::testing::AssertionResult demo_test::choose_save(pty_session& s)
{
    const menu_look main = program_menu(MAIN_ITEMS);
    for (int i = 1; i <= 3; ++i) {
        s.send(key::down);
        if (auto r = await_highlight(s, main, i); !r)
            return r;
    }
    // Item 3 is SAVE CHANGES. There is no wait after Enter because what follows depends on the
    // test, which has to look for it.
    s.send(key::enter);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult demo_test::quit(pty_session& s, const std::string& answer)
{
    const menu_look main = program_menu(MAIN_ITEMS);
    // The walk to QUIT starts from wherever the bar stands, so a highlight has to be visible
    // first. From item 1 it takes three Downs to reach item 4.
    if (!s.wait_for([&] { return highlighted_item(s, main) >= 0; }))
        return ::testing::AssertionFailure() << "no highlighted item; the screen:\n" << s.dump();
    for (int h = highlighted_item(s, main); h != 4; ++h) {
        s.send(key::down);
        if (auto r = await_highlight(s, main, h + 1); !r)
            return r;
    }
    s.send(key::enter);
    if (!s.wait_for_text_at(10, 20, SAVE_QUESTION))
        return ::testing::AssertionFailure() << "no save question; the screen:\n" << s.dump();
    s.send(answer);
    if (!s.wait_exit())
        return ::testing::AssertionFailure() << "still running after the answer; the screen:\n" << s.dump();
    return ::testing::AssertionSuccess();
}

} // namespace e2e
