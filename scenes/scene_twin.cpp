// Scene B: two Gouraud-shaded solids spinning over a fixed wave pattern.
#include "scenes/scene_twin.h"

#include <cmath>
#include <cstring>

#include "display/frame_buffer.h"
#include "raster/primitives.h"
#include "scenes/scenes.h"
#include "shell/sequencer.h"

namespace zelkar {

std::uint8_t BackgroundBuffer[64000];
TwinState twin;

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

void scene_twin() {}

}  // namespace zelkar
