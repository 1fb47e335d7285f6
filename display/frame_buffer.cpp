/*
 * Defines the shared off-screen picture and the show's named memset wrapper.
 */
#include "display/frame_buffer.h"

#include <cstring>

namespace zelkar {

std::uint8_t FrameBuffer[screen_bytes];

void* fill_bytes(void* address, int value, std::size_t count) {
    return std::memset(address, value, count);
}

}  // namespace zelkar
