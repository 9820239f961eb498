// What the program does to the terminal: restoring it on every way out, the
// missing-files message left readable, a terminal that is too small, and no
// terminal at all.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "e2e_support.h"

using namespace e2e;

namespace {

class Terminal : public demo_test {};

::testing::AssertionResult restored(pty_session& s)
{
    auto failure = [&](const char* what) {
        return ::testing::AssertionFailure() << what << "; the screen:\n" << s.dump();
    };
    if (s.altscreen())
        return failure("still on the alternate screen");
    if (!s.cursor_visible())
        return failure("cursor left hidden");
    if (!s.pen_is_default())
        return failure("colours or attributes left set");
    if (s.encoding_of(named_key::up) != "\x1b[A")
        return failure("cursor keys left in application mode");
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(Terminal, RestoredAfterQuit)
{
    auto s = start();
    ASSERT_TRUE(load_squadron(*s, 0));
    ASSERT_FALSE(s->encoding_of(named_key::up).empty());
    ASSERT_TRUE(s->altscreen()) << "the program draws on the alternate screen";
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->exit_status(), 0);
    EXPECT_TRUE(restored(*s));
    EXPECT_EQ(flat(*s).find_first_not_of(' '), std::string::npos) << "the screen after QUIT is blank:\n" << s->dump();
}

TEST_F(Terminal, RestoredWhenKilledBySignal)
{
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGSEGV}) {
        SCOPED_TRACE(strsignal(sig));
        auto s = start();
        ASSERT_TRUE(load_squadron(*s, 0));
        ASSERT_EQ(kill(s->pid(), sig), 0);
        ASSERT_TRUE(s->wait_exit()) << "the program did not end on the signal";
        EXPECT_TRUE(restored(*s));
    }
}

// The chooser's failures end the program with the two-line message, which
// must still be readable once the terminal is back on its normal screen.
enum class damage { no_squad5, no_names, squad0_number_31 };
struct missing_case {
    const char* name;
    damage what;
};

class MissingFiles : public demo_test, public ::testing::WithParamInterface<missing_case> {};

TEST_P(MissingFiles, MessageStaysOnTheNormalScreen)
{
    switch (GetParam().what) {
    case damage::no_squad5: std::remove(path("squad5.sqf").c_str()); break;
    case damage::no_names: std::remove(path("sqdnames.stf").c_str()); break;
    case damage::squad0_number_31: {
        bytes f = read("squad0.sqf");
        f[0] = 31;
        write("squad0.sqf", f);
        break;
    }
    }
    auto s = start();
    ASSERT_TRUE(s->wait_exit()) << s->dump();
    EXPECT_EQ(s->term_signal(), 0);
    EXPECT_TRUE(restored(*s));
    int row = 0;
    for (int y = 1; y < s->rows(); ++y)
        if (s->line(y) == "SOME OF YOUR FALCON 3 SQUAD FILES ARE MISSING or")
            row = y;
    ASSERT_GT(row, 0) << "message not on the normal screen:\n" << s->dump();
    EXPECT_EQ(s->line(row + 1), "you have not created any squadrons yet!");
}

INSTANTIATE_TEST_SUITE_P(Chooser, MissingFiles,
                         ::testing::Values(missing_case{"squad5_sqf_missing", damage::no_squad5},
                                           missing_case{"sqdnames_stf_missing", damage::no_names},
                                           missing_case{"squad0_name_number_31", damage::squad0_number_31}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Terminal, TooSmallShowsNoticeUntilEnlarged)
{
    auto s = start(24, 80);
    ASSERT_TRUE(s->wait_for([&] { return flat(*s).find("80x25") != std::string::npos; })) << s->dump();
    EXPECT_NE(flat(*s).find("80x24"), std::string::npos) << "the notice names the size it has";
    EXPECT_FALSE(s->contains(CHOOSER_HEADING));

    s->resize(25, 80);
    ASSERT_TRUE(load_squadron(*s, 0)) << "works once the terminal is large enough";
    const menu_look main = program_menu(MAIN_ITEMS);
    s->send(key::down);
    ASSERT_TRUE(await_highlight(*s, main, 1));

    // Too narrow in the middle of a menu, then larger than needed.
    s->resize(25, 79);
    ASSERT_TRUE(s->wait_for([&] { return flat(*s).find("79x25") != std::string::npos; })) << s->dump();
    s->resize(30, 100);
    ASSERT_TRUE(await_main_menu(*s));
    ASSERT_TRUE(await_highlight(*s, main, 1)) << "the menu comes back as it was";
    EXPECT_EQ(s->text(1, 27, 52), TITLE2) << "at the top left";
    EXPECT_EQ(s->text(10, 20, 40), MAIN_ITEMS[0]);
    s->send(key::down);
    ASSERT_TRUE(await_highlight(*s, main, 2));
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->exit_status(), 0);
}

TEST_F(Terminal, StandardInputNotATerminal)
{
    age_files();
    const auto files = snapshot_dir();
    plain_result r = run_plain({WINGDESK_BIN}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line on standard error: " << r.err;
    EXPECT_EQ(snapshot_dir(), files);
    for (const auto& f : files)
        EXPECT_FALSE(modified(f.first)) << f.first;
}

TEST_F(Terminal, StandardOutputRedirectedScreenStillOnTheTerminal)
{
    options o;
    o.argv = {"/bin/sh", "-c", "exec \"$0\" > ../stdout.txt", WINGDESK_BIN};
    o.cwd = dir;
    pty_session s(o);
    ASSERT_TRUE(load_squadron(s, 0));
    ASSERT_TRUE(quit(s, "n"));
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_TRUE(restored(s));
}
