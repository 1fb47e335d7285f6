// Writers for the file formats the picture maker produces: 8-bit
// run-length-coded PCX with a 256-colour palette, indexed-colour PNG, and the
// Windows icon format.
#pragma once

#include <cstdint>
#include <vector>

namespace picture_maker {

using Bytes = std::vector<std::uint8_t>;

// An image of palette indices, row-major, with its palette (red, green, blue
// per entry, 8 bits each).
struct IndexedImage {
    int width = 0;
    int height = 0;
    Bytes pixels;   // width * height
    Bytes palette;  // 3 bytes per entry
};

// ZSoft PCX version 5: 8 bits, one plane, bytes per line = width, run-length
// coded line by line, then the marker 12 and the 256-colour palette as the
// last 768 bytes. The palette must have 256 entries.
Bytes encode_pcx(const IndexedImage& image);

// PNG of colour type 3 (palette) at 4 bits a pixel; up to 16 palette entries.
Bytes encode_png_16_colours(const IndexedImage& image);

// Windows icon (.ico) of 4-bit images, opaque, each with up to 16 palette
// entries and 8 to 256 pixels wide in steps of 8.
Bytes encode_ico_16_colours(const std::vector<IndexedImage>& images);

}  // namespace picture_maker
