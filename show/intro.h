// The program: start-up, the start prompt, the message loop and the one
// shutdown path, around the show.
#pragma once

#include "platform/platform.h"
#include "show/cues.h"

namespace zelkar {

// The module the show plays unless told otherwise, from the working folder.
inline constexpr const char* default_module_file = "zelkar.xm";

// How a port wants the program started.
struct StartUp {
    // Each scene drawn this many times aside (Show::warm_up) after the
    // display opens and before the song plays; 0: none.
    int warm_up_frames = 0;
};

// Brings the intro up on `platform` with the module `module_file`, runs it to
// its end and returns the process exit status: 0, or 1 after a reported
// failure. The show's cues come from the song's timeline, unless `cues` sets
// them by hand; with `song.loop` (the choice the port plays the song by) the
// show does not close by itself.
int intro_main(Platform& platform, const char* module_file = default_module_file, const CueRequest& cues = {},
               const SongChoice& song = {}, const StartUp& start_up = {});

}  // namespace zelkar
