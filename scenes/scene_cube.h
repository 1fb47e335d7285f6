// Scene C's step state, open to the tests.
#pragma once

#include <cstdint>

namespace zelkar {

struct CubeState {
    // Movement steps since the direction last turned.
    std::int32_t step_count = 0;
    // +1 while the cube comes toward the viewer, -1 on the way back.
    std::int32_t step_direction = 0;
};
extern CubeState cube;

}  // namespace zelkar
