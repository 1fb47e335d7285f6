// The command line of the live program.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "show/cues.h"

namespace zelkar {

// The window of --window is 320 x 240 times a whole number: the one --scale
// gives, or else the largest that fits the screen with the window's frame.
inline constexpr int scale_to_fit = 0;
inline constexpr int max_window_scale = 16;

enum class DisplayMode { full_screen, window };

// --audio-delay: milliseconds more (or, negative, less) between the sound
// output and the ear than the output reports, at most this much either way.
inline constexpr int max_audio_delay_ms = 2000;

struct ShowOptions {
    std::string module;  // the module to play; empty: zelkar.xm where the show looks for it
    DisplayMode display = DisplayMode::full_screen;
    int scale = scale_to_fit;  // the window's size, 320 x 240 times this
    bool no_prompt = false;            // start as if "Run it" had been chosen
    CueRequest cues;                   // --cues
    SongChoice song;                   // --subsong and --loop
    int audio_delay_ms = 0;            // --audio-delay
};

// What the command line asks for.
enum class CommandLine { run, help, version, usage_error };

// Reads the arguments (GNU conventions: options and the module in any order,
// "--scale=N" or "--scale N", unambiguous abbreviations, "--" ends the
// options). On a usage error `error` holds a one-line reason.
CommandLine parse_show_options(int argc, char* const* argv, ShowOptions& options, std::string& error);

// Reads a value of --audio-delay: a whole number of milliseconds, a sign
// allowed, from -max_audio_delay_ms to max_audio_delay_ms. False if it is not one.
bool parse_audio_delay(const std::string& text, int& ms);

// The one-line reason for a value of --audio-delay that parse_audio_delay refuses.
std::string audio_delay_wanted(const std::string& text);

// The text of --help.
const char* show_usage_text();

// Where the module played when none is named (default_module_file) is looked
// for, in turn: the working folder, the program's own folder, and
// ../share/zelkar seen from it (an installation's layout, also inside the
// unpacked tar.gz). `program_folder` empty: only the working folder.
std::vector<std::string> default_module_places(const std::string& program_folder);

// The module played when none is named, and where else it was looked for.
struct DefaultModule {
    // The first of default_module_places that `exists`; if none does, the
    // working folder's, so that its report names the working folder.
    std::string file;
    // When none exists and the program's folder is known, the other places
    // for that report: "beside the program in DIR and in DIR/../share/zelkar"
    // (the folders spelt out); otherwise empty.
    std::string also_looked;
};
DefaultModule find_default_module(const std::string& program_folder,
                                  const std::function<bool(const std::string&)>& exists);

}  // namespace zelkar
