// The DOS keys of the browser's key names (KeyboardEvent.key): a plain
// key's byte, or 0 for an extended key with its scan code. The page turns
// key events into DOS keys by this table; the browser test's native session
// turns the same names into the keys of the headless screens by it.
#pragma once

#include "console.h"

struct page_key {
    const char* name;
    int code;
    int scan;
};
constexpr page_key page_keys[] = {
    {"Escape", key_code::ESC, 0},
    {"Enter", key_code::ENTER, 0},
    {"Tab", key_code::TAB, 0},
    {"Backspace", key_code::BACKSPACE, 0},
    {"Home", 0, scan::HOME},
    {"ArrowUp", 0, scan::UP},
    {"PageUp", 0, scan::PGUP},
    {"ArrowLeft", 0, scan::LEFT},
    {"ArrowRight", 0, scan::RIGHT},
    {"End", 0, scan::END},
    {"ArrowDown", 0, scan::DOWN},
    {"PageDown", 0, scan::PGDN},
    {"F1", 0, scan::F1},
    {"F2", 0, scan::F2},
    {"F3", 0, scan::F3},
    {"F4", 0, scan::F4},
    {"F5", 0, scan::F5},
    {"F6", 0, scan::F6},
    {"F7", 0, scan::F7},
    {"F8", 0, scan::F8},
    {"F9", 0, scan::F9},
    {"F10", 0, scan::F10},
};
constexpr int PAGE_KEYS = static_cast<int>(sizeof page_keys / sizeof page_keys[0]);
