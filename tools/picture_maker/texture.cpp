// The cube's texture: a friendly cartoon face, lit from the upper left.
// Every part of the face is a region of the 128 x 128 square with a material;
// each material has a ramp of 32 shades in the palette, and the shade comes
// from the surface the part sits on (the head as an ellipsoid, the eyes, nose
// and ears as small domes). Dark outlines separate the parts.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "pictures.h"

namespace picture_maker {

namespace {

constexpr int size = 128;
constexpr int shades = 32;

enum Material { background, skin, ear, hair, eye_white, iris, pupil, glint, mouth, tongue, blush, outline };

// First palette index of each material's ramp of 32 shades.
constexpr int skin_ramp = 1;
constexpr int hair_ramp = 33;
constexpr int eye_white_ramp = 65;
constexpr int iris_ramp = 97;
constexpr int mouth_ramp = 129;
constexpr int blush_ramp = 161;
constexpr int outline_index = 193;
constexpr int pupil_index = 194;
constexpr int light_index = 240;  // scene C letters its captions in this one
constexpr int white_index = 255;

struct Rgb {
    double r, g, b;
};

void put_ramp(Bytes& palette, int first, Rgb dark, Rgb light) {
    for (int i = 0; i < shades; ++i) {
        const double t = i / double(shades - 1);
        const std::size_t at = static_cast<std::size_t>(first + i) * 3;
        palette[at] = static_cast<std::uint8_t>(std::lround(dark.r + (light.r - dark.r) * t));
        palette[at + 1] = static_cast<std::uint8_t>(std::lround(dark.g + (light.g - dark.g) * t));
        palette[at + 2] = static_cast<std::uint8_t>(std::lround(dark.b + (light.b - dark.b) * t));
    }
}

void put_colour(Bytes& palette, int index, int r, int g, int b) {
    const std::size_t at = static_cast<std::size_t>(index) * 3;
    palette[at] = static_cast<std::uint8_t>(r);
    palette[at + 1] = static_cast<std::uint8_t>(g);
    palette[at + 2] = static_cast<std::uint8_t>(b);
}

Bytes texture_palette() {
    Bytes palette(768, 0);  // entry 0 stays black: the background
    put_ramp(palette, skin_ramp, {92, 44, 26}, {255, 224, 186});
    put_ramp(palette, hair_ramp, {38, 16, 8}, {214, 120, 48});
    put_ramp(palette, eye_white_ramp, {110, 112, 130}, {250, 250, 252});
    put_ramp(palette, iris_ramp, {8, 30, 70}, {96, 178, 255});
    put_ramp(palette, mouth_ramp, {56, 0, 10}, {196, 36, 48});
    put_ramp(palette, blush_ramp, {150, 46, 58}, {255, 150, 160});
    put_colour(palette, outline_index, 34, 16, 10);
    put_colour(palette, pupil_index, 10, 8, 16);
    // The entries the face does not use: a grey ramp, around the light.
    for (int i = 195; i < 256; ++i) {
        const int level = (i - 195) * 255 / 60;
        put_colour(palette, i, level, level, level);
    }
    put_colour(palette, light_index, 214, 214, 198);
    put_colour(palette, white_index, 255, 255, 255);
    return palette;
}

double squared(double v) { return v * v; }

// Inside the ellipse with centre (cx, cy) and radii (rx, ry)?
bool in_ellipse(double x, double y, double cx, double cy, double rx, double ry) {
    return squared((x - cx) / rx) + squared((y - cy) / ry) < 1.0;
}

// Brightness 0..1 of a dome with centre (cx, cy) and radii (rx, ry) at
// (x, y): its normal against a light from the upper left and front.
double dome_light(double x, double y, double cx, double cy, double rx, double ry) {
    const double nx = (x - cx) / rx;
    const double ny = (y - cy) / ry;
    const double nz = std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
    const double lx = -0.45, ly = -0.55, lz = 0.70;
    const double length = std::sqrt(lx * lx + ly * ly + lz * lz);
    const double diffuse = std::max(0.0, (nx * lx + ny * ly + nz * lz) / length);
    return std::min(1.0, 0.22 + 0.85 * diffuse);
}

int shade(int ramp, double brightness) {
    const int level = static_cast<int>(brightness * (shades - 1) + 0.5);
    return ramp + std::clamp(level, 0, shades - 1);
}

// Head, ears and features, in image coordinates (y down).
constexpr double head_x = 64, head_y = 70, head_rx = 47, head_ry = 51;
constexpr double ear_y = 76, ear_r = 10, left_ear_x = 18, right_ear_x = 110;
constexpr double eye_y = 70, eye_rx = 10, eye_ry = 12.5, left_eye_x = 46, right_eye_x = 82;
constexpr double nose_x = 64, nose_y = 88, nose_rx = 5.5, nose_ry = 4.5;
constexpr double mouth_y = 98, mouth_rx = 19, mouth_ry = 13;
constexpr double cheek_y = 93, cheek_r = 7, left_cheek_x = 33, right_cheek_x = 95;

// The fringe: scallops along the top of the forehead.
double hairline(double x) { return 42.0 + 7.0 * std::fabs(std::sin((x - 64.0) * 3.14159265358979 / 18.0)); }

struct Pixel {
    Material material = background;
    double brightness = 0.0;
};

Pixel classify(double x, double y) {
    Pixel p;
    const bool in_head = in_ellipse(x, y, head_x, head_y, head_rx, head_ry);
    // The hair is a cap a little larger than the skull, above the fringe.
    const bool in_hair_cap = in_ellipse(x, y, head_x, head_y - 6, head_rx + 4, head_ry + 2) && y < hairline(x);
    if (in_hair_cap) {
        p.material = hair;
        p.brightness = dome_light(x, y, head_x, head_y - 6, head_rx + 4, head_ry + 2);
        // Strands: a fine comb of darker lines across the cap.
        const double strand = std::sin((x - head_x) * 0.9 + std::sin(y * 0.35) * 2.0);
        if (strand > 0.6) p.brightness *= 0.72;
        return p;
    }
    if (!in_head) {
        for (double ear_x : {left_ear_x, right_ear_x}) {
            if (in_ellipse(x, y, ear_x, ear_y, ear_r, ear_r * 1.2)) {
                p.material = ear;
                p.brightness = dome_light(x, y, ear_x, ear_y, ear_r, ear_r * 1.2);
            }
        }
        return p;
    }
    p.material = skin;
    p.brightness = dome_light(x, y, head_x, head_y, head_rx, head_ry);
    const double head_light = p.brightness;

    // Eyebrows: short arcs of hair above the eyes.
    for (double eye_x : {left_eye_x, right_eye_x}) {
        const double d = std::sqrt(squared(x - eye_x) + squared(y - (eye_y + 8)));
        if (d >= 24.0 && d < 27.0 && std::fabs(x - eye_x) < 9.0 && y < eye_y) {
            p.material = hair;
            p.brightness = head_light * 0.8;
            return p;
        }
    }
    for (double eye_x : {left_eye_x, right_eye_x}) {
        if (!in_ellipse(x, y, eye_x, eye_y, eye_rx, eye_ry)) continue;
        // Both eyes look a little down and towards the middle.
        const double iris_x = eye_x + (eye_x < head_x ? 1.5 : -1.5);
        const double iris_y = eye_y + 2.5;
        const double from_iris = std::sqrt(squared(x - iris_x) + squared(y - iris_y));
        if (in_ellipse(x, y, iris_x - 2.6, iris_y - 2.8, 2.0, 2.0)) {
            p.material = glint;
        } else if (from_iris < 3.3) {
            p.material = pupil;
        } else if (from_iris < 6.8) {
            p.material = iris;
            p.brightness = 0.35 + 0.65 * (1.0 - (y - (iris_y - 6.8)) / 13.6);
        } else {
            p.material = eye_white;
            p.brightness = dome_light(x, y, eye_x, eye_y, eye_rx, eye_ry);
        }
        return p;
    }
    if (in_ellipse(x, y, nose_x, nose_y, nose_rx, nose_ry)) {
        p.material = blush;
        p.brightness = 0.15 + 0.85 * dome_light(x, y, nose_x, nose_y, nose_rx, nose_ry);
        return p;
    }
    // The mouth: an open smile, flat-ish on top with its corners raised.
    const double dx = x - head_x;
    if (in_ellipse(x, y, head_x, mouth_y - 1, mouth_rx, mouth_ry) && y >= mouth_y - 1 - 0.013 * dx * dx - 1.5) {
        if (in_ellipse(x, y, head_x + 2, mouth_y + 11, 10, 7)) {
            p.material = tongue;
            p.brightness = dome_light(x, y, head_x + 2, mouth_y + 11, 10, 7);
        } else {
            p.material = mouth;
            p.brightness = 0.25 + 0.6 * (y - (mouth_y - 6)) / 18.0;
        }
        return p;
    }
    for (double cheek_x : {left_cheek_x, right_cheek_x}) {
        if (in_ellipse(x, y, cheek_x, cheek_y, cheek_r * 1.3, cheek_r)) {
            p.material = blush;
            p.brightness = 0.55 + 0.45 * head_light;
            return p;
        }
    }
    return p;
}

// The parts that get a dark line where they meet a different part.
int part_of(Material m) {
    switch (m) {
        case background: return 0;
        case skin: case blush: return 1;
        case ear: return 2;
        case hair: return 3;
        case eye_white: case iris: case pupil: case glint: return 4;
        case mouth: case tongue: return 5;
        case outline: return 6;
    }
    return 0;
}

}  // namespace

IndexedImage make_texture() {
    std::array<Pixel, size * size> cells{};
    for (int v = 0; v < size; ++v)
        for (int u = 0; u < size; ++u) cells[v * size + u] = classify(u + 0.5, v + 0.5);

    IndexedImage texture;
    texture.width = size;
    texture.height = size;
    texture.palette = texture_palette();
    texture.pixels.assign(size * size, 0);
    for (int v = 0; v < size; ++v) {
        for (int u = 0; u < size; ++u) {
            const Pixel& p = cells[v * size + u];
            if (p.material == background) continue;
            // A pixel on the edge of its part (towards the one to its right,
            // below, left or above) becomes outline, except where hair meets
            // skin, which shows the fringe as it is, and around the cheeks.
            bool edge = false;
            const int here = part_of(p.material);
            const int du[4] = {1, -1, 0, 0}, dv[4] = {0, 0, 1, -1};
            for (int k = 0; k < 4; ++k) {
                const int nu = u + du[k], nv = v + dv[k];
                const Material other = (nu < 0 || nv < 0 || nu >= size || nv >= size)
                                           ? background
                                           : cells[nv * size + nu].material;
                const int there = part_of(other);
                if (there == here) continue;
                if ((here == 1 && there == 3) || (here == 3 && there == 1)) continue;
                if (here == 2 && there != 0) continue;  // the head's own outline covers the ear's seam
                if (here < there || there == 0) edge = true;
            }
            std::uint8_t index = 0;
            if (edge) {
                index = outline_index;
            } else {
                switch (p.material) {
                    case skin: case ear: index = static_cast<std::uint8_t>(shade(skin_ramp, p.brightness)); break;
                    case hair: index = static_cast<std::uint8_t>(shade(hair_ramp, p.brightness)); break;
                    case eye_white: index = static_cast<std::uint8_t>(shade(eye_white_ramp, p.brightness)); break;
                    case iris: index = static_cast<std::uint8_t>(shade(iris_ramp, p.brightness)); break;
                    case pupil: index = pupil_index; break;
                    case glint: index = white_index; break;
                    case mouth: index = static_cast<std::uint8_t>(shade(mouth_ramp, p.brightness)); break;
                    case tongue: case blush: index = static_cast<std::uint8_t>(shade(blush_ramp, p.brightness)); break;
                    case outline: index = outline_index; break;
                    case background: break;
                }
            }
            texture.pixels[static_cast<std::size_t>(v) * size + u] = index;
        }
    }
    return texture;
}

}  // namespace picture_maker
