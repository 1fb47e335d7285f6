// Scene B: two Gouraud-shaded solids spinning over a fixed wave pattern.
#include "scenes/scene_twin.h"

#include <cmath>
#include <cstring>

#include "display/frame_buffer.h"
#include "engine3d/meshes.h"
#include "engine3d/render.h"
#include "engine3d/transform.h"
#include "raster/primitives.h"
#include "scenes/scenes.h"
#include "scenes/title_pieces.h"
#include "shell/sequencer.h"

namespace zelkar {

std::uint8_t BackgroundBuffer[64000];
TwinState twin;

namespace {

constexpr int title_colour = 1;
// Every 30th frame one growth step; after 40 steps the direction turns.
constexpr std::int32_t frames_per_step = 30;
constexpr std::int32_t steps_per_leg = 40;

constexpr TitlePiece title_pieces[] = {
    {201, 1499, 168, 22, 215, 35, 220, 20},
    {501, 1499, 221, 22, 245, 35, 235, 44},
    {801, 1499, 252, 22, 295, 35, 220, 64},
};

void set_up() {
    twin.step_count = 0;
    LightVector[0] = 0;
    LightVector[1] = 0;
    LightVector[2] = -1;
    twin.step_direction = 1;
    build_background();
    CameraDistance = 400;
    build_kis_cube(FirstObject);
    build_star(SecondObject);
    build_sine_tables();
    compute_normals(SecondObject, LightVector, UnitLightVector);
    compute_normals(FirstObject, LightVector, UnitLightVector);
}

// The star comes one unit nearer (or goes one back), and every vertex of the
// cube moves along its set-up normal; truncation toward zero makes most
// coordinates creep toward 0 on the way back and stay put on the way out.
void grow() {
    twin.step_count += 1;
    SecondObject.position[2] -= twin.step_direction;
    const float direction = static_cast<float>(twin.step_direction);
    for (int v = 1; v <= FirstObject.vertex_count; ++v) {
        for (int axis = 0; axis < 3; ++axis) {
            const float moved = static_cast<float>(FirstObject.model[v][axis]) +
                                direction * FirstObject.pseudonormal[v][axis];
            FirstObject.model[v][axis] = static_cast<std::int32_t>(moved);
        }
    }
}

}  // namespace

void build_background() {
    // Column by column; row 199 is left as it is.
    for (int x = 0; x < screen_width; ++x) {
        for (int y = 0; y < screen_height - 1; ++y) {
            const double p = 10.0 * x / (y + 200);
            const double q = 10.0 * y / (x + 200);
            const double value = 130.0 + 120.0 * std::cos(p * p) * std::sin(q * q);
            put_pixel(x, y, static_cast<int>(value), BackgroundBuffer);
        }
    }
}

void scene_twin() {
    const std::int32_t n = scene_frames;
    if (n == 0) set_up();

    std::memcpy(FrameBuffer, BackgroundBuffer, screen_bytes);
    spin_object(FirstObject);
    spin_object(SecondObject);
    transform_object_smooth(FirstObject);
    transform_object_smooth(SecondObject);
    project_vertices(FirstObject);
    project_vertices(SecondObject);
    // Each object is sorted only among its own faces: the star, drawn second,
    // covers the cube wherever they overlap.
    cull_and_light(FirstObject);
    draw_gouraud_faces(FirstObject);
    cull_and_light(SecondObject);
    draw_gouraud_faces(SecondObject);

    paint_title_pieces(title_pieces, n, title_colour);

    if (n % frames_per_step == 0) grow();
    if (twin.step_count == steps_per_leg) {
        twin.step_count = 0;
        twin.step_direction = -twin.step_direction;
    }
}

}  // namespace zelkar
