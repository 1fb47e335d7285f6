// The off-screen picture every effect draws into.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelkar {

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;
inline constexpr int screen_bytes = screen_width * screen_height;

// 320 columns by 200 rows of palette indices, row-major, pixel (x, y) at y * 320 + x.
extern std::uint8_t FrameBuffer[screen_bytes];

// memset under the show's own name: sets `count` bytes to the low 8 bits of `value`.
void* fill_bytes(void* address, int value, std::size_t count);

}  // namespace zelkar
