// The command line of the live program.
#pragma once

#include <string>
#include <vector>

#include "shell/cues.h"

namespace zelkar {

// The window of --window: 320 x 240 times this, 960 x 720 unless --scale says otherwise.
inline constexpr int default_window_scale = 3;
inline constexpr int max_window_scale = 16;

enum class DisplayMode { full_screen, window };

struct ShowOptions {
    std::string module;  // the module to play; empty: zelkar.xm where the show looks for it
    DisplayMode display = DisplayMode::full_screen;
    int scale = default_window_scale;  // the window's size, 320 x 240 times this
    bool no_prompt = false;            // start as if "Run it" had been chosen
    CueRequest cues;                   // --cues and --loop
    int subsong = 0;                   // --subsong: the module's subsong to play
};

// What the command line asks for.
enum class CommandLine { run, help, version, usage_error };

// Reads the arguments (GNU conventions: options and the module in any order,
// "--scale=N" or "--scale N", unambiguous abbreviations, "--" ends the
// options). On a usage error `error` holds a one-line reason.
CommandLine parse_show_options(int argc, char* const* argv, ShowOptions& options, std::string& error);

// The text of --help.
const char* show_usage_text();

// Where the module played when none is named (default_module_file) is looked
// for, in turn: the working folder, the program's own folder, and
// ../share/zelkar seen from it (an installation's layout, also inside the
// unpacked tar.gz). `program_folder` empty: only the working folder.
std::vector<std::string> default_module_places(const std::string& program_folder);

}  // namespace zelkar
