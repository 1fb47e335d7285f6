/*
 * Turns the command line into CaptureOptions and supplies what the rest of the capture derives
 * from them: the container and its ffmpeg encoder settings, the frame and picture geometry, and
 * the help text. parse_options runs first and validates each value against the bounds from
 * options.h as it reads it, then checks the combinations once every argument has been seen.
 * container_of and facts_of map a video's file name to the ContainerFacts row that sets its
 * encoders, and video_shape turns --size or --scale into the frame and the 4:3 picture placed
 * inside it.
 */
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "base/quoted.h"

namespace zelkar::capture {

namespace {

// Accepts only decimal text that strtol consumes completely and that lies in [low, high]: "12abc"
// stops at 'a' and fails, and an overflow sets ERANGE and fails. The range is checked on the long
// before narrowing, so the cast to int cannot truncate.
bool parse_int(const std::string& text, int low, int high, int& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

// Uses the same full-consumption test as parse_int. Because strtod also reads "inf" and "nan",
// std::isfinite is needed as well as the range check.
bool parse_seconds(const std::string& text, double& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // The bound keeps the refresh count in range.
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed <= 0.0 || parsed > max_seconds) return false;
    value = parsed;
    return true;
}

// 1080p, 720p or WIDTHxHEIGHT: even sides, from 320 x 240 up.
bool parse_size(const std::string& text, int& width, int& height) {
    // Named sizes are matched exactly and case-sensitively before the WIDTHxHEIGHT form is tried.
    if (text == "1080p") {
        width = 1920;
        height = 1080;
        return true;
    }
    if (text == "720p") {
        width = 1280;
        height = 720;
        return true;
    }
    // Splits at the first x or X. "640X480" reads as 640 by 480, while "1x2x3" leaves "2x3" as the
    // height, which parse_int then rejects.
    const std::size_t cross = text.find_first_of("xX");
    if (cross == std::string::npos) return false;
    // The && chain stops at the first failure. An odd side such as 1081 is rejected after both
    // parses, since 4:2:0 encoding needs even dimensions.
    return parse_int(text.substr(0, cross), 320, max_frame_width, width) &&
           parse_int(text.substr(cross + 1), 240, max_frame_height, height) && width % 2 == 0 && height % 2 == 0;
}

// Lowercases only the text, not `end`, so a match is case-insensitive only while the extensions in
// container_facts stay lowercase. ".MP4" matches ".mp4".
bool ends_with(const std::string& text, const char* end) {
    const std::size_t n = std::strlen(end);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != end[i]) return false;
    }
    return true;
}

// H.264 from x264 with settings for flat colours and hard pixel edges: the
// ultrafast preset's cheap analysis and no deblocking filter (it would soften
// the edges between the big pixels), with CABAC, the 8x8 transform, intra
// partitions, B-frames and macroblock-tree rate control added back: they cost
// little and shrink flat areas and unchanged stretches a lot.
constexpr const char* x264_settings[] = {"-preset", "ultrafast", "-crf", "18", "-x264-params",
                                         "cabac=1:8x8dct=1:partitions=i8x8,i4x4:bframes=3:mbtree=1:rc-lookahead=10"};
// VP9 from libvpx in its real-time mode, tuned for screen content.
constexpr const char* vp9_settings[] = {"-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
                                        "-tune-content", "screen", "-crf", "28", "-b:v", "0"};
// The AAC settings set only the audio bitrate.
constexpr const char* aac_settings[] = {"-b:a", "192k"};
// Opus takes 48 kHz; FLAC keeps the sound exactly as captured.
constexpr const char* opus_settings[] = {"-b:a", "160k", "-ar", "48000"};
// The index moved to the front, so that playing can start before the whole file is in.
constexpr const char* mp4_muxer_settings[] = {"-movflags", "+faststart"};

// In the order of Container.
constexpr ContainerFacts container_facts[] = {
    {".mp4", "mp4", "libx264", x264_settings, "aac", aac_settings, mp4_muxer_settings},
    {".webm", "webm", "libvpx-vp9", vp9_settings, "libopus", opus_settings, {}},
    {".mkv", "matroska", "libx264", x264_settings, "flac", {}, {}},
};

}  // namespace

// Indexes container_facts directly by the enum's value. Reordering either the table or Container
// would hand a container another one's codecs and muxer flags.
const ContainerFacts& facts_of(Container container) { return container_facts[static_cast<std::size_t>(container)]; }

// Only the part after the last '/' is tested. "clips/.mp4" leaves the name ".mp4", which is no
// longer than the extension and so is refused. "show.MKV" gives mkv.
bool container_of(const std::string& file, Container& container) {
    // The name itself must be more than the extension.
    const std::size_t slash = file.rfind('/');
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    for (const Container candidate : {Container::mp4, Container::webm, Container::mkv}) {
        const char* extension = facts_of(candidate).extension;
        if (ends_with(name, extension) && name.size() > std::strlen(extension)) {
            container = candidate;
            return true;
        }
    }
    return false;
}

// The frame keeps the requested size, and the picture is the largest even-sided 4:3 area that fits
// inside it.
VideoShape fit_picture(int width, int height) {
    VideoShape shape;
    shape.frame_width = width;
    shape.frame_height = height;
    // The largest 4:3 picture in the frame, its sides even for the 4:2:0 colours.
    if (width * 3 <= height * 4) {
        shape.picture_width = width;
        shape.picture_height = width * 3 / 4 / 2 * 2;
    } else {
        // For a frame wider than 4:3, the height limits the picture. At 1920x1080 the picture is
        // 1080*4/3 = 1440 wide; /2*2 rounds an odd result down to even.
        shape.picture_width = height * 4 / 3 / 2 * 2;
        shape.picture_height = height;
    }
    // The margin is halved and then rounded down to an even offset. At 1920x1080 the margin is
    // 480, so left is 240; a margin of 6 gives 2, not 3, which keeps the picture's corner on even
    // coordinates.
    shape.left = (width - shape.picture_width) / 4 * 2;
    shape.top = (height - shape.picture_height) / 4 * 2;
    return shape;
}

VideoShape video_shape(const CaptureOptions& options) {
    // A positive frame_width means --size was given, and it takes precedence over scale.
    // parse_options rejects the two together.
    if (options.frame_width > 0) return fit_picture(options.frame_width, options.frame_height);
    const int scale = options.scale > 0 ? options.scale : default_scale;
    // With the default scale of 4, the frame is 1280x960. That is exactly 4:3, so the picture
    // fills the frame with zero offsets.
    return fit_picture(320 * scale, 240 * scale);
}

bool parse_options(int argc, const char* const* argv, CaptureOptions& options, std::string& error) {
    // Only the three path options are tracked here. Repeating any other option simply overwrites
    // its earlier value.
    std::set<std::string> named;  // of --module, --out and --video, those given
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_value = false;
        // Splits "--name=value" only for arguments that start with "--". "-h=x" stays whole and
        // fails later as an unknown option. "--out=" gives an empty value that still counts as
        // given.
        if (arg.rfind("--", 0) == 0) {
            const std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg.erase(equals);
                has_value = true;
            }
        }
        if (arg == "--help" || arg == "-h" || arg == "--force") {
            if (has_value) {
                error = "option " + quoted_name(arg) + " takes no value";
                return false;
            }
            (arg == "--force" ? options.force : options.help) = true;
            continue;
        }
        if (arg == "--loop") {
            if (has_value) {
                error = "option '--loop' takes no value";
                return false;
            }
            options.song.loop = true;
            continue;
        }
        // The live show's correction for a slow path to the ears: a capture
        // has no such path, and a player of what it makes has its own.
        if (arg == "--audio-delay") {
            error = "--audio-delay is for the live show's path to the ears; a capture has none: audio.wav begins "
                    "with the first picture, and a player's own audio delay setting shifts a video made from it";
            return false;
        }
        const bool takes_value = arg == "--module" || arg == "--out" || arg == "--video" || arg == "--refresh" ||
                                 arg == "--scale" || arg == "--size" || arg == "--seconds" || arg == "--cues" ||
                                 arg == "--subsong";
        if (!takes_value) {
            // Quotes the argument as typed in argv, including any "=value", because `arg` has
            // already been truncated at the '='.
            error = (arg.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") + quoted_name(argv[i]);
            return false;
        }
        if (!has_value) {
            if (i + 1 >= argc) {
                error = "option " + quoted_name(arg) + " needs a value";
                return false;
            }
            // The next argument is taken as the value even if it looks like an option, so "--out
            // --force" names a folder called "--force".
            value = argv[++i];
        }
        if (arg == "--module" || arg == "--out" || arg == "--video") {
            if (value.empty()) {
                error = "option " + quoted_name(arg) + " needs a non-empty value";
                return false;
            }
            // Each names one file or folder: a second one is a mistake, not a change of mind.
            if (!named.insert(arg).second) {
                error = "option " + quoted_name(arg) + " is given twice";
                return false;
            }
            (arg == "--module" ? options.module : arg == "--out" ? options.out_dir : options.video) = value;
        } else if (arg == "--refresh") {
            if (!parse_int(value, 1, max_refresh_hz, options.refresh_hz)) {
                error = "--refresh wants a whole number of Hz from 1 to " + std::to_string(max_refresh_hz) +
                        ", not " + quoted_name(value);
                return false;
            }
        } else if (arg == "--scale") {
            if (!parse_int(value, 1, max_scale, options.scale)) {
                error = "--scale wants a whole number from 1 to " + std::to_string(max_scale) + ", not " + quoted_name(value);
                return false;
            }
        } else if (arg == "--size") {
            if (!parse_size(value, options.frame_width, options.frame_height)) {
                error = "--size wants 1080p, 720p or WIDTHxHEIGHT (even numbers from 320x240 to " +
                        std::to_string(max_frame_width) + "x" + std::to_string(max_frame_height) + "), not " +
                        quoted_name(value);
                return false;
            }
        } else if (arg == "--cues") {
            // parse_cues writes its own error message, so its failure is passed on unchanged.
            if (!parse_cues(value, options.cues.cues, error)) return false;
            options.cues.by_hand = true;
        } else if (arg == "--subsong") {
            if (!parse_subsong(value, options.song.subsong)) {
                error = "--subsong wants a whole number from 0 to 255, not '" + value + "'";
                return false;
            }
        } else {
            if (!parse_seconds(value, options.seconds)) {
                error = "--seconds wants a number of seconds above 0 and at most " +
                        std::to_string(static_cast<int>(max_seconds)) + ", not " + quoted_name(value);
                return false;
            }
        }
    }
    // parse_seconds stores only values above zero. A negative value here therefore means --seconds
    // never gave --loop its length.
    if (options.song.loop && options.seconds < 0.0) {
        error = "--loop plays the song over and over: give --seconds to say how long";
        return false;
    }
    if (options.scale > 0 && options.frame_width > 0) {
        error = "give --size or --scale, not both";
        return false;
    }
    // A frame size matters only to the video output; a folder capture always writes 320 x 200
    // pictures.
    if ((options.scale > 0 || options.frame_width > 0) && options.video.empty()) {
        error = "--size and --scale set the size of a video: they need --video";
        return false;
    }
    // Besides validating the name, container_of stores the container that facts_of and the encoder
    // later use.
    if (!options.video.empty() && !container_of(options.video, options.container)) {
        error = "--video " + quoted_name(options.video) + ": the file name must end in .mp4, .webm or .mkv";
        return false;
    }
    return true;
}

// Returns a string literal, so the pointer stays valid for the whole run and needs no freeing.
const char* usage_text() {
    return "Usage: zelkar-capture [options]\n"
           "Renders the show offline, refresh by refresh, exactly as it plays on a\n"
           "vsync'd screen, to pictures and sound, to a video, or both.\n"
           "\n"
           "  --module FILE   the module to play, in any format libopenmpt plays (default:\n"
           "                  zelkar.xm in the working folder): a regular file of at\n"
           "                  most 64 MiB; an XM module within the XM format's limits\n"
           "  --out DIR       write frame_NNNNNN.png (320 x 200, 8-bit indexed) for every\n"
           "                  refresh, audio.wav (16-bit, 44100 Hz, stereo) and frames.csv\n"
           "                  (refresh, song time, order, scene, frame counters) into DIR\n"
           "  --video FILE    encode a video with ffmpeg, which must be installed; the\n"
           "                  container follows the name: .mp4 (H.264 and AAC, plays\n"
           "                  anywhere), .webm (VP9 and Opus, for the web) or .mkv (H.264\n"
           "                  and FLAC: the sound exactly as captured)\n"
           "  --size SIZE     the video's frame: 1080p (1920 x 1080), 720p (1280 x 720) or\n"
           "                  WIDTHxHEIGHT (even, from 320x240 to 7680x4320); the picture,\n"
           "                  at the 4:3 shape of the original display, as large as the\n"
           "                  frame allows (1440 x 1080 at 1080p, three times 320 x 240 at\n"
           "                  720p), black around it\n"
           "  --scale N       the video's frame is 320N x 240N, the picture filling it\n"
           "                  (default 4: 1280 x 960); give --size or --scale\n"
           "  --refresh HZ    refresh rate of the virtual display (default 60)\n"
           "  --seconds S     stop after S seconds of song, at most 86400 (default: when\n"
           "                  the show ends)\n"
           "  --force         replace a video, picture, audio.wav or frames.csv that is\n"
           "                  write-protected (without it, the capture refuses to)\n"
           "  --cues B,C,D,END  where scenes B, C and D begin and where the show ends,\n"
           "                  each an order position (11) or a time as m:ss (1:05 or\n"
           "                  1:05.250), like 11,30,46,59 (default: as the live show)\n"
           "  --loop          play the song over and over, the last scene on, until\n"
           "                  --seconds (which it needs)\n"
           "  --subsong N     play the module's subsong N (default 0, the first)\n"
           "  --help          show this text\n"
           "\n"
           "Video pictures are scaled by nearest neighbour: sharp pixels, the wider ones\n"
           "a pixel wider where the size is no whole multiple. On a terminal the capture\n"
           "shows how far it is, its speed against real time and the time left.\n"
           "\n"
           "frames.csv has one row per refresh: refresh,song_ms,order,scene,total_frames,\n"
           "scene_frames. Song time and order are the song's as the refresh begins; the\n"
           "scene letter and the counters are those of the picture on screen ('-' before\n"
           "the first). The black picture of a scene switch carries the old scene's letter.\n"
           "When the show or the song ends by itself, the sound fades out over its last\n"
           "quarter second; a capture cut short by --seconds or a signal is not faded.\n"
           "\n"
           "Files: everything is written under temporary names and named at the end; a\n"
           "name is replaced only if it is a regular file (a folder, link, device or FIFO\n"
           "there ends the capture at once), and a write-protected one only with --force\n"
           "(pictures, audio.wav and frames.csv of an earlier capture excepted). Pictures\n"
           "of an earlier capture in DIR that this one does not replace are removed at the\n"
           "end. DIR and a video's name take one capture at a time; a second one is\n"
           "refused while the first runs. A capture that fails removes what it wrote and\n"
           "the folders it made, and leaves DIR and the video's folder as it found them;\n"
           "should it fail while naming its files at the very end, the files of an\n"
           "earlier capture that it had named over by then are gone. What a killed\n"
           "capture leaves under temporary names is removed by the next one into DIR or\n"
           "the video's folder. Names in messages are quoted, their control characters\n"
           "written out ('new\\nline.xm').\n"
           "\n"
           "Exit status: 0 done, 1 failed (one line on standard error says why), 2 usage\n"
           "error, 130 interrupted by Ctrl+C, SIGTERM or SIGHUP (the terminal closed): the\n"
           "outputs then hold a complete capture of the refreshes until then. A second\n"
           "such signal ends the program at once, with its outputs unfinished; SIGQUIT\n"
           "ends it at once as usual.\n";
}

}  // namespace zelkar::capture
