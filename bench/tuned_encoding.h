// The benchmark's yardstick: for a change of screen, the shortest encoding
// this encoder can find for a terminal type, searched apart from the
// program's writer (a shortest path over the screen's cells with the pen as
// state, each scroll and clear tried before it), and verified by replaying it
// through libvterm after what the terminal had been sent before.
#pragma once

#include <string>

namespace tuned {

// Loads the terminal type's description; false when terminfo has no such
// type or the type is one this encoder cannot write for (no cursor
// addressing, attributes other than plain ANSI SGR).
bool load(const char* term);
void unload();

// The shortest encoding found that turns what the terminal shows after
// `sent` (from a cleared 25x80 terminal) into what it shows after `sent` and
// `change`, the cursor included. Empty when the search failed; `verified`
// tells whether its replay showed exactly that screen.
std::string encode(const std::string& sent, const std::string& change, bool& verified);

// Cells that look different after `sent` and after `sent` and `change`.
int changed_cells(const std::string& sent, const std::string& change);

} // namespace tuned
