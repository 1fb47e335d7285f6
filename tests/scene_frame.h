// Driving a scene in a test as the sequencer drives it.
#pragma once

#include <cstdint>

#include "picture/picture.h"
#include "scenes/scene.h"

namespace zelkar::testing {

// One frame as the sequencer runs it: started on frame 0, drawn onto a cleared picture.
inline void sequenced_frame(Scene& scene, std::int32_t n, Picture& picture) {
    if (n == 0) scene.start();
    picture.fill(0);
    scene.draw(n, picture);
}

}  // namespace zelkar::testing
