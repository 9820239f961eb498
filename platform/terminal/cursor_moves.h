// The cursor-move planner: the fewest bytes that take a terminal's cursor
// from one cell to another with the strings it has (absolute moves, single
// and counted steps, carriage return, home), as curses plans its moves.
// Pure: the frame differ (frame_diff.h) asks it for every move it makes.
#pragma once

#include <string>

#include "caps.h"
#include "console.h"

// The shortest of several byte strings that do the same.
struct cheapest {
    std::string best;
    bool found = false;
    void consider(const std::string& s);
};

// Appends the cheaper of a one-step string repeated n times (at most `most`
// times) and the counted form; false, with nothing appended, when the
// terminal has neither.
bool cheapest_steps(std::string& out, const terminal_caps& caps, const std::string& one,
                    const param_cap& many, int n, int most = 8);

// Appends the cheapest move from row fr, column fc to row tr, column tc
// (0-based); fr < 0 when where the cursor is is unknown, which leaves the
// moves that need no starting point.
// The moves are chosen by their lengths, counted before anything is written.
void plan_cursor_move(std::string& out, const terminal_caps& caps, int fr, int fc, int tr, int tc);
// The bytes plan_cursor_move would append, without writing them.
std::size_t cursor_move_cost(const terminal_caps& caps, int fr, int fc, int tr, int tc);

// The moves of one terminal, chosen as plan_cursor_move chooses them, from
// the ways along the columns and rows between the screen's cells and the
// addressed move to each, kept as they are first worked out: the frame
// differ asks for thousands of moves a frame. The terminal's strings are
// given with every question and must be the same each time.
class cursor_planner {
public:
    std::size_t cost(const terminal_caps& caps, int fr, int fc, int tr, int tc) const;
    void move(std::string& out, const terminal_caps& caps, int fr, int fc, int tr, int tc) const;

    struct entry {
        unsigned char way, known, found;
        unsigned short cost;
    };

private:
    friend struct kept_ways;
    mutable entry vertical_[SCREEN_ROWS][SCREEN_ROWS]{};
    mutable entry horizontal_[SCREEN_COLS + 1][SCREEN_COLS]{}; // from a column or the margin
    mutable entry addressed_[SCREEN_ROWS][SCREEN_COLS]{};
};
