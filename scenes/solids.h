// Scene B: two Gouraud-shaded solids spinning over a fixed wave pattern.
#pragma once

#include <cstdint>

#include "assets/pcx.h"
#include "engine3d/camera.h"
#include "engine3d/scene_object.h"
#include "picture/picture.h"
#include "scenes/scene.h"
#include "scenes/title_pieces.h"

namespace zelkar {

// Computes the interference pattern under scene B into rows 0..198 of
// `background`; row 199 is never written.
void build_background(Picture& background);

class SolidsScene final : public Scene {
public:
    // The pieces of the title sheet the scene paints, in colour 1.
    static constexpr TitlePiece title_pieces[] = {
        {201, 1499, 168, 22, 215, 35, 220, 20},
        {501, 1499, 221, 22, 245, 35, 235, 44},
        {801, 1499, 252, 22, 295, 35, 220, 64},
    };

    explicit SolidsScene(const Picture& title_sheet = title_picture());

    const Palette& palette() const override { return palette_; }
    // Builds the background and both meshes afresh, with their normals.
    void start() override;
    // Background, the cube with pyramids, the star over it, the lettering; then the growth step.
    void draw(std::int32_t frame, Picture& picture) override;

    // Open to the tests.
    const Picture& background() const { return background_; }
    const SceneObject& kis_cube() const { return kis_cube_; }
    const SceneObject& star() const { return star_; }
    // Growth steps since the direction last turned.
    std::int32_t step_count() const { return step_count_; }
    // +1 while the cube breathes out and the star comes nearer, -1 on the way back.
    std::int32_t step_direction() const { return step_direction_; }

private:
    void grow();

    const Picture& title_sheet_;
    Palette palette_;
    // BackgroundBuffer: rows 0..198 hold the pattern; row 199 stays 0.
    Picture background_{};
    SceneObject kis_cube_{};  // the first object
    SceneObject star_{};      // the second object
    Camera camera_{};
    std::int32_t step_count_ = 0;
    std::int32_t step_direction_ = 0;
};

}  // namespace zelkar
