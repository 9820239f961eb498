// Where the program keeps its own state (the campaign history), outside
// the game folder: the system's place for it, the current folder's
// absolute path and the one path of a folder however it is spelt, and the
// environment that can name another place. Names and values are UTF-8
// (from the wide ones on Windows).
#pragma once

#include <string>

namespace state_place {

// The value of an environment variable; false when it is not set.
bool env(const char* name, std::string& value);
// The current directory's absolute path; "" on failure.
std::string current_dir();
// The folder at path by the one path the system knows it by, whichever
// way path spells it: on POSIX systems realpath's (links, "." and ".."
// resolved); on Windows the final path of a handle to the folder, with
// the long names and their case as the file system keeps them, without
// the "\\?\" prefix ("\\?\UNC\server" as "\\server"). "" when the
// system cannot say (some network file systems).
std::string final_path(const std::string& path);
// A final path in the form two of them are compared in: folded to one
// case on Windows, whose file systems ignore case; as it is elsewhere.
std::string compared_form(const std::string& final_path);
// Where this system keeps a program's state: $XDG_STATE_HOME/wingdesk or
// ~/.local/state/wingdesk, ~/Library/Application Support/wingdesk on macOS,
// %LOCALAPPDATA%\wingdesk on Windows; "" when no home is known.
std::string default_dir();
// The separator between a folder and a name in a path.
char separator();
// This process's id, for a name no other process running now can make.
unsigned long process_id();

} // namespace state_place
