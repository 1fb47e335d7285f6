// The picture every effect draws into, the colours it is shown with, and
// the texture a face may carry.
#pragma once

#include <array>
#include <cstdint>

namespace zelkar {

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;
inline constexpr int screen_bytes = screen_width * screen_height;

// 320 columns by 200 rows of palette indices, row-major, row 0 at the top:
// pixel (x, y) at y * 320 + x.
using Picture = std::array<std::uint8_t, screen_bytes>;

// One colour of a palette: components 0..255; flags are always 0.
struct PaletteEntry {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t flags;
};

// The 256 colours a picture is shown with.
using Palette = std::array<PaletteEntry, 256>;

// A texture: 128 x 128 colour indices, row-major, texel (u, v) at v * 128 + u.
inline constexpr int texture_size = 128;
using Texture = std::array<std::uint8_t, texture_size * texture_size>;

}  // namespace zelkar
