#include "platform/capture_platform.h"

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <exception>
#include <vector>

#include "platform/module_file.h"
#include "picture/quoted.h"

namespace zelkar {

namespace {

// The order position whose start ends the show: the show closes past 58.
constexpr int closing_order = 59;

}  // namespace

struct CapturePlatform::State {
    CaptureSettings settings;
    RefreshSink* sink = nullptr;
    std::unique_ptr<openmpt::module> module;
    double expected_seconds = 0.0;

    // --- Song and clock ---------------------------------------------------
    bool song_loaded = false;
    bool clock_running = false;    // from play_song to close_sound
    bool song_ended = false;       // libopenmpt has no more audio; silence follows
    int order_at_song_end = 0;
    int order_played = 0;          // the order position after the audio rendered last
    std::int64_t tick = 0;         // the refresh the clock stands at
    std::uint32_t song_ms = 0;     // song time at `tick`
    int order = 0;                 // order position at `tick`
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

    void finish(CaptureEnd why) {
        if (end == CaptureEnd::running) end = why;
    }

    // What the display shows from the refresh the clock stands at.
    void take_snapshot() {
        shown.index = tick;
        shown.song_ms = song_ms;
        shown.order = order;
        shown.scene = front_stamp.scene;
        shown.total_frames = front_stamp.total_frames;
        shown.scene_frames = front_stamp.scene_frames;
        shown.pixels = front.data();
        shown.palette = front_palette.data();
    }

    // Plays the span of the current refresh and moves the clock to the next one.
    void advance() {
        // A refresh that starts after the song ran out is not part of the capture.
        const bool song_over = song_ended;
        const std::int64_t from = samples_at(tick);
        const std::int64_t to = samples_at(tick + 1);
        const std::size_t frames = static_cast<std::size_t>(to - from);
        std::size_t rendered = 0;
        while (!song_ended && rendered < frames) {
            const std::size_t got =
                module->read_interleaved_stereo(capture_sample_rate, frames - rendered, audio.data() + 2 * rendered);
            if (got == 0) {
                song_ended = true;
                order_at_song_end = std::max(order, order_played);
                break;
            }
            rendered += got;
            order_played = module->get_current_order();
        }
        std::fill(audio.begin() + static_cast<std::ptrdiff_t>(2 * rendered),
                  audio.begin() + static_cast<std::ptrdiff_t>(2 * frames), std::int16_t{0});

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
        // A song that ends once it has reached the show's last order ends the
        // show as the show would have: that is no early end.
        if (song_ended) finish(order_at_song_end >= closing_order ? CaptureEnd::show_ended : CaptureEnd::song_ended);

        ++tick;
        song_ms = static_cast<std::uint32_t>(to * 1000 / capture_sample_rate);
        if (!song_ended) order = module->get_current_order();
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

    s.module = open_xm_module(settings.module_path, error);
    if (s.module == nullptr) return false;
    try {
        // Where the show will end, found by seeking; then back to the start.
        double seconds = s.module->get_duration_seconds();
        if (s.module->get_num_orders() > closing_order) {
            const double at = s.module->set_position_order_row(closing_order, 0);
            if (at > 0.0) seconds = at;
            s.module->set_position_order_row(0, 0);
        }
        s.expected_seconds = seconds;
        s.module->set_repeat_count(0);
        s.module->ctl_set_text("play.at_end", "stop");
        // No dither: its noise would make two captures differ.
        s.module->ctl_set_integer("dither", 0);
    } catch (const std::exception&) {
        error = quoted_name(settings.module_path) + " is not a module that can be played (damaged or of another kind)";
        s.module.reset();
        return false;
    }
    s.audio.assign(2 * static_cast<std::size_t>(capture_sample_rate / settings.refresh_hz + 1), 0);
    return true;
}

std::int64_t CapturePlatform::refreshes() const { return state_->handed_out; }
std::int64_t CapturePlatform::samples() const { return state_->samples_handed_out; }
double CapturePlatform::expected_seconds() const { return state_->expected_seconds; }
CaptureEnd CapturePlatform::end() const { return state_->end; }
int CapturePlatform::order_at_song_end() const { return state_->order_at_song_end; }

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
    if (!s.module || s.song_loaded) return false;
    s.song_loaded = true;
    return true;
}
void CapturePlatform::play_song() {
    State& s = *state_;
    if (!s.song_loaded || s.clock_running || s.tick != 0) return;
    s.clock_running = true;
    s.order = s.module->get_current_order();
    s.take_snapshot();  // refresh 0 shows the display as opened
}
SongPosition CapturePlatform::song_position() { return {state_->order, state_->song_ms}; }

// Checks first, then lets the refreshes go by one at a time until the period
// has passed since `start`.
void CapturePlatform::wait_song(std::uint32_t start, std::uint32_t period) {
    State& s = *state_;
    if (!s.clock_running) return;  // a clock that stands still would never get there
    while (s.song_ms - start < period) {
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
