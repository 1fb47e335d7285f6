// A song's timeline, found by playing it once: where each row begins, in
// sample frames, and where the song ends.
#pragma once

#include <string>

#include "platform/platform.h"

namespace openmpt {
class module;
}

namespace zelkar {

// Songs longer than this are not played through for their timeline: theirs
// holds no rows, and its end is libopenmpt's estimate of their length.
inline constexpr int rows_limit_seconds = 30 * 60;

// Makes `subsong` the one `module` plays (0: the first); false with a
// one-line reason naming `file` if the module has no such subsong.
bool select_subsong(openmpt::module& module, int subsong, const std::string& file, std::string& error);

// The timeline of subsong `subsong` of the module in `file` (a file the
// show has loaded already), played once from its start to its end (loops
// inside the song followed as written, the song's own end without
// libopenmpt's fade after it) by a copy of its own, with every channel
// muted where muting leaves the effects alone (MOD, XM, IT, MPTM): the mixer
// then does next to nothing and the timing of rows is the same. A row's start
// is known to within 16 frames, and never early; with the digest of the
// file's bytes. Rate 0 if the file cannot be played.
SongRows measure_song_rows(const std::string& file, int subsong, int rate);

}  // namespace zelkar
