// The program's icon, 32 x 32 in 16 colours, for the window. The same picture
// is written as a PNG for desktops, at 32 pixels and scaled up.
#pragma once

#include <cstdint>

namespace zelkar {

inline constexpr int app_icon_size = 32;
// Palette indices 0..15, row-major.
extern const std::uint8_t app_icon_pixels[app_icon_size * app_icon_size];
// 16 entries of red, green, blue.
extern const std::uint8_t app_icon_palette[16 * 3];

}  // namespace zelkar
