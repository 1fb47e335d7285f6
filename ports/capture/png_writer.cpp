#include "png_writer.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace zelkar::capture {

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

void PngEncoder::chunk(const char type[4], const std::uint8_t* data, std::size_t size) {
    put_u32(file_, static_cast<std::uint32_t>(size));
    const std::size_t type_at = file_.size();
    file_.insert(file_.end(), type, type + 4);
    if (size > 0) file_.insert(file_.end(), data, data + size);
    const uLong crc = crc32(0L, file_.data() + type_at, static_cast<uInt>(4 + size));
    put_u32(file_, static_cast<std::uint32_t>(crc));
}

const std::vector<std::uint8_t>& PngEncoder::encode(const std::uint8_t* pixels, int width, int height,
                                                    const PaletteEntry* palette) {
    // Every row with filter 0: the pictures are flat areas of few indices,
    // which deflate packs well as they are. The fastest level makes files only
    // a few per cent larger than the default and takes half the time, which is
    // most of a capture's time.
    const std::size_t row_bytes = static_cast<std::size_t>(width) + 1;
    rows_.resize(row_bytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = rows_.data() + row_bytes * static_cast<std::size_t>(y);
        row[0] = 0;
        std::memcpy(row + 1, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(y),
                    static_cast<std::size_t>(width));
    }
    uLongf compressed_size = compressBound(static_cast<uLong>(rows_.size()));
    compressed_.resize(compressed_size);
    if (compress2(compressed_.data(), &compressed_size, rows_.data(), static_cast<uLong>(rows_.size()),
                  Z_BEST_SPEED) != Z_OK) {
        throw std::runtime_error("zlib could not compress a picture");
    }

    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    file_.assign(signature, signature + 8);

    const std::uint8_t header[13] = {
        static_cast<std::uint8_t>(width >> 24), static_cast<std::uint8_t>(width >> 16),
        static_cast<std::uint8_t>(width >> 8),  static_cast<std::uint8_t>(width),
        static_cast<std::uint8_t>(height >> 24), static_cast<std::uint8_t>(height >> 16),
        static_cast<std::uint8_t>(height >> 8),  static_cast<std::uint8_t>(height),
        8,  // bits per index
        3,  // colour type: indexed
        0,  // deflate
        0,  // adaptive filtering
        0,  // not interlaced
    };
    chunk("IHDR", header, sizeof header);

    std::uint8_t colours[256 * 3];
    for (int i = 0; i < 256; ++i) {
        colours[3 * i] = palette[i].red;
        colours[3 * i + 1] = palette[i].green;
        colours[3 * i + 2] = palette[i].blue;
    }
    chunk("PLTE", colours, sizeof colours);
    chunk("IDAT", compressed_.data(), compressed_size);
    chunk("IEND", nullptr, 0);
    return file_;
}

}  // namespace zelkar::capture
