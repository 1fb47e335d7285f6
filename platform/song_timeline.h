// A song's timeline, found by playing it once: where each row begins, in
// sample frames, and where the song ends.
#pragma once

#include "platform/platform.h"

namespace openmpt {
class module;
}

namespace zelkar {

// Plays `module` from its start to its end, once (loops inside the song
// followed as written), at `rate` with nearest-sample interpolation (the
// timing of rows does not depend on it), noting where each row begins, then
// sets the module back to its start. The module's repeat count is left at 0.
SongTimeline measure_song_timeline(openmpt::module& module, int rate);

}  // namespace zelkar
