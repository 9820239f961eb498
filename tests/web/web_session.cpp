// web_session MKDEMO OUT: the browser test's oracle. Runs the sessions of
// keys that web-test.js replays in the page through every screen (the
// chooser, the menus, the roster grid with a field edit, the vanity screen,
// the batch operations, a sort, both printouts, every field of the supply
// screen, the save question, the messages) natively, on the headless
// screens of the test kit, and writes to OUT, as JSON, each step's keys (as
// the browser names them) and the screen that the program shows once it has
// taken them: every cell's character and attribute and the cursor; then the
// printed pages, the exit status and the folder's files at the end. The
// squadron files are mkdemo's, made in a scratch folder.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "console.h"
#include "file_faults.h"
#include "page_keys.h"
#include "printer.h"
#include "scripted_keyboard.h"
#include "sqdmenu.h"

namespace {

// What a step does to the folder before its keys, as another program or a
// failing disk would: nothing, one byte of a file changed, or every write
// to a file refused from then on.
struct folder_change {
    const char* file = nullptr;
    long offset = -1; // the byte changed; -1: none
    int byte = 0;     // its new value
    bool refuse_writes = false;
};

struct step {
    std::string what;
    std::vector<std::string> keys; // KeyboardEvent.key names
    folder_change change{};
};

struct session {
    const char* name;
    bool demo_files; // mkdemo's folder, or an empty one
    std::vector<step> steps;
};

using names = std::vector<std::string>;

std::vector<std::string> repeat(int n, const char* key) { return std::vector<std::string>(n, key); }
std::vector<std::string> typed(const char* text)
{
    std::vector<std::string> keys;
    for (const char* p = text; *p; ++p)
        keys.emplace_back(1, *p);
    return keys;
}
template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Offsets of the demo's files: a pilot's callsign in the roster file (the
// first record from 61, its callsign from 18 on).
constexpr long FIRST_CALLSIGN_AT = 61 + 18;

// The supply screen: a value typed into each of its 22 fields, and the
// highlight moved on to the next, round to the first again.
std::vector<step> every_supply_field()
{
    static const char* const values[22] = {"12",  "7",     "255", "256", "3",  "9",      "0",  "1",
                                           "44",  "5",     "6",   "70",  "8",  "2",      "11", "4",
                                           "100", "70000", "-1",  "256", "-5", "9999999"};
    std::vector<step> steps;
    for (int field = 0; field < 22; ++field) {
        const std::string n = std::to_string(field);
        steps.push_back({"supply field " + n + ": its input area", {"Enter"}});
        steps.push_back({"supply field " + n + ": typed", typed(values[field])});
        steps.push_back({"supply field " + n + ": stored", {"Enter"}});
        steps.push_back(
            {"supply field " + n + ": the next highlighted", {field % 2 == 0 ? "Tab" : "ArrowDown"}});
    }
    return steps;
}

std::vector<session> sessions()
{
    std::vector<step> demo = {
        {"the chooser", {}},
        {"the chooser, second squadron", {"ArrowDown"}},
        {"the chooser, back", {"ArrowUp"}},
        {"the main menu", {"Enter"}},
        {"the main menu, next item", {"ArrowDown"}},
        {"the main menu, Tab", {"Tab"}},
        {"the main menu, back", {"ArrowUp", "Backspace"}},
        {"the roster menu", {"Enter"}},
        {"the roster grid", {"Enter"}},
        {"the grid, Tab", {"Tab"}},
        {"the grid, Down", {"ArrowDown"}},
        {"the grid, Right", {"ArrowRight"}},
        {"the grid, Left", {"ArrowLeft"}},
        {"the grid, Page Down", {"PageDown"}},
        {"the grid, Page Up", {"PageUp"}},
        {"the grid, Up", {"ArrowUp"}},
        {"the roster menu from the grid", {"Escape"}},
        {"the grid from its start", {"Enter"}},
        {"a last name: its input area", {"Enter"}},
        {"a last name: typed", typed("smith")},
        {"a last name: stored", {"Enter"}},
        {"the rank: its legend", repeat(2, "Tab") + names{"Enter"}},
        {"the rank: stored", typed("4") + names{"Enter"}},
        {"the vanity screen", repeat(6, "Tab") + names{"Enter"}},
        {"the vanity screen, a kill count", repeat(7, "ArrowDown") + names{"Enter"}},
        {"the vanity screen, stored", typed("200") + names{"Enter"}},
        {"the grid again", {"Escape"}},
        {"the roster menu again", {"Escape"}},
        {"Auto Unfatigue", {"ArrowDown", "Enter"}},
        {"Auto Perfect", {"ArrowDown", "ArrowDown", "Enter"}},
        {"the grid after both", {"Enter"}},
        {"the sort menu", names{"Escape"} + repeat(5, "ArrowDown") + names{"Enter"}},
        {"sorted alphabetically", {"Enter"}},
        {"the grid sorted", {"Enter"}},
        {"Print Duty Roster", names{"Escape"} + repeat(6, "ArrowDown") + names{"Enter"}},
        {"the main menu from the roster menu", {"Escape"}},
        {"the supply menu", {"ArrowDown", "Enter"}},
        {"the supply screen", {"ArrowDown", "Enter"}},
    };
    demo = demo + every_supply_field();
    demo = demo +
           std::vector<step>{
               {"the supply screen, backwards", {"ArrowUp", "ArrowLeft", "Backspace"}},
               {"keys that do nothing there", {"PageUp", "PageDown", "Home", "End", "F1", "q"}},
               {"the supply menu again", {"Escape"}},
               {"Full Resupply", {"Enter"}},
               {"Fuel Requisition", {"ArrowDown", "ArrowDown", "Enter"}},
               {"PRINT INVENTORY", repeat(3, "ArrowDown") + names{"Enter"}},
               {"the main menu from the supply menu", {"Escape"}},
               {"SAVE CHANGES", repeat(3, "ArrowDown") + names{"Enter"}},
               {"CHANGE SQUADRONS: the save question", repeat(2, "ArrowDown") + names{"Enter"}},
               {"the chooser again", {"n"}},
               {"the second squadron", {"ArrowDown", "Enter"}},
               {"a callsign edited", names{"Enter", "Enter", "Tab", "Enter"} + typed("ace") + names{"Enter"}},
               {"back at the main menu", {"Escape", "Escape"}},
           };
    // Its roster file changed by another program, then saved: the question.
    folder_change other_program;
    other_program.file = "squad1.sqf";
    other_program.offset = FIRST_CALLSIGN_AT;
    other_program.byte = 'Q';
    demo.push_back(
        {"FILES CHANGED BY ANOTHER PROGRAM", repeat(3, "ArrowDown") + names{"Enter"}, other_program});
    demo.push_back({"not overwritten", {"n"}});
    // Every write of the roster file refused: the save's message.
    folder_change refused;
    refused.file = "squad1.sqf";
    refused.refuse_writes = true;
    demo.push_back({"QUIT: the save question", {"Escape"}, refused});
    demo.push_back({"the files changed: asked again", {"y"}});
    demo.push_back({"the save's message", {"y"}});
    demo.push_back({"the main menu after the message", {"Enter"}});
    demo.push_back({"QUIT without saving", {"Escape", "n"}});

    return {
        {"demo", true, demo},
        {"missing files", false, {{"the missing-files message", {}}}},
    };
}

// The DOS codes of a browser's key name: a character's byte, or the page's
// table.
std::vector<int> codes_of(const std::string& name)
{
    if (name.size() == 1)
        return {static_cast<unsigned char>(name[0])};
    for (const page_key& k : page_keys)
        if (name == k.name)
            return k.code != 0 ? std::vector<int>{k.code} : std::vector<int>{0, k.scan};
    std::fprintf(stderr, "web_session: no key named %s\n", name.c_str());
    std::exit(2);
}

// The files refused for writing, as the file layer's fault plan is told.
std::vector<std::string> refused_files;
int refuse(long, file_call call, const char* file, void*)
{
    if (call != file_call::write)
        return 0;
    for (const std::string& f : refused_files)
        if (f == file)
            return EACCES;
    return 0;
}

void change_folder(const folder_change& c)
{
    if (c.file == nullptr)
        return;
    if (c.offset >= 0) {
        std::fstream f(c.file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(c.offset);
        f.put(static_cast<char>(c.byte));
    }
    if (c.refuse_writes) {
        refused_files.push_back(c.file);
        file_fault_plan plan;
        plan.before_call = refuse;
        file_faults_arm(plan);
    }
}

std::string hex(const unsigned char* bytes, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// A screen as rows of hex: each row's characters, then its attributes.
std::string screen_json(const screen_state& s)
{
    std::string chars, attrs;
    for (int y = 0; y < SCREEN_ROWS; ++y) {
        unsigned char ch[SCREEN_COLS], at[SCREEN_COLS];
        for (int x = 0; x < SCREEN_COLS; ++x) {
            ch[x] = s.cells[y][x].ch;
            at[x] = s.cells[y][x].attr;
        }
        chars += std::string(y ? "," : "") + "\"" + hex(ch, SCREEN_COLS) + "\"";
        attrs += std::string(y ? "," : "") + "\"" + hex(at, SCREEN_COLS) + "\"";
    }
    return "{\"chars\":[" + chars + "],\"attrs\":[" + attrs + "],\"cursor\":[" + std::to_string(s.cursor_x) +
           "," + std::to_string(s.cursor_y) + "]}";
}

std::string run_session(const session& s, const std::string& mkdemo, const std::filesystem::path& dir)
{
    std::filesystem::remove_all(dir);
    if (s.demo_files) {
        const std::string command = "\"" + mkdemo + "\" \"" + dir.string() + "\" >/dev/null";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "web_session: %s failed\n", command.c_str());
            std::exit(2);
        }
    } else {
        std::filesystem::create_directories(dir);
    }
    if (chdir(dir.c_str()) != 0) {
        std::perror("web_session: chdir");
        std::exit(2);
    }

    console_reset();
    testkit::scripted_keyboard kb;
    std::vector<std::size_t> ends; // the key reads after each step's keys
    std::size_t n = 0;
    for (const step& st : s.steps) {
        if (st.change.file != nullptr)
            kb.before(n, [&st] { change_folder(st.change); });
        for (const std::string& key : st.keys)
            for (int code : codes_of(key)) {
                kb.codes({code});
                ++n;
            }
        ends.push_back(n);
    }
    std::string printed;
    printer_capture(&printed);
    const int status = main_menu();
    printer_capture(nullptr);
    file_faults_disarm();
    refused_files.clear();
    if (!kb.all_used()) {
        std::fprintf(stderr, "web_session: %s ended with %zu keys left\n", s.name,
                     kb.scripted() - kb.served());
        std::exit(2);
    }

    std::string out = "{\"name\":" + quoted(s.name) + ",\"demo_files\":" + (s.demo_files ? "true" : "false") +
                      ",\"steps\":[";
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
        const step& st = s.steps[i];
        std::string keys;
        for (const std::string& key : st.keys)
            keys += std::string(keys.empty() ? "" : ",") + quoted(key);
        const bool last = ends[i] >= kb.shots().size();
        if (last && i + 1 != s.steps.size()) {
            std::fprintf(stderr, "web_session: %s ended at step %s\n", s.name, st.what.c_str());
            std::exit(2);
        }
        out += std::string(i ? "," : "") + "{\"what\":" + quoted(st.what) + ",\"keys\":[" + keys + "]";
        if (st.change.file != nullptr) {
            out += ",\"change\":{\"file\":" + quoted(st.change.file);
            if (st.change.offset >= 0)
                out += ",\"offset\":" + std::to_string(st.change.offset) +
                       ",\"byte\":" + std::to_string(st.change.byte);
            out += std::string(",\"refuseWrites\":") + (st.change.refuse_writes ? "true" : "false") + "}";
        }
        out += ",\"screen\":" + screen_json(last ? console_screen() : kb.at(ends[i])) + "}";
    }
    out += "],\"status\":" + std::to_string(status) + ",\"printed\":\"" +
           hex(reinterpret_cast<const unsigned char*>(printed.data()), printed.size()) + "\",\"files\":{";
    bool first = true;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        out += std::string(first ? "" : ",") + quoted(entry.path().filename().string()) + ":\"" +
               hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) + "\"";
        first = false;
    }
    return out + "}}";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: web_session MKDEMO OUT\n", stderr);
        return 2;
    }
    const std::filesystem::path out = std::filesystem::absolute(argv[2]);
    const std::string mkdemo = std::filesystem::absolute(argv[1]).string();
    const std::filesystem::path scratch = out.string() + ".folder";
    std::string json = "{\"sessions\":[";
    bool first = true;
    for (const session& s : sessions()) {
        json += std::string(first ? "" : ",") + run_session(s, mkdemo, scratch);
        first = false;
    }
    json += "]}\n";
    if (chdir(out.parent_path().c_str()) != 0)
        return 2;
    std::filesystem::remove_all(scratch);
    std::ofstream file(out, std::ios::binary);
    file << json;
    return file.good() ? 0 : 1;
}
