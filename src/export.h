// The squadrons as text: --dump writes every squadron's name, pilot count,
// pilots and supply inventory to the standard output, in columns (in the
// locale's character set), as JSON or as CSV (both UTF-8), or into a file of
// the user's (--output), also as a spreadsheet's own text form (--excel);
// --diff, the debrief, what changed since an entry of the campaign history.
// Only reads the game folder: nothing here writes its files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "changes.h"
#include "cp437.h"

// csv and excel are the same table of pilots (csv_supply, excel_supply: of
// supplies); excel parts its cells by tabs, as a spreadsheet's own text
// form does.
enum class dump_format { text, json, csv, csv_supply, excel, excel_supply };

// The dump of the current folder's squadrons (only: one of them, or -1 for
// all) into out; text in the character set of glyphs. The program's
// status: 0 done, 1 a squadron's files missing, short or refused, 2 no
// such squadron; why holds the line for the standard error. A squadron
// whose files cannot be read: with refused given, it is left out of the
// dump and named there, a line each, and the others are dumped (status
// 1); without, nothing of the dump is kept.
int dump_squadrons(dump_format format, int only, const glyph_set& glyphs, std::string& out, std::string& why,
                   std::vector<std::string>* refused = nullptr);

// The debrief of the current folder: per squadron in play, each field that
// differs between history entry id (null: the squadron's last entry) and
// its files, as lines of text in glyphs, or as a JSON list of changes. The
// history must be started. Status as for the dump; 2 also for an unknown
// id or a history that cannot be read.
// only: one squadron, -1 for all.
int diff_squadrons(const char* id, bool as_json, const glyph_set& glyphs, std::string& out, std::string& why,
                   int only = -1);

// Writes text whole to out and flushes it: 0, or 1 with one line on the
// standard error, naming what, when the write fails (a closed pipe, a full
// disk).
int write_output(std::FILE* out, const std::string& text, const char* what = "the dump");

// The character set of the locale, as the terminal's screens use it, and
// CP437 bytes in a character set: every byte a glyph, none a control byte
// for the terminal.
glyph_set locale_glyphs();
std::string in_glyphs(const std::string& bytes, const glyph_set& glyphs);

// The file --output=FILE names: its folder by its final path and its name.
// Taken before the program enters DIR, so that a relative FILE is where the
// command was given. False with the line for the standard error when FILE
// names no file in a folder that is there.
struct output_file {
    std::string folder;
    std::string name;
};
bool output_file_of(const char* file, output_file& out, std::string& why);

// The UTF-8 text in the form a spreadsheet on Windows opens in columns with
// every accent, whatever its list separator: UTF-16LE after its byte-order
// mark, each line ending in CR LF.
std::string excel_bytes(const std::string& utf8);

// The bytes as the whole of the file, put in its place in one step (a file
// beside it, written, flushed to disk and renamed), so that a failure
// leaves the file as it was. One of the game's own files (a roster, a
// campaign file, the squadron names) in the current folder is refused
// (status 2); a failed write gives status 1; each with its line said.
int write_output_file(const output_file& file, const std::string& bytes);

// The commands: the dump (only: as for dump_squadrons) and the debrief of
// the current folder written to the standard output, the dump into output
// where given; the program's exit status.
int dump_command(dump_format format, int only, const output_file* output = nullptr);
int diff_command(const char* id, bool as_json, int only = -1);

// A name or callsign as typed in the locale's character set (glyphs) in
// the files' CP437, upper-cased as the roster stores it; false when a
// character has no CP437 form or is a control character.
bool asked_text(const char* typed, const glyph_set& glyphs, std::string& cp437);

// The debrief's words for what changed of the pilot in slot of after since
// before, a rename first ("KIA -> ACTIVE; Purple Heart -1"); "" when
// nothing did. CP437.
std::string pilot_changes_text(const squadron_state& before, const squadron_state& after, int slot);

// A pilot's career (name and callsign, "" for any, as asked_text gives
// them; only: one squadron, -1 for all): oldest first, each entry of the
// history where he changed, with what changed, then his totals; or as a
// JSON list of changes ({entry, time, field, old, new}) and his totals.
// Status: 0 done, 2 no such pilot, several, no such squadron, or a
// history that cannot be read. The history must be started.
int career_lines(const std::string& name, const std::string& callsign, int only, bool as_json,
                 const glyph_set& glyphs, std::string& out, std::string& why);
int career_command(const char* name, const char* callsign, int only, bool as_json);
