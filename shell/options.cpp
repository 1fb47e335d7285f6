/*
 * Turns the program's arguments into ShowOptions with getopt_long and reports any usage problem as
 * a one-line reason. It also supplies the --help text and the places a default module is looked
 * for. parse_show_options first records every option as a flag, then returns for help or version,
 * and only then checks the module argument and the clashes between display options. So "--help"
 * wins over a clash, but a bad --scale value or an unknown option ends the parse as soon as it is
 * read.
 */
#include "shell/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "shell/intro.h"
#include "picture/quoted.h"

namespace zelkar {

namespace {

// Values getopt_long returns for the options without a short form.
enum : int { opt_window = 256, opt_fullscreen, opt_scale, opt_no_prompt };

// getopt_long finds the end of the table by the all-null entry, and 'h' and 'V' match
// short_options, so "-h" and "--help" reach the same case.
const option long_options[] = {
    {"window", no_argument, nullptr, opt_window},
    {"fullscreen", no_argument, nullptr, opt_fullscreen},
    {"scale", required_argument, nullptr, opt_scale},
    {"no-prompt", no_argument, nullptr, opt_no_prompt},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// ':' first: a missing value comes back as ':', apart from an unknown option.
constexpr const char* short_options = ":hV";

bool parse_scale(const char* text, int& value) {
    // strtol would take leading blanks and a sign, so " 3", "+3" and "-3" are turned away here,
    // before it sees them.
    if (*text < '0' || *text > '9') return false;  // no sign, no blank
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    // errno catches a number too big for long, *end catches trailing text such as "3x", and the
    // range keeps 1 to max_window_scale: "17" parses but fails, while "08" gives 8.
    if (errno != 0 || *end != '\0' || parsed < 1 || parsed > max_window_scale) return false;
    value = static_cast<int>(parsed);
    return true;
}

// The option as the user wrote it, without a value after '='.
std::string as_written(const char* argument) {
    // "--scale=20" gives "--scale"; an argument without '=' comes back whole.
    const char* equals = std::strchr(argument, '=');
    return equals == nullptr ? std::string(argument) : std::string(argument, equals);
}

}  // namespace

CommandLine parse_show_options(int argc, char* const* argv, ShowOptions& options, std::string& error) {
    bool asked_window = false;
    bool asked_full_screen = false;
    bool asked_scale = false;
    bool help = false;
    bool version = false;

    optind = 0;  // starts getopt afresh, also for a second command line
    opterr = 0;  // the reasons below replace getopt's own messages
    for (;;) {
        // optind before the call lets the argv element just read be found again afterwards.
        const int previous = optind;
        const int choice = getopt_long(argc, argv, short_options, long_options, nullptr);
        if (choice == -1) break;
        // The argument just read (a short option may share it with others).
        const char* argument = argv[optind > previous ? optind - 1 : previous];
        switch (choice) {
            case opt_window: asked_window = true; break;
            case opt_fullscreen: asked_full_screen = true; break;
            case opt_no_prompt: options.no_prompt = true; break;
            case 'h': help = true; break;
            case 'V': version = true; break;
            case opt_scale:
                // optarg holds the value both for "--scale=N" and for "--scale N".
                if (!parse_scale(optarg, options.scale)) {
                    error = "--scale wants a whole number from 1 to " + std::to_string(max_window_scale) + ", not " + quoted_name(optarg);
                    return CommandLine::usage_error;
                }
                asked_scale = true;
                break;
            case ':':
                // A value given to an option that takes none comes back as ':'
                // from the BSD getopt_long (as on Windows), as '?' from glibc's.
                if (std::strncmp(argument, "--", 2) == 0 && std::strchr(argument, '=') != nullptr) {
                    // For example "--help=x" is reported by its name alone, without "=x".
                    error = "option " + quoted_name(as_written(argument)) + " takes no value";
                } else {
                    // Otherwise the option came last with its value missing, e.g. a trailing
                    // "--scale".
                    error = "option " + quoted_name(as_written(argument)) + " needs a value";
                }
                return CommandLine::usage_error;
            default:  // '?'
                // A nonzero optopt names a known option, so an option starting with "--" that
                // reaches here was given a value it does not take.
                if (optopt != 0 && std::strncmp(argument, "--", 2) == 0) {
                    error = "option " + quoted_name(as_written(argument)) + " takes no value";
                } else if (optopt != 0) {
                    // Built from optopt because the element may hold several letters: in "-hx"
                    // only "-x" is reported.
                    error = "unknown option " + quoted_name(std::string("-") + static_cast<char>(optopt));
                } else {
                    // optopt 0 marks an unknown long option, shown without any value it carried.
                    error = "unknown option " + quoted_name(as_written(argument));
                }
                return CommandLine::usage_error;
        }
    }
    // Help is checked before version, so "--version --help" shows the help.
    if (help) return CommandLine::help;
    if (version) return CommandLine::version;

    if (optind < argc) {
        if (argv[optind][0] == '\0') {
            error = "the module's file name is empty";
            return CommandLine::usage_error;
        }
        // Only one module is taken; any further argument is refused just below.
        options.module = argv[optind++];
    }
    if (optind < argc) {
        error = "unexpected argument " + quoted_name(argv[optind]) + ": the show plays one module";
        return CommandLine::usage_error;
    }
    // These checks run after every option is read, so the order the options were written in does
    // not matter.
    if (asked_window && asked_full_screen) {
        error = "--window and --fullscreen exclude each other";
        return CommandLine::usage_error;
    }
    if (asked_scale && asked_full_screen) {
        error = "--scale sets the window's size and does not go with --fullscreen";
        return CommandLine::usage_error;
    }
    // --scale alone means a window: "--scale 2" gives window and scale 2, and with neither option
    // the default is full screen.
    options.display = asked_window || asked_scale ? DisplayMode::window : DisplayMode::full_screen;
    return CommandLine::run;
}

std::vector<std::string> default_module_places(const std::string& program_folder) {
    std::vector<std::string> places = {default_module_file};
    if (program_folder.empty()) return places;
    // A folder given with a trailing '/' has an empty filename after normalising, so its
    // parent_path is the folder itself without the slash.
    const std::filesystem::path folder = std::filesystem::path(program_folder).lexically_normal();
    const std::filesystem::path own = folder.has_filename() ? folder : folder.parent_path();  // without a trailing '/'
    places.push_back((own / default_module_file).string());
    // From "/opt/z/bin" this gives "/opt/z/share/zelkar" followed by the module's file name.
    places.push_back((own.parent_path() / "share" / "zelkar" / default_module_file).string());
    return places;
}

// A string literal, so the pointer stays valid for the whole run.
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
           "  --window       a resizable window, 960 x 720 unless --scale says otherwise\n"
           "  --scale N      the window's size, 320N x 240N, N from 1 to 16 (means --window)\n"
           "  --no-prompt    start without the start prompt, as if \"Run it\" was chosen\n"
           "  -h, --help     show this text and exit\n"
           "  -V, --version  show the version and exit\n"
           "\n"
           "Escape or F12 ends the show. Exit status: 0 done, 1 failed (the reason is\n"
           "shown and written to standard error), 2 usage error.\n";
}

}  // namespace zelkar
