#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "console.h"
#include "console_backend.h"
#include "file_faults.h"
#include "portable.h"
#include "printer.h"
#include "testkit.h"

namespace {

// Columns and rows count from 1 as in goto_xy, and `to` is included; the cell array counts from 0.
// With `to` below `from` the text is empty.
std::string row_text(int y, int from = 1, int to = SCREEN_COLS)
{
    std::string s;
    for (int x = from; x <= to; ++x)
        s.push_back(static_cast<char>(console_screen().cells[y - 1][x - 1].ch));
    return s;
}

unsigned char attr_at(int x, int y) { return console_screen().cells[y - 1][x - 1].attr; }

// Each `render` is a lambda without captures, so it fits a plain function pointer and runs only
// when the loop calls it.
struct format_case {
    const char* name;
    std::string expected;
    std::string (*render)();
};

// Formats that a compiler's format check would refuse, as a damaged name or
// a stray percent sign hands them over.
void printf_unchecked(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    console_vprintf(fmt, ap);
    va_end(ap);
}

// The text ends where the cursor stopped, not at the last visible character, so trailing blanks
// count: "007 " leaves the cursor in column 5 and columns 1 to 4 are read. This holds only for
// output that stays within row 1.
std::string printed(void (*draw)())
{
    console_reset();
    draw();
    return row_text(1, 1, where_x() - 1);
}

} // namespace

TEST(ConsoleFormat, ConversionsAsTheDosRuntimeWroteThem)
{
    const format_case cases[] = {
        {"precision pads digits", "007 ", [] { return printed([] { console_printf("%-3.3d ", 7); }); }},
        {"two digit aircraft", "05 |", [] { return printed([] { console_printf("%-2.2d |", 5); }); }},
        {"unsigned five digits", "05880 04464",
         [] { return printed([] { console_printf("%-5.5u %-5.5u", 5880u, 4464u); }); }},
        {"left skill then literal percent", "5 % 42% ",
         [] {
             // The percent sign goes out through console_puts, which does not read it as the start
             // of a conversion.
             return printed([] {
                 console_printf("%-2d", 5);
                 console_puts("% ");
                 console_printf("%-2d", 42);
                 console_puts("% ");
             });
         }},
        {"trailing percent blank", "ab% ", [] { return printed([] { printf_unchecked("ab% "); }); }},
        {"unknown conversion literal", "x%qy", [] { return printed([] { printf_unchecked("x%qy"); }); }},
        {"star width and precision", "ABC  |",
         [] { return printed([] { console_printf("%-*.*s|", 5, 3, "ABCDEF"); }); }},
        {"string cut and right aligned", "  MEDIUM TARGETS: DIFFICULT TARGET: ",
         [] {
             // The width pads and the precision cuts: "MEDIUM TARGETS" has 14 characters and gets
             // two blanks in front, "DIFFICULT TARGETS" has 17 and loses its last.
             return printed(
                 [] { console_printf("%16.16s: %16.16s: ", "MEDIUM TARGETS", "DIFFICULT TARGETS"); });
         }},
        {"long signed", "-5 4294967291",
         [] { return printed([] { console_printf("%ld %lu", -5L, 4294967291UL); }); }},
        {"right aligned two", " 7 50", [] { return printed([] { console_printf("%2d %2d", 7, 50); }); }},
        {"wide number pushes on", "1234 |", [] { return printed([] { console_printf("%-3.3d |", 1234); }); }},
        {"percent percent", "100%", [] { return printed([] { console_printf("100%%"); }); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.render(), c.expected) << c.name;
}

TEST(ConsoleControlBytes, MoveTheCursorAsOnTheDosConsole)
{
    console_reset();
    goto_xy(5, 3);
    console_puts("ab\bc"); // backspace steps back one column
    // The a went to column 5 and the b to column 6; the backspace returned the cursor from 7 to 6,
    // where c replaced the b.
    EXPECT_EQ(row_text(3, 5, 6), "ac");
    EXPECT_EQ(where_x(), 7);
    console_puts("\n"); // line feed: next row, same column
    EXPECT_EQ(where_x(), 7);
    EXPECT_EQ(where_y(), 4);
    console_puts("\r"); // carriage return: column 1
    EXPECT_EQ(where_x(), 1);
    console_puts("\b\b"); // never past column 1
    EXPECT_EQ(where_x(), 1);
    unsigned long beeps = console_screen().beeps;
    console_puts("\a");
    EXPECT_EQ(console_screen().beeps, beeps + 1);
    EXPECT_EQ(where_x(), 1);
}

TEST(ConsoleControlBytes, WrapsPastColumn80AndScrollsBelowRow25)
{
    console_reset();
    // Two characters fit in columns 79 and 80; the third wraps to column 1 of row 2 and leaves the
    // cursor in column 2.
    goto_xy(79, 1);
    console_puts("XYZ");
    EXPECT_EQ(row_text(1, 79, 80), "XY");
    EXPECT_EQ(row_text(2, 1, 1), "Z");
    EXPECT_EQ(where_x(), 2);
    EXPECT_EQ(where_y(), 2);

    goto_xy(1, 1);
    console_puts("TOP");
    goto_xy(1, 25);
    text_background(1);
    // The line feed on the bottom row scrolls everything up by one: TOP is lost, the Z of row 2
    // becomes row 1, and LAST moves from row 25 to row 24 while the cursor stays on row 25.
    console_puts("LAST\n");
    EXPECT_EQ(row_text(1, 1, 1), "Z"); // row 2 moved up
    EXPECT_EQ(row_text(24, 1, 4), "LAST");
    EXPECT_EQ(where_y(), 25);
    EXPECT_EQ(attr_at(1, 25) & 0x70, 0x10); // new row takes the current background
}

TEST(ConsoleColours, TextAndBackgroundBits)
{
    console_reset();
    text_color(139);     // blinking light cyan
    text_background(15); // shows as light grey
    console_puts("a");
    // 139 is 128 + 11: the blink bit 0x80 and colour 11. Only three bits remain for the
    // background, so 15 becomes 7, which is 0x70 in its place.
    EXPECT_EQ(attr_at(1, 1), 0x80 | 0x70 | 11);
    text_color(2);
    console_puts("b");
    // A text colour below 128 takes the blink bit away again and leaves the background alone.
    EXPECT_EQ(attr_at(2, 1), 0x70 | 2);
}

TEST(ConsoleCursor, MovesOutsideTheScreenAreIgnored)
{
    console_reset();
    goto_xy(10, 5);
    // Each pair is one step outside a different edge. The whole move is dropped, not clamped: the
    // valid coordinate of the pair is not taken over either.
    for (auto [x, y] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}})
        goto_xy(x, y);
    EXPECT_EQ(where_x(), 10);
    EXPECT_EQ(where_y(), 5);
    goto_xy(80, 25);
    EXPECT_EQ(where_x(), 80);
}

TEST(ConsoleClear, FillsWithCurrentColoursAndHomesTheCursor)
{
    console_reset();
    text_color(15);
    text_background(2);
    goto_xy(30, 12);
    clear_screen();
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 1);
    // Background 2 in the high half and text 15 in the low half make 0x2F, checked in the far
    // corner to show that the fill reaches the last cell.
    EXPECT_EQ(attr_at(80, 25), 0x2F);
    EXPECT_EQ(console_screen().cells[24][79].ch, ' ');
}

TEST(StandardOutput, KeepsTheColoursOnTheConsoleAndLeavesTheScreenWhenRedirected)
{
    console_reset();
    text_background(2);
    text_color(15);
    clear_screen();
    // The current colours now differ from those on the cleared screen; without this the check of
    // the attribute below could not tell which of them was used.
    text_color(2);
    text_background(15);
    set_stdout_is_console(true);
    stdout_write("LABEL");
    EXPECT_EQ(row_text(1, 1, 5), "LABEL");
    EXPECT_EQ(attr_at(1, 1), 0x2F); // the cleared screen's colours, not the current ones
    EXPECT_EQ(where_x(), 6);

    // Takes LABEL off row 1, so that blanks there prove that the redirected text did not reach the
    // screen.
    clear_screen();
    set_stdout_is_console(false);
    testing::internal::CaptureStdout();
    stdout_write("AWAY");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AWAY");
    EXPECT_EQ(row_text(1, 1, 4), "    ");
    // The setting outlives this test, so it goes back to the console.
    set_stdout_is_console(true);
}

TEST(Keyboard, QueuedKeysComeFirstInOrder)
{
    console_reset();
    // An extended key is queued as a 0 followed by its scan code, so 0 must come out as a key and
    // not as an empty queue. 300 shows that only the low byte is returned: 300 - 256 = 44.
    const int keys[] = {0, scan::UP, 'y', 300};
    queue_keys(keys, 4);
    EXPECT_EQ(get_key(), 0);
    EXPECT_EQ(get_key(), 72);
    EXPECT_EQ(get_key(), 'y');
    EXPECT_EQ(get_key(), 300 & 0xFF);
    EXPECT_EQ(queued_key_count(), 0u);
}

// The drawing contract: the attached backend is shown the screen before
// every key read (queued keys too) and at every flush of all streams, with
// the screen as it is then; each bell reaches it once. Every call carries
// the backend's own context.
struct shown {
    std::vector<std::string> rows1; // row 1 of each presented screen
    int bells = 0;
    int key_reads = 0;
    int closes = 0;
    console_backend backend{this, present, read_key, nullptr, beep, close, nullptr};

    static shown& of(void* context) { return *static_cast<shown*>(context); }
    // Trailing blanks are dropped, so that the tests can list just the text written to row 1.
    static void present(void* context, const screen_state& s)
    {
        std::string r;
        for (const screen_cell& c : s.cells[0])
            r.push_back(static_cast<char>(c.ch));
        while (!r.empty() && r.back() == ' ')
            r.pop_back();
        of(context).rows1.push_back(r);
    }
    // The answer differs from the queued 'q', so a test can tell which source served a key.
    static int read_key(void* context)
    {
        ++of(context).key_reads;
        return 'k';
    }
    static void beep(void* context) { ++of(context).bells; }
    // Reports on the error stream because the process is ending and its parent can check only the
    // exit code and that output.
    static void close(void* context)
    {
        ++of(context).closes;
        std::fprintf(stderr, "closed after %d key reads\n", of(context).key_reads);
        console_attach(nullptr);
    }
};

TEST(Backend, ShownTheScreenBeforeEveryKeyAndAtEveryFlush)
{
    console_reset();
    shown b;
    console_attach(&b.backend);
    console_puts("one");
    flush_all();
    console_puts(" two\a\a");
    const int queued = 'q';
    queue_keys(&queued, 1);
    EXPECT_EQ(get_key(), 'q');
    console_puts(" three");
    EXPECT_EQ(get_key(), 'k');
    console_attach(nullptr);
    console_puts(" four");
    flush_all();

    // One screen for the flush, one for the queued key and one for the key read from the backend.
    // The text written after detaching appears in none, although flush_all() was called again.
    EXPECT_EQ(b.rows1, (std::vector<std::string>{"one", "one two", "one two three"}));
    EXPECT_EQ(b.key_reads, 1) << "a queued key is served before the backend";
    EXPECT_EQ(b.bells, 2);
    EXPECT_EQ(console_screen().beeps, 2u);
    EXPECT_EQ(b.closes, 0) << "detaching does not close";
}

// An extended key read as one press is one key: the screen shown once before
// its two codes, whether they come from the queue or from the backend.
TEST(Backend, ShownOnceForAnExtendedKeyPress)
{
    console_reset();
    shown b;
    console_attach(&b.backend);
    const int down[] = {0, 80};
    queue_keys(down, 2);
    const key_press queued = read_key_press();
    EXPECT_EQ(queued.code, 0);
    EXPECT_EQ(queued.scan, 80);
    EXPECT_EQ(b.rows1.size(), 1u);
    const int zero = 0;
    queue_keys(&zero, 1); // its scan code from the backend
    EXPECT_EQ(read_key_press().scan, 'k');
    console_attach(nullptr);
    EXPECT_EQ(b.rows1.size(), 2u);
    EXPECT_EQ(b.key_reads, 1);
}

// The console's exit hook closes the backend attached at exit, once, and
// only that one: a backend detached before stays as it is.
// Its backends stay valid while the exit hooks run: exit() leaves this
// frame in place.
[[noreturn]] void exit_with_a_backend_attached()
{
    shown detached, attached;
    console_attach(&detached.backend);
    // Takes the place of the first backend, which must then hear nothing of the exit.
    console_attach(&attached.backend);
    console_reset();
    // Gives the attached backend one key read, so its closing message says 1; the detached one
    // would say 0 and give itself away.
    get_key();
    std::exit(0);
}

TEST(Backend, ClosedByTheConsoleOnExit)
{
    // The exit happens in a child process. The pattern is anchored at both ends, so a second
    // closing message would fail it.
    EXPECT_EXIT(exit_with_a_backend_attached(), ::testing::ExitedWithCode(0), "^closed after 1 key reads\n$");
}

TEST(Printer, CapturedPageKeepsBytesUnchanged)
{
    std::string sink;
    printer_capture(&sink);
    printer_begin_page();
    printer_printf("%s %d/%d\n", "VF-1", 5, 3);
    printer_printf("\n");
    printer_end_page();
    // Ends the capture before the local string it writes to goes away.
    printer_capture(nullptr);
    EXPECT_EQ(sink, "VF-1 5/3\n\n");
}

namespace {

// Pages delivered where WINGDESK_PRINTER says, in a private directory.
class PrinterDelivery : public testkit::temp_dir_test {
protected:
    // The environment belongs to the whole process, so the setting would otherwise reach later
    // tests.
    void TearDown() override
    {
        portable::unset_env("WINGDESK_PRINTER");
        testkit::temp_dir_test::TearDown();
    }
    // The text goes through "%s", so percent signs in it stay as they are. Only the end of the
    // page tells whether it was delivered.
    static bool print_page(const char* text)
    {
        printer_begin_page();
        printer_printf("%s", text);
        return printer_end_page();
    }
    static std::string file_text(const char* path)
    {
        auto bytes = testkit::read_file(path);
        return {bytes.begin(), bytes.end()};
    }
};

} // namespace

TEST_F(PrinterDelivery, PagesAreAppendedToTheNamedFileOrToWingdeskPrn)
{
    struct {
        const char* setting; // nullptr: unset
        const char* file;
    } cases[] = {{nullptr, "wingdesk.prn"}, {"", "wingdesk.prn"}, {"roster.txt", "roster.txt"}};
    testkit::each_case(cases, [&](const auto& c) {
        // The first two cases share wingdesk.prn; without the removal the second would find the
        // first one's pages in front of its own.
        std::filesystem::remove(c.file);
        if (c.setting)
            portable::set_env("WINGDESK_PRINTER", c.setting);
        else
            portable::unset_env("WINGDESK_PRINTER");
        EXPECT_TRUE(print_page("PAGE ONE\n"));
        EXPECT_TRUE(print_page("PAGE TWO\n"));
        EXPECT_EQ(file_text(c.file), "PAGE ONE\nPAGE TWO\n") << (c.setting ? c.setting : "unset");
    });
}

TEST_F(PrinterDelivery, APipedCommandReceivesEachPageOnItsStandardInput)
{
#ifdef _WIN32
    const std::string command = "|\"" + portable::program_beside("print_sink.exe") +
                                "\" piped.txt & echo noise & echo more noise 1>&2";
#else
    // A leading bar marks a command instead of a file name. The command appends, so the file shows
    // both pages in order, and it writes to both of its output streams to prove that neither
    // reaches the program's own.
    const std::string command = "|cat >> piped.txt; echo noise; echo more noise >&2";
#endif
    portable::set_env("WINGDESK_PRINTER", command.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(print_page("LINE\n\n"));
    EXPECT_TRUE(print_page("NEXT\n"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // the command's own output never shows
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(file_text("piped.txt"), "LINE\n\nNEXT\n");
}

TEST_F(PrinterDelivery, APageThatCannotBeDeliveredIsReportedAndNothingShows)
{
    // A directory under the page file's name cannot be opened for writing.
    std::filesystem::create_directory("a-directory.prn");
#ifdef _WIN32
    const std::string never_done = "|\"" + portable::program_beside("print_sink.exe") + "\" --hold 3000";
    const std::string settings[] = {"no-such-dir\\out.prn", "a-directory.prn", "|exit 3",
                                    "|no-such-command-here", never_done};
#else
    // In turn: a missing directory, a directory, a device that is always full, a command that
    // fails, one that does not exist, one that closes its input, and one that never reads it.
    const std::string settings[] = {"no-such-dir/out.prn", "a-directory.prn", "/dev/full", "|exit 3",
                                    "|/no/such/command",   "|exec 0<&-",      "|sleep 3"};
#endif
    for (const std::string& setting : settings) {
        portable::set_env("WINGDESK_PRINTER", setting.c_str());
        printer_fault_plan short_limits;
        short_limits.time_limit_ms = 300; // the command that never ends is given up soon
        printer_faults_arm(short_limits);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(print_page(std::string(100000, 'x').c_str())) << setting; // more than a pipe holds
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << setting;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << setting;
        printer_faults_disarm();
    }
    // A missing directory is reported, not created.
    EXPECT_FALSE(std::filesystem::exists("no-such-dir"));
}

namespace {

// Appends a stranger's bytes to the page file just before the printer looks
// at its size, as another writer of the same file would.
int another_writer_appends(long, printer_call call, void*)
{
    // The hook runs before every call of the delivery but acts only on the size query, after the
    // page's own bytes were written. Returning 0 lets the call itself go ahead.
    if (call == printer_call::status) {
        std::FILE* f = std::fopen("roster.txt", "ab");
        std::fputs("STRANGER\n", f);
        std::fclose(f);
    }
    return 0;
}

// An errno value returned by the hook makes that call fail with it; the others go ahead.
int status_refused(long, printer_call call, void*) { return call == printer_call::status ? EIO : 0; }

} // namespace

// Each call of an append failed in turn: the page is reported, and what it
// added is cut back to the pages before it unless another writer's bytes
// now end the file.
TEST_F(PrinterDelivery, EachFailedCallOfAnAppendIsReportedAndCutBack)
{
    // The calls count from 1: open, write, sync, close. Error 0 on the write means that half of it
    // gets through: 6 of the 12 bytes of "SECOND PAGE\n", which is "SECOND". That half stays when
    // the size is unknown or a stranger's bytes follow it, since a cut could then take away what
    // is not the page's own.
    struct {
        const char* name;
        long fail_call;
        int error;
        int (*before_call)(long, printer_call, void*);
        const char* left; // the file after the failed page
    } cases[] = {
        {"open", 1, EACCES, nullptr, "FIRST\n"},
        {"write", 2, ENOSPC, nullptr, "FIRST\n"},
        {"half a write", 2, 0, nullptr, "FIRST\n"},
        {"sync", 3, EIO, nullptr, "FIRST\n"},
        {"close", 4, EIO, nullptr, "FIRST\nSECOND PAGE\n"},
        {"half a write, then a stranger", 2, 0, another_writer_appends, "FIRST\nSECONDSTRANGER\n"},
        {"half a write, its file's size unknown", 2, 0, status_refused, "FIRST\nSECOND"},
    };
    testkit::each_case(cases, [&](const auto& c) {
        std::filesystem::remove("roster.txt");
        portable::set_env("WINGDESK_PRINTER", "roster.txt");
        // Printed before the plan is armed, so this page is whole and its calls do not count
        // towards fail_call.
        ASSERT_TRUE(print_page("FIRST\n"));
        printer_fault_plan plan;
        plan.fail_call = c.fail_call;
        plan.error = c.error;
        plan.before_call = c.before_call;
        printer_faults_arm(plan);
        EXPECT_FALSE(print_page("SECOND PAGE\n")) << c.name;
        printer_faults_disarm();
        EXPECT_EQ(file_text("roster.txt"), c.left) << c.name;
    });
}

// A command that cannot start, or whose page or end cannot be had.
TEST_F(PrinterDelivery, EachFailedCallOfACommandIsReported)
{
#ifdef _WIN32
    const std::string command = "|\"" + portable::program_beside("print_sink.exe") + "\" piped.txt";
#else
    const std::string command = "|cat >> piped.txt";
#endif
    portable::set_env("WINGDESK_PRINTER", command.c_str());
    for (long call = 1; call <= 4; ++call) { // start, write, close, wait
        printer_fault_plan plan;
        plan.fail_call = call;
        plan.error = EIO;
        printer_faults_arm(plan);
        EXPECT_FALSE(print_page("PAGE\n")) << call;
        printer_faults_disarm();
    }
    // A plan left at its defaults fails nothing and only counts. Exactly four calls for a good
    // page shows that the loop above failed each of them once.
    printer_fault_plan counting;
    printer_faults_arm(counting);
    EXPECT_TRUE(print_page("PAGE\n"));
    EXPECT_EQ(printer_faults_calls(), 4);
    printer_faults_disarm();
}

TEST_F(PrinterDelivery, APrinterThatNeverTakesThePageDoesNotHangTheProgram)
{
#ifdef _WIN32
    const std::string never_done = "|\"" + portable::program_beside("print_sink.exe") + "\" --hold 3000";
    const std::string settings[] = {never_done};
#else
    // Opening a FIFO for writing normally blocks until a reader opens it, so a plain open would
    // never return here.
    ASSERT_EQ(mkfifo("fifo.prn", 0600), 0); // nobody reads it
    const std::string settings[] = {"fifo.prn", "|sleep 3"};
#endif
    for (const std::string& setting : settings) {
        portable::set_env("WINGDESK_PRINTER", setting.c_str());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(print_page("PAGE\n")) << setting;
        // The commands hold on for 3000 ms, so a printer that merely waited for them to end would
        // miss this bound. No fault plan shortens the limit here: the printer's ordinary one is
        // measured.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900)) << setting;
    }
}
