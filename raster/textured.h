// Affine texture-mapped triangle.
#pragma once

#include <cstdint>

#include "picture/picture.h"

namespace zelkar {

// What the filler needs of a triangle: where its corners land on the screen,
// which texels they carry, and the texture they come from.
struct TexturedTriangle {
    std::int32_t corners[3][2];  // screen (x, y) of corners 1..3
    std::int32_t uv[3][2];       // texture (u, v) of corners 1..3, each 0..127
    const Texture* texture;      // none: nothing is drawn
};

// Fills the triangle's screen corners with texels of its texture at its uv
// coordinates, mapped linearly across the screen (no perspective). Never
// writes outside the 320 x 200 picture nor reads outside the 128 x 128
// texture. A triangle without a texture draws nothing.
void textured_triangle(const TexturedTriangle& triangle, Picture& picture);

// The plain form of textured_triangle, the same pixels written the simplest
// way: each edge stepped row by row in 16.16, each span texel by texel with
// every read clamped into the texture. It is for reading and for the tests,
// which compare the fast one with it; it walks every row of the triangle, on
// the picture or not, so it is meant for corners within reach of the picture
// (within -16384..16383, say).
void plain_textured_triangle(const TexturedTriangle& triangle, Picture& picture);

}  // namespace zelkar
