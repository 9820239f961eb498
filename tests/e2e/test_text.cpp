// Text from the files on the screen: every byte shows as its CP437 glyph, and
// nothing in a name ever reaches the terminal as a control sequence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "e2e_support.h"

using namespace e2e;

namespace {

class Text : public demo_test {
protected:
    // Overwrites the name that squadron k's name number selects, in place;
    // the new name has the old one's length so the file keeps its layout.
    void rename_squadron(int k, const std::string& name)
    {
        bytes names = read("sqdnames.stf");
        const bytes roster = read("squad" + std::to_string(k) + ".sqf");
        ASSERT_FALSE(roster.empty()) << "squadron " << k << "'s roster file";
        ASSERT_GT(names.size(), 2u * roster[0] + 1) << "the names file's table";
        const std::size_t at = names[2u * roster[0]];
        ASSERT_LT(at, names.size());
        const std::size_t old_len =
            strnlen(reinterpret_cast<const char*>(names.data() + at), names.size() - at);
        ASSERT_EQ(name.size(), old_len) << "squadron " << k << " has a name of " << old_len << " bytes";
        std::copy(name.begin(), name.end(), names.begin() + static_cast<long>(at));
        write("sqdnames.stf", names);
    }
};

bool any_red(const pty_session& s)
{
    for (int y = 1; y <= s.rows(); ++y)
        for (int x = 1; x <= s.cols(); ++x) {
            const cell c = s.at(x, y);
            for (int red : {1, 9}) // the terminal palette's red and bright red
                if (c.fg == red || c.bg == red)
                    return true;
        }
    return false;
}

} // namespace

TEST_F(Text, SquadronNamesShownAsCp437)
{
    struct named {
        int squadron;
        std::string raw;      // bytes in sqdnames.stf
        std::string expected; // as shown
    };
    const std::vector<named> cases = {
        {0, "SE\x8E DR\xB0GONS", "SEÄ DR░GONS"},
        {1, "\x1b[31mRAVENS!", "←[31mRAVENS!"},
        {3, "50% %s %n %d", "50% %s %n %d"},
        {4, "\x01\x9b[2J\x7f\xe1\xfe\xdb\xc9\xcd\xbb!\x1b", "☺¢[2J⌂ß■█╔═╗!←"},
    };
    for (const named& n : cases)
        rename_squadron(n.squadron, n.raw);
    ASSERT_FALSE(HasFatalFailure());

    auto s = start();
    ASSERT_TRUE(await_chooser(*s));
    for (const named& n : cases) {
        SCOPED_TRACE(n.expected);
        const int y = 10 + n.squadron;
        EXPECT_EQ(s->text(y, 20, 19 + cells_of(n.expected)), n.expected);
        EXPECT_EQ(s->line(y).size(), 19 + n.expected.size()) << "nothing moved the cursor or erased";
    }
    EXPECT_EQ(s->text(1, 27, 52), TITLE2) << "no sequence in a name cleared the screen";
    EXPECT_FALSE(any_red(*s)) << "an escape sequence from a file reached the terminal";
    EXPECT_EQ(s->output().find("\x1b[31m"), std::string::npos);

    // The name with the sequence, highlighted and loaded.
    s->send(key::down);
    ASSERT_TRUE(await_highlight(*s, chooser_menu(chooser_names()), 1));
    EXPECT_EQ(s->text(11, 20, 31), "←[31mRAVENS!");
    EXPECT_FALSE(any_red(*s));
    s->send(key::enter);
    ASSERT_TRUE(await_main_menu(*s));
    ASSERT_TRUE(quit(*s, "n"));
    EXPECT_EQ(s->output().find("\x1b[31m"), std::string::npos);
}

// A C locale is ASCII: the program keeps to it (no UTF-8 of its own), every
// glyph outside ASCII shows as '?'.
TEST_F(Text, CLocaleGetsAsciiOnly)
{
    rename_squadron(0, "SE\x8E DR\xB0GONS");
    ASSERT_FALSE(HasFatalFailure());
    options o;
    o.argv = {WINGDESK_BIN};
    o.cwd = dir;
    o.env = {{"WINGDESK_PRINTER", printer}, {"LANG", "C"}};
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_text(CHOOSER_HEADING));
    ASSERT_TRUE(s.wait_for_text_at(20, 10, "SE? DR?GONS"));
    s.send(key::enter);
    ASSERT_TRUE(await_main_menu(s));
    ASSERT_TRUE(quit(s, "n"));
    for (unsigned char b : s.output())
        ASSERT_LT(b, 0x80) << "a byte beyond ASCII";
}

// A Latin-1 locale: its letters go out as its own bytes, the rest as '?',
// and nothing that Latin-1 or an eight-bit terminal takes for a control.
// The locale is compiled here, so the test needs localedef and its sources.
TEST_F(Text, Latin1LocaleGetsLatin1)
{
    const std::string locales = root + "/locales";
    const std::string cmd = "mkdir -p '" + locales + "' && localedef -i de_DE -f ISO-8859-1 '" + locales +
                            "/de_DE.ISO-8859-1' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        GTEST_SKIP() << "no localedef or no locale sources to compile de_DE.ISO-8859-1";
    rename_squadron(0, "SE\x8E DR\xB0GONS");
    ASSERT_FALSE(HasFatalFailure());
    options o;
    o.argv = {WINGDESK_BIN};
    o.cwd = dir;
    o.env = {{"WINGDESK_PRINTER", printer}, {"LANG", "de_DE.ISO-8859-1"}, {"LOCPATH", locales}};
    pty_session s(o);
    ASSERT_TRUE(s.wait_for_text(CHOOSER_HEADING));
    ASSERT_TRUE(s.wait_for([&] { return s.output().find("SE\xC4 DR?GONS") != std::string::npos; }))
        << "the name as Latin-1 bytes";
    s.send(key::enter);
    ASSERT_TRUE(await_main_menu(s));
    ASSERT_TRUE(quit(s, "n"));
    for (unsigned char b : s.output())
        ASSERT_FALSE(b >= 0x80 && b < 0xA0) << "a C1 control byte";
}

// A locale named but not installed (a fresh system with LANG=en_US.UTF-8):
// its codeset still decides, so a UTF-8 terminal gets the glyphs.
TEST_F(Text, LocaleNotInstalledStillNamesTheCodeset)
{
    rename_squadron(0, "SE\x8E DR\xB0GONS");
    ASSERT_FALSE(HasFatalFailure());
    struct named {
        const char* lang;
        const char* shown;
    };
    for (const named& n :
         {named{"xx_NOWHERE.UTF-8", "SEÄ DR░GONS"}, named{"xx_NOWHERE.ISO-8859-1", "SE? DR?GONS"}}) {
        SCOPED_TRACE(n.lang);
        options o;
        o.argv = {WINGDESK_BIN};
        o.cwd = dir;
        o.env = {{"WINGDESK_PRINTER", printer}, {"LANG", n.lang}};
        pty_session s(o);
        ASSERT_TRUE(s.wait_for_text(CHOOSER_HEADING));
        EXPECT_TRUE(s.wait_for_text_at(20, 10, n.shown));
        s.send(key::enter);
        ASSERT_TRUE(await_main_menu(s));
        ASSERT_TRUE(quit(s, "n"));
    }
}
