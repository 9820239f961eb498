// The strings of the terminal types the tests draw on, as their terminfo
// entries describe them, and the bytes of a frame made readable.
#pragma once

#include <string>

#include "terminal/caps.h"

namespace caps_fixture {

// An xterm's strings (TERM=xterm-256color).
inline terminal_caps xterm_caps()
{
    terminal_caps caps;
    caps.colours = colour_mode::sixteen;
    caps.bce = true;
    for (int i = 0; i < 16; ++i)
        caps.fg[i] = "\x1b[" + std::to_string(i < 8 ? 30 + i : 82 + i) + "m";
    for (int i = 0; i < 8; ++i)
        caps.bg[i] = "\x1b[" + std::to_string(40 + i) + "m";
    caps.sgr0 = "\x1b(B\x1b[m";
    caps.bold = "\x1b[1m";
    caps.blink = "\x1b[5m";
    caps.reverse = "\x1b[7m";
    caps.cr = "\r";
    caps.cud1 = "\n";
    caps.cuu1 = "\x1b[A";
    caps.cuf1 = "\x1b[C";
    caps.cub1 = "\b";
    caps.home = "\x1b[H";
    caps.clear = "\x1b[H\x1b[2J";
    caps.el = "\x1b[K";
    caps.auto_margins = true;
    caps.cup = make_param_cap("\x1b[%i%p1%d;%p2%dH");
    caps.cud = make_param_cap("\x1b[%p1%dB");
    caps.cuu = make_param_cap("\x1b[%p1%dA");
    caps.cuf = make_param_cap("\x1b[%p1%dC");
    caps.cub = make_param_cap("\x1b[%p1%dD");
    caps.hpa = make_param_cap("\x1b[%i%p1%dG");
    caps.vpa = make_param_cap("\x1b[%i%p1%dd");
    caps.ech = make_param_cap("\x1b[%p1%dX");
    caps.csr = make_param_cap("\x1b[%i%p1%d;%p2%dr");
    caps.ind = "\n";
    caps.ri = "\x1bM";
    caps.indn = make_param_cap("\x1b[%p1%dS");
    caps.rin = make_param_cap("\x1b[%p1%dT");
    caps.dl = make_param_cap("\x1b[%p1%dM");
    caps.il = make_param_cap("\x1b[%p1%dL");
    caps.dl1 = "\x1b[M";
    caps.il1 = "\x1b[L";
    caps.ich = make_param_cap("\x1b[%p1%d@");
    caps.smir = "\x1b[4h";
    caps.rmir = "\x1b[4l";
    caps.rep = "%p1%c\x1b[%p2%{1}%-%db";
    finish_caps(caps);
    return caps;
}

// The other terminal types as their terminfo entries describe them, from
// the xterm's strings.
inline terminal_caps tmux_caps() // no bce, no ech, no rep
{
    terminal_caps caps = xterm_caps();
    caps.bce = false;
    caps.ech = {};
    caps.rep.clear();
    finish_caps(caps);
    return caps;
}

inline terminal_caps kitty_caps() // no bce
{
    terminal_caps caps = xterm_caps();
    caps.bce = false;
    return caps;
}

inline terminal_caps linux_caps() // 8 colours; no indn, rin, ich, rep; ich1
{
    terminal_caps caps = xterm_caps();
    caps.colours = colour_mode::eight_bold;
    caps.indn = caps.rin = caps.ich = {};
    caps.ich1 = "\x1b[@";
    caps.rep.clear();
    finish_caps(caps);
    return caps;
}

inline terminal_caps vt100_caps() // no colours; a region, ind and ri and nothing else of the kind
{
    terminal_caps caps = xterm_caps();
    caps.colours = colour_mode::mono;
    caps.bce = false;
    caps.hpa = caps.vpa = caps.ech = caps.indn = caps.rin = caps.dl = caps.il = caps.ich = {};
    caps.dl1.clear();
    caps.il1.clear();
    caps.smir.clear();
    caps.rmir.clear();
    caps.rep.clear();
    finish_caps(caps);
    return caps;
}

inline terminal_caps ansi_caps() // no region: rows deleted and inserted; the last cell scrolls
{
    terminal_caps caps = xterm_caps();
    caps.colours = colour_mode::eight_bold;
    caps.bce = false;
    caps.last_cell_scrolls = true;
    caps.csr = {};
    caps.ri.clear();
    caps.smir.clear();
    caps.rmir.clear();
    finish_caps(caps);
    return caps;
}

inline void expand_as_ansi(std::string& out, const std::string& text, int a, int b)
{
    // Stands in for tparm: the forms used here are the xterm's.
    if (text == "%p1%c\x1b[%p2%{1}%-%db") {
        out += static_cast<char>(a);
        out += "\x1b[" + std::to_string(b - 1) + "b";
        return;
    }
    const param_cap cap = make_param_cap(text);
    const int add = cap.one_based ? 1 : 0;
    out += "\x1b[" + std::to_string(a + add);
    if (cap.params == 2)
        out += ";" + std::to_string(b + add);
    out += cap.final_byte;
}

// The parameterised strings formatted by an expand function, as a terminal
// whose strings are not in the ANSI form has them formatted by tparm.
inline void expanded_by_tparm(terminal_caps& caps)
{
    for (param_cap* p : {&caps.cup, &caps.cud, &caps.cuu, &caps.cuf, &caps.cub, &caps.hpa, &caps.vpa,
                         &caps.ech, &caps.csr, &caps.indn, &caps.rin, &caps.dl, &caps.il, &caps.ich})
        p->ansi = false;
    caps.rep_ansi = false;
    caps.expand = expand_as_ansi;
}

// Escape, line feed, carriage return and backspace spelt out.
inline std::string printable(const std::string& bytes)
{
    std::string out;
    for (char ch : bytes) {
        if (ch == '\x1b')
            out += "\\e";
        else if (ch == '\n')
            out += "\\n";
        else if (ch == '\r')
            out += "\\r";
        else if (ch == '\b')
            out += "\\b";
        else
            out += ch;
    }
    return out;
}

} // namespace caps_fixture
