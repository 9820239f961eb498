#include "terminfo.h"

#include <cstdlib>
#include <optional>

#include <term.h>

#include "terminfo_source.h"
#include "tiparm.h"

namespace {

// The type loaded, as named (TERM when none was).
std::string loaded_type;
// The built-in description in use, when the database had none.
std::optional<terminfo_entry> builtin;

} // namespace

bool terminfo_load(int fd, const char* type)
{
    int err = 0;
    const char* name = type != nullptr ? type : std::getenv("TERM");
    loaded_type = name != nullptr ? name : "";
    if (setupterm(curses_name(type), fd, &err) == 0 && err == 1)
        return true;
    return name != nullptr && terminfo_load_builtin(name);
}

bool terminfo_load_builtin(const char* type)
{
    terminfo_entry entry;
    const char* source = builtin_terminfo_source(type);
    if (source == nullptr || !parse_terminfo_source(source, entry))
        return false;
    builtin = std::move(entry);
    loaded_type = type;
    return true;
}

void terminfo_unload()
{
    builtin.reset();
    if (cur_term != nullptr)
        del_curterm(cur_term);
    cur_term = nullptr;
}

std::string terminfo_string(const char* name)
{
    if (builtin) {
        const auto it = builtin->strings.find(name);
        return it != builtin->strings.end() ? without_padding(it->second.c_str()) : std::string();
    }
    const char* s = tigetstr(curses_name(name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1))
        return {};
    return without_padding(s);
}

param_cap terminfo_param(const char* name) { return make_param_cap(terminfo_string(name)); }

int terminfo_number(const char* name)
{
    if (builtin) {
        const auto it = builtin->numbers.find(name);
        return it != builtin->numbers.end() ? it->second : -1;
    }
    int n = tigetnum(curses_name(name));
    return n < 0 ? -1 : n;
}

bool terminfo_flag(const char* name)
{
    if (builtin)
        return builtin->flags.count(name) != 0;
    return tigetflag(curses_name(name)) > 0;
}

std::string terminfo_expand(const std::string& text, int a, int b)
{
    if (text.empty())
        return {};
    return without_padding(terminal_tiparm(text, a, b).c_str());
}

void terminfo_expand_into(std::string& out, const std::string& text, int a, int b)
{
    out += terminfo_expand(text, a, b);
}

namespace {

void load_caps(terminal_caps& caps)
{
    caps = terminal_caps{};
    const int colours = terminfo_number("colors");
    const std::string setaf = terminfo_string("setaf");
    const std::string setab = terminfo_string("setab");
    caps.colours = colour_mode::mono;
    if (colours >= 8 && !setaf.empty() && !setab.empty()) {
        caps.colours = colours >= 16 ? colour_mode::sixteen : colour_mode::eight_bold;
        const int fg_count = caps.colours == colour_mode::sixteen ? 16 : 8;
        for (int i = 0; i < fg_count; ++i)
            caps.fg[i] = terminfo_expand(setaf, i);
        for (int i = 0; i < 8; ++i)
            caps.bg[i] = terminfo_expand(setab, i);
    }
    caps.bce = terminfo_flag("bce");
    // A terminal that wraps but cannot be told to (tmux, screen) may have
    // been left with wrapping off: no wrap is relied on there. The corner
    // still may scroll.
    caps.auto_margins = terminfo_flag("am") && !terminfo_string("smam").empty();
    caps.last_cell_scrolls = terminfo_flag("am") && !terminfo_flag("xenl");
    caps.sgr0 = terminfo_string("sgr0");
    caps.bold = terminfo_string("bold");
    caps.blink = terminfo_string("blink");
    caps.reverse = terminfo_string("rev");
    caps.cr = terminfo_string("cr");
    caps.cud1 = terminfo_string("cud1");
    caps.cuu1 = terminfo_string("cuu1");
    caps.cuf1 = terminfo_string("cuf1");
    caps.cub1 = terminfo_string("cub1");
    caps.home = terminfo_string("home");
    caps.clear = terminfo_string("clear");
    caps.el = terminfo_string("el");
    caps.cup = terminfo_param("cup");
    caps.cud = terminfo_param("cud");
    caps.cuu = terminfo_param("cuu");
    caps.cuf = terminfo_param("cuf");
    caps.cub = terminfo_param("cub");
    caps.hpa = terminfo_param("hpa");
    caps.vpa = terminfo_param("vpa");
    caps.ech = terminfo_param("ech");
    caps.csr = terminfo_param("csr");
    caps.indn = terminfo_param("indn");
    caps.rin = terminfo_param("rin");
    caps.dl = terminfo_param("dl");
    caps.il = terminfo_param("il");
    caps.ich = terminfo_param("ich");
    caps.ind = terminfo_string("ind");
    caps.ri = terminfo_string("ri");
    caps.dl1 = terminfo_string("dl1");
    caps.il1 = terminfo_string("il1");
    caps.ich1 = terminfo_string("ich1");
    caps.smir = terminfo_string("smir");
    caps.rmir = terminfo_string("rmir");
    caps.rep = terminfo_string("rep");
    caps.expand = terminfo_expand_into;
    finish_caps(caps);
}

// A mode the screen is drawn in: `on` joins what is sent whenever the
// screen is entered, `off` what is sent on every way out, the last mode
// switched on the first switched off.
void add_mode(terminal_profile& p, const std::string& on, const std::string& off)
{
    p.modes_on += on;
    p.modes_off.insert(0, off);
}

// The modes the screen is drawn in, one line a mode.
void add_modes(terminal_profile& p)
{
    add_mode(p, terminfo_string("smam"), ""); // wrapping at the right margin, which the writer relies on
    // Mouse reporting, where the terminal has it and WINGDESK_MOUSE does not
    // say off.
    const mouse_modes mouse =
        mouse_modes_for(!terminfo_string("XM").empty() || !terminfo_string("kmous").empty(),
                        loaded_type.c_str(), std::getenv("WINGDESK_MOUSE"));
    add_mode(p, mouse.on, mouse.off);
}

} // namespace

terminal_profile terminfo_profile()
{
    terminal_profile p;
    load_caps(p.caps);
    p.smcup = terminfo_string("smcup");
    p.rmcup = terminfo_string("rmcup");
    p.csr = terminfo_string("csr");
    p.bel = terminfo_string("bel");
    p.normal_modes = p.caps.sgr0 + terminfo_string("op") + terminfo_string("cnorm");
    add_modes(p);
    p.nel = terminfo_string("nel");
    p.mode_reset = mode_reset({terminfo_string("cnorm"), p.caps.rmir, terminfo_string("flash"),
                               terminfo_string("rmacs"), p.caps.sgr0});
    p.size_rows = terminfo_number("lines");
    p.size_cols = terminfo_number("cols");
    p.cursor_addressing = !p.caps.cup.text.empty();
    return p;
}
