#include "display/palettes.h"

#include <cmath>
#include <cstdint>

#include "assets/pcx.h"
#include "display/frame_buffer.h"
#include "engine3d/transform.h"

namespace zelkar {

PaletteEntry PaletteTable[256];

namespace {
void set_colour(int index, int red, int green, int blue) {
    PaletteTable[index] = {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                           static_cast<std::uint8_t>(blue), 0};
}
}  // namespace

// Black through a blue ramp to white, with one red (254) for the lettering.
void build_intro_palette() {
    for (int i = 255; i >= 27; --i) set_colour(i, 255, 255, 255);
    for (int i = 26; i >= 22; --i) set_colour(i, 63 * (i - 22), 63 * (i - 22), 255);
    for (int i = 21; i >= 1; --i) set_colour(i, 0, 0, 12 * i);
    set_colour(0, 0, 0, 0);
    set_colour(254, 255, 0, 0);
}

// Three sine waves of different periods; entry 0 keeps its black, entry 1 is
// the lettering's white. The waves use the show's own pi, in double precision,
// and the product i * p is formed before the division.
void build_twin_palette() {
    constexpr double p = static_cast<double>(table_pi);
    for (int i = 255; i >= 1; --i) {
        const double x = i * p;
        set_colour(i, static_cast<int>(129.0 - 127.0 * std::sin(x / 152.0)),
                   static_cast<int>(129.0 - 127.0 * std::sin(x / 300.0)),
                   static_cast<int>(129.0 - 127.0 * std::sin(x / 200.0)));
    }
    set_colour(1, 255, 255, 255);
}

// The texture's own palette, decoded with the texture.
void build_cube_palette() {
    fill_bytes(CubeTexture, 0, sizeof CubeTexture);
    decode_pcx(16384, CubeTexture, texture_pcx, texture_pcx_size);
    for (int i = 0; i < 256; ++i) set_colour(i, PcxPalette[3 * i], PcxPalette[3 * i + 1], PcxPalette[3 * i + 2]);
}

// Black, grey, pale grey-blue, strong blue and back to black in four ramps of
// 64; only the colours are written, the flags keep what they hold.
void build_plasma_palette() {
    for (int j = 0; j < 64; ++j) {
        PaletteEntry& a = PaletteTable[j];
        a.red = a.green = a.blue = static_cast<std::uint8_t>(41 * j / 63);
        PaletteEntry& b = PaletteTable[64 + j];
        b.red = b.green = static_cast<std::uint8_t>(41 + 80 * j / 63);
        b.blue = static_cast<std::uint8_t>(41 + 84 * j / 63);
        PaletteEntry& c = PaletteTable[128 + j];
        c.red = static_cast<std::uint8_t>(121 - 36 * j / 63);
        c.green = static_cast<std::uint8_t>(121 - 34 * j / 63);
        c.blue = static_cast<std::uint8_t>(125 + 130 * j / 63);
        PaletteEntry& d = PaletteTable[192 + j];
        d.red = static_cast<std::uint8_t>(85 - 85 * j / 63);
        d.green = static_cast<std::uint8_t>(87 - 87 * j / 63);
        d.blue = static_cast<std::uint8_t>(255 - 255 * j / 63);
    }
}

}  // namespace zelkar
