// Scene B's own buffers, state and drawing steps, open to the tests.
#pragma once

#include <cstdint>

namespace zelkar {

// The interference pattern under scene B: 320 x 200, row-major like the
// FrameBuffer. Rows 0..198 hold the pattern; row 199 is never written.
extern std::uint8_t BackgroundBuffer[64000];

struct TwinState {
    // Growth steps since the direction last turned.
    std::int32_t step_count = 0;
    // +1 while the cube breathes out and the star comes nearer, -1 on the way back.
    std::int32_t step_direction = 0;
};
extern TwinState twin;

// Computes the pattern into BackgroundBuffer.
void build_background();

}  // namespace zelkar
