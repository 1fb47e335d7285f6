#include "engine3d/render.h"

#include <cstdint>

#include "raster/gouraud.h"
#include "raster/primitives.h"
#include "raster/textured.h"

namespace zelkar {

namespace {

// Float to int, truncated toward zero. Projected coordinates and depth keys
// are pinned to +-2^29 first: far beyond anything the fillers show, so no
// result in use changes, yet the conversion is always defined and the winding
// products below cannot overflow 64 bits. NaN becomes the low end.
std::int32_t clamped_int(float value) {
    constexpr float limit = 536870912.0f;
    if (value >= limit) return 536870912;
    if (value > -limit) return static_cast<std::int32_t>(value);
    return -536870912;
}

// Distance of vertex v in front of the eye along the view axis.
float depth_of(const SceneObject& object, const Camera& camera, int v) {
    return object.transformed[v][2] + static_cast<float>(camera.distance);
}

// A face can be culled, lit and filled only when all three corners project.
bool face_in_front(const SceneObject& object, const Camera& camera, const ObjectFace& face) {
    return vertex_in_front(object, camera, face.vertex[0]) && vertex_in_front(object, camera, face.vertex[1]) &&
           vertex_in_front(object, camera, face.vertex[2]);
}

// Colour index 60..220 of vertex v: the shade normal arrives scaled by 160,
// so one dot product with the unit light gives 0..160 for a light of length 1.
std::int32_t light_level_of(const SceneObject& object, const float unit_light[3], int v) {
    const float* n = object.rotated_shade_normal[v];
    const float dot = n[0] * unit_light[0] + n[1] * unit_light[1] + n[2] * unit_light[2];
    // Truncating toward zero and then limiting to 0..160 gives the same level
    // as limiting first; limiting first keeps the conversion defined for any
    // value, and a NaN (a broken normal) ends at 0, the unlit level.
    std::int32_t level = 0;
    if (dot >= 160.0f)
        level = 160;
    else if (dot > 0.0f)
        level = static_cast<std::int32_t>(dot);
    return level + 60;
}

// The draw-list entries 1..n that may be read for this object: never beyond
// its own faces, whatever its count holds.
int drawable_entries(const SceneObject& object) {
    const int faces = usable_count(object.face_count);
    if (object.visible_face_count < 0) return 0;
    return object.visible_face_count < faces ? object.visible_face_count : faces;
}

// Painter's order: sorts the visible faces by depth key and draws them from
// the last entry (farthest) to the first, so nearer faces cover farther ones.
template <typename Draw>
void draw_far_to_near(SceneObject& object, Draw draw) {
    const int entries = drawable_entries(object);
    sort_faces(1, entries, object);
    const int faces = usable_count(object.face_count);
    for (int n = entries; n >= 1; --n) {
        const std::int32_t k = object.draw_list[n].face;
        // An entry naming a face outside this mesh (left from another mesh in
        // the same record) is skipped; cull_and_light never writes one.
        if (k < 1 || k > faces) continue;
        const ObjectFace& face = object.faces[k];
        if (face.state == face_visible) draw(face);
    }
}

}  // namespace

// A vertex at or behind the eye plane (depth below 1) has no projection: the
// division would blow up or mirror the point through the eye. Faces that use
// such a vertex are treated as hidden for the frame, and the wireframe leaves
// out the edges that end there; this keeps mirrored faces off the screen.
// Vertex numbers outside the mesh count as having no projection too.
bool vertex_in_front(const SceneObject& object, const Camera& camera, int v) {
    if (v < 1 || v > usable_count(object.vertex_count)) return false;
    return depth_of(object, camera, v) >= 1.0f;  // false for NaN as well
}

void project_vertices(SceneObject& object, const Camera& camera) {
    const int count = usable_count(object.vertex_count);
    for (int v = 1; v <= count; ++v) {
        if (!vertex_in_front(object, camera, v)) {
            // Never drawn (see vertex_in_front); the centre keeps the slot tidy.
            object.screen[v][0] = 160;
            object.screen[v][1] = 100;
            continue;
        }
        // Focal length 256 pixels, centred on column 160, row 100; y is negated
        // because rows grow downward. The whole sum is truncated.
        const float d = depth_of(object, camera, v);
        object.screen[v][0] = clamped_int(256.0f * object.transformed[v][0] / d + 160.0f);
        object.screen[v][1] = clamped_int(-256.0f * object.transformed[v][1] / d + 100.0f);
    }
}

// Corners and depth keys are written for every face; only faces turned toward
// the eye go into the draw list and light their corners. A vertex on hidden
// faces only keeps the level of an earlier frame.
void cull_and_light(SceneObject& object, const Camera& camera) {
    object.visible_face_count = 0;
    const int faces = usable_count(object.face_count);
    const int vertices = usable_count(object.vertex_count);
    for (int k = 1; k <= faces; ++k) {
        ObjectFace& face = object.faces[k];
        float depth_sum = 0.0f;
        for (int corner = 0; corner < 3; ++corner) {
            const std::int32_t v = face.vertex[corner];
            if (v < 1 || v > vertices) {
                // No such vertex: nothing to copy or add; the face is hidden below.
                face.corners[corner][0] = 160;
                face.corners[corner][1] = 100;
                continue;
            }
            face.corners[corner][0] = object.screen[v][0];
            face.corners[corner][1] = object.screen[v][1];
            depth_sum += object.transformed[v][2];
        }
        // Mean z, times the single-precision 1/3; larger keys lie farther away.
        face.depth = clamped_int(depth_sum * (1.0f / 3.0f));

        if (!face_in_front(object, camera, face)) {
            face.state = face_hidden;
            continue;
        }
        // Winding: with rows growing downward, w > 0 exactly when corners 1, 2, 3
        // run clockwise on the screen, which is how a face turned toward the eye
        // appears; w = 0 is edge-on and counts as hidden. Screen coordinates are
        // within +-2^29, so 64-bit products are exact; they equal the 32-bit
        // ones whenever those fit.
        const std::int64_t x1 = face.corners[0][0], y1 = face.corners[0][1];
        const std::int64_t x2 = face.corners[1][0], y2 = face.corners[1][1];
        const std::int64_t x3 = face.corners[2][0], y3 = face.corners[2][1];
        const std::int64_t w = (y1 - y2) * (x3 - x2) - (x1 - x2) * (y3 - y2);
        if (w <= 0) {
            face.state = face_hidden;
            continue;
        }
        object.visible_face_count += 1;
        object.draw_list[object.visible_face_count] = {k, face.depth};
        for (int corner = 0; corner < 3; ++corner) {
            const std::int32_t v = face.vertex[corner];
            object.light_level[v] = light_level_of(object, camera.unit_light_vector, v);
        }
        face.state = face_visible;
    }
}

// Hoare's quicksort on the middle entry's key. Equal keys end in whatever
// order the swaps leave them; nothing else breaks ties.
void sort_faces(int first, int last, SceneObject& object) {
    // A range reaching past the list's slots is cut to 1..1999 rather than
    // read beyond the array; the passes always ask for 1..visible_face_count.
    if (first < 1) first = 1;
    if (last > object_capacity - 1) last = object_capacity - 1;
    if (last <= first) return;
    DrawEntry* list = object.draw_list;
    int i = first;
    int j = last;
    const std::int32_t pivot = list[(first + last) / 2].depth;  // read once, before any swap
    do {
        while (list[i].depth < pivot) ++i;
        while (list[j].depth > pivot) --j;
        if (i <= j) {
            const DrawEntry t = list[i];
            list[i] = list[j];
            list[j] = t;
            ++i;
            --j;
        }
    } while (i < j);
    if (first < j) sort_faces(first, j, object);
    if (i < last) sort_faces(i, last, object);
}

void draw_gouraud_faces(SceneObject& object, Picture& picture) {
    draw_far_to_near(object, [&object, &picture](const ObjectFace& face) {
        gouraud_triangle(face.corners[0][0], face.corners[0][1], face.corners[1][0],
                         face.corners[1][1], face.corners[2][0], face.corners[2][1],
                         object.light_level[face.vertex[0]], object.light_level[face.vertex[1]],
                         object.light_level[face.vertex[2]], picture);
    });
}

void draw_textured_faces(SceneObject& object, Picture& picture) {
    draw_far_to_near(object, [&picture](const ObjectFace& face) {
        TexturedTriangle triangle;
        for (int corner = 0; corner < 3; ++corner) {
            triangle.corners[corner][0] = face.corners[corner][0];
            triangle.corners[corner][1] = face.corners[corner][1];
            triangle.uv[corner][0] = face.uv[corner][0];
            triangle.uv[corner][1] = face.uv[corner][1];
        }
        triangle.texture = face.texture;
        textured_triangle(triangle, picture);
    });
}

void draw_wire_faces(const SceneObject& object, const Camera& camera, std::uint8_t colour, Picture& picture) {
    const int faces = usable_count(object.face_count);
    for (int k = 1; k <= faces; ++k) {
        const ObjectFace& face = object.faces[k];
        const bool in_front[3] = {vertex_in_front(object, camera, face.vertex[0]),
                                  vertex_in_front(object, camera, face.vertex[1]),
                                  vertex_in_front(object, camera, face.vertex[2])};
        constexpr int edges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
        for (const auto& edge : edges) {
            const int s = edge[0], e = edge[1];
            if (!in_front[s] || !in_front[e]) continue;
            draw_line(face.corners[s][0], face.corners[s][1], face.corners[e][0],
                      face.corners[e][1], colour, picture);
        }
    }
}

}  // namespace zelkar
