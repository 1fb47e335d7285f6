#include "ports/capture/capture_platform.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "music/song.h"

namespace zelkar {

namespace {

// The show's picture of a scene switch comes a refresh after a black one,
// which comes a refresh after it is presented.
constexpr std::int64_t refreshes_ahead = 2;

// How long after the song's end the show has to close with it, at the least:
// its first frame that reads the end, and that frame's wait.
constexpr int close_grace_ms = 250;
constexpr int close_grace_refreshes = 3;

}  // namespace

struct CapturePlatform::State {
    CaptureSettings settings;
    RefreshSink* sink = nullptr;
    Song song;
    std::int64_t song_end_tick = -1;  // the refresh in which the song ran out; -1 while it plays

    // --- Song and clock ---------------------------------------------------
    bool song_loaded = false;
    bool clock_running = false;    // from play_song to close_sound
    std::int64_t tick = 0;         // the refresh the clock stands at
    std::vector<std::int16_t> audio;  // the samples of one refresh span

    // --- Display: the picture on screen, its colours and its stamp ----------
    Picture front = {};
    Palette front_palette = {};
    FrameStamp front_stamp;

    // --- The refresh on screen, handed on once its span has played ---------
    // Its picture and colours are `front`'s: the display changes only in
    // present, which hands the refresh on before it takes the new picture.
    CapturedRefresh shown;
    std::int64_t handed_out = 0;
    std::int64_t samples_handed_out = 0;

    // --- Events -----------------------------------------------------------
    std::deque<PlatformEvent> events;
    CaptureEnd end = CaptureEnd::running;
    bool close_sent = false;

    std::int64_t samples_at(std::int64_t refresh) const {
        return refresh * capture_sample_rate / settings.refresh_hz;
    }

    // The song once the refreshes before `refresh` have played.
    SongPosition position_at(std::int64_t refresh) const {
        return song.position_of(static_cast<std::uint64_t>(samples_at(refresh)));
    }

    // The order position the module's last frame sounds in.
    int order_at_song_end() const {
        const auto& starts = song.timeline().starts();
        return starts.empty() ? 0 : starts.back().order;
    }

    void finish(CaptureEnd why) {
        if (end == CaptureEnd::running) end = why;
    }

    // What the display shows from the refresh the clock stands at.
    void take_snapshot() {
        const SongPosition position = position_at(tick);
        shown.index = tick;
        shown.song_ms = position.ms;
        shown.order = position.order;
        shown.scene = front_stamp.scene;
        shown.total_frames = front_stamp.total_frames;
        shown.scene_frames = front_stamp.scene_frames;
        shown.pixels = front.data();
        shown.palette = front_palette.data();
    }

    // Plays the span of the current refresh and moves the clock to the next one.
    void advance() {
        // A refresh that starts after the song ran out is not part of the
        // capture; the show is given a little while to close with the song.
        const bool song_over = song.ended();
        if (song_over && tick - song_end_tick >= close_grace_refreshes &&
            (tick - song_end_tick) * 1000 >= static_cast<std::int64_t>(close_grace_ms) * settings.refresh_hz) {
            finish(CaptureEnd::song_ended);
        }
        const std::int64_t from = samples_at(tick);
        const std::int64_t to = samples_at(tick + 1);
        const auto frames = static_cast<std::uint32_t>(to - from);
        song.render(audio.data(), frames, static_cast<double>(tick) / settings.refresh_hz);

        const bool wanted = !song_over && (settings.refresh_limit < 0 || handed_out < settings.refresh_limit);
        if (wanted && end != CaptureEnd::sink_failed) {
            shown.audio = audio.data();
            shown.audio_frames = frames;
            if (sink->take(shown)) {
                ++handed_out;
                samples_handed_out += static_cast<std::int64_t>(frames);
            } else {
                finish(CaptureEnd::sink_failed);
            }
        }
        if (settings.refresh_limit >= 0 && handed_out >= settings.refresh_limit) finish(CaptureEnd::limit_reached);
        if (song.ended() && song_end_tick < 0) song_end_tick = tick;
        ++tick;
    }
};

CapturePlatform::CapturePlatform() : state_(std::make_unique<State>()) {}
CapturePlatform::~CapturePlatform() = default;

bool CapturePlatform::open(const CaptureSettings& settings, RefreshSink& sink, std::string& error) {
    State& s = *state_;
    if (settings.refresh_hz <= 0) {
        error = "the refresh rate must be above 0 Hz";
        return false;
    }
    s.settings = settings;
    s.sink = &sink;

    if (!s.song.load(settings.module_path, capture_sample_rate, settings.song, error)) return false;
    s.audio.assign(2 * static_cast<std::size_t>(capture_sample_rate / settings.refresh_hz + 1), 0);
    return true;
}

std::int64_t CapturePlatform::refreshes() const { return state_->handed_out; }
std::int64_t CapturePlatform::samples() const { return state_->samples_handed_out; }
bool CapturePlatform::subsong_missing() const { return state_->song.subsong_missing(); }
bool CapturePlatform::song_end_faded() const { return state_->song.end_fade_begun(); }
SongRows CapturePlatform::song_rows() { return state_->song.rows(); }
CaptureEnd CapturePlatform::end() const { return state_->end; }
int CapturePlatform::order_at_song_end() const { return state_->order_at_song_end(); }

// --- Window and user: no window, no prompt; the show starts as if "Run it" was chosen.

bool CapturePlatform::open_window(const char*) { return true; }
PromptAnswer CapturePlatform::run_start_prompt(const StartPrompt&) {
    state_->events.push_back({EventKind::activated, 0});  // the window shows, and is the active one
    return PromptAnswer::run_it;
}
void CapturePlatform::show_error(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
}
void CapturePlatform::close_window() { state_->finish(CaptureEnd::show_ended); }

bool CapturePlatform::poll_event(PlatformEvent& event) {
    State& s = *state_;
    if (!s.events.empty()) {
        event = s.events.front();
        s.events.pop_front();
        return true;
    }
    if (s.settings.interrupted != nullptr && s.settings.interrupted()) s.finish(CaptureEnd::interrupted);
    if (s.end != CaptureEnd::running && !s.close_sent) {
        s.close_sent = true;
        event = {EventKind::close_request, 0};
        return true;
    }
    return false;
}

void CapturePlatform::wait_event() {
    // Nothing but the capture itself could ever send an event: end the run
    // rather than sleep for good.
    State& s = *state_;
    if (s.events.empty() && !s.close_sent) {
        s.close_sent = true;
        s.finish(CaptureEnd::show_ended);
        s.events.push_back({EventKind::close_request, 0});
    }
}

// --- Sound: one virtual output, whichever is asked for, that plays at 44100 Hz only.

SoundOpen CapturePlatform::open_sound(SoundOutput, int rate) {
    return rate == capture_sample_rate ? SoundOpen::opened : SoundOpen::failed;
}
bool CapturePlatform::load_song(const char*) {
    State& s = *state_;
    if (!s.song.loaded() || s.song_loaded) return false;
    s.song_loaded = true;
    return true;
}
void CapturePlatform::play_song() {
    State& s = *state_;
    if (!s.song_loaded || s.clock_running || s.tick != 0) return;
    s.clock_running = true;
    s.song.start(0, true);
    s.take_snapshot();  // refresh 0 shows the display as opened
}
// The song as heard when a picture presented after the next one is seen.
SongPosition CapturePlatform::song_position() {
    State& s = *state_;
    if (!s.clock_running) return {};
    return s.position_at(s.tick + refreshes_ahead);
}

// Checks first, then lets the refreshes go by one at a time until the period
// has passed since `start`, on the clock song_position reads.
void CapturePlatform::wait_song(std::uint32_t start, std::uint32_t period) {
    State& s = *state_;
    if (!s.clock_running) return;  // a clock that stands still would never get there
    while (s.position_at(s.tick + refreshes_ahead).ms - start < period) {
        s.advance();
        s.take_snapshot();
    }
}
void CapturePlatform::close_sound() { state_->clock_running = false; }

// --- Display: one 320 x 200 picture on screen, with its colours.

DisplayOpen CapturePlatform::open_display(const Palette& colours) {
    State& s = *state_;
    s.front.fill(0);
    s.front_palette = colours;  // the display as opened
    return DisplayOpen::opened;
}

// Waits for the next refresh, which shows the picture.
Presented CapturePlatform::present(const Picture& picture, const Palette& colours, const FrameStamp& stamp) {
    State& s = *state_;
    if (s.clock_running) s.advance();
    s.front = picture;
    s.front_palette = colours;
    s.front_stamp = stamp;
    if (s.clock_running) s.take_snapshot();
    return Presented::shown;
}
void CapturePlatform::close_display() {}

}  // namespace zelkar
