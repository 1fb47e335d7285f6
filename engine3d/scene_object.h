// The 3D object record: one closed triangle mesh and everything derived from
// it frame by frame. Fixed capacity, so no engine operation allocates. Each
// scene owns the records it draws (the FirstObject and SecondObject of old).
#pragma once

#include <cstdint>

#include "raster/textured.h"

namespace zelkar {

// Slots per array. Vertices, faces and draw-list entries are numbered from 1;
// slot 0 is never used, so a record holds at most 1999 of each.
inline constexpr int object_capacity = 2000;

// A vertex or face count as the engine walks it: a damaged count (negative,
// or past the last slot) is cut to what the arrays hold, so no loop can run
// off them. Counts within 0..1999 are used as they are.
inline int usable_count(std::int32_t count) {
    if (count < 0) return 0;
    return count < object_capacity ? count : object_capacity - 1;
}

// Face states written by cull_and_light.
inline constexpr std::int32_t face_unset = 0;
inline constexpr std::int32_t face_hidden = 1;
inline constexpr std::int32_t face_visible = 2;

// One corner of the part of a face that lies in front of the eye plane: its
// screen position, texture coordinates and light level.
struct ClippedCorner {
    std::int32_t x, y;
    std::int32_t u, v;
    std::int32_t light;
};

struct ObjectFace {
    std::int32_t corners[3][2];       // screen (x, y) of corners 1..3, from cull_and_light
    std::int32_t vertex[3];           // vertex numbers of corners 1..3
    std::int32_t depth;               // mean transformed z, truncated; larger is farther
    std::int32_t state;               // face_unset, face_hidden or face_visible
    const Texture* texture;           // the texture the face shows, if it is textured
    std::int32_t uv[3][2];            // texture (u, v) of corners 1..3, each 0..127
    // For a face that crosses the eye plane, the outline of its part in front
    // of it, in the face's own corner order (from cull_and_light): 3 or 4
    // corners; 0 for a face wholly on one side. Light levels are filled only
    // when the face is visible.
    std::int32_t clipped_count;
    ClippedCorner clipped[4];
};

// One visible face in the depth-order list.
struct DrawEntry {
    std::int32_t face;   // face number, 1..face_count
    std::int32_t depth;  // copy of that face's depth key, the sort key
};

struct SceneObject {
    std::int32_t spin[3];                                // degrees added per spin_object
    std::int32_t angle[3];                               // whole degrees 0..360
    std::int32_t vertex_count;
    std::int32_t face_count;
    ObjectFace faces[object_capacity];
    std::int32_t model[object_capacity][3];
    float transformed[object_capacity][3];
    std::int32_t screen[object_capacity][2];
    DrawEntry draw_list[object_capacity];                // faces to draw, from cull_and_light
    std::int32_t visible_face_count;                     // entries 1..n of draw_list in use (VisibleFaceCount)
    std::int32_t position[3];                            // translation after rotation
    float shade_normal[object_capacity][3];              // pseudonormal scaled for shading
    float rotated_shade_normal[object_capacity][3];      // shade_normal turned by angle
    float pseudonormal[object_capacity][3];              // unit vertex normal
    std::int32_t light_level[object_capacity];           // colour index 60..220
};

// True when v numbers a vertex of the mesh: 1..vertex_count, within the slots.
inline bool vertex_exists(const SceneObject& object, std::int32_t v) {
    return v >= 1 && v <= usable_count(object.vertex_count);
}

}  // namespace zelkar
