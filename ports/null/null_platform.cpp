#include "ports/null/null_platform.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "music/song_wait.h"

namespace zelkar {

namespace {

// The one clock of the port: monotonic, in nanoseconds.
Song::Nanos now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleep_ns(Song::Nanos span) { std::this_thread::sleep_for(std::chrono::nanoseconds(span)); }

// How far ahead of its clock the output is kept filled, in seconds.
constexpr double queue_lead = 0.1;

}  // namespace

// --- Window and user: nothing to show; the show starts as if "Run it" was chosen.

bool NullPlatform::open_window(const char*) { return true; }

PromptAnswer NullPlatform::run_start_prompt(const StartPrompt&) {
    window_shown_ = true;  // the window shows once the prompt is answered
    return PromptAnswer::run_it;
}

void NullPlatform::show_error(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

void NullPlatform::close_window() { window_shown_ = false; }

bool NullPlatform::poll_event(PlatformEvent& event) {
    if (!window_shown_) return false;
    window_shown_ = false;  // the shown window becomes the active one, once
    event = {EventKind::activated, 0};
    return true;
}

// No event ever comes: sleep a little and let the caller look again.
void NullPlatform::wait_event() { sleep_ns(10'000'000); }

// --- Sound: the Song, played into an output whose clock is the monotonic one.

// Every output opens at every rate: the song is rendered at it.
SoundOpen NullPlatform::open_sound(SoundOutput, int rate) {
    rate_ = rate;
    return SoundOpen::opened;
}

// Reads the module, chooses its subsong and walks it once (its timeline and its rows).
bool NullPlatform::load_song(const char* file_name) {
    std::string error;
    if (song_.load(file_name, rate_, choice_, error)) return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

// The output starts: its clock reads 0 now, and the song waits for its first chunk.
void NullPlatform::play_song() {
    started_ = now_ns();
    song_.start(started_, true);
    feed();
}

// The output's part, done at each of the show's calls (a device with a thread
// of its own does it there, under a lock): say what its clock reads and how
// much of that has been heard, then queue chunks until it holds enough. Here
// the clock is the time since play_song, nothing lies between the output and
// the ear, and a queued chunk is simply dropped: it "plays" from output time
// `at` on. An output whose clock stands still (a device that went away) makes
// the song run on in real time: it then drops what it queued and the song
// renders and throws away what falls due.
void NullPlatform::feed() {
    if (!song_.playing()) return;
    const Song::Nanos now = now_ns();
    const double clock = static_cast<double>(now - started_) / 1e9;
    song_.observe(clock, clock, now);
    song_.take_drop_request();  // true once the song runs free: a real output empties its queue then
    if (song_.running_free()) {
        song_.keep_up(now);
        return;
    }
    while (song_.wants_chunk(queue_lead)) {
        const double at = song_.next_start(rate_);
        song_.render(chunk_.data(), chunk_sample_frames, at);
        // A real output queues chunk_ here, to sound from output time `at`.
    }
}

// The song as heard now, its order and milliseconds of one moment.
SongPosition NullPlatform::song_position() {
    feed();
    return song_.position(now_ns());
}

SongRows NullPlatform::song_rows() { return song_.rows(); }

// Sleeps through the period in one go, feeding the output on each look.
void NullPlatform::wait_song(std::uint32_t start, std::uint32_t period) {
    wait_song_by_sleeping(
        start, period, 1'000'000,
        [this](std::uint32_t from, std::uint32_t span) {
            feed();
            return song_.time_until_past(from, span, now_ns());
        },
        sleep_ns);
}

void NullPlatform::close_sound() { song_.unload(); }

// --- Display: takes every picture and shows it nowhere.

DisplayOpen NullPlatform::open_display(const Palette&) { return DisplayOpen::opened; }

Presented NullPlatform::present(const Picture&, const Palette&, const FrameStamp&) { return Presented::shown; }

void NullPlatform::close_display() {}

}  // namespace zelkar
