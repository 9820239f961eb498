// The squadrons as text: --dump writes every squadron's name, pilot count,
// pilots and supply inventory to the standard output, in columns (in the
// locale's character set), as JSON or as CSV (both UTF-8). Only reads:
// nothing here writes the game folder.
#pragma once

#include <cstdio>
#include <string>

#include "cp437.h"

enum class dump_format { text, json, csv, csv_supply };

// The dump of the current folder's squadrons (only: one of them, or -1 for
// all) into out; text in the character set of glyphs. The program's
// status: 0 done, 1 a squadron's files missing, short or refused, 2 no
// such squadron; why holds the line for the standard error.
int dump_squadrons(dump_format format, int only, const glyph_set& glyphs, std::string& out, std::string& why);

// Writes text whole to out and flushes it: 0, or 1 with one line on the
// standard error when the write fails (a closed pipe, a full disk).
int write_output(std::FILE* out, const std::string& text);

// When argv holds --dump, runs it and sets status (the program's exit
// status), and returns true; false otherwise.
bool export_command(int argc, char** argv, int& status);
