// A platform whose user, song and display are scripted, with a log of the
// calls, so the intro can be run in-process against cases the real devices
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
    // --- The script -------------------------------------------------------
    bool window_opens = true;
    PromptAnswer prompt_answer = PromptAnswer::run_it;
    // Outputs that have no device here, and the rates the others open at.
    std::vector<SoundOutput> outputs_without_device;
    std::vector<int> rates_that_open = {44100, 22000};
    bool song_loads = true;
    // What song_rows gives: by default a platform that cannot say.
    SongRows rows;
    // Song clock: starts at `time_origin` when played and advances
    // `ms_per_poll` with every read, also the reads of a wait.
    std::uint32_t time_origin = 0;
    std::uint32_t ms_per_poll = 1;
    // Order position as a function of the milliseconds played so far.
    std::function<int(std::uint32_t played_ms)> order_at = [](std::uint32_t) { return 0; };
    DisplayOpen display_opens = DisplayOpen::opened;
    // Results handed out by present in turn; `shown` once empty.
    std::deque<Presented> present_results;
    // Events handed out by poll_event, in order.
    std::deque<PlatformEvent> events;
    // Called after every picture shown; may push events.
    std::function<void(ScriptedPlatform&)> on_shown;
    // Keep a copy of every picture shown, with its colours.
    bool keep_pictures = false;

    // --- What happened ----------------------------------------------------
    // One entry per call but the song position's, in order.
    std::vector<std::string> calls;
    struct Wait {
        std::uint32_t start;
        std::uint32_t period;
    };
    std::vector<Wait> waits;
    std::vector<std::uint32_t> positions_read;  // the times song_position returned
    std::vector<FrameStamp> stamps;  // of every present, shown or not
    std::vector<Picture> pictures;   // shown, if keep_pictures
    std::vector<Palette> colours;    // of each picture shown, if keep_pictures
    Palette opening_colours{};
    int pictures_shown = 0;
    std::uint32_t played_ms = 0;  // song time played so far
    std::string last_error;

    int count(const std::string& call) const;
    bool called(const std::string& call) const { return count(call) > 0; }
    // Index of the first call named `call` at or after `from`; -1 if none.
    int find(const std::string& call, int from = 0) const;

    // --- Platform ---------------------------------------------------------
    bool open_window(const char* title) override;
    PromptAnswer run_start_prompt(const StartPrompt& prompt) override;
    void show_error(const char* caption, const char* text) override;
    void close_window() override;
    bool poll_event(PlatformEvent& event) override;
    void wait_event() override;
    SoundOpen open_sound(SoundOutput output, int rate) override;
    bool load_song(const char* file_name) override;
    void play_song() override;
    SongPosition song_position() override;
    void wait_song(std::uint32_t start, std::uint32_t period) override;
    SongRows song_rows() override;
    void close_sound() override;
    DisplayOpen open_display(const Palette& colours) override;
    Presented present(const Picture& picture, const Palette& colours, const FrameStamp& stamp) override;
    void close_display() override;

private:
    std::uint32_t read_clock();
    bool playing_ = false;
    bool song_alive_ = false;
};

// The name an output has in the call log.
const char* output_name(SoundOutput output);

}  // namespace zelkar::testing
