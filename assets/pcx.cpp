#include "assets/pcx.h"

#include <cstring>

namespace zelkar {

namespace {
constexpr std::size_t header_size = 128;
constexpr std::size_t palette_size = 768;
}  // namespace

std::optional<PcxPalette> decode_pcx(int pixel_count, std::uint8_t* destination, const std::uint8_t* file,
                                     std::size_t file_size) {
    // Too short to hold a header, the marker and a palette: nothing to decode.
    if (file_size < header_size + 1 + palette_size) return std::nullopt;
    PcxPalette palette;
    std::memcpy(palette.data(), file + file_size - palette_size, palette_size);

    // The pixel data runs from the end of the header up to the palette's
    // one-byte marker. Decoding stops at the requested count, cutting a run
    // that would cross it, or earlier where the data runs out; the rest of the
    // destination then keeps what it held.
    const std::size_t data_end = file_size - palette_size - 1;
    // The output position counts in 16 bits: at most 65535 pixels, and none
    // for a count of 0 or less.
    const std::uint16_t count =
        static_cast<std::uint16_t>(pixel_count <= 0 ? 0 : (pixel_count > 65535 ? 65535 : pixel_count));
    std::uint16_t out = 0;
    std::size_t in = header_size;
    while (out < count && in < data_end) {
        const std::uint8_t b = file[in];
        if (b >= 192) {
            // Top two bits set: a run of (b & 63) copies of the next byte;
            // a run of 0 still consumes its value byte.
            if (in + 1 >= data_end) break;
            const std::uint8_t value = file[in + 1];
            int run = b & 63;
            if (run > count - out) run = count - out;
            std::memset(destination + out, value, static_cast<std::size_t>(run));
            out = static_cast<std::uint16_t>(out + run);
            in += 2;
        } else {
            // Any smaller byte is one pixel of its own value.
            destination[out++] = b;
            in += 1;
        }
    }
    return palette;
}

const Picture& title_picture() {
    static const Picture sheet = [] {
        Picture decoded{};
        decode_pcx(screen_bytes, decoded.data(), title_pcx, title_pcx_size);
        return decoded;
    }();
    return sheet;
}

namespace {

struct DecodedTexture {
    CubeTexture pixels{};
    PcxPalette palette{};
};

const DecodedTexture& decoded_texture() {
    static const DecodedTexture texture = [] {
        DecodedTexture decoded;
        if (auto palette = decode_pcx(static_cast<int>(decoded.pixels.size()), decoded.pixels.data(), texture_pcx,
                                      texture_pcx_size))
            decoded.palette = *palette;
        return decoded;
    }();
    return texture;
}

}  // namespace

const CubeTexture& cube_texture() { return decoded_texture().pixels; }

const PcxPalette& cube_texture_palette() { return decoded_texture().palette; }

}  // namespace zelkar
