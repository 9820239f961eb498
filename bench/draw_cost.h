// The writer's cost beside ncurses': the same frames drawn for a terminal
// type by the program's screen writer and by ncurses' doupdate (the cells
// with their colours as curses attributes, newterm on an output that only
// counts), the bytes of each frame and the processor time of each, over
// many runs. Kept apart from the benchmark because <curses.h> defines a
// macro for every capability name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "console.h"

namespace draw_cost {

// What a frame answers: the key classes the times are told by.
enum kind { grid_arrow, grid_page, menu_move, screen_change, kinds };
const char* kind_name(int k);

struct frame {
    screen_state screen;
    int kind = screen_change;
};

struct drawer_figures {
    std::vector<std::size_t> bytes; // per frame (the same in every run)
    std::vector<double> ms[kinds];  // every frame of the kind in every run
    double median_ms(int k) const;
};

struct figures {
    bool ok = false;
    std::string note;
    drawer_figures ours, curses;
};

// Draws the frames `runs` times from a fresh terminal for the type, which
// terminfo must know.
figures measure(const char* term, const std::vector<frame>& frames, int runs);

} // namespace draw_cost
