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

}  // namespace zelkar
