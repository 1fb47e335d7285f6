// Scene C: a texture-mapped cube that swings toward the viewer and back.
#pragma once

#include <cstdint>

#include "assets/pcx.h"
#include "engine3d/camera.h"
#include "engine3d/scene_object.h"
#include "picture/picture.h"
#include "raster/textured.h"
#include "scenes/scene.h"
#include "scenes/title_pieces.h"

namespace zelkar {

class TexturedCubeScene final : public Scene {
public:
    // The pieces of the title sheet the scene paints, in colour 240.
    static constexpr TitlePiece title_pieces[] = {
        {401, 899, 1, 38, 155, 51, 100, 20},
        {401, 899, 159, 42, 211, 51, 140, 44},
    };

    explicit TexturedCubeScene(const Picture& title_sheet = title_picture(),
                               const Texture& texture = cube_texture());

    const Palette& palette() const override { return palette_; }
    // Builds the cube afresh at depth 200, every face showing the whole texture.
    void start() override;
    // The cube, then its movement step, then the lettering.
    void draw(std::int32_t frame, Picture& picture) override;

    // Open to the tests.
    const SceneObject& cube() const { return cube_; }
    const Camera& camera() const { return camera_; }
    // Movement steps since the direction last turned.
    std::int32_t step_count() const { return step_count_; }
    // +1 while the cube comes toward the viewer, -1 on the way back.
    std::int32_t step_direction() const { return step_direction_; }

private:
    const Picture& title_sheet_;
    const Texture& texture_;
    Palette palette_;
    SceneObject cube_{};  // the first object
    Camera camera_{};
    std::int32_t step_count_ = 0;
    std::int32_t step_direction_ = 0;
};

}  // namespace zelkar
