// The picture every effect draws into, and the colours it is shown with.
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

}  // namespace zelkar
