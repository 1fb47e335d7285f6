// TEMPORARY: today's four scene functions behind the Scene interface, until
// the scene classes take their place. Then this file, legacy_scenes.cpp and
// shell/sequencer.h (the clock the old functions read) are deleted.
#pragma once

#include <cstdint>

#include "picture/picture.h"
#include "scenes/scene.h"

namespace zelkar {

// One old scene function with the palette its builder makes.
class LegacyScene final : public Scene {
public:
    // Builds the palette now, over whatever the shared palette table holds.
    LegacyScene(void (*draw_frame)(), void (*build_palette)());

    const Palette& palette() const override { return palette_; }
    // The old functions set themselves up on their frame 0.
    void start() override {}
    // Sets the old clock to `frame`, runs the function, and moves its
    // FrameBuffer into `picture`, leaving the FrameBuffer all 0.
    void draw(std::int32_t frame, Picture& picture) override;

private:
    void (*draw_frame_)();
    Palette palette_{};
};

// The four scenes in show order. Their palettes are built one over the other
// in that order, as the show used to build them at each switch; the scene C
// builder also decodes the texture, and the title sheet is decoded here too.
struct LegacyScenes {
    LegacyScenes();

    LegacyScene scene_a;  // fire with drifting glows
    LegacyScene scene_b;  // two shaded solids over a wave pattern
    LegacyScene scene_c;  // texture-mapped cube
    LegacyScene scene_d;  // plasma under a wireframe star
};

}  // namespace zelkar
