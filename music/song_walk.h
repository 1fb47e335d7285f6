// One walk through a song, made once as it loads: where each of its orders
// begins (exact to the sample frame), where each of its rows begins (for the
// cue sheet), and where it ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace openmpt {
class module;
class module_ext;
}  // namespace openmpt

namespace zelkar {

// Songs longer than this are not walked: their walk holds no rows and no
// order starts, and their end is libopenmpt's estimate of their length.
inline constexpr int walk_limit_seconds = 30 * 60;

// One order of the song beginning.
struct OrderStart {
    std::uint64_t sample_frame = 0;  // the first sample frame that sounds in it
    int order = 0;                   // its order position
    int row = 0;                     // the row it begins at (0 unless a jump lands inside the pattern)
};

struct SongWalk {
    // Where each row begins, on a grid of 16 sample frames (a row's start is
    // known to within 16 sample frames, and never early), and the sample
    // frame at which the song's sound ends; no rows for a song beyond the limit.
    SongRows rows;
    // Where each order begins, in the sequence the song plays them, the first
    // at sample frame 0, as far as the walk went.
    std::vector<OrderStart> order_starts;
    // How far the walk went: to the song's end (complete), or as far as the
    // limit (none for a song whose estimate lies beyond it).
    std::uint64_t walked_sample_frames = 0;
    bool complete = false;
};

// Makes `subsong` the one `module` plays (0: the first); false with a
// one-line reason naming `file` if the module has no such subsong.
bool select_subsong(openmpt::module& module, int subsong, const std::string& file, std::string& error);

// Walks the song `walker` holds, once from its start to its end at `rate`
// sample frames a second: loops inside the song followed as written, the
// song's own end without libopenmpt's fade after it, every channel muted
// where muting leaves the effects alone (MOD, XM, IT, MPTM), so the mixer
// does next to nothing and the timing of rows is the same. `follower`, a
// second copy of the same module at the same place, follows the walker only
// where the order changed within a step: it catches up to the step's start in
// long reads, then goes through the step one sample frame at a time, which
// finds the one where the new order begins. Both copies are spent afterwards. A song that fails to
// render as it is walked gets no rows (rate 0), and the order starts found
// until then.
SongWalk walk_song(openmpt::module_ext& walker, openmpt::module_ext& follower, int rate);

}  // namespace zelkar
