#include "platform/capture_platform.h"

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <stdexcept>
#include <vector>

#include "platform/module_file.h"
#include "shell/sequencer.h"

namespace zelkar {

namespace {

constexpr int surface_width = 320;
constexpr int surface_height = 200;
constexpr std::size_t surface_bytes = surface_width * surface_height;
// The order position whose start ends the show: the sequencer closes past 58.
constexpr int closing_order = 59;

using Surface = std::array<std::uint8_t, surface_bytes>;

char scene_letter() {
    if (sequencer.in_scene_a == 1) return 'A';
    if (sequencer.in_scene_b == 1) return 'B';
    if (sequencer.in_scene_c == 1) return 'C';
    if (sequencer.in_scene_d == 1) return 'D';
    return '-';
}

}  // namespace

struct CapturePlatform::State {
    CaptureSettings settings;
    RefreshSink* sink = nullptr;
    std::unique_ptr<openmpt::module> module;
    double expected_seconds = 0.0;

    // --- Song and clock ---------------------------------------------------
    bool song_handed_out = false;
    bool clock_running = false;    // from play_song to stop_song
    bool song_ended = false;       // libopenmpt has no more audio; silence follows
    int order_at_song_end = 0;
    int order_played = 0;          // the order position after the audio rendered last
    std::int64_t tick = 0;         // the refresh the clock stands at
    std::uint32_t song_ms = 0;     // song time at `tick`
    int order = 0;                 // order position at `tick`
    bool waiting = false;          // the last call, naps aside, was a poll of the song time
    std::vector<std::int16_t> audio;  // the samples of one refresh span

    // --- Display ----------------------------------------------------------
    Surface surfaces[2] = {};
    int front = 0;                 // the other surface is the back buffer
    PaletteEntry palette[256] = {};        // the colours last set
    PaletteEntry front_palette[256] = {};  // the colours of the picture on screen, taken at its flip
    char front_scene = '-';
    std::int32_t front_total_frames = 0;
    std::int32_t front_scene_frames = 0;

    // --- The refresh on screen, handed on once its span has played ---------
    Surface shown_pixels = {};
    PaletteEntry shown_palette[256] = {};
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
        shown_pixels = surfaces[front];
        std::memcpy(shown_palette, front_palette, sizeof shown_palette);
        shown.index = tick;
        shown.song_ms = song_ms;
        shown.order = order;
        shown.scene = front_scene;
        shown.total_frames = front_total_frames;
        shown.scene_frames = front_scene_frames;
        shown.pixels = shown_pixels.data();
        shown.palette = shown_palette;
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

    // The song is opened twice, one after the other: a first player finds where
    // the show will end, a fresh one plays it from the start.
    std::vector<char> data;
    std::unique_ptr<openmpt::module> probe = open_xm_module(settings.module_path, data, error);
    if (probe == nullptr) return false;
    try {
        double seconds = probe->get_duration_seconds();
        if (probe->get_num_orders() > closing_order) {
            const double at = probe->set_position_order_row(closing_order, 0);
            if (at > 0.0) seconds = at;
        }
        s.expected_seconds = seconds;
        probe.reset();
        s.module = reopen_xm_module(data);
        if (s.module == nullptr) throw std::runtime_error("no second player");
        s.module->set_repeat_count(0);
        s.module->ctl_set_text("play.at_end", "stop");
        // No dither: its noise would make two captures differ.
        s.module->ctl_set_integer("dither", 0);
    } catch (const std::exception&) {
        error = "'" + settings.module_path + "' is not a module that can be played (damaged or of another kind)";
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

// --- User interface: no window, no prompt; the show starts as if "Run it" was chosen.

bool CapturePlatform::create_main_window(const char*) {
    state_->waiting = false;
    return true;
}
void CapturePlatform::show_main_window() {
    state_->waiting = false;
    state_->events.push_back({EventKind::activated, 0});
}
void CapturePlatform::destroy_main_window() {
    state_->waiting = false;
    state_->finish(CaptureEnd::show_ended);
}
int CapturePlatform::run_start_prompt(const StartPrompt&) {
    state_->waiting = false;
    return command_run_it;
}
void CapturePlatform::show_error(const char* caption, const char* text) {
    state_->waiting = false;
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

bool CapturePlatform::poll_event(PlatformEvent& event) {
    State& s = *state_;
    s.waiting = false;
    if (!s.events.empty()) {
        event = s.events.front();
        s.events.pop_front();
        return true;
    }
    if (s.settings.interrupted != nullptr && *s.settings.interrupted != 0) s.finish(CaptureEnd::interrupted);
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
    s.waiting = false;
    if (s.events.empty() && !s.close_sent) {
        s.close_sent = true;
        s.finish(CaptureEnd::show_ended);
        s.events.push_back({EventKind::close_request, 0});
    }
}

// A nap between two polls leaves the show waiting: the next poll moves the clock.
void CapturePlatform::sleep_ms(unsigned) {}

// --- Sound: one virtual output that always works, at 44100 Hz.

void CapturePlatform::set_sound_output(SoundOutput) { state_->waiting = false; }
int CapturePlatform::sound_driver_count() {
    state_->waiting = false;
    return 1;
}
bool CapturePlatform::init_mixer(int rate) {
    state_->waiting = false;
    return rate == capture_sample_rate;
}
Song* CapturePlatform::load_song(const char*) {
    State& s = *state_;
    s.waiting = false;
    if (!s.module || s.song_handed_out) return nullptr;
    s.song_handed_out = true;
    return reinterpret_cast<Song*>(&s);
}
void CapturePlatform::play_song(Song*) {
    State& s = *state_;
    s.waiting = false;
    if (s.clock_running || s.tick != 0) return;
    s.clock_running = true;
    s.order = s.module->get_current_order();
    s.take_snapshot();
}
int CapturePlatform::song_order(Song*) {
    state_->waiting = false;
    return state_->order;
}
std::uint32_t CapturePlatform::song_time(Song*) {
    State& s = *state_;
    if (s.clock_running && s.waiting) {
        s.advance();
        s.take_snapshot();
    }
    s.waiting = true;
    return s.song_ms;
}
void CapturePlatform::stop_song(Song*) {
    state_->waiting = false;
    state_->clock_running = false;
}
void CapturePlatform::free_song(Song*) { state_->waiting = false; }
void CapturePlatform::close_sound() { state_->waiting = false; }

// --- Display: two 320 x 200 surfaces with a pitch of 320 and a palette.

bool CapturePlatform::open_display() {
    state_->waiting = false;
    return true;
}
bool CapturePlatform::take_full_screen() {
    state_->waiting = false;
    return true;
}
bool CapturePlatform::set_display_mode(int width, int height, int bits) {
    state_->waiting = false;
    return width == surface_width && height == surface_height && bits == 8;
}
bool CapturePlatform::create_flip_chain() {
    State& s = *state_;
    s.waiting = false;
    s.surfaces[0].fill(0);
    s.surfaces[1].fill(0);
    s.front = 0;
    return true;
}
bool CapturePlatform::attach_back_buffer() {
    state_->waiting = false;
    return true;
}
bool CapturePlatform::create_palette(const PaletteEntry* colours) {
    State& s = *state_;
    s.waiting = false;
    std::memcpy(s.palette, colours, sizeof s.palette);
    std::memcpy(s.front_palette, colours, sizeof s.front_palette);  // the display as created
    return true;
}

DisplayResult CapturePlatform::lock_back_buffer(LockedSurface& surface) {
    State& s = *state_;
    s.waiting = false;
    surface = {s.surfaces[1 - s.front].data(), surface_width};
    return DisplayResult::ok;
}
DisplayResult CapturePlatform::unlock_back_buffer() {
    state_->waiting = false;
    return DisplayResult::ok;
}

// Waits for the next refresh, which shows the back buffer.
DisplayResult CapturePlatform::flip() {
    State& s = *state_;
    s.waiting = false;
    if (s.clock_running) s.advance();
    s.front = 1 - s.front;
    std::memcpy(s.front_palette, s.palette, sizeof s.front_palette);
    s.front_scene = scene_letter();
    s.front_total_frames = total_frames;
    s.front_scene_frames = scene_frames;
    if (s.clock_running) s.take_snapshot();
    return DisplayResult::ok;
}
DisplayResult CapturePlatform::restore() {
    state_->waiting = false;
    return DisplayResult::ok;
}

// Drawing takes no time, so the clock always stands at the start of a
// refresh's vertical blank: the wait is over at once. Colours set now show
// with the next flip, as on the live display.
void CapturePlatform::wait_vertical_blank() { state_->waiting = false; }

DisplayResult CapturePlatform::set_palette_entries(const PaletteEntry* colours) {
    State& s = *state_;
    s.waiting = false;
    std::memcpy(s.palette, colours, sizeof s.palette);
    return DisplayResult::ok;
}
void CapturePlatform::release_display() { state_->waiting = false; }

}  // namespace zelkar
