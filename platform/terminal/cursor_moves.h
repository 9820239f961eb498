// The cursor-move planner: the fewest bytes that take a terminal's cursor
// from one cell to another with the strings it has (absolute moves, single
// and counted steps, carriage return, home), as curses plans its moves.
// Pure: the frame differ (frame_diff.h) asks it for every move it makes.
#pragma once

#include <string>

#include "caps.h"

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
