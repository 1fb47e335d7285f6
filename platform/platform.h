// The platform layer as the show sees it: a window with a start prompt and
// message boxes, a sound output that plays one module, and a 320 x 200
// 8-bit paletted display with page flipping. Everything here is in the show's
// own terms; the implementations (live SDL2 + libopenmpt, offline capture,
// scripted for tests) live behind this one interface.
#pragma once

#include <cstdint>

#include "picture/picture.h"  // PaletteEntry

namespace zelkar {

// Key codes the show reacts to (the classic virtual-key numbers).
inline constexpr int key_escape = 27;
inline constexpr int key_f12 = 123;

// Buttons of the start prompt; the numbers are the prompt's command ids.
inline constexpr int command_run_it = 1;
inline constexpr int command_i_hate_it = 2;

enum class EventKind {
    activated,      // the application became the active one
    deactivated,    // another application took over (or the window was minimised)
    key_down,       // a key went down; `key` holds its code
    close_request,  // the user asked the window to close (close button, SIGINT, SIGTERM)
};

struct PlatformEvent {
    EventKind kind = EventKind::activated;
    int key = 0;
};

struct StartPrompt {
    const char* caption;
    const char* text;
    const char* run_label;      // answered by Return
    const char* decline_label;  // answered by Escape and by closing the prompt
};

// Sound outputs in order of preference; the show falls back towards silent.
enum class SoundOutput { silent = 0, plain = 1, preferred = 2 };

// Outcome of a display operation.
enum class DisplayResult {
    ok,
    still_drawing,  // the device is busy with the surface; try again
    lost,           // the surface's memory was taken away; restore it
    failed,         // anything else
};

// The back buffer while it is locked: rows of 320 bytes, `pitch` bytes apart.
struct LockedSurface {
    std::uint8_t* pixels = nullptr;
    int pitch = 0;
};

class Song;  // a loaded module, owned by the platform

class Platform {
public:
    virtual ~Platform() = default;

    // --- User interface -------------------------------------------------
    // Creates the hidden full-screen main window; false if there is no display to put it on.
    virtual bool create_main_window(const char* title) = 0;
    virtual void show_main_window() = 0;
    virtual void destroy_main_window() = 0;
    // Runs the modal start prompt; returns command_run_it or command_i_hate_it.
    virtual int run_start_prompt(const StartPrompt& prompt) = 0;
    // A modal error box over the main window (if any); the text also goes to standard error.
    virtual void show_error(const char* caption, const char* text) = 0;
    // Takes the next waiting event without blocking; false when none waits.
    virtual bool poll_event(PlatformEvent& event) = 0;
    // Sleeps until an event may be waiting, or a short while at most.
    virtual void wait_event() = 0;
    // Gives the processor away for about `ms` milliseconds.
    virtual void sleep_ms(unsigned ms) = 0;

    // --- Sound ---------------------------------------------------------
    virtual void set_sound_output(SoundOutput output) = 0;
    // Number of devices of the chosen output; 0 means none.
    virtual int sound_driver_count() = 0;
    virtual bool init_mixer(int rate) = 0;
    // Loads an XM module from a file; null on any failure.
    virtual Song* load_song(const char* file_name) = 0;
    virtual void play_song(Song* song) = 0;
    virtual int song_order(Song* song) = 0;
    // Play time in milliseconds, of what has been heard; wraps around 32 bits.
    virtual std::uint32_t song_time(Song* song) = 0;
    virtual void stop_song(Song* song) = 0;
    virtual void free_song(Song* song) = 0;
    virtual void close_sound() = 0;

    // --- Display -------------------------------------------------------
    // The creation steps, in the order the show takes them.
    virtual bool open_display() = 0;
    virtual bool take_full_screen() = 0;
    virtual bool set_display_mode(int width, int height, int bits) = 0;
    virtual bool create_flip_chain() = 0;
    virtual bool attach_back_buffer() = 0;
    // Creates the 256-entry palette with these colours and attaches it; false if none came back.
    virtual bool create_palette(const PaletteEntry* colours) = 0;

    virtual DisplayResult lock_back_buffer(LockedSurface& surface) = 0;
    virtual DisplayResult unlock_back_buffer() = 0;
    virtual DisplayResult flip() = 0;
    virtual DisplayResult restore() = 0;
    virtual void wait_vertical_blank() = 0;
    virtual DisplayResult set_palette_entries(const PaletteEntry* colours) = 0;
    // Releases the flip chain, the palette and the device; gives the desktop its mode back.
    virtual void release_display() = 0;
};

// The platform the show runs on; installed once before start-up.
void install_platform(Platform& platform);
Platform& platform();

}  // namespace zelkar
