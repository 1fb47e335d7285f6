// The per-frame driver: scene switches by song order, pacing by song time.
#pragma once

#include <cstdint>

#include "picture/picture.h"

namespace zelkar {

// Frames shown since the show began; never reset.
extern std::int32_t total_frames;
// Frames shown since the current scene began: every scene's clock.
extern std::int32_t scene_frames;

struct SequencerState {
    // The current scene: from the first frame on exactly one of these is 1.
    std::int32_t in_scene_a = 0;
    std::int32_t in_scene_b = 0;
    std::int32_t in_scene_c = 0;
    std::int32_t in_scene_d = 0;
    std::int32_t song_order = 0;  // as read at the start of the current frame
};
extern SequencerState sequencer;

// Renders and paces one frame.
void render_frame();

// Back to the state at program start (for tests).
void reset_sequencer();

// The picture the scenes draw into; all 0 between frames (for tests).
const Picture& sequencer_picture();

}  // namespace zelkar
