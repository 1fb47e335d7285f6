#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pictures.h"

namespace picture_maker {

// The glow: an elliptical spot centred between columns 37 and 38 on row 27,
// reaching 24 columns either side and 28.5 rows up and down. The value falls
// off as (1 - d)^1.6 with the elliptical distance d (0 at the centre, 1 at the
// rim), scaled so that exactly the six pixels of columns 37..38, rows 26..28
// reach the top value 30.
Bytes make_glow_sprite() {
    constexpr int width = 80, height = 60;
    constexpr double centre_x = 37.5, centre_y = 27.0, radius_x = 24.0, radius_y = 28.5;
    Bytes sprite(width * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double ex = (x - centre_x) / radius_x;
            const double ey = (y - centre_y) / radius_y;
            const double d = std::sqrt(ex * ex + ey * ey);
            if (d >= 1.0) continue;
            const int value = static_cast<int>(32.5 * std::pow(1.0 - d, 1.6));
            sprite[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(std::min(value, 30));
        }
    }
    return sprite;
}

// The icon: the opening scene in small. A blue fire along the bottom, two
// blue-white glows, and a red Z set in the title's font.
IndexedImage make_icon(Font& font) {
    constexpr int size = 32;
    IndexedImage icon;
    icon.width = size;
    icon.height = size;
    icon.palette = {
        0,   0,   0,    // 0 black
        0,   0,   40,   // 1..5 the blue ramp of the fire and the glows
        0,   0,   96,   //
        0,   0,   152,  //
        0,   0,   208,  //
        0,   0,   255,  //
        96,  96,  255,  // 6..8 towards white
        170, 170, 255,  //
        220, 220, 255,  //
        255, 255, 255,  // 9 white
        255, 0,   0,    // 10 the lettering's red
        120, 0,   0,    // 11 its shadow
        60,  60,  90,   // 12..15 unused greys
        110, 110, 140,  //
        170, 170, 190,  //
        230, 230, 240,  //
    };
    // Heat and glow are summed as in the scene, then mapped onto the ramp.
    double heat[size][size] = {};
    std::uint32_t seed = 40;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) & 0x7FFF);
    };
    double fire[size + 2][size] = {};
    for (int x = 0; x < size; ++x) fire[size][x] = fire[size + 1][x] = 6.0 + (next() % 40) / 10.0;
    for (int y = size - 1; y >= 20; --y) {
        for (int x = 0; x < size; ++x) {
            const double sum = fire[y + 1][std::max(x - 1, 0)] + fire[y + 1][x] + fire[y + 1][std::min(x + 1, size - 1)] +
                               fire[y + 2][x];
            fire[y][x] = std::max(0.0, sum / 4.0 - 0.55 - (next() % 10) / 40.0);
        }
    }
    struct Spot {
        double x, y, r;
    };
    const Spot spots[] = {{8.5, 9.0, 7.0}, {24.0, 7.0, 6.0}, {21.0, 17.0, 5.0}};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double value = fire[y][x];
            for (const Spot& s : spots) {
                const double d = std::sqrt((x + 0.5 - s.x) * (x + 0.5 - s.x) + (y + 0.5 - s.y) * (y + 0.5 - s.y)) / s.r;
                if (d < 1.0) value += 9.5 * std::pow(1.0 - d, 1.4);
            }
            heat[y][x] = value;
        }
    }
    icon.pixels.assign(size * size, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            icon.pixels[y * size + x] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(heat[y][x]), 0, 9));

    const InkMask z = font.fit("Z", 20, 22, 0.8);
    const int left = (size - z.width) / 2 - 1, top = 3;
    for (int y = 0; y < z.height; ++y) {
        for (int x = 0; x < z.width; ++x) {
            if (!z.at(x, y)) continue;
            icon.pixels[(top + y + 1) * size + left + x + 1] = 11;  // a shadow down and right
        }
    }
    for (int y = 0; y < z.height; ++y)
        for (int x = 0; x < z.width; ++x)
            if (z.at(x, y)) icon.pixels[(top + y) * size + left + x] = 10;
    return icon;
}

}  // namespace picture_maker
