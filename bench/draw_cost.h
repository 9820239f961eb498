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
// An arrow key that scrolls the grid's view is a scroll.
enum kind { grid_arrow, grid_scroll, grid_page, menu_move, screen_change, kinds };
const char* kind_name(int k);

struct frame {
    screen_state screen;
    int kind = screen_change;
};

struct drawer_figures {
    std::vector<std::size_t> bytes;                // per frame (the same in every run)
    std::vector<double> ms[kinds];                 // every frame of the kind in every run
    std::vector<unsigned long long> instructions;  // per frame, when counted
    unsigned long long unchanged_instructions = 0; // the last frame drawn again
    double median_ms(int k) const;
    // Per frame of the kind; -1 when not counted.
    double mean_instructions(int k, const std::vector<frame>& frames) const;
};

struct figures {
    bool ok = false;
    std::string note, count_note;
    drawer_figures ours, curses;
};

// Draws the frames `runs` times from a fresh terminal for the type, which
// terminfo must know.
figures measure(const char* term, const std::vector<frame>& frames, int runs);

// Frames kept in a file, after a header of numbers.
bool write_frames(const std::string& path, const std::vector<frame>& frames, const std::vector<int>& head);
std::vector<frame> read_frames(const std::string& path, std::vector<int>& head);

// The instructions of each frame's drawing by the writer and by ncurses,
// counted by callgrind (valgrind --tool=callgrind) in a child: this program
// (`self`) started with --count, which calls count_child. Left empty, with a
// note, where valgrind cannot count.
void count(const char* self, const char* term, const std::vector<frame>& frames, figures& f);
// The child's side: the frames read from the file, drawn once by each,
// every frame's drawing dumped apart.
int count_child(const char* term, const char* frames_path);

} // namespace draw_cost
