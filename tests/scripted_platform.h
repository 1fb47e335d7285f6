// A platform whose song, display and user are scripted, with a log of every
// call, so the shell can be run in-process against cases the real devices
// cannot produce on demand.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zelkar::testing {

class ScriptedPlatform : public Platform {
public:
    ScriptedPlatform();

    // --- The script -------------------------------------------------------
    bool window_creates = true;
    int prompt_answer = command_run_it;
    int drivers_preferred = 1;
    int drivers_plain = 1;
    std::vector<int> mixer_rates_that_work = {44100, 22000};
    bool song_loads = true;
    // Song clock: starts at `time_origin` when played and advances `ms_per_poll` per read.
    std::uint32_t time_origin = 0;
    std::uint32_t ms_per_poll = 1;
    // Order position as a function of the milliseconds played so far.
    std::function<int(std::uint32_t played_ms)> order_at = [](std::uint32_t) { return 0; };
    // Display: creation steps that fail (by name), results handed out in turn
    // (ok once a queue is empty), and the back buffer's row pitch.
    std::vector<std::string> failing_display_steps;
    std::deque<DisplayResult> lock_results;
    std::deque<DisplayResult> unlock_results;
    std::deque<DisplayResult> flip_results;
    int pitch = 320;
    // Events handed out by poll_event, in order.
    std::deque<PlatformEvent> events;
    // Called after every flip that showed a picture; may push events.
    std::function<void(ScriptedPlatform&)> on_flip;
    // Keep a copy of every picture shown (320 x 200 bytes each).
    bool keep_frames = false;

    // --- What happened ----------------------------------------------------
    std::vector<std::string> calls;  // one entry per call, in order
    std::vector<std::vector<std::uint8_t>> shown;  // pictures, if keep_frames
    int flips_shown = 0;
    std::uint32_t played_ms = 0;  // song time played so far
    std::vector<std::uint8_t> back_buffer;  // pitch x 200 bytes
    PaletteEntry palette[256] = {};
    std::string last_error;

    int count(const std::string& call) const;
    bool called(const std::string& call) const { return count(call) > 0; }

    // --- Platform ---------------------------------------------------------
    bool create_main_window(const char* title) override;
    void show_main_window() override;
    void destroy_main_window() override;
    int run_start_prompt(const StartPrompt& prompt) override;
    void show_error(const char* caption, const char* text) override;
    bool poll_event(PlatformEvent& event) override;
    void wait_event() override;
    void sleep_ms(unsigned ms) override;
    void set_sound_output(SoundOutput output) override;
    int sound_driver_count() override;
    bool init_mixer(int rate) override;
    Song* load_song(const char* file_name) override;
    void play_song(Song* song) override;
    int song_order(Song* song) override;
    std::uint32_t song_time(Song* song) override;
    void stop_song(Song* song) override;
    void free_song(Song* song) override;
    void close_sound() override;
    bool open_display() override;
    bool take_full_screen() override;
    bool set_display_mode(int width, int height, int bits) override;
    bool create_flip_chain() override;
    bool attach_back_buffer() override;
    bool create_palette(const PaletteEntry* colours) override;
    DisplayResult lock_back_buffer(LockedSurface& surface) override;
    DisplayResult unlock_back_buffer() override;
    DisplayResult flip() override;
    DisplayResult restore() override;
    void wait_vertical_blank() override;
    DisplayResult set_palette_entries(const PaletteEntry* colours) override;
    void release_display() override;

private:
    bool display_step(const std::string& name);
    SoundOutput output_ = SoundOutput::silent;
    bool playing_ = false;
    bool song_alive_ = false;
};

// Puts the show's own state back to program start, so a test can run it again.
void reset_show();

}  // namespace zelkar::testing
