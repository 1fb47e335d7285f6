// The smallest drawing operations: one pixel, a clipped line, and lettering
// painted from a title sheet. Every picture is 320 x 200 bytes, row-major.
#pragma once

#include "picture/picture.h"

namespace zelkar {

// picture[y * 320 + x] = colour & 0xFF. The caller keeps (x, y) inside 0..319 x 0..199.
// Defined here so that the fillers' inner loops inline it.
inline void put_pixel(int x, int y, int colour, Picture& picture) {
    picture[static_cast<std::size_t>(y * screen_width + x)] = static_cast<std::uint8_t>(colour & 0xFF);
}

// Draws the line between the two end points, both included, clipped to the
// picture. The same pixels are drawn whichever end comes first; nothing is
// ever written outside the picture, whatever the end points.
void draw_line(int x0, int y0, int x1, int y1, int colour, Picture& picture);

// Paints `colour` wherever `sheet` (the title sheet, TitlePicture) holds 0
// inside the source rectangle (all four bounds included), at the same place
// relative to (destination_left, destination_top). Neither rectangle is
// clipped: both must lie inside their pictures.
void blit_masked(const Picture& sheet, int source_left, int source_top, int source_right, int source_bottom,
                 int destination_left, int destination_top, int colour, Picture& picture);

// The plain forms of the two above, the same pixels written the simplest
// way, one put_pixel at a time: for reading, and for the tests, which compare
// the fast ones with them. The line shares draw_line's clipping.
void plain_draw_line(int x0, int y0, int x1, int y1, int colour, Picture& picture);
void plain_blit_masked(const Picture& sheet, int source_left, int source_top, int source_right, int source_bottom,
                       int destination_left, int destination_top, int colour, Picture& picture);

}  // namespace zelkar
