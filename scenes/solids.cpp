// Scene B: two Gouraud-shaded solids spinning over a fixed wave pattern.
#include "scenes/solids.h"

#include <cmath>

#include "engine3d/meshes.h"
#include "engine3d/render.h"
#include "engine3d/transform.h"
#include "raster/primitives.h"
#include "scenes/palettes.h"

namespace zelkar {

namespace {

constexpr int title_colour = 1;
// Every 30th frame one growth step; after 40 steps the direction turns.
constexpr std::int32_t frames_per_step = 30;
constexpr std::int32_t steps_per_leg = 40;

}  // namespace

void build_background(Picture& background) {
    // Column by column; row 199 is left as it is.
    for (int x = 0; x < screen_width; ++x) {
        for (int y = 0; y < screen_height - 1; ++y) {
            const double p = 10.0 * x / (y + 200);
            const double q = 10.0 * y / (x + 200);
            const double value = 130.0 + 120.0 * std::cos(p * p) * std::sin(q * q);
            put_pixel(x, y, static_cast<int>(value), background);
        }
    }
}

SolidsScene::SolidsScene(const Picture& title_sheet) : title_sheet_(title_sheet), palette_(solids_palette()) {}

void SolidsScene::start() {
    step_count_ = 0;
    camera_ = scene_camera();
    step_direction_ = 1;
    build_background(background_);
    build_kis_cube(kis_cube_);
    build_star(star_);
    compute_normals(star_, camera_);
    compute_normals(kis_cube_, camera_);
}

// The star comes one unit nearer (or goes one back), and every vertex of the
// cube moves along its set-up normal; truncation toward zero makes most
// coordinates creep toward 0 on the way back and stay put on the way out.
void SolidsScene::grow() {
    step_count_ += 1;
    star_.position[2] -= step_direction_;
    const float direction = static_cast<float>(step_direction_);
    for (int v = 1; v <= kis_cube_.vertex_count; ++v) {
        for (int axis = 0; axis < 3; ++axis) {
            const float moved = static_cast<float>(kis_cube_.model[v][axis]) +
                                direction * kis_cube_.pseudonormal[v][axis];
            kis_cube_.model[v][axis] = static_cast<std::int32_t>(moved);
        }
    }
}

void SolidsScene::draw(std::int32_t frame, Picture& picture) {
    picture = background_;
    spin_object(kis_cube_);
    spin_object(star_);
    transform_object_smooth(kis_cube_);
    transform_object_smooth(star_);
    project_vertices(kis_cube_, camera_);
    project_vertices(star_, camera_);
    // Each object is sorted only among its own faces: the star, drawn second,
    // covers the cube wherever they overlap.
    cull_and_light(kis_cube_, camera_);
    draw_gouraud_faces(kis_cube_, picture);
    cull_and_light(star_, camera_);
    draw_gouraud_faces(star_, picture);

    paint_title_pieces(title_pieces, title_sheet_, frame, title_colour, picture);

    if (frame % frames_per_step == 0) grow();
    if (step_count_ == steps_per_leg) {
        step_count_ = 0;
        step_direction_ = -step_direction_;
    }
}

}  // namespace zelkar
