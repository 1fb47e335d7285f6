// Scene C: a texture-mapped cube that swings toward the viewer and back.
#include "scenes/textured_cube.h"

#include "engine3d/meshes.h"
#include "engine3d/render.h"
#include "engine3d/transform.h"
#include "scenes/palettes.h"

namespace zelkar {

namespace {

constexpr int title_colour = 240;
// Two units nearer every second frame; after 70 steps the direction turns,
// so the cube swings between depth 200 and depth 60 every 280 frames.
constexpr std::int32_t units_per_step = 2;
constexpr std::int32_t steps_per_leg = 70;
// From this frame on the cube tumbles about all three axes.
constexpr std::int32_t tumble_frame = 400;

}  // namespace

TexturedCubeScene::TexturedCubeScene(const Picture& title_sheet, const Texture& texture)
    : title_sheet_(title_sheet), texture_(texture), palette_(textured_cube_palette()) {}

void TexturedCubeScene::start() {
    camera_ = scene_camera();
    step_direction_ = 1;
    step_count_ = 0;
    build_cube(cube_);
    for (int k = 1; k <= cube_.face_count; ++k) cube_.faces[k].texture = &texture_;
    compute_normals(cube_, camera_);
    set_cube_uv(cube_);
}

void TexturedCubeScene::draw(std::int32_t frame, Picture& picture) {
    spin_object(cube_);
    transform_object_smooth(cube_);
    project_vertices(cube_, camera_);
    cull_and_light(cube_, camera_);
    draw_textured_faces(cube_, picture);

    if (frame % 2 == 0) {
        step_count_ += 1;
        cube_.position[2] -= units_per_step * step_direction_;
    }
    if (step_count_ == steps_per_leg) {
        step_direction_ = -step_direction_;
        step_count_ = 0;
    }
    if (frame == tumble_frame) {
        cube_.spin[0] = 2;
        cube_.spin[1] = 1;
    }
    paint_title_pieces(title_pieces, title_sheet_, frame, title_colour, picture);
}

}  // namespace zelkar
