// The platform of an offline capture: the show runs unchanged, but on a
// virtual display and a virtual song clock, so every run gives the same
// pictures and the same sound.
//
// The virtual display refreshes at a fixed rate, like a vsync'd screen. A
// present waits for the next refresh and the picture is shown from that
// refresh on. The song (Song) is rendered refresh by refresh: at every
// refresh exactly the samples of the span that has passed are rendered.
// Drawing takes no time. The show's wait for the song (wait_song) moves the
// clock on refresh by refresh until its period has passed; if it already
// has, it moves nothing. So a frame whose period has passed by the refresh
// after its present runs once a refresh, and a longer period takes further
// refreshes.
//
// Each picture is drawn for the moment it is seen. A picture presented now is
// seen from the next refresh on; at a scene switch the new scene's first
// picture follows a black one, and is seen one refresh later still. So the
// song position the show reads is that of the start of the refresh after the
// next: the first picture of a new scene is seen from the first refresh that
// begins once the new order sounds, and the black one in the refresh before.
//
// Each refresh, once its span has played, goes to a RefreshSink: the picture
// on screen with its colours, the song position, the stamp the show gave the
// picture and the audio of the span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace zelkar {

inline constexpr int capture_sample_rate = 44100;

// One refresh of the virtual display, with the audio heard during it.
struct CapturedRefresh {
    std::int64_t index = 0;         // refresh number, 0 when the song starts
    std::uint32_t song_ms = 0;      // song time when the refresh began
    int order = 0;                  // the order position of the song's last frame before it
    char scene = '-';               // scene of the picture shown; '-' before the first present
    std::int32_t total_frames = 0;  // the frame counters the show stamped the picture with
    std::int32_t scene_frames = 0;
    const std::uint8_t* pixels = nullptr;   // 320 x 200 palette indices, 320 bytes a row
    const PaletteEntry* palette = nullptr;  // the 256 colours it is shown with
    const std::int16_t* audio = nullptr;    // interleaved left/right samples of the refresh's span
    std::size_t audio_frames = 0;           // left/right pairs in `audio`
};

// Where the refreshes go (pictures, sound, listings, a video encoder).
class RefreshSink {
public:
    virtual ~RefreshSink() = default;
    // Takes one refresh; false stops the capture (the sink keeps its reason).
    virtual bool take(const CapturedRefresh& refresh) = 0;
};

struct CaptureSettings {
    std::string module_path = "zelkar.xm";
    int refresh_hz = 60;
    // Refreshes to capture at most; the show is asked to close once they are in. -1: no limit.
    std::int64_t refresh_limit = -1;
    // Asked at each refresh; true (a stop a signal asked for) ends the show early, the orderly way.
    bool (*interrupted)() = nullptr;
    SongChoice song;  // the module's subsong to play, once or over and over
};

// Why the capture ended.
enum class CaptureEnd {
    running,        // not ended yet
    show_ended,     // the show closed by itself: at its end cue (at the latest with the song), or a failure
    limit_reached,  // the refresh limit was reached
    song_ended,     // the module ended and the show did not close with it
    interrupted,    // the interrupt flag was set
    sink_failed,    // a sink refused a refresh
};

class CapturePlatform final : public Platform {
public:
    CapturePlatform();
    ~CapturePlatform() override;
    CapturePlatform(const CapturePlatform&) = delete;
    CapturePlatform& operator=(const CapturePlatform&) = delete;

    // Loads the module, chooses its subsong, finds where its rows begin and
    // prepares the clock; false with a one-line reason. Whatever name the
    // show asks for, it gets this module.
    bool open(const CaptureSettings& settings, RefreshSink& sink, std::string& error);
    // After a failed open: it failed because the module has no such subsong.
    bool subsong_missing() const;

    // Refreshes handed to the sink so far.
    std::int64_t refreshes() const;
    // Samples per channel of the refreshes handed to the sink so far.
    std::int64_t samples() const;
    // The song's own fade at its end (Song::end_fade_begun) is in the sound handed out.
    bool song_end_faded() const;
    CaptureEnd end() const;
    // The order position the module ended in (meaningful after song_ended).
    int order_at_song_end() const;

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
    SongRows song_rows() override;
    void wait_song(std::uint32_t start, std::uint32_t period) override;
    void close_sound() override;
    DisplayOpen open_display(const Palette& colours) override;
    Presented present(const Picture& picture, const Palette& colours, const FrameStamp& stamp) override;
    void close_display() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zelkar
