// Gouraud-shaded triangle: colour indices interpolated along edges and spans.
#pragma once

#include "picture/picture.h"

namespace zelkar {

// Fills the triangle with corners in any order and winding; rows and columns
// outside the 320 x 200 picture are cut, whatever the corner coordinates.
void gouraud_triangle(int x0, int y0, int x1, int y1, int x2, int y2, int c0, int c1, int c2,
                      Picture& picture);

// Row y from x_a to x_b, both included, colour going from c_a to c_b; ends in either order.
void gouraud_span(int x_a, int x_b, int c_a, int c_b, int y, Picture& picture);

// The plain forms of the two above, the same pixels written the simplest
// way: edges and colours stepped row by row and pixel by pixel in 16.16 and
// 8.8, one pixel at a time. They are for reading and for the tests, which
// compare the fast ones with them; they walk every row and column of the
// triangle, on the picture or not, so they are meant for corners within
// reach of the picture (within -16384..16383, say).
void plain_gouraud_triangle(int x0, int y0, int x1, int y1, int x2, int y2, int c0, int c1, int c2,
                            Picture& picture);
void plain_gouraud_span(int x_a, int x_b, int c_a, int c_b, int y, Picture& picture);

}  // namespace zelkar
