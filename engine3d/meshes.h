// The three built-in meshes. Each builder sets spin, position, angle (0, 0, 0),
// the counts, the model coordinates and the faces' vertex numbers, and
// touches nothing else (slots beyond the new counts keep what they held).
#pragma once

#include "engine3d/scene_object.h"

namespace zelkar {

void build_star(SceneObject& object);      // 26 vertices, 48 faces: twelve points, eight pits
void build_kis_cube(SceneObject& object);  // 14 vertices, 24 faces: a cube with pyramids
void build_cube(SceneObject& object);      // 8 vertices, 12 faces

// Texture coordinates of the cube's 12 faces: every side shows the whole texture.
void set_cube_uv(SceneObject& object);

}  // namespace zelkar
