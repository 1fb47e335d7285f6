// Sine table, spin, vertex normals and the turn into camera space.
#pragma once

#include <array>
#include <cstdint>

#include "engine3d/camera.h"
#include "engine3d/scene_object.h"

namespace zelkar {

// The show's own value of pi, slightly short of the true one: the sine table,
// scene B's palette and scene D's plasma wave are all built with it.
inline constexpr long double table_pi = 3.1415192L;

// Sines of 0..360 degrees, then cosines of 0..360 degrees (cosine of d at 361 + d).
using SineTable = std::array<float, 722>;
// The one sine table, built on first use.
const SineTable& sine_table();

// angle += spin on each axis, wrapped once into 0..360 (360 stays 360).
void spin_object(SceneObject& object);

// Raw normal (corner 2 - corner 1) x (corner 3 - corner 1) of a face, on the model coordinates.
void face_normal(const SceneObject& object, int face, float& nx, float& ny, float& nz);

// Pseudonormal and shading normal of every vertex for the camera's light
// (the shading normal is scaled by the light's length; see set_light).
// Prints "chyba ve vypoctu pseudonormal" for a vertex that no face uses.
void compute_normals(SceneObject& object, const Camera& camera);

// transformed = M(angle) * model + position for every vertex.
void transform_object(SceneObject& object);
// The same, and rotated_shade_normal = M(angle) * shade_normal.
void transform_object_smooth(SceneObject& object);

}  // namespace zelkar
