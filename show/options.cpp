/*
 * Reads the live program's command line into ShowOptions with getopt_long, turning each refused
 * option or value into a one-line reason and CommandLine::usage_error. Once the options are read,
 * help and version are returned before the module argument and the display checks are looked at;
 * the display mode is settled from all the display options together. The same file checks
 * --audio-delay values, builds the --help text, and finds the default module:
 * default_module_places lists where to look, and find_default_module takes the first place the
 * caller's exists accepts or says where else it looked.
 */
#include "show/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "show/intro.h"
#include "base/quoted.h"

namespace zelkar {

namespace {

// Values getopt_long returns for the options without a short form.
enum : int { opt_window = 256, opt_fullscreen, opt_scale, opt_no_prompt, opt_cues, opt_loop, opt_subsong, opt_audio_delay };

// The all-zero entry ends the table; long-only options return values from 256 up, so they never
// clash with 'h', 'V', ':' or '?'.
const option long_options[] = {
    {"window", no_argument, nullptr, opt_window},
    {"fullscreen", no_argument, nullptr, opt_fullscreen},
    {"scale", required_argument, nullptr, opt_scale},
    {"no-prompt", no_argument, nullptr, opt_no_prompt},
    {"cues", required_argument, nullptr, opt_cues},
    {"loop", no_argument, nullptr, opt_loop},
    {"subsong", required_argument, nullptr, opt_subsong},
    {"audio-delay", required_argument, nullptr, opt_audio_delay},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// ':' first: a missing value comes back as ':', apart from an unknown option.
constexpr const char* short_options = ":hV";

// Accepts only plain digits within 1..max_window_scale: "3" gives 3, while "0", "17", "+3", " 3",
// "3x" and an empty text all return false and leave value untouched.
bool parse_scale(const char* text, int& value) {
    if (*text < '0' || *text > '9') return false;  // no sign, no blank
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    // A non-zero errno covers digit strings too long for a long; end not at '\0' means trailing
    // characters.
    if (errno != 0 || *end != '\0' || parsed < 1 || parsed > max_window_scale) return false;
    value = static_cast<int>(parsed);
    return true;
}

// The option as the user wrote it, without a value after '='.
std::string as_written(const char* argument) {
    // "--scale=abc" gives "--scale", and "--loop" stays as it is.
    const char* equals = std::strchr(argument, '=');
    return equals == nullptr ? std::string(argument) : std::string(argument, equals);
}

}  // namespace

// "+250" gives 250 and "-2000" gives -2000; "", "-", "1.5" and "2001" return false and leave ms as
// it was.
bool parse_audio_delay(const std::string& text, int& ms) {
    // A sign at most, then digits only: no blanks, no fractions.
    const std::size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (text.size() == sign || text.find_first_not_of("0123456789", sign) != std::string::npos) return false;
    errno = 0;
    // strtol reads the sign itself, and the checks above guarantee it stops at the end of the
    // text.
    const long parsed = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed < -max_audio_delay_ms || parsed > max_audio_delay_ms) return false;
    ms = static_cast<int>(parsed);
    return true;
}

// For "abc" this reads "--audio-delay wants a whole number of milliseconds from -2000 to 2000, not
// " followed by quoted_name("abc").
std::string audio_delay_wanted(const std::string& text) {
    return "--audio-delay wants a whole number of milliseconds from -" + std::to_string(max_audio_delay_ms) +
           " to " + std::to_string(max_audio_delay_ms) + ", not " + quoted_name(text);
}

CommandLine parse_show_options(int argc, char* const* argv, ShowOptions& options, std::string& error) {
    bool asked_window = false;
    bool asked_full_screen = false;
    bool asked_scale = false;
    bool help = false;
    bool version = false;

    optind = 0;  // starts getopt afresh, also for a second command line
    opterr = 0;  // the reasons below replace getopt's own messages
    for (;;) {
        // Inside a cluster of short options getopt_long does not move optind, so the argument read
        // is still argv[previous]; otherwise it is the one just before the new optind.
        const int previous = optind;
        const int choice = getopt_long(argc, argv, short_options, long_options, nullptr);
        if (choice == -1) break;
        // The argument just read (a short option may share it with others).
        const char* argument = argv[optind > previous ? optind - 1 : previous];
        switch (choice) {
            case opt_window: asked_window = true; break;
            case opt_fullscreen: asked_full_screen = true; break;
            case opt_no_prompt: options.no_prompt = true; break;
            case opt_loop: options.song.loop = true; break;
            case opt_cues:
                // parse_cues writes its own reason into error; by_hand is set only once the cues
                // have been read.
                if (!parse_cues(optarg, options.cues.cues, error)) return CommandLine::usage_error;
                options.cues.by_hand = true;
                break;
            case opt_subsong:
                if (!parse_subsong(optarg, options.song.subsong)) {
                    error = std::string("--subsong wants a whole number from 0 to 255, not '") + optarg + "'";
                    return CommandLine::usage_error;
                }
                break;
            case opt_audio_delay:
                if (!parse_audio_delay(optarg, options.audio_delay_ms)) {
                    error = audio_delay_wanted(optarg);
                    return CommandLine::usage_error;
                }
                break;
            case 'h': help = true; break;
            case 'V': version = true; break;
            case opt_scale:
                if (!parse_scale(optarg, options.scale)) {
                    error = "--scale wants a whole number from 1 to " + std::to_string(max_window_scale) + ", not " + quoted_name(optarg);
                    return CommandLine::usage_error;
                }
                asked_scale = true;
                break;
            // Reached when a value is missing, e.g. "--scale" as the last argument, or when the
            // BSD getopt_long rejects "--loop=1".
            case ':':
                // A value given to an option that takes none comes back as ':'
                // from the BSD getopt_long (as on Windows), as '?' from glibc's.
                if (std::strncmp(argument, "--", 2) == 0 && std::strchr(argument, '=') != nullptr) {
                    error = "option " + quoted_name(as_written(argument)) + " takes no value";
                } else {
                    error = "option " + quoted_name(as_written(argument)) + " needs a value";
                }
                return CommandLine::usage_error;
            // A long option with optopt set is glibc's way of rejecting a value ("--loop=1").
            // Otherwise a set optopt names an unknown short letter ("-x"), and optopt 0 means an
            // unknown long option, named as written, without its value.
            default:  // '?'
                if (optopt != 0 && std::strncmp(argument, "--", 2) == 0) {
                    error = "option " + quoted_name(as_written(argument)) + " takes no value";
                } else if (optopt != 0) {
                    error = "unknown option " + quoted_name(std::string("-") + static_cast<char>(optopt));
                } else {
                    error = "unknown option " + quoted_name(as_written(argument));
                }
                return CommandLine::usage_error;
        }
    }
    // Help is checked before version, so both together give help, and neither is held up by a
    // stray argument or a display conflict.
    if (help) return CommandLine::help;
    if (version) return CommandLine::version;

    // Only one non-option argument is taken as the module; an empty one is refused rather than
    // left as the default.
    if (optind < argc) {
        if (argv[optind][0] == '\0') {
            error = "the module's file name is empty";
            return CommandLine::usage_error;
        }
        options.module = argv[optind++];
    }
    if (optind < argc) {
        error = "unexpected argument " + quoted_name(argv[optind]) + ": the show plays one module";
        return CommandLine::usage_error;
    }
    if (asked_window && asked_full_screen) {
        error = "--window and --fullscreen exclude each other";
        return CommandLine::usage_error;
    }
    if (asked_scale && asked_full_screen) {
        error = "--scale sets the window's size and does not go with --fullscreen";
        return CommandLine::usage_error;
    }
    // "--scale 2" alone gives a window of scale 2; with no display option the mode is full screen
    // and scale stays scale_to_fit.
    options.display = asked_window || asked_scale ? DisplayMode::window : DisplayMode::full_screen;
    return CommandLine::run;
}

namespace {

// The folders beside the working folder where the module is looked for: the
// program's own and ../share/zelkar seen from it. None for an unknown program folder.
std::vector<std::filesystem::path> program_module_folders(const std::string& program_folder) {
    // Empty means no folder is added, so only the working folder is searched.
    if (program_folder.empty()) return {};
    const std::filesystem::path folder = std::filesystem::path(program_folder).lexically_normal();
    // "/opt/z/bin/" normalises to a path with an empty file name, and its parent_path "/opt/z/bin"
    // is the folder itself; "/opt/z/bin" then also gives "/opt/z/share/zelkar".
    const std::filesystem::path own = folder.has_filename() ? folder : folder.parent_path();  // without a trailing '/'
    return {own, own.parent_path() / "share" / "zelkar"};
}

}  // namespace

std::vector<std::string> default_module_places(const std::string& program_folder) {
    // The working folder comes first, as the bare file name.
    std::vector<std::string> places = {default_module_file};
    for (const std::filesystem::path& folder : program_module_folders(program_folder))
        places.push_back((folder / default_module_file).string());
    return places;
}

DefaultModule find_default_module(const std::string& program_folder,
                                  const std::function<bool(const std::string&)>& exists) {
    // The first place exists accepts wins, so the working folder's copy hides any installed one.
    for (const std::string& place : default_module_places(program_folder))
        if (exists(place)) return {place, ""};
    // When nothing is found, the report names the working folder's file.
    DefaultModule missing{default_module_file, ""};
    const std::vector<std::filesystem::path> folders = program_module_folders(program_folder);
    // A non-empty folder list always holds exactly two entries, so folders[1] exists.
    if (!folders.empty())
        missing.also_looked = "beside the program in " + quoted_name(folders[0].string()) + " and in " + quoted_name(folders[1].string());
    return missing;
}

// A string literal, valid for the whole run; the caller prints it as it is.
const char* show_usage_text() {
    return "Usage: zelkar [OPTION]... [MODULE]\n"
           "Plays the intro: a tracker module with four real-time effects in 320 x 200,\n"
           "the scenes following the song's order position.\n"
           "\n"
           "MODULE is a module file of any format libopenmpt plays (XM, MOD, S3M, IT and\n"
           "others). Without it the show plays zelkar.xm from the working folder, or else\n"
           "the one installed with the program.\n"
           "\n"
           "  --fullscreen   fill the screen, 4:3 with black borders (the default)\n"
           "  --window       a resizable window, the largest multiple of 320 x 240 that\n"
           "                 fits the screen, unless --scale says otherwise\n"
           "  --scale N      the window's size, 320N x 240N, N from 1 to 16 (means --window)\n"
           "  --no-prompt    start without the start prompt, as if \"Run it\" was chosen\n"
           "  --cues B,C,D,END  where scenes B, C and D begin and where the show ends,\n"
           "                 each an order position (11) or a time as m:ss (1:05 or\n"
           "                 1:05.250), like 11,30,46,59\n"
           "  --loop         play the song over and over; the last scene runs until\n"
           "                 Escape or F12\n"
           "  --subsong N    play the module's subsong N (default 0, the first)\n"
           "  --audio-delay MS  the sound reaches the ears MS milliseconds later than the\n"
           "                 system says (Bluetooth, a TV or a receiver): the pictures\n"
           "                 wait for it; -2000 to 2000, negative for less, default 0\n"
           "  -h, --help     show this text and exit\n"
           "  -V, --version  show the version and exit\n"
           "\n"
           "The default soundtrack, known by its contents under any name, switches scenes\n"
           "past orders 10, 29 and 45 and ends past 58 (--cues 11,30,46,59 gives any song\n"
           "these cues); every other song, however many orders it has, shows scene B from\n"
           "about 27 % of its time, C from 58 % and D from 78 %, each moved to the nearest\n"
           "start of an order (or of a row, for songs of very few orders), and ends with\n"
           "the song.\n"
           "\n"
           "Escape or F12 ends the show. Exit status: 0 done, 1 failed (the reason is\n"
           "shown and written to standard error), 2 usage error.\n";
}

}  // namespace zelkar
