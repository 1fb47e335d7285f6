// Scene D: a moving plasma under a spinning wireframe star, with greetings.
#include "scenes/scene_plasma.h"

#include <cmath>
#include <cstdlib>

#include "display/frame_buffer.h"
#include "scenes/scenes.h"
#include "shell/sequencer.h"

namespace zelkar {

std::int32_t PlasmaWave[256];
PlasmaState plasma;

namespace {

// The slightly short value of pi that every table of the show is built with.
constexpr double table_pi = 3.1415192;

}  // namespace

void build_plasma_table() {
    for (int k = 0; k < 256; ++k) {
        const double angle = static_cast<double>(std::abs(k - 128)) * table_pi * (1.0 / 256.0);
        PlasmaWave[k] = static_cast<std::int32_t>(80.0 * std::sin(angle));
    }
}

void plasma_frame() {
    // Wrapping 8-bit indices: no masking needed per pixel.
    std::uint8_t a = static_cast<std::uint8_t>(plasma.row_phase_a);
    std::uint8_t b = static_cast<std::uint8_t>(plasma.row_phase_b);
    std::uint8_t* pixel = FrameBuffer;
    for (int y = 0; y < screen_height; ++y) {
        std::uint8_t c = static_cast<std::uint8_t>(plasma.column_phase_a);
        std::uint8_t d = static_cast<std::uint8_t>(plasma.column_phase_b);
        const std::int32_t row_sum = PlasmaWave[a] + PlasmaWave[b];
        for (int x = 0; x < screen_width; ++x) {
            const std::int32_t s = row_sum + PlasmaWave[c] + PlasmaWave[d];
            // A sum of exactly 255 shows as 0; sums above 255 wrap to 0..60.
            *pixel++ = static_cast<std::uint8_t>(s == 255 ? 0 : s);
            ++c;
            ++d;
        }
        a = static_cast<std::uint8_t>(a + 2);
        ++b;
    }
}

void scene_plasma() {}

}  // namespace zelkar
