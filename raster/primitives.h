// The smallest drawing operations: one pixel, a clipped line, and lettering
// painted from the title sheet. Every image is 320 x 200 bytes, row-major.
#pragma once

#include <cstdint>

namespace zelkar {

// image[y * 320 + x] = colour & 0xFF. The caller keeps (x, y) inside 0..319 x 0..199.
// Defined here so that the fillers' inner loops inline it.
inline void put_pixel(int x, int y, int colour, std::uint8_t* image) {
    image[y * 320 + x] = static_cast<std::uint8_t>(colour & 0xFF);
}

// Draws the line between the two end points, both included, clipped to the
// picture. The same pixels are drawn whichever end comes first; nothing is
// ever written outside the picture, whatever the end points.
void draw_line(int x0, int y0, int x1, int y1, int colour, std::uint8_t* image);

// Paints `colour` wherever the TitlePicture holds 0 inside the source
// rectangle (all four bounds included), at the same place relative to
// (dstLeft, dstTop). Neither rectangle is clipped: both must lie inside
// their pictures.
void blit_masked(int srcLeft, int srcTop, int srcRight, int srcBottom, int dstLeft, int dstTop,
                 int colour, std::uint8_t* image);

}  // namespace zelkar
