// Scene D: a moving plasma under a spinning wireframe star, with greetings.
#include "scenes/scene_plasma.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "display/frame_buffer.h"
#include "engine3d/meshes.h"
#include "engine3d/render.h"
#include "engine3d/transform.h"
#include "raster/primitives.h"
#include "scenes/scenes.h"
#include "scenes/title_pieces.h"
#include "shell/sequencer.h"

namespace zelkar {

std::int32_t PlasmaWave[256];
PlasmaState plasma;

namespace {

constexpr int greeting_colour = 128;
constexpr std::uint8_t star_colour = 121;

// Frames 101..389, 111..249, 251..389 and from 391 on: the frames 100, 110,
// 250 and 390 themselves show none of the pieces that start or end there.
constexpr TitlePiece greetings[] = {
    {101, 389, 1, 52, 64, 69, 20, 20},
    {111, 249, 72, 54, 136, 70, 70, 45},
    {111, 249, 129, 54, 148, 68, 70, 70},
    {251, 389, 149, 54, 213, 68, 70, 45},
    {251, 389, 216, 54, 289, 68, 70, 70},
    {251, 389, 1, 75, 47, 84, 148, 74},
    {251, 389, 48, 72, 107, 88, 70, 95},
    {391, until_the_end, 6, 5, 68, 19, 100, 80},
    {391, until_the_end, 120, 22, 163, 35, 190, 81},
};

// The plasma moves by the speed it had before this frame's change.
void move_plasma() {
    plasma.column_phase_a += plasma.plasma_speed + 3;
    plasma.column_phase_b -= 5;
    plasma.row_phase_b += 3 * plasma.plasma_speed;
    plasma.row_phase_a += 3;
}

// Every 20th frame the speed takes one step; after ten steps it turns round,
// so it runs a triangle between -5 and 5.
void change_speed(std::int32_t n) {
    if (n % 20 == 0) {
        plasma.plasma_speed += plasma.speed_step;
        plasma.speed_changes += 1;
    }
    if (plasma.speed_changes == 10) {
        plasma.speed_changes = 0;
        plasma.speed_step = -plasma.speed_step;
    }
}

void draw_greetings(std::int32_t n) { paint_title_pieces(greetings, n, greeting_colour); }

}  // namespace

void build_plasma_table() {
    for (int k = 0; k < 256; ++k) {
        const double angle = static_cast<double>(std::abs(k - 128)) * static_cast<double>(table_pi) * (1.0 / 256.0);
        PlasmaWave[k] = static_cast<std::int32_t>(80.0 * std::sin(angle));
    }
}

void plasma_frame() {
    // Wrapping 8-bit indices: no masking needed per pixel.
    std::uint8_t a = static_cast<std::uint8_t>(plasma.row_phase_a);
    std::uint8_t b = static_cast<std::uint8_t>(plasma.row_phase_b);
    for (int y = 0; y < screen_height; ++y) {
        std::uint8_t c = static_cast<std::uint8_t>(plasma.column_phase_a);
        std::uint8_t d = static_cast<std::uint8_t>(plasma.column_phase_b);
        const std::int32_t row_sum = PlasmaWave[a] + PlasmaWave[b];
        for (int x = 0; x < screen_width; ++x) {
            const std::int32_t s = row_sum + PlasmaWave[c] + PlasmaWave[d];
            // A sum of exactly 255 shows as 0; sums above 255 wrap to 0..60.
            put_pixel(x, y, s == 255 ? 0 : s, FrameBuffer);
            ++c;
            ++d;
        }
        a = static_cast<std::uint8_t>(a + 2);
        ++b;
    }
}

void scene_plasma() {
    const std::int32_t n = scene_frames;
    if (n == 0) {
        // The phases carry on from wherever they stand; only the speed starts afresh.
        plasma.speed_changes = 0;
        LightVector[0] = 0;
        LightVector[1] = 0;
        LightVector[2] = -1;
        plasma.plasma_speed = -5;
        plasma.speed_step = 1;
        CameraDistance = 400;
        build_sine_tables();
        build_plasma_table();
        build_star(SecondObject);
        compute_normals(SecondObject, LightVector, UnitLightVector);
        SecondObject.position[2] = -270;
        SecondObject.spin[0] = 3;
        SecondObject.spin[1] = 3;
        SecondObject.spin[2] = 3;
    }
    move_plasma();
    change_speed(n);
    plasma_frame();

    // The wireframe reads the screen corners that cull_and_light copies into
    // every face, hidden ones included.
    spin_object(SecondObject);
    transform_object(SecondObject);
    project_vertices(SecondObject);
    cull_and_light(SecondObject);
    draw_wire_faces(SecondObject, star_colour);

    draw_greetings(n);
}

}  // namespace zelkar
