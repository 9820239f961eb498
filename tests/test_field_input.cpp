// The line input of the editing screens and the cell highlight.
#include <string>
#include <vector>

#include "console.h"
#include "piloted.h"
#include "testkit.h"

using namespace testkit;

namespace {

// Resets the console on both sides of a test, so queued keys, colours and cell contents do not
// carry over from one test to the next.
class field_input_test : public ::testing::Test {
protected:
    void SetUp() override { console_reset(); }
    void TearDown() override { console_reset(); }
};

constexpr int X = 30, Y = 8;

// Runs get_a_string on a row prefilled with '.', so the cells it writes show.
std::string typed(const std::vector<int>& script, int maxlen, int linelength)
{
    // The fill starts at column 1 and covers the whole row, so a cell that still shows '.'
    // afterwards was not touched by the input.
    goto_xy(1, Y);
    for (int i = 0; i < SCREEN_COLS; ++i)
        console_putc('.');
    // The whole script is queued before the call, because get_a_string reads its keys from the
    // queue while it runs.
    for (int k : script)
        key1(k);
    char buf[80];
    // A result without a terminating zero would run on into the '#' filling and fail the
    // comparison instead of passing by luck.
    for (char& c : buf)
        c = '#';
    return get_a_string(buf, maxlen, X, Y, linelength);
}

std::vector<int> chars(const std::string& s) { return {s.begin(), s.end()}; }
// Takes the left operand by value, so appending to it leaves the caller's vector alone. The tables
// use it to put control keys after text.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// Runs each script and checks both the returned text and the cells. When the text outgrows the
// area, its tail is shown: 20 letters in 18 cells show letters 3 to 20, and two backspaces bring
// back letters 1 to 18.
TEST_F(field_input_test, TextAndInputArea)
{
    const std::string alphabet20 = "ABCDEFGHIJKLMNOPQRST";
    struct {
        const char* name;
        std::vector<int> script;
        int maxlen, linelength;
        std::string result;
        std::string area; // linelength cells from X
    } const cases[] = {
        {"enter at once gives blanks", {ENTER}, 5, 5, "     ", "     "},
        {"typed text replaces the blanks", chars("AB") + std::vector<int>{ENTER}, 5, 5, "AB", "AB   "},
        {"backspace drops the last", chars("ABC") + std::vector<int>{BKSP, ENTER}, 5, 5, "AB", "AB   "},
        {"erasing everything gives an empty text", chars("AB") + std::vector<int>{BKSP, BKSP, ENTER}, 5, 5,
         "", "     "},
        {"backspace on an empty area", {BKSP, BKSP, 'Z', ENTER}, 5, 5, "Z", "Z    "},
        {"backspace first keeps the blanks", {BKSP, ENTER}, 3, 3, "   ", "   "},
        {"esc is stored like a letter",
         {ESC, 'A', ENTER},
         5,
         5,
         "\x1b"
         "A",
         "\x1b"
         "A   "},
        {"low control codes are ignored", {'A', TAB, 1, 12, 'B', ENTER}, 5, 5, "AB", "AB   "},
        {"extended keys type nothing",
         {'A', 0, scan::HOME, 0, scan::F5, 0, scan::DELETE, 'B', ENTER},
         5,
         5,
         "AB",
         "AB   "},
        {"no case change", chars("aB%s") + std::vector<int>{ENTER}, 5, 5, "aB%s", "aB%s "},
        {"limit reached", chars("ABCDEFG") + std::vector<int>{ENTER}, 3, 5, "ABC", "ABC  "},
        {"exactly the width", chars("ABCDE") + std::vector<int>{ENTER}, 5, 5, "ABCDE", "ABCDE"},
        {"19th character scrolls", chars(alphabet20.substr(0, 19)) + std::vector<int>{ENTER}, 20, 18,
         alphabet20.substr(0, 19), alphabet20.substr(1, 18)},
        {"20th character scrolls again", chars(alphabet20) + std::vector<int>{ENTER}, 20, 18, alphabet20,
         alphabet20.substr(2, 18)},
        {"further characters are ignored", chars(alphabet20 + "XYZ") + std::vector<int>{ENTER}, 20, 18,
         alphabet20, alphabet20.substr(2, 18)},
        {"backspace scrolls back", chars(alphabet20) + std::vector<int>{BKSP, BKSP, ENTER}, 20, 18,
         alphabet20.substr(0, 18), alphabet20.substr(0, 18)},
    };
    each_case(cases, [&](const auto& c) {
        // SetUp runs once for the whole table, so each case needs its own reset.
        console_reset();
        EXPECT_EQ(typed(c.script, c.maxlen, c.linelength), c.result);
        // Both column bounds are inclusive. With linelength 5 the area is columns 30 to 34, the
        // blank behind it is 35, and 36 must still hold its dot.
        EXPECT_EQ(text(Y, X, X + c.linelength - 1), c.area);
        // The column behind the area is blanked and holds the cursor; the
        // cells around are untouched.
        EXPECT_EQ(ch(X + c.linelength, Y), ' ');
        EXPECT_EQ(ch(X - 1, Y), '.');
        EXPECT_EQ(ch(X + c.linelength + 1, Y), '.');
        // The cursor ends behind the area, not behind the text: typing "AB" into five cells still
        // leaves it at column 35.
        EXPECT_EQ(where_x(), X + c.linelength);
        EXPECT_EQ(where_y(), Y);
        // An empty queue shows that both codes of each extended key were consumed.
        EXPECT_EQ(queued_key_count(), 0u);
    });
}

TEST_F(field_input_test, OnlyEnterEndsTheInput)
{
    key1('A');
    key1(ESC);
    key1(ENTER);
    key1('Q'); // left for whoever reads next
    char buf[80];
    get_a_string(buf, 5, X, Y, 5);
    EXPECT_EQ(queued_key_count(), 1u);
    EXPECT_EQ(get_key(), 'Q');
}

TEST_F(field_input_test, AreaTakesTheColoursOfTheCaller)
{
    text_color(2);
    text_background(7);
    typed(chars("AB") + std::vector<int>{ENTER}, 5, 5);
    // The range runs to X + 5 inclusive, so it covers the blank cell behind the five-cell area as
    // well.
    for (int x = X; x <= X + 5; ++x) {
        EXPECT_EQ(fg(x, Y), 2);
        EXPECT_EQ(bg(x, Y), 7);
    }
}

TEST_F(field_input_test, HighlightColours)
{
    struct {
        int column, highlighted;
        // Background in the high four bits, foreground in the low four: 0x72 where the two numbers
        // are equal, 0x2F where they differ.
        unsigned char attr;
    } const cases[] = {
        {3, 3, (7 << 4) | 2},  // green on light grey
        {2, 3, (2 << 4) | 15}, // white on green
        {0, 0, (7 << 4) | 2},
        {1, 0, (2 << 4) | 15},
    };
    each_case(cases, [&](const auto& c) {
        SCOPED_TRACE(testing::Message() << c.column << "," << c.highlighted);
        // Without the reset, an attribute left by the previous case could satisfy this one.
        console_reset();
        dc(c.column, c.highlighted);
        EXPECT_EQ(console_screen().attr, c.attr);
    });
}
