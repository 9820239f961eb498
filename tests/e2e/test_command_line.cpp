// The command line: the options and their statuses, and DIR, the squadron
// directory to work in. None of the options touches the terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e_support.h"

using namespace e2e;

namespace {

class CommandLine : public demo_test {};

struct option_case {
    std::vector<std::string> args;
    int status;
    std::string out;        // standard output, exactly; for the usage its first line
    std::string err_starts; // standard error begins so; "" when it stays empty
    std::string err_names;  // and names this
    bool try_help = false;  // and points to --help
};

const std::string USAGE_FIRST_LINE = "Usage: wingdesk [DIR]\n";

const std::vector<option_case> OPTION_CASES = {
    {{"--help"}, 0, USAGE_FIRST_LINE, "", ""},
    {{"-h"}, 0, USAGE_FIRST_LINE, "", ""},
    {{"demo", "--help"}, 0, USAGE_FIRST_LINE, "", ""},
    {{"--version"}, 0, "wingdesk 1.00 beta\n", "", ""},
    {{"-V"}, 0, "wingdesk 1.00 beta\n", "", ""},
    {{"--bogus"}, 2, "", "wingdesk: unknown option", "'--bogus'", true},
    {{"-x", "--help"}, 2, "", "wingdesk: unknown option", "'-x'", true},
    {{"-hV"}, 2, "", "wingdesk: unknown option", "'-hV'", true},
    {{"--help=all"}, 2, "", "wingdesk: unknown option", "'--help=all'", true},
    {{"demo", "other"}, 2, "", "wingdesk: ", "'other'", true},
    {{"no-such-dir"}, 2, "", "wingdesk: cannot enter", "'no-such-dir'"},
    {{"demo/squad0.sqf"}, 2, "", "wingdesk: cannot enter", "'demo/squad0.sqf'"},
    {{""}, 2, "", "wingdesk: cannot enter", "''"},
    {{"--", "--help"}, 2, "", "wingdesk: cannot enter", "'--help'"},
    {{"--dump", "--json", "--csv", "demo"}, 2, "", "wingdesk: --dump [", "", true},
    {{"--dump", "--supply", "demo"}, 2, "", "wingdesk: --dump [", "", true},
    {{"--dump", "demo", "other"}, 2, "", "wingdesk: --dump [", "", true},
    // A squadron the folder does not have, or no squadron at all, names
    // what the folder has.
    {{"--dump", "--squadron=9", "demo"}, 2, "", "wingdesk: no squadron 9 in ", ": it has squadrons 0 to 4"},
    {{"--dump", "demo", "--squadron=5"}, 2, "", "wingdesk: no squadron 5 in ", ": it has squadrons 0 to 4"},
    {{"--dump", "--squadron=-1", "demo"},
     2,
     "",
     "wingdesk: unknown option with --dump",
     "'--squadron=-1'",
     true},
    {{"--dump", "no-such-dir"}, 2, "", "wingdesk: cannot enter", "'no-such-dir'"},
    {{"--dump"}, 1, "", "wingdesk: squad0.sqf is missing", ""},
    {{"--json", "demo"}, 2, "", "wingdesk: unknown option", "'--json'", true},
    {{"--diff", "--csv", "demo"}, 2, "", "wingdesk: --diff[=ID] [--json] [DIR]", "", true},
    {{"--diff", "--squadron=one", "demo"},
     2,
     "",
     "wingdesk: unknown option with --diff",
     "'--squadron=one'",
     true},
    {{"--diff=0.1", "--bogus", "demo"}, 2, "", "wingdesk: unknown option with --diff", "'--bogus'", true},
    {{"--dump", "--diff", "demo"}, 2, "", "wingdesk: --dump or --diff, not both", "", true},
};

std::string describe(const std::vector<std::string>& args)
{
    std::string d = "wingdesk";
    for (const auto& a : args)
        d += " '" + a + "'";
    return d;
}

std::vector<std::string> command(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {WINGDESK_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

// Without a terminal, so that only the command line can decide: the status,
// the text on the right stream, and a single line for an error.
TEST_F(CommandLine, OptionsAndStatuses)
{
    for (const option_case& c : OPTION_CASES) {
        SCOPED_TRACE(describe(c.args));
        const plain_result r = run_plain(command(c.args), root);
        EXPECT_EQ(r.status, c.status);
        if (c.out == USAGE_FIRST_LINE) {
            EXPECT_EQ(r.out.rfind(USAGE_FIRST_LINE, 0), 0u) << r.out;
            EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.back(), '\n');
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        if (c.err_starts.empty()) {
            EXPECT_EQ(r.err, "");
            continue;
        }
        EXPECT_EQ(r.err.rfind(c.err_starts, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.err_names), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(r.err.find("try --help") != std::string::npos, c.try_help) << r.err;
    }
}

// On a terminal too: the text and nothing else reaches it, and its modes are
// those it had.
TEST_F(CommandLine, OptionsLeaveTheTerminalAlone)
{
    for (const option_case& c : OPTION_CASES) {
        SCOPED_TRACE(describe(c.args));
        options o;
        o.argv = command(c.args);
        o.cwd = root;
        pty_session s(o);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_status(), c.status);
        EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << s.output();
        EXPECT_FALSE(s.altscreen());
        const termios now = s.line_modes();
        const termios& before = s.initial_line_modes();
        EXPECT_EQ(now.c_lflag, before.c_lflag);
        EXPECT_EQ(now.c_iflag, before.c_iflag);
        EXPECT_EQ(now.c_oflag, before.c_oflag);
    }
}

TEST_F(CommandLine, HelpThatCannotBeWrittenFails)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    for (const char* opt : {"--help", "--version"}) {
        SCOPED_TRACE(opt);
        const plain_result r =
            run_plain({"/bin/sh", "-c", "exec \"$0\" \"$1\" > /dev/full", WINGDESK_BIN, opt}, root);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
}

// The dump in every format, each to a full disk and to a pipe already
// closed: status 1 and one line.
TEST_F(CommandLine, DumpThatCannotBeWrittenFails)
{
    for (const char* format : {"--csv", "--json", "--dump"}) {
        SCOPED_TRACE(format);
        const plain_result whole = run_plain(command({"--dump", format, "demo"}), root);
        EXPECT_EQ(whole.status, 0);
        EXPECT_GT(whole.out.size(), 4000u);
        EXPECT_EQ(whole.err, "");
        if (std::filesystem::exists("/dev/full")) {
            const plain_result r = run_plain(
                {"/bin/sh", "-c", "exec \"$0\" --dump \"$1\" demo > /dev/full", WINGDESK_BIN, format}, root);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        }
        const plain_result r =
            run_plain({"/bin/sh", "-c", "{ sleep 0.3; \"$0\" --dump \"$1\" demo; echo $? > status; } | true",
                       WINGDESK_BIN, format},
                      root);
        std::ifstream status(root + "/status");
        std::string line;
        std::getline(status, line);
        EXPECT_EQ(line, "1") << "a closed pipe";
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
}

// A squadron whose files are refused is named on the standard error; the
// others are dumped, and the status is 1.
TEST_F(CommandLine, DumpGivesTheSquadronsItCanRead)
{
    std::filesystem::resize_file(path("squad1.caf"), 11000);
    const plain_result r = run_plain(command({"--dump", "demo"}), root);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Squadron 0: "), std::string::npos);
    EXPECT_EQ(r.out.find("Squadron 1: "), std::string::npos);
    EXPECT_NE(r.out.find("Squadron 2: "), std::string::npos);
    EXPECT_EQ(r.err, "wingdesk: the files of squadron 1 are missing, short or refused\n");
}

// Started beside the squadron directory with DIR: the squadrons are those of
// DIR, the save goes into its files and the printout to its wingdesk.prn.
TEST_F(CommandLine, WorksInTheDirectoryGiven)
{
    age_files();
    options o;
    o.argv = command({"demo"});
    o.cwd = root;
    pty_session s(o);
    ASSERT_TRUE(load_squadron(s, 0));

    s.send(key::enter);
    const menu_look roster = program_menu(ROSTER_ITEMS);
    ASSERT_TRUE(await_menu(s, roster, "FLIGHT DUTY ROSTER CONTROL"));
    for (int i = 1; i <= 6; ++i) {
        s.send(key::down);
        ASSERT_TRUE(await_highlight(s, roster, i));
    }
    s.send(key::enter); // Print Duty Roster
    ASSERT_TRUE(await_highlight(s, roster, 0)) << "the menu again after the page";
    s.send(key::esc);
    ASSERT_TRUE(await_main_menu(s));
    ASSERT_TRUE(quit(s, "y"));
    EXPECT_EQ(s.exit_status(), 0);

    EXPECT_TRUE(modified("squad0.sqf"));
    EXPECT_TRUE(modified("squad0.caf"));
    EXPECT_FALSE(modified("squad1.sqf"));
    EXPECT_TRUE(std::filesystem::exists(path("wingdesk.prn")));
    EXPECT_FALSE(std::filesystem::exists(root + "/wingdesk.prn"));
}
