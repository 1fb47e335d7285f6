// The smallest port of the show, and the example to start the next one from:
// no window, no sound, no display. It answers the start prompt with "Run it",
// draws nowhere and keeps the song's time with a real-time clock. Each call
// does the least that its comment in platform.h asks; a real port replaces
// the bodies one by one and keeps the shape.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/platform.h"

namespace zelkar {

class NullPlatform final : public Platform {
public:
    // The song's order position moves on by one every `ms_per_order` ms of
    // play time, so the show runs through its scenes and ends; with 0 it
    // stays at 0 and the show runs until closed.
    explicit NullPlatform(std::uint32_t ms_per_order = 0) : ms_per_order_(ms_per_order) {}

    // --- Window and user ------------------------------------------------
    bool open_window(const char* title) override;
    PromptAnswer run_start_prompt(const StartPrompt& prompt) override;
    void show_error(const char* caption, const char* text) override;
    void close_window() override;
    bool poll_event(PlatformEvent& event) override;
    void wait_event() override;

    // --- Sound -----------------------------------------------------------
    SoundOpen open_sound(SoundOutput output, int rate) override;
    bool load_song(const char* file_name) override;
    void play_song() override;
    SongPosition song_position() override;
    void wait_song(std::uint32_t start, std::uint32_t period) override;
    void close_sound() override;

    // --- Display ---------------------------------------------------------
    DisplayOpen open_display(const Palette& colours) override;
    Presented present(const Picture& picture, const Palette& colours, const FrameStamp& stamp) override;
    void close_display() override;

private:
    // Milliseconds played since play_song (0 before), wrapping around 32 bits.
    std::uint32_t played_ms() const;

    std::uint32_t ms_per_order_;
    bool window_shown_ = false;  // the window "showed" after the prompt: report it active once
    bool playing_ = false;
    std::chrono::steady_clock::time_point started_{};
};

}  // namespace zelkar
