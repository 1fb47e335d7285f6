// 8-bit indexed PNG pictures, encoded with zlib.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/picture.h"

namespace zelkar::capture {

class PngEncoder {
public:
    // Encodes a picture of palette indices (`width` bytes a row) with its 256
    // colours. The bytes stay valid until the next call.
    const std::vector<std::uint8_t>& encode(const std::uint8_t* pixels, int width, int height,
                                            const PaletteEntry* palette);

private:
    void chunk(const char type[4], const std::uint8_t* data, std::size_t size);

    std::vector<std::uint8_t> rows_;        // filter byte and pixels of every row
    std::vector<std::uint8_t> compressed_;  // the zlib stream
    std::vector<std::uint8_t> file_;
};

}  // namespace zelkar::capture
