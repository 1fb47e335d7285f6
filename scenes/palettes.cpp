#include "scenes/palettes.h"

#include <cmath>
#include <cstdint>

#include "assets/pcx.h"
#include "engine3d/transform.h"

namespace zelkar {

namespace {
PaletteEntry colour(int red, int green, int blue) {
    return {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue), 0};
}
}  // namespace

// Black through a blue ramp to white, with one red (254) for the lettering.
Palette fire_palette() {
    Palette palette{};
    for (int i = 255; i >= 27; --i) palette[i] = colour(255, 255, 255);
    for (int i = 26; i >= 22; --i) palette[i] = colour(63 * (i - 22), 63 * (i - 22), 255);
    for (int i = 21; i >= 1; --i) palette[i] = colour(0, 0, 12 * i);
    palette[0] = colour(0, 0, 0);
    palette[254] = colour(255, 0, 0);
    return palette;
}

// Three sine waves of different periods over a black entry 0; entry 1 is the
// lettering's white. The waves use the show's own pi, in double precision,
// and the product i * p is formed before the division.
Palette solids_palette() {
    constexpr double p = static_cast<double>(table_pi);
    Palette palette{};
    palette[0] = colour(0, 0, 0);
    for (int i = 255; i >= 1; --i) {
        const double x = i * p;
        palette[i] = colour(static_cast<int>(129.0 - 127.0 * std::sin(x / 152.0)),
                            static_cast<int>(129.0 - 127.0 * std::sin(x / 300.0)),
                            static_cast<int>(129.0 - 127.0 * std::sin(x / 200.0)));
    }
    palette[1] = colour(255, 255, 255);
    return palette;
}

// The palette stored with the texture.
Palette textured_cube_palette() {
    const PcxPalette& stored = cube_texture_palette();
    Palette palette{};
    for (int i = 0; i < 256; ++i) palette[i] = colour(stored[3 * i], stored[3 * i + 1], stored[3 * i + 2]);
    return palette;
}

// Black, grey, pale grey-blue, strong blue and back to black in four ramps of 64.
Palette plasma_palette() {
    Palette palette{};
    for (int j = 0; j < 64; ++j) {
        palette[j] = colour(41 * j / 63, 41 * j / 63, 41 * j / 63);
        palette[64 + j] = colour(41 + 80 * j / 63, 41 + 80 * j / 63, 41 + 84 * j / 63);
        palette[128 + j] = colour(121 - 36 * j / 63, 121 - 34 * j / 63, 125 + 130 * j / 63);
        palette[192 + j] = colour(85 - 85 * j / 63, 87 - 87 * j / 63, 255 - 255 * j / 63);
    }
    return palette;
}

}  // namespace zelkar
