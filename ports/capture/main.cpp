// zelkar-capture: the show rendered offline, refresh by refresh, to PNGs,
// audio.wav and frames.csv, or to a video through ffmpeg.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "options.h"
#include "outputs.h"
#include "ports/capture/capture_platform.h"
#include "ports/system/stop_signals.h"
#include "show/intro.h"
#include "show/show.h"

namespace {

using namespace zelkar;
using namespace zelkar::capture;

int fail(const std::string& message, int status = 1) {
    std::fprintf(stderr, "zelkar-capture: %s\n", message.c_str());
    return status;
}

std::string clock_text(double seconds) {
    const long whole = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// One line on standard error, redrawn a few times a second, when it is a terminal.
class Progress {
public:
    Progress(std::int64_t expected_refreshes, int refresh_hz)
        : enabled_(::isatty(STDERR_FILENO) == 1),
          expected_(expected_refreshes > 0 ? expected_refreshes : 1),
          refresh_hz_(refresh_hz),
          start_(std::chrono::steady_clock::now()) {}

    void update(const CapturedRefresh& refresh) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
        shown_ = true;
        last_ = now;
        draw(refresh.index + 1, refresh.song_ms / 1000.0, now);
    }

    void done(std::int64_t refreshes) {
        if (!enabled_ || !shown_) return;
        expected_ = refreshes > 0 ? refreshes : 1;  // all there is
        draw(refreshes, static_cast<double>(refreshes) / refresh_hz_, std::chrono::steady_clock::now());
        std::fputc('\n', stderr);
    }

    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    void draw(std::int64_t done, double song_seconds, std::chrono::steady_clock::time_point now) {
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double part = std::min(1.0, static_cast<double>(done) / static_cast<double>(expected_));
        const double left = part > 0.0 ? elapsed * (1.0 - part) / part : 0.0;
        const double speed = elapsed > 0.0 ? song_seconds / elapsed : 0.0;
        std::fprintf(stderr, "\r%3d%%  %lld of %lld refreshes  song %s  %.2fx real time  left %s   ",
                     static_cast<int>(part * 100.0), static_cast<long long>(done), static_cast<long long>(expected_),
                     clock_text(song_seconds).c_str(), speed, clock_text(left).c_str());
        std::fflush(stderr);
    }

    bool enabled_;
    std::int64_t expected_;
    int refresh_hz_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
    bool shown_ = false;
};

// Hands every refresh to the outputs in use, and owns them: however main
// returns, what they hold without a final name is removed, with the folders
// the capture made for it (after a finished capture, nothing is left to remove).
class Outputs final : public RefreshSink {
public:
    Outputs() = default;
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;
    ~Outputs() { discard(); }

    std::unique_ptr<FolderOutput> folder;
    std::unique_ptr<VideoOutput> video;
    std::unique_ptr<Progress> progress;
    std::string error;

    bool take(const CapturedRefresh& refresh) override {
        try {
            if (folder && !folder->take(refresh, error)) return false;
            if (video && !video->take(refresh, error)) return false;
        } catch (const std::exception& failure) {  // zlib or memory running out
            error = std::string("cannot write refresh ") + std::to_string(refresh.index) + ": " + failure.what();
            return false;
        }
        if (progress) progress->update(refresh);
        return true;
    }

    void discard() {
        if (folder) folder->discard();
        if (video) video->discard();
    }
};

// The first Ctrl+C, SIGTERM or SIGHUP (the terminal went away) ends the capture
// the orderly way, keeping what was captured; a second one, while that is still
// under way (for example waiting on an ffmpeg that has stopped reading), ends
// the program at once. SIGQUIT keeps its usual meaning. Installed before the
// module is loaded, so that no signal meets the program without them.
void catch_signals() {
    catch_stop_signals(false);  // SIGINT, SIGTERM and SIGHUP; Ctrl+C and the console's closing on Windows
#ifndef _WIN32
    // Blocked by whoever started the program, they would never arrive.
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal_number);
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
    // A write to a pipe or terminal that has gone, or beyond the file size
    // limit, fails and is reported instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    catch_signals();
    CaptureOptions options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) return fail(error + " (see --help)", 2);
    if (options.help) {
        std::fputs(usage_text(), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            return fail(std::string("cannot write the help text: ") + std::strerror(errno));
        }
        return 0;
    }
    if (options.out_dir.empty() && options.video.empty()) {
        return fail("nothing to write: give --out DIR, --video FILE or both (see --help)", 2);
    }

    std::string ffmpeg;
    if (!options.video.empty()) {
        ffmpeg = find_program("ffmpeg");
        if (ffmpeg.empty()) return fail("--video needs ffmpeg, and there is no 'ffmpeg' on PATH");
        if (!ffmpeg_can_encode(ffmpeg, options.container, error)) return fail(error);
    }

    CaptureSettings settings;
    settings.module_path = options.module;
    settings.refresh_hz = options.refresh_hz;
    settings.refresh_limit = max_refreshes;
    if (options.seconds > 0.0) {
        settings.refresh_limit = std::min<std::int64_t>(
            max_refreshes,
            std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(options.seconds * options.refresh_hz - 1e-9))));
    }
    settings.interrupted = stop_requested;
    settings.song = options.song;

    Outputs outputs;
    CapturePlatform capture;
    if (!capture.open(settings, outputs, error)) return fail(error, capture.subsong_missing() ? 2 : 1);
    if (stop_requested()) {
        std::fprintf(stderr, "zelkar-capture: interrupted before the capture began; nothing was written\n");
        return 130;
    }

    // The show is expected to close a couple of refreshes after its end cue.
    const SongRows rows = capture.song_rows();
    const CueSheet cues = make_cue_sheet(rows, written_cues, options.cues, options.song.loop);
    const double close_seconds = cue_seconds(cues.cues.back(), rows);
    std::int64_t expected = static_cast<std::int64_t>(std::ceil(close_seconds * options.refresh_hz)) + 2;
    expected = cues.loop ? settings.refresh_limit : std::min(expected, settings.refresh_limit);

    if (!options.out_dir.empty()) {
        outputs.folder = std::make_unique<FolderOutput>();
        if (!outputs.folder->open(options.out_dir, options.force, error)) return fail(error);
    }
    if (!options.video.empty()) {
        outputs.video = std::make_unique<VideoOutput>();
        if (!outputs.video->open(ffmpeg, options.video, options.container, video_shape(options), options.refresh_hz,
                                 options.force, error)) {
            return fail(error);
        }
    }
    outputs.progress = std::make_unique<Progress>(expected, options.refresh_hz);

    int status = 1;
    try {
        status = intro_main(capture, default_module_file, options.cues, options.song);
    } catch (const std::exception& failure) {  // from libopenmpt or the standard library
        outputs.progress->done(capture.refreshes());
        return fail(std::string("the capture failed: ") + failure.what());
    }
    outputs.progress->done(capture.refreshes());

    if (capture.end() == CaptureEnd::sink_failed) return fail(outputs.error);
    if (status != 0) return fail("the show stopped on the error above; nothing was kept");
    // The sound fades out when the show or the song ends it, not when it is cut
    // short. A song that ended by itself comes faded already (Song::render),
    // as in the live show; a show that closed before the song's fade began
    // fades its last quarter second here, with the same curve.
    const bool ended = capture.end() == CaptureEnd::show_ended || capture.end() == CaptureEnd::song_ended;
    const bool fade_out = ended && !capture.song_end_faded();
    if (outputs.folder && !outputs.folder->finish(fade_out, error)) return fail(error);
    if (outputs.video) {
        if (::isatty(STDERR_FILENO) == 1) std::fputs("zelkar-capture: finishing the video and adding the sound\n", stderr);
        if (!outputs.video->finish(fade_out, error)) return fail(error);
    }

    if (capture.end() == CaptureEnd::song_ended) {
        std::fprintf(stderr,
                     "zelkar-capture: note: the song ended at order %d, before the show's end; "
                     "the capture stops with it\n",
                     capture.order_at_song_end());
    }
    if (::isatty(STDERR_FILENO) == 1) {
        const double played = static_cast<double>(capture.refreshes()) / options.refresh_hz;
        std::fprintf(stderr, "zelkar-capture: %lld refreshes, %.2f s of show, captured in %.2f s\n",
                     static_cast<long long>(capture.refreshes()), played, outputs.progress->elapsed());
    }
    if (capture.end() == CaptureEnd::interrupted) {
        std::fprintf(stderr, "zelkar-capture: interrupted; the outputs hold the first %lld refreshes\n",
                     static_cast<long long>(capture.refreshes()));
        return 130;
    }
    return 0;
}
