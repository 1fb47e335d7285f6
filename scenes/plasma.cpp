// Scene D: a moving plasma under a spinning wireframe star, with greetings.
#include "scenes/plasma.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine3d/meshes.h"
#include "engine3d/render.h"
#include "engine3d/transform.h"
#include "raster/cpu_paths.h"
#include "scenes/palettes.h"

// Built in several versions, one chosen when the program loads.
#ifdef ZELKAR_CPU_PATHS
#define ZELKAR_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define ZELKAR_WIDE_VECTORS
#endif

namespace zelkar {

namespace {

constexpr int greeting_colour = 128;
constexpr std::uint8_t star_colour = 121;

}  // namespace

const PlasmaWave& plasma_wave() {
    static const PlasmaWave wave = [] {
        PlasmaWave built{};
        for (int k = 0; k < 256; ++k) {
            const double angle =
                static_cast<double>(std::abs(k - 128)) * static_cast<double>(table_pi) * (1.0 / 256.0);
            built[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(80.0 * std::sin(angle));
        }
        return built;
    }();
    return wave;
}

namespace {

// The pixel a wave sum shows: a sum of exactly 255 shows as 0; sums above
// 255 wrap (the built wave's sums run 0..316, so to 0..60).
std::uint8_t plasma_pixel(std::int32_t s) { return static_cast<std::uint8_t>(s == 255 ? 0 : s & 0xFF); }

}  // namespace

// Built twice, for processors with 32-byte vectors and for any x86-64, and
// the one that fits is picked when the program loads; the arithmetic is whole
// numbers either way, so both give the same pixels.
ZELKAR_WIDE_VECTORS
void plasma_frame(const PlasmaWave& wave, const PlasmaState& state, Picture& picture) {
    // Pixel (x, y) sums a row term (the two row lookups, the same along the
    // row) and a column term (the two column lookups, the same down the
    // column), so both are summed once a frame. Wrapping 8-bit indices: no
    // masking needed.
    // Column x reads the wave at (phase + x) mod 256: the wave laid out once
    // more behind itself turns that into a straight run of the table.
    std::int32_t unrolled_wave[2 * 256];
    for (int k = 0; k < 256; ++k) unrolled_wave[k] = unrolled_wave[k + 256] = wave[static_cast<std::size_t>(k)];
    std::int32_t column_sum[screen_width];
    const std::int32_t* run_a = unrolled_wave + static_cast<std::uint8_t>(state.column_phase_a);
    const std::int32_t* run_b = unrolled_wave + static_cast<std::uint8_t>(state.column_phase_b);
    for (int x = 0; x < 256; ++x) column_sum[x] = run_a[x] + run_b[x];
    // Past 256 columns the phases have come round: the runs start again.
    for (int x = 256; x < screen_width; ++x) column_sum[x] = column_sum[x - 256];
    // The range of the column terms, in a loop of its own so it runs on vectors.
    std::int32_t lowest = column_sum[0];
    std::int32_t highest = column_sum[0];
    for (int x = 1; x < screen_width; ++x) {
        lowest = std::min(lowest, column_sum[x]);
        highest = std::max(highest, column_sum[x]);
    }
    const bool columns_fit_bytes = lowest >= 0 && highest <= 255;
    std::uint8_t column_byte[screen_width];
    for (int x = 0; x < screen_width; ++x) column_byte[x] = static_cast<std::uint8_t>(column_sum[x]);

    std::uint8_t a = static_cast<std::uint8_t>(state.row_phase_a);
    std::uint8_t b = static_cast<std::uint8_t>(state.row_phase_b);
    for (int y = 0; y < screen_height; ++y) {
        const std::int32_t row_sum = wave[a] + wave[b];
        std::uint8_t* out = picture.data() + y * screen_width;
        if (columns_fit_bytes && row_sum >= 0 && row_sum <= 255) {
            // Both terms are bytes, so the sum is at most 510 and its low 8
            // bits are 255 only for a sum of exactly 255: a wrapping byte add
            // and one compare give the same pixel as the whole sum does.
            const auto row_byte = static_cast<std::uint8_t>(row_sum);
            for (int x = 0; x < screen_width; ++x) {
                const auto s = static_cast<std::uint8_t>(row_byte + column_byte[x]);
                out[x] = s == 255 ? 0 : s;
            }
        } else {
            for (int x = 0; x < screen_width; ++x) out[x] = plasma_pixel(row_sum + column_sum[x]);
        }
        a = static_cast<std::uint8_t>(a + 2);
        ++b;
    }
}

void plain_plasma_frame(const PlasmaWave& wave, const PlasmaState& state, Picture& picture) {
    // The wave at the low 8 bits of phase + offset (added as unsigned, so any phase will do).
    const auto at = [&wave](std::int32_t phase, int offset) {
        return wave[static_cast<std::uint8_t>(static_cast<std::uint32_t>(phase) + static_cast<std::uint32_t>(offset))];
    };
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            const std::int32_t sum = at(state.row_phase_a, 2 * y) + at(state.row_phase_b, y) +
                                     at(state.column_phase_a, x) + at(state.column_phase_b, x);
            picture[static_cast<std::size_t>(y * screen_width + x)] = plasma_pixel(sum);
        }
    }
}

PlasmaScene::PlasmaScene(const Picture& title_sheet, const PlasmaWave& wave)
    : title_sheet_(title_sheet), wave_(wave), palette_(plasma_palette()) {}

void PlasmaScene::start() {
    state_.speed_changes = 0;
    camera_ = scene_camera();
    state_.plasma_speed = -5;
    state_.speed_step = 1;
    build_star(star_);
    compute_normals(star_, camera_);
    star_.position[2] = -270;
    star_.spin[0] = 3;
    star_.spin[1] = 3;
    star_.spin[2] = 3;
}

// The plasma moves by the speed it had before this frame's change.
void PlasmaScene::move_plasma() {
    state_.column_phase_a += state_.plasma_speed + 3;
    state_.column_phase_b -= 5;
    state_.row_phase_b += 3 * state_.plasma_speed;
    state_.row_phase_a += 3;
}

// Every 20th frame the speed takes one step; after ten steps it turns round,
// so it runs a triangle between -5 and 5.
void PlasmaScene::change_speed(std::int32_t frame) {
    if (frame % 20 == 0) {
        state_.plasma_speed += state_.speed_step;
        state_.speed_changes += 1;
    }
    if (state_.speed_changes == 10) {
        state_.speed_changes = 0;
        state_.speed_step = -state_.speed_step;
    }
}

void PlasmaScene::draw(std::int32_t frame, Picture& picture) {
    move_plasma();
    change_speed(frame);
    plasma_frame(wave_, state_, picture);

    // Every edge of the star is drawn, so it is projected but never culled.
    spin_object(star_);
    transform_object(star_);
    project_vertices(star_, camera_);
    draw_wire_faces(star_, camera_, star_colour, picture);

    paint_title_pieces(greetings, title_sheet_, frame, greeting_colour, picture);
}

}  // namespace zelkar
