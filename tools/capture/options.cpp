/*
 * Turns the command line into CaptureOptions, checking each value's form and range, and supplies
 * the --help text. A long option takes its value either after '=' or from the next argument, and a
 * later repetition of an option overwrites the earlier value. The first bad argument stops the
 * parse with a one-line message in error.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zelkar::capture {

namespace {

// strtol in base 10 lets leading whitespace and a sign through ("+5" gives 5) but refuses trailing
// characters such as "60Hz", and ERANGE refuses numbers too large for long; value is left
// untouched on any failure.
bool parse_int(const std::string& text, int low, int high, int& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

// strtod also takes exponents, so "1e2" is 100 seconds; "inf" and "nan" fail the isfinite test.
bool parse_seconds(const std::string& text, double& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // A day of show is far beyond any song; the bound keeps the refresh count in range.
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed <= 0.0 || parsed > 86400.0) return false;
    value = parsed;
    return true;
}

}  // namespace

bool parse_options(int argc, const char* const* argv, CaptureOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_value = false;
        // Only arguments starting with "--" are split at '=': "--scale=3" gives "--scale" and "3",
        // while "-h=1" stays whole and is reported as an unknown option.
        if (arg.rfind("--", 0) == 0) {
            const std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg.erase(equals);
                has_value = true;
            }
        }
        // --help only sets a flag; parsing goes on, so a bad argument after it still fails.
        if (arg == "--help" || arg == "-h") {
            if (has_value) {
                error = "option '--help' takes no value";
                return false;
            }
            options.help = true;
            continue;
        }
        const bool takes_value = arg == "--module" || arg == "--out" || arg == "--video" || arg == "--refresh" ||
                                 arg == "--scale" || arg == "--seconds";
        if (!takes_value) {
            // The message quotes the argument as given, "=value" included; one not starting with
            // '-' is a stray argument rather than an option.
            error = (arg.rfind("-", 0) == 0 ? "unknown option '" : "unexpected argument '") + std::string(argv[i]) +
                    "'";
            return false;
        }
        if (!has_value) {
            if (i + 1 >= argc) {
                error = "option '" + arg + "' needs a value";
                return false;
            }
            // The next argument is taken even when it looks like an option: "--out --help" names
            // the folder "--help".
            value = argv[++i];
        }
        if (arg == "--module" || arg == "--out" || arg == "--video") {
            // "--out=" arrives here with has_value set and an empty value, and is refused.
            if (value.empty()) {
                error = "option '" + arg + "' needs a non-empty value";
                return false;
            }
            (arg == "--module" ? options.module : arg == "--out" ? options.out_dir : options.video) = value;
        } else if (arg == "--refresh") {
            if (!parse_int(value, 1, max_refresh_hz, options.refresh_hz)) {
                error = "--refresh wants a whole number of Hz from 1 to " + std::to_string(max_refresh_hz) +
                        ", not '" + value + "'";
                return false;
            }
        } else if (arg == "--scale") {
            if (!parse_int(value, 1, max_scale, options.scale)) {
                error = "--scale wants a whole number from 1 to " + std::to_string(max_scale) + ", not '" + value + "'";
                return false;
            }
        } else {
            if (!parse_seconds(value, options.seconds)) {
                error = "--seconds wants a number of seconds above 0, not '" + value + "'";
                return false;
            }
        }
    }
    return true;
}

const char* usage_text() {
    return "Usage: zelkar-capture [options]\n"
           "Renders the show offline, refresh by refresh, exactly as it plays on a\n"
           "vsync'd screen, to pictures and sound or to a video.\n"
           "\n"
           "  --module FILE   the XM module to play (default: zelkar.xm in the working folder)\n"
           "  --out DIR       write frame_NNNNNN.png (320 x 200, 8-bit indexed) for every\n"
           "                  refresh, audio.wav (16-bit, 44100 Hz, stereo) and frames.csv\n"
           "                  (refresh, song time, order, scene, frame counters) into DIR;\n"
           "                  pictures of an earlier capture there are removed first\n"
           "  --video FILE    encode an MP4 (H.264 and AAC) with ffmpeg, which must be installed\n"
           "  --refresh HZ    refresh rate of the virtual display (default 60)\n"
           "  --scale N       video size 320N x 240N, the 4:3 shape of the original display,\n"
           "                  nearest neighbour (default 4: 1280 x 960)\n"
           "  --seconds S     stop after S seconds of song (default: when the show ends)\n"
           "  --help          show this text\n"
           "\n"
           "frames.csv has one row per refresh: refresh,song_ms,order,scene,total_frames,\n"
           "scene_frames. Song time and order are the song's as the refresh begins; the\n"
           "scene letter and the counters are those of the picture on screen ('-' before\n"
           "the first). The black picture of a scene switch carries the old scene's letter.\n"
           "\n"
           "Give --out, --video or both. Exit status: 0 done, 1 failed, 2 usage error,\n"
           "130 interrupted (the outputs then hold what was captured until then). A second\n"
           "Ctrl+C ends the program at once, with its outputs unfinished.\n";
}

}  // namespace zelkar::capture
