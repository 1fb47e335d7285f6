// TEMPORARY, goes with shell/legacy_scenes.* when the scene classes come in:
// the clock today's scene functions read. Only the legacy scene adapters set
// it, to the frame number the show hands them; the show keeps its own counters.
#pragma once

#include <cstdint>

namespace zelkar {

// Frames shown since the current scene began, as the old scene functions see it.
extern std::int32_t scene_frames;

}  // namespace zelkar
