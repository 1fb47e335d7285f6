// Stand-ins until the real builders land: every scene shows a grey ramp.
#include "display/palettes.h"

namespace zelkar {

PaletteEntry PaletteTable[256];

namespace {
void grey_ramp() {
    for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<std::uint8_t>(i);
        PaletteTable[i] = {level, level, level, 0};
    }
}
}  // namespace

void build_intro_palette() { grey_ramp(); }
void build_twin_palette() { grey_ramp(); }
void build_cube_palette() { grey_ramp(); }
void build_plasma_palette() { grey_ramp(); }

}  // namespace zelkar
