// Affine texture-mapped triangle.
#pragma once

#include <cstdint>

#include "engine3d/scene_object.h"

namespace zelkar {

// Fills the face's screen corners with texels of its texture at its uv
// coordinates, mapped linearly across the screen (no perspective). Reads
// corners, uv and texture only, not state; never writes outside the 320 x 200
// picture nor reads outside the 128 x 128 texture. A face without a texture
// draws nothing.
void textured_triangle(const ObjectFace& face, std::uint8_t* image);

}  // namespace zelkar
