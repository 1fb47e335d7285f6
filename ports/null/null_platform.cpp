#include "ports/null/null_platform.h"

#include <cstdio>
#include <thread>

namespace zelkar {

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
void NullPlatform::wait_event() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// --- Sound: every output opens at every rate and plays nothing; the song is a clock.

SoundOpen NullPlatform::open_sound(SoundOutput, int) { return SoundOpen::opened; }

bool NullPlatform::load_song(const char*) { return true; }

void NullPlatform::play_song() {
    playing_ = true;
    started_ = std::chrono::steady_clock::now();
}

std::uint32_t NullPlatform::played_ms() const {
    if (!playing_) return 0;
    const auto played = std::chrono::steady_clock::now() - started_;
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(played).count());
}

SongPosition NullPlatform::song_position() {
    const std::uint32_t ms = played_ms();
    return {ms_per_order_ == 0 ? 0 : static_cast<int>(ms / ms_per_order_), ms};
}

// Sleeps for what remains of the period, until the clock has passed it.
void NullPlatform::wait_song(std::uint32_t start, std::uint32_t period) {
    if (!playing_) return;  // a clock that stands still would never get there
    for (;;) {
        const std::uint32_t elapsed = played_ms() - start;
        if (elapsed >= period) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(period - elapsed));
    }
}

void NullPlatform::close_sound() { playing_ = false; }

// --- Display: takes every picture and shows it nowhere.

DisplayOpen NullPlatform::open_display(const Palette&) { return DisplayOpen::opened; }

Presented NullPlatform::present(const Picture&, const Palette&, const FrameStamp&) { return Presented::shown; }

void NullPlatform::close_display() {}

}  // namespace zelkar
