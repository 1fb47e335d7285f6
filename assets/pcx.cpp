#include "assets/pcx.h"

#include <cstring>

namespace zelkar {

std::uint8_t TitlePicture[64000];
std::uint8_t CubeTexture[16384];
std::uint8_t PcxPalette[768];

namespace {
constexpr std::size_t header_size = 128;
constexpr std::size_t palette_size = 768;
}  // namespace

void decode_pcx(int pixel_count, std::uint8_t* destination, const std::uint8_t* file,
                std::size_t file_size) {
    // Too short to hold a header, the marker and a palette: nothing to decode.
    if (file_size < header_size + 1 + palette_size) return;
    std::memcpy(PcxPalette, file + file_size - palette_size, palette_size);

    // The pixel data runs from the end of the header up to the palette (and
    // its one-byte marker); a run never writes beyond the requested count.
    const std::size_t data_end = file_size - palette_size - 1;
    const std::uint16_t count = static_cast<std::uint16_t>(pixel_count);
    std::uint16_t out = 0;
    std::size_t in = header_size;
    while (out < count && in < data_end) {
        const std::uint8_t b = file[in];
        if (b >= 192) {
            if (in + 1 >= data_end) break;
            const std::uint8_t value = file[in + 1];
            int run = b & 63;
            if (run > count - out) run = count - out;
            std::memset(destination + out, value, static_cast<std::size_t>(run));
            out = static_cast<std::uint16_t>(out + run);
            in += 2;
        } else {
            destination[out++] = b;
            in += 1;
        }
    }
}

}  // namespace zelkar
