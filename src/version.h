// The program's version, as the product line and `wingdesk --version` give it.
#pragma once

#define WINGDESK_VERSION "1.00 beta"
// The same in the four numbers of Windows' version resource: major, minor
// (as a number: "1.05" is 1, 5), 0, 0.
#define WINGDESK_VERSION_WORDS 1, 0, 0, 0
