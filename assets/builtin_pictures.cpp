// Stand-in pictures until the picture maker's output is embedded: a header,
// no pixel data, the palette marker and an all-black palette.
#include "assets/pcx.h"

namespace zelkar {

namespace {
constexpr std::size_t empty_pcx_size = 128 + 1 + 768;
}  // namespace

const std::uint8_t title_pcx[empty_pcx_size] = {};
const std::size_t title_pcx_size = empty_pcx_size;
const std::uint8_t texture_pcx[empty_pcx_size] = {};
const std::size_t texture_pcx_size = empty_pcx_size;
const std::uint8_t GlowSprite[4800] = {};

}  // namespace zelkar
