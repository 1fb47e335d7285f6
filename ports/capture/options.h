// Command line of zelkar-capture.
#pragma once

#include <span>
#include <string>

#include "show/cues.h"

namespace zelkar::capture {

// The video's container, from its file name's extension: .mp4 (H.264 and
// AAC), .webm (VP9 and Opus) or .mkv (H.264 and FLAC).
enum class Container { mp4, webm, mkv };

// What the capture knows of a container: its file extension, ffmpeg's name
// for it, and the encoders with the settings the capture gives them.
struct ContainerFacts {
    const char* extension;   // with the dot, in lower case
    const char* format;      // after ffmpeg's -f
    const char* video_encoder;
    std::span<const char* const> video_settings;
    const char* audio_encoder;
    std::span<const char* const> audio_settings;
    std::span<const char* const> muxer_settings;  // for the pass that adds the sound
};

// The facts of `container`.
const ContainerFacts& facts_of(Container container);

// The container for a file name ending in .mp4, .webm or .mkv (in any case);
// false for any other name.
bool container_of(const std::string& file, Container& container);

// Where the 320 x 200 picture, shown at the 4:3 shape of the original
// display, sits in a video frame: as large as the frame allows, centred,
// black around it.
struct VideoShape {
    int frame_width = 1280;
    int frame_height = 960;
    int picture_width = 1280;
    int picture_height = 960;
    int left = 0;
    int top = 0;
};

// The shape for a frame of `width` x `height` (even, at least 320 x 240).
VideoShape fit_picture(int width, int height);

struct CaptureOptions {
    std::string module = "zelkar.xm";  // the module the show plays
    std::string out_dir;               // folder for PNGs, audio.wav and frames.csv; empty: none
    std::string video;                 // video file made with ffmpeg; empty: none
    Container container = Container::mp4;  // the video's, from its name
    int refresh_hz = 60;               // refresh rate of the virtual display
    int scale = 0;                     // --scale: frame of 320 x 240 times this; 0: not given
    int frame_width = 0;               // --size: the video frame; 0: not given
    int frame_height = 0;
    double seconds = -1.0;             // stop after this much song time; below 0: at the show's end
    CueRequest cues;                   // --cues
    SongChoice song;                   // --subsong and --loop
    bool force = false;                // --force: replace files the user may not write
    bool help = false;
};

inline constexpr int max_refresh_hz = 1000;
inline constexpr int max_scale = 16;
inline constexpr int default_scale = 4;
// The largest video frame: 8K UHD. ffmpeg's H.264 encoder alone takes
// gigabytes for frames much larger than that.
inline constexpr int max_frame_width = 7680;
inline constexpr int max_frame_height = 4320;
inline constexpr double max_seconds = 86400.0;  // a day of show, far beyond any song

// Reads the arguments; false with a one-line reason on a usage error.
bool parse_options(int argc, const char* const* argv, CaptureOptions& options, std::string& error);

// The video's frame and picture as the options ask (--size, --scale or the default).
VideoShape video_shape(const CaptureOptions& options);

// The text of --help.
const char* usage_text();

}  // namespace zelkar::capture
