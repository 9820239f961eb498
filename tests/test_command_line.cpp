// The command line read once for every mode: which mode, which folder and
// which options a command line asks for, and which of its errors is told
// first when it has several.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

// One command line and what reading it must give. When error is not empty only the error is
// checked, so the mode in such a row is a filler.
struct read_case {
    // Without the program's name, which the test puts in front.
    std::vector<std::string> args;
    run_mode mode;
    std::string dir;   // "" for none
    std::string id;    // "" for none
    std::string error; // the line's start; "" when the command line is good
    // -1 when the command line names no squadron; 0 cannot serve for that, as --squadron=0 is an
    // option that was given.
    int squadron = -1;
    std::string pilot{}, callsign{}; // "" for none
};

// After "--" a word is a folder even if it looks like an option, and "-" alone is a folder too. A
// repeated --restore keeps the last ID. Words are taken from the left: "a b --help" fails at b
// before the help is seen, while "--help a b" is already the help.
const read_case CASES[] = {
    {{}, run_mode::editor, "", "", ""},
    {{"demo"}, run_mode::editor, "demo", "", ""},
    {{"-"}, run_mode::editor, "-", "", ""},
    {{"--", "--dump"}, run_mode::editor, "--dump", "", ""},
    {{"demo", "--version"}, run_mode::version, "demo", "", ""},
    {{"--history", "--", "-x"}, run_mode::history, "-x", "", ""},
    {{"--ids", "demo", "--history"}, run_mode::history, "demo", "", ""},
    {{"demo", "--restore=0.2", "--yes"}, run_mode::restore, "demo", "0.2", ""},
    {{"--restore=0.1", "--restore=0.2"}, run_mode::restore, "", "0.2", ""},
    {{"--diff=1.3", "--json", "demo"}, run_mode::diff, "demo", "1.3", ""},
    {{"--diff"}, run_mode::diff, "", "", ""},
    {{"--csv", "--supply", "--squadron=3", "--dump"}, run_mode::dump, "", "", "", 3},
    // The history's options decide first, then --yes, then the export's.
    {{"--dump", "--history"}, run_mode::editor, "", "", "unknown option with the history's '--dump'"},
    {{"--dump", "--yes"}, run_mode::editor, "", "", "--yes goes with --restore=ID"},
    {{"--history", "--yes"}, run_mode::editor, "", "", "--history [DIR], or --restore=ID"},
    {{"--history", "a", "b"}, run_mode::editor, "", "", "--history [DIR], or --restore=ID"},
    {{"--restore=0.1", "--ids"}, run_mode::editor, "", "", "--ids goes with --history"},
    {{"--diff", "--dump"}, run_mode::editor, "", "", "--dump or --diff, not both"},
    {{"--diff", "--help"}, run_mode::editor, "", "", "unknown option with --diff '--help'"},
    // Any number is a squadron; the folder says whether it has it.
    {{"--dump", "--squadron=6"}, run_mode::dump, "", "", "", 6},
    {{"--diff", "--squadron=12", "demo"}, run_mode::diff, "demo", "", "", 12},
    {{"--dump", "--squadron="}, run_mode::editor, "", "", "unknown option with --dump '--squadron='"},
    {{"--dump", "--squadron=1x"}, run_mode::editor, "", "", "unknown option with --dump '--squadron=1x'"},
    {{"--history", "--squadron=3", "demo"}, run_mode::history, "demo", "", "", 3},
    {{"--history", "--pilot=Thornton", "--callsign=slider", "--json"},
     run_mode::history,
     "",
     "",
     "",
     -1,
     "Thornton",
     "slider"},
    {{"--restore=0.4", "--pilot=THORNTON", "--yes"}, run_mode::restore, "", "0.4", "", -1, "THORNTON"},
    {{"--restore=0.4", "--squadron=0"}, run_mode::editor, "", "", "--restore=ID names its squadron"},
    {{"--history", "--callsign=SLIDER"}, run_mode::editor, "", "", "--callsign=CALLSIGN goes with --pilot"},
    {{"--history", "--pilot="}, run_mode::editor, "", "", "--pilot=NAME and --callsign=CALLSIGN need"},
    {{"--history", "--json"}, run_mode::editor, "", "", "--json goes with --history --pilot=NAME"},
    {{"--restore=0.4", "--pilot=X", "--json"}, run_mode::editor, "", "", "--json goes with --history"},
    {{"--dump", "--pilot=X"}, run_mode::editor, "", "", "unknown option with --dump '--pilot=X'"},
    {{"--dump", "--", "--json"}, run_mode::dump, "--json", "", ""},
    {{"--dump", "--csv", "--excel", "--output=t.txt"}, run_mode::dump, "", "", ""},
    {{"--dump", "--excel", "--output=t.txt"},
     run_mode::editor,
     "",
     "",
     "--excel goes with --dump --csv and --output"},
    {{"--dump", "--csv", "--excel"}, run_mode::editor, "", "", "--excel goes with --dump --csv and --output"},
    {{"--dump", "--output="}, run_mode::editor, "", "", "unknown option with --dump '--output='"},
    {{"--diff", "--output=t.txt"}, run_mode::editor, "", "", "--diff[=ID] [--json] [DIR]"},
    {{"a", "b", "--help"}, run_mode::editor, "", "", "one directory only, not also 'b'"},
    {{"--help", "a", "b"}, run_mode::help, "", "", ""},
};

} // namespace

TEST(CommandLineReading, OneReadingForEveryMode)
{
    for (const read_case& c : CASES) {
        std::vector<std::string> args = c.args;
        // The name goes in before any pointer is taken, since inserting moves the strings and
        // would leave earlier pointers dangling.
        args.insert(args.begin(), "wingdesk");
        std::string trace;
        // These point into args, which must outlive the checks below because the request holds
        // plain pointers that may lead back to the same text. No null pointer ends the list; the
        // count passed is its bound.
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
            trace += " " + a;
        }
        // Adds the whole command line to any failure in this pass, as the rows have no names.
        SCOPED_TRACE(trace);
        run_request r;
        std::string why;
        const bool ok = read_command_line(static_cast<int>(argv.size()), argv.data(), r, why);
        EXPECT_EQ(ok, c.error.empty()) << why;
        if (!ok) {
            // A search from the end limited to position 0 matches only at the start, so a row may
            // give just the beginning of a message. An empty error matches any text, so a good
            // command line that was refused is reported by the check above, not here.
            EXPECT_EQ(why.rfind(c.error, 0), 0u) << why;
            continue;
        }
        EXPECT_EQ(r.mode, c.mode);
        // A null pointer means that no folder was given. It is turned into "" because a
        // std::string must not be made from null; the ID, the pilot and the callsign are treated
        // alike.
        EXPECT_EQ(r.dir ? r.dir : "", c.dir);
        EXPECT_EQ(r.id ? r.id : "", c.id);
        EXPECT_EQ(r.squadron, c.squadron);
        EXPECT_EQ(r.pilot ? r.pilot : "", c.pilot);
        EXPECT_EQ(r.callsign ? r.callsign : "", c.callsign);
    }
}

// The help names the folder where this system keeps the history.
TEST(CommandLineHelp, NamesWhereThisSystemKeepsTheHistory)
{
    // Writable arrays, because argv takes char* and a string literal does not convert to that.
    char program[] = "wingdesk", help[] = "--help";
    char* argv[] = {program, help, nullptr};
    // Starts at a value other than the expected 0, so the check below proves that run_command set
    // it.
    int status = -1;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(run_command(2, argv, status));
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
#ifdef _WIN32
    // Both folders are looked for: this system's must be in the help and the other system's must
    // not, so a help that lists both fails.
    const char *const here = "%LOCALAPPDATA%\\wingdesk", *const elsewhere = "~/.local/state/wingdesk";
#else
    const char *const here = "~/.local/state/wingdesk", *const elsewhere = "%LOCALAPPDATA%";
#endif
    EXPECT_NE(text.find(here), std::string::npos) << text;
    EXPECT_EQ(text.find(elsewhere), std::string::npos) << text;
}
