// The show's one door to the machine: a window with a start prompt and error
// boxes, its events, a sound output that plays one song, and a display that
// shows 320 x 200 pictures in 256 colours. Everything is in the show's own
// terms. The ports, each in ports/ and each playing the one Song
// (music/song.h, over libopenmpt): desktop (SDL2), web (the browser page),
// capture (offline, to files), and null (draws nowhere, plays the song into
// nothing: the smallest port and the example for the next one, see
// docs/porting.md); and the scripted one of the tests. docs/porting.md says
// what each call must do, which results it may give and what the show does
// with them.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/picture.h"

namespace zelkar {

// Key codes the show reacts to (the classic virtual-key numbers).
inline constexpr int key_escape = 27;
inline constexpr int key_f12 = 123;

struct StartPrompt {
    const char* caption;
    const char* text;
    const char* run_label;      // answered by Return
    const char* decline_label;  // answered by Escape and by closing the prompt
};

enum class PromptAnswer { run_it, i_hate_it };

enum class EventKind {
    activated,      // the show's window became the active one
    deactivated,    // another window took over (or the show's was minimised)
    key_down,       // a key went down; `key` holds its code
    close_request,  // the user asked the window to close (close button, a stop signal)
};

struct PlatformEvent {
    EventKind kind = EventKind::activated;
    int key = 0;
};

// Sound outputs in order of preference; the show falls back towards silent.
enum class SoundOutput { silent, plain, preferred };

enum class SoundOpen {
    opened,     // the output plays at the asked rate
    no_device,  // this kind of output has no device here (never for silent)
    failed,     // there is a device, but it would not start at this rate
};

// Where the song stands: the order position of the frame being heard and the
// play time in milliseconds of what has been heard by then (one moment),
// wrapping around 32 bits.
struct SongPosition {
    int order = 0;
    std::uint32_t ms = 0;
};

// Which song of the module plays, and how: the user's --subsong and --loop,
// carried from the command line (or the page's address) to the song as it loads.
struct SongChoice {
    int subsong = 0;    // the module's subsong (0: the first)
    bool loop = false;  // over and over (the show then closes only when asked); otherwise once, then silence
};

// Where a song's rows begin as it plays once from its start: one entry per
// row in the order they are heard (a jump back lists the rows again), where
// the sound ends, and which file it is. Counted in sample frames (one sample
// of every channel) at `rate`; pictures are counted in frames (FrameStamp).
struct RowStart {
    int order = 0;                        // order position
    int row = 0;                          // row in that order's pattern
    std::int64_t start_sample_frame = 0;  // first sample frame of the row
};

struct SongRows {
    int rate = 0;                        // sample frames a second; 0: the platform cannot say
    std::vector<RowStart> rows;
    std::int64_t end_sample_frame = 0;   // sample frames the song plays before it ends
    std::uint64_t file_digest = 0;       // of the module file's bytes (base/file_digest.h); 0: not known
};

// Opening the display takes these steps in turn; the result names the first that failed.
enum class DisplayOpen {
    opened,
    device_failed,
    full_screen_failed,
    mode_failed,
    surface_failed,
    back_buffer_failed,
    palette_failed,
};

// What the show says about each picture it hands over. The black picture of
// a scene switch carries the letter and counters of the scene it ends.
struct FrameStamp {
    char scene = '-';               // 'A' to 'D': the scene that drew it
    std::int32_t total_frames = 0;  // pictures the show had ended before this one since it began
    std::int32_t scene_frames = 0;  // the same, since the scene began
};

enum class Presented {
    shown,          // the picture is on the display from its next refresh on
    lost,           // not shown: the display is away (minimised, reset); the next present tries again
    lock_failed,    // the display stayed busy and took no picture
    unlock_failed,  // the picture could not be handed back to the display
};

class Platform {
public:
    virtual ~Platform() = default;

    // --- Window and user ------------------------------------------------
    // Creates the main window, hidden for now; false if there is no display to put it on.
    virtual bool open_window(const char* title) = 0;
    // Runs the modal start prompt; once it is answered the main window shows.
    virtual PromptAnswer run_start_prompt(const StartPrompt& prompt) = 0;
    // A modal error box over the main window (if any); the text also goes to standard error.
    virtual void show_error(const char* caption, const char* text) = 0;
    virtual void close_window() = 0;
    // Takes the next waiting event without blocking; false when none waits.
    virtual bool poll_event(PlatformEvent& event) = 0;
    // Sleeps until an event may be waiting, or a short while at most.
    virtual void wait_event() = 0;

    // --- Sound: one output, one song ---------------------------------------
    virtual SoundOpen open_sound(SoundOutput output, int rate) = 0;
    // Loads a module from a file; false on any failure.
    virtual bool load_song(const char* file_name) = 0;
    virtual void play_song() = 0;
    // The song as it will be heard when the picture the show draws next is
    // seen, after a black one at a scene switch: a port that knows when its
    // pictures reach the screen reads the song that far ahead.
    virtual SongPosition song_position() = 0;
    // Where the loaded song's rows begin as it plays once, for its cue
    // sheet; rate 0 from a platform that cannot say (the show then keeps
    // its written cues).
    virtual SongRows song_rows() { return {}; }
    // Returns once the song's play time has moved `period` ms past `start`
    // (unsigned difference, so a clock that wraps still counts). This is the
    // show's only wait while it runs: a capture advances its clock here.
    virtual void wait_song(std::uint32_t start, std::uint32_t period) = 0;
    // Stops and frees the song, if any, and closes the output.
    virtual void close_sound() = 0;

    // --- Display ---------------------------------------------------------
    // Takes the display for 320 x 200 pictures, with these colours until the first present.
    virtual DisplayOpen open_display(const Palette& colours) = 0;
    // Shows the picture with these colours; the stamp says which frame it is.
    virtual Presented present(const Picture& picture, const Palette& colours, const FrameStamp& stamp) = 0;
    // Gives back whatever open_display took, also after a failed open.
    virtual void close_display() = 0;
};

}  // namespace zelkar
