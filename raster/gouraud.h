// Gouraud-shaded triangle: colour indices interpolated along edges and spans.
#pragma once

#include <cstdint>

namespace zelkar {

// Fills the triangle with corners in any order and winding; rows and columns
// outside the 320 x 200 picture are cut, whatever the corner coordinates.
void gouraud_triangle(int x0, int y0, int x1, int y1, int x2, int y2, int c0, int c1, int c2,
                      std::uint8_t* image);

// Row y from xA to xB, both included, colour going from cA to cB; ends in either order.
void gouraud_span(int xA, int xB, int cA, int cB, int y, std::uint8_t* image);

}  // namespace zelkar
