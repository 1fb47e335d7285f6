// What an effect is to the show: its colours, a start, and one frame at a time.
#pragma once

#include <cstdint>

#include "picture/picture.h"

namespace zelkar {

class Scene {
public:
    virtual ~Scene() = default;

    // The colours the scene is shown with, from its first frame on.
    virtual const Palette& palette() const = 0;
    // Sets the scene up for its first frame: buffers, objects, step state.
    virtual void start() = 0;
    // Draws scene frame `frame` (0 on the first) into `picture`, which is all 0 when it is handed in.
    virtual void draw(std::int32_t frame, Picture& picture) = 0;
};

}  // namespace zelkar
