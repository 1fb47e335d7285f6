#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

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
// blue-white glows, and a red Z set in the title's font. It is drawn at 32
// pixels and, for the smallest size, again at 16, where the fire cools twice
// as fast per row, the glows are half the size and the letter is set smaller.
IndexedImage make_icon(Font& font, int size) {
    struct Spot {
        double x, y, r;
    };
    struct Layout {
        int fire_top;       // the fire's highest row
        double cooling;     // heat lost per row, plus a random part of up to 9 steps
        double cooling_step;
        Spot spots[3];
        int letter_width, letter_height, letter_top;
    };
    static constexpr Layout at_32 = {20, 0.55, 40.0, {{8.5, 9.0, 7.0}, {24.0, 7.0, 6.0}, {21.0, 17.0, 5.0}}, 20, 22, 3};
    static constexpr Layout at_16 = {10, 1.1, 20.0, {{4.25, 4.5, 3.5}, {12.0, 3.5, 3.0}, {10.5, 8.5, 2.5}}, 10, 11, 1};
    if (size != 16 && size != 32) throw std::runtime_error("the icon is drawn at 16 or 32 pixels");
    const Layout& layout = size == 32 ? at_32 : at_16;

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
    std::uint32_t seed = 40;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) & 0x7FFF);
    };
    const auto at = [size](int x, int y) { return static_cast<std::size_t>(y) * size + x; };
    std::vector<double> fire(static_cast<std::size_t>(size + 2) * size, 0.0);
    for (int x = 0; x < size; ++x) fire[at(x, size)] = fire[at(x, size + 1)] = 6.0 + (next() % 40) / 10.0;
    for (int y = size - 1; y >= layout.fire_top; --y) {
        for (int x = 0; x < size; ++x) {
            const double sum = fire[at(std::max(x - 1, 0), y + 1)] + fire[at(x, y + 1)] +
                               fire[at(std::min(x + 1, size - 1), y + 1)] + fire[at(x, y + 2)];
            fire[at(x, y)] = std::max(0.0, sum / 4.0 - layout.cooling - (next() % 10) / layout.cooling_step);
        }
    }
    icon.pixels.assign(static_cast<std::size_t>(size) * size, 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double value = fire[at(x, y)];
            for (const Spot& s : layout.spots) {
                const double d = std::sqrt((x + 0.5 - s.x) * (x + 0.5 - s.x) + (y + 0.5 - s.y) * (y + 0.5 - s.y)) / s.r;
                if (d < 1.0) value += 9.5 * std::pow(1.0 - d, 1.4);
            }
            icon.pixels[at(x, y)] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(value), 0, 9));
        }
    }

    const InkMask z = font.fit("Z", layout.letter_width, layout.letter_height, 0.8);
    const int left = (size - z.width) / 2 - 1, top = layout.letter_top;
    for (int y = 0; y < z.height; ++y) {
        for (int x = 0; x < z.width; ++x) {
            if (!z.at(x, y)) continue;
            icon.pixels[at(left + x + 1, top + y + 1)] = 11;  // a shadow down and right
        }
    }
    for (int y = 0; y < z.height; ++y)
        for (int x = 0; x < z.width; ++x)
            if (z.at(x, y)) icon.pixels[at(left + x, top + y)] = 10;
    return icon;
}

IndexedImage scale_up(const IndexedImage& image, int factor) {
    IndexedImage scaled;
    scaled.width = image.width * factor;
    scaled.height = image.height * factor;
    scaled.palette = image.palette;
    scaled.pixels.resize(static_cast<std::size_t>(scaled.width) * scaled.height);
    for (int y = 0; y < scaled.height; ++y)
        for (int x = 0; x < scaled.width; ++x)
            scaled.pixels[static_cast<std::size_t>(y) * scaled.width + x] =
                image.pixels[static_cast<std::size_t>(y / factor) * image.width + x / factor];
    return scaled;
}

}  // namespace picture_maker
