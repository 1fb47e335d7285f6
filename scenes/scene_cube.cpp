// Scene C: a texture-mapped cube that swings toward the viewer and back.
#include "scenes/scene_cube.h"

#include "assets/pcx.h"
#include "display/frame_buffer.h"
#include "engine3d/meshes.h"
#include "engine3d/render.h"
#include "engine3d/transform.h"
#include "scenes/scenes.h"
#include "scenes/title_pieces.h"
#include "shell/sequencer.h"

namespace zelkar {

CubeState cube;

namespace {

constexpr int title_colour = 240;
// Two units nearer every second frame; after 70 steps the direction turns,
// so the cube swings between depth 200 and depth 60 every 280 frames.
constexpr std::int32_t units_per_step = 2;
constexpr std::int32_t steps_per_leg = 70;
// From this frame on the cube tumbles about all three axes.
constexpr std::int32_t tumble_frame = 400;

constexpr TitlePiece title_pieces[] = {
    {401, 899, 1, 38, 155, 51, 100, 20},
    {401, 899, 159, 42, 211, 51, 140, 44},
};

void set_up() {
    LightVector[0] = 0;
    LightVector[1] = 0;
    LightVector[2] = -1;
    cube.step_direction = 1;
    CameraDistance = 400;
    cube.step_count = 0;
    build_sine_tables();
    build_cube(FirstObject);
    for (int k = 1; k <= FirstObject.face_count; ++k) FirstObject.faces[k].texture = CubeTexture;
    compute_normals(FirstObject, LightVector, UnitLightVector);
    set_cube_uv(FirstObject);
}

}  // namespace

void scene_cube() {
    const std::int32_t n = scene_frames;
    if (n == 0) set_up();

    spin_object(FirstObject);
    transform_object_smooth(FirstObject);
    project_vertices(FirstObject);
    cull_and_light(FirstObject);
    draw_textured_faces(FirstObject);

    if (n % 2 == 0) {
        cube.step_count += 1;
        FirstObject.position[2] -= units_per_step * cube.step_direction;
    }
    if (cube.step_count == steps_per_leg) {
        cube.step_direction = -cube.step_direction;
        cube.step_count = 0;
    }
    if (n == tumble_frame) {
        FirstObject.spin[0] = 2;
        FirstObject.spin[1] = 1;
    }
    paint_title_pieces(title_pieces, n, title_colour);
}

}  // namespace zelkar
