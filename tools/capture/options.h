// Command line of zelkar-capture.
#pragma once

#include <string>

namespace zelkar::capture {

struct CaptureOptions {
    std::string module = "zelkar.xm";  // the module the show plays
    std::string out_dir;               // folder for PNGs, audio.wav and frames.csv; empty: none
    std::string video;                 // MP4 file made with ffmpeg; empty: none
    int refresh_hz = 60;               // refresh rate of the virtual display
    int scale = 4;                     // video size: 320 x 240 times this
    double seconds = -1.0;             // stop after this much song time; below 0: at the show's end
    bool help = false;
};

inline constexpr int max_refresh_hz = 1000;
inline constexpr int max_scale = 16;

// Reads the arguments; false with a one-line reason on a usage error.
bool parse_options(int argc, const char* const* argv, CaptureOptions& options, std::string& error);

// The text of --help.
const char* usage_text();

}  // namespace zelkar::capture
