// The smallest port of the show, and the example to start the next one from
// (docs/porting.md): no window and no display, and a sound output that plays
// into nothing at the pace of the monotonic clock, fed with the song's chunks
// as a real output is. It answers the start prompt with "Run it" and draws
// nowhere. Each call does the least that its comment in platform.h asks; a
// real port replaces the bodies one by one and keeps the shape.
#pragma once

#include <array>
#include <cstdint>

#include "music/song.h"
#include "platform/platform.h"

namespace zelkar {

class NullPlatform final : public Platform {
public:
    explicit NullPlatform(const SongChoice& choice = {}) : choice_(choice) {}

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
    SongRows song_rows() override;
    void wait_song(std::uint32_t start, std::uint32_t period) override;
    void close_sound() override;

    // --- Display ---------------------------------------------------------
    DisplayOpen open_display(const Palette& colours) override;
    Presented present(const Picture& picture, const Palette& colours, const FrameStamp& stamp) override;
    void close_display() override;

private:
    // Hands the song's chunks to the output until it holds enough.
    void feed();

    static constexpr std::uint32_t chunk_sample_frames = 1024;
    SongChoice choice_;
    int rate_ = 44100;
    Song song_;
    Song::Nanos started_ = 0;  // when the output began to play
    std::array<std::int16_t, 2 * chunk_sample_frames> chunk_{};
    bool window_shown_ = false;  // the window "showed" after the prompt: report it active once
};

}  // namespace zelkar
