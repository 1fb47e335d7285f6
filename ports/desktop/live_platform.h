// The platform of a live show: an SDL2 window, audio device and message
// boxes, with libopenmpt playing the module.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace zelkar {

// How the live show meets its user, fixed when the platform is made.
struct LiveSettings {
    bool window = false;       // a resizable window instead of the full screen
    int window_scale = 0;      // the window's size: 320 x 240 times this; 0: the largest that fits
    bool ask_at_start = true;  // false: the start prompt counts as answered "Run it"
    // Where else a missing module was looked for, to end the line that reports it
    // (for example "beside the program in /usr/bin and in /usr/share/zelkar").
    std::string module_also_looked;
    SongChoice song;  // the module's subsong to play, once or over and over
    // The module the show will ask for, read and walked on a thread of its own
    // as the platform is made (the show loads it all the same); empty: none.
    std::string preload_module;
    // Milliseconds more between the sound output and the ear than the output
    // reports (negative: less); the pictures are drawn for the sound as heard.
    int audio_delay_ms = 0;
};

// The live platform, with SDL's hints and the signal handlers in place.
// Whatever is still open when it goes is closed then.
std::unique_ptr<Platform> make_live_platform(const LiveSettings& settings = {});

}  // namespace zelkar
