// A song's timeline, found by playing it once: where each row begins, in
// sample frames, and where the song ends.
#pragma once

#include <string>

#include "platform/platform.h"

namespace openmpt {
class module;
}

namespace zelkar {

// Plays `module` from where it stands (just loaded: its start) to its end, once (loops inside the song
// followed as written), at `rate` with nearest-sample interpolation (the
// timing of rows does not depend on it), noting where each row begins, then
// sets the module back to its start. The module's repeat count is left at 0, and it stops dead at its end.
SongTimeline measure_song_timeline(openmpt::module& module, int rate);

// Makes `subsong` the one `module` plays (0: the first); false with a
// one-line reason naming `file` if the module has no such subsong.
bool select_subsong(openmpt::module& module, int subsong, const std::string& file, std::string& error);

// The timeline of subsong `subsong` of the module in `file`, played by a
// copy of its own so that the module that plays is left untouched; rate 0
// if the file cannot be played.
SongTimeline measure_file_timeline(const std::string& file, int subsong, int rate);

}  // namespace zelkar
