// The off-screen picture every effect draws into.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/picture.h"

namespace zelkar {

// 320 columns by 200 rows of palette indices, row-major, pixel (x, y) at y * 320 + x.
extern std::uint8_t FrameBuffer[screen_bytes];

// memset under the show's own name: sets `count` bytes to the low 8 bits of `value`.
void* fill_bytes(void* address, int value, std::size_t count);

}  // namespace zelkar
