// The frame differ: the console drawn on a terminal by difference. The
// writer remembers what the terminal shows, cell by cell, with its cursor and
// its current colours, and turns each new frame into the few bytes that
// change it: rows that moved scrolled into place, the changed cells only, the
// cheapest cursor move to each run of them (cursor_moves.h), runs of one
// character repeated or erased, colours only where a visible cell needs them.
// Pure: the terminal's escape strings come in, the bytes are appended to a
// buffer that the caller writes out in one go.
//
// Files by job: frame_diff.cpp walks the frame, pens.cpp sets the colours,
// erases.cpp erases, clears and repeats runs, scrolls.cpp finds and moves
// scrolled rows; frame_looks.h compares cells for all of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "caps.h"
#include "console.h"
#include "cursor_moves.h"

// ANSI colour number (0 black, 1 red, 4 blue, +8 bright) of a CGA colour
// 0..15; the two orders differ (CGA 1 is blue, 4 red).
int cga_to_ansi_color(int cga);

// What the terminal is set to draw with. A colour of -1 is the terminal's
// own default; a monochrome pen has no colours.
struct terminal_pen {
    signed char fg = -1;
    signed char bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const terminal_pen&) const = default;
};

// The pen for a CGA attribute: 16 colours as they are; 8 colours with bold
// for the bright text colours. Without colours the attribute is a monochrome
// one (see monochrome_screen): reverse video for any background but black,
// bold for other bright text.
terminal_pen pen_of(unsigned char attr, colour_mode mode);

class screen_writer {
public:
    // Draws with the terminal's strings, kept as they are given.
    explicit screen_writer(terminal_caps caps = terminal_caps{});

    // The terminal's size; whatever it shows is then unknown.
    void resize(int rows, int cols);
    // The terminal shows something unknown (at the start, after a resize or
    // a notice): the next frame clears it and draws everything.
    void forget();
    // The terminal's colours are its defaults (after sgr0 was sent).
    void pen_reset();

    // Appends what turns the terminal's screen into `screen`, the cursor
    // placed at the console's cursor. The colours stay set afterwards. A
    // terminal without colours is sent the monochrome form of the screen,
    // and the difference is taken on that.
    void draw(std::string& out, const screen_state& screen);

    // Appends a cleared screen in the terminal's own colours with the lines
    // from its top left; the next frame draws everything again.
    void show_lines(std::string& out, const std::vector<std::string>& text);

private:
    struct view {
        screen_cell cells[SCREEN_ROWS][SCREEN_COLS];
        bool known;                  // cells holds what the terminal shows
        bool row_known[SCREEN_ROWS]; // false: a row let in by a scroll in colours unknown
        bool corner_stale;           // the bottom-right cell could not be painted
        int row, col;                // the cursor, 0-based; -1 when unknown
        bool wrap_pending;           // at the right margin: only the next character goes to row, col
        terminal_pen pen;
        bool pen_known;
        // The looks of each row hashed, worked out when the scrolls are
        // looked for; 0 until then and once the row is written.
        mutable std::uint64_t hashes[SCREEN_ROWS];
    };
    // Rows top..bot (0-based) moved up by n rows (n > 0) or down by -n.
    struct scroll_move {
        int top, bot, n;
    };

    // The frame's cell not what the terminal shows (inline, frame_looks.h).
    bool changed(const screen_state& s, int r, int c) const;
    // Row r of the frame the same cells as the terminal's (inline, frame_looks.h);
    // false tells nothing.
    bool row_unchanged(const screen_state& s, int r) const;

    // The walk over the frame (frame_diff.cpp).
    // False, the view then in doubt, once `out` reaches `limit` bytes.
    bool update(std::string& out, const screen_state& s, std::size_t limit = std::string::npos);
    // The fewest bytes that can paint the frame, counted up to `enough`.
    std::size_t runs_to_paint(const screen_state& s, std::size_t enough = std::string::npos) const;
    void draw_frame(std::string& out, const screen_state& s);
    bool corner_erasable(const screen_state& s) const;
    void paint_last_cell(std::string& out, const screen_state& s);
    void move_to(std::string& out, const screen_state* s, int r, int c, bool writes = false);
    void plan_move(std::string& out, int r, int c) const;
    std::size_t move_cost(int r, int c) const; // the bytes plan_move would append
    void put(std::string& out, int r, int c, screen_cell cell);
    std::size_t glyph(char* utf8, unsigned char ch) const;

    // Pens (pens.cpp).
    void set_pen(std::string& out, const terminal_pen& p);
    void pen_for(std::string& out, const screen_state& s, int r, int c);

    // Runs erased or repeated, the screen cleared (erases.cpp).
    bool erasable(const terminal_pen& p) const;
    int dominant_blank_attr(const screen_state& s, int& count) const;
    void clear(std::string& out, const screen_state& s);
    bool try_erase(std::string& out, const screen_state& s, int r, int& c);
    bool try_repeat(std::string& out, const screen_state& s, int& r, int& c);
    bool repeat_bytes(std::string& out, unsigned char ch, int n) const;

    // Rows scrolled into place (scrolls.cpp).
    bool row_shows(const screen_state& s, int new_row, int old_row) const;
    int row_cost(const screen_state& s, int new_row, int old_row) const;
    void scroll_and_update(std::string& out, const screen_state& s);
    bool few_rows_changed(const screen_state& s) const;
    std::vector<scroll_move> find_scrolls(const screen_state& s) const;
    bool let_in_pen(const screen_state& s, int first, int last, terminal_pen& chosen) const;
    bool scroll(std::string& out, const screen_state& s, const scroll_move& m, bool their_pen);

    // The pen of each attribute, as pen_of gives it for the terminal's colours.
    const terminal_pen& pen(unsigned char attr) const { return pens_[attr]; }

    // The frames of a terminal without colours (frame_diff.cpp).
    struct monochrome {
        screen_state in, out; // the last frame and its monochrome form
        int backgrounds[8];   // cells of each background in `in`
        int dominant;
        unsigned char attrs[256]; // the monochrome attribute of each, on the dominant background
        bool known;
    };
    void to_monochrome(const screen_state& s);

    terminal_caps caps_;
    cursor_planner moves_; // with caps_
    terminal_pen pens_[256];
    unsigned char glyph_bytes_[256]; // the length of each character's glyph
    int rows_ = SCREEN_ROWS;
    int cols_ = SCREEN_COLS;
    view v_{};
    mutable std::uint64_t
        frame_hashes_[SCREEN_ROWS]{}; // the frame's rows hashed as the scrolls were looked for
    monochrome mono_{};
};
