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

// The depth from which on points count as in front of the eye: the eye plane.
constexpr float eye_plane = 1.0f;

// Focal length 256 pixels, centred on column 160, row 100; y is negated
// because rows grow downward. The whole sum is truncated.
void project_point(float x, float y, float depth, std::int32_t& screen_x, std::int32_t& screen_y) {
    screen_x = clamped_int(256.0f * x / depth + 160.0f);
    screen_y = clamped_int(-256.0f * y / depth + 100.0f);
}

// Where the edge from vertex `front` (in front of the eye plane) to vertex
// `back` (behind it) meets the plane: its screen position, and how far along
// the edge it lies as a 16.16 fraction (0..65536). It is always found from the
// end in front, so faces that share the edge cut it at the very same point.
struct PlaneCut {
    std::int32_t x, y;
    std::int64_t along;
};

PlaneCut cut_at_eye_plane(const SceneObject& object, const Camera& camera, int front, int back) {
    const float front_depth = depth_of(object, camera, front);
    const float back_depth = depth_of(object, camera, back);
    float t = (front_depth - eye_plane) / (front_depth - back_depth);
    // 0..1 for any two real depths on either side; an unknown depth (NaN or
    // infinite coordinates) is pinned too, so what follows stays defined.
    if (!(t >= 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    const float* a = object.transformed[front];
    const float* b = object.transformed[back];
    PlaneCut cut{};
    project_point(a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), eye_plane, cut.x, cut.y);
    cut.along = static_cast<std::int64_t>(t * 65536.0f);
    return cut;
}

// A value carried along an edge as the fillers carry theirs: 16.16 fixed
// point, the whole part taken with an arithmetic shift. It lies between the ends.
std::int32_t carried(std::int32_t from, std::int32_t to, std::int64_t along) {
    const std::int64_t fixed =
        static_cast<std::int64_t>(from) * 65536 + (static_cast<std::int64_t>(to) - from) * along;
    return static_cast<std::int32_t>(fixed >> 16);
}

// Winding of three screen points: with rows growing downward, positive exactly
// when they run clockwise. Screen coordinates are within +-2^29, so the 64-bit
// products are exact; they equal the 32-bit ones whenever those fit.
std::int64_t winding(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::int64_t x3,
                     std::int64_t y3) {
    return (y1 - y2) * (x3 - x2) - (x1 - x2) * (y3 - y2);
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

// Cuts a face that crosses the eye plane down to its part in front of it (one
// Sutherland-Hodgman pass over its corners): walking the corners in order, a
// corner in front is kept, and where an edge crosses the plane the crossing
// point is added, carrying texture coordinates and light levels along the
// edge. One corner in front leaves a triangle, two leave a quadrilateral;
// either way the outline keeps the face's turning order.
void clip_face(const SceneObject& object, const Camera& camera, const bool in_front[3], ObjectFace& face) {
    std::int32_t light[3];
    for (int c = 0; c < 3; ++c) light[c] = light_level_of(object, camera.unit_light_vector, face.vertex[c]);
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        if (in_front[i]) {
            face.clipped[count++] = {face.corners[i][0], face.corners[i][1], face.uv[i][0], face.uv[i][1], light[i]};
        }
        if (in_front[i] != in_front[j]) {
            const int front = in_front[i] ? i : j;
            const int back = in_front[i] ? j : i;
            const PlaneCut cut = cut_at_eye_plane(object, camera, face.vertex[front], face.vertex[back]);
            face.clipped[count++] = {cut.x, cut.y, carried(face.uv[front][0], face.uv[back][0], cut.along),
                                     carried(face.uv[front][1], face.uv[back][1], cut.along),
                                     carried(light[front], light[back], cut.along)};
        }
    }
    face.clipped_count = count;
}

// The winding of a cut face's outline: the sum over its fan triangles, which
// is twice its signed area on the screen.
std::int64_t clipped_winding(const ObjectFace& face) {
    const ClippedCorner* c = face.clipped;
    std::int64_t w = 0;
    for (int i = 1; i + 1 < face.clipped_count; ++i)
        w += winding(c[0].x, c[0].y, c[i].x, c[i].y, c[i + 1].x, c[i + 1].y);
    return w;
}

// A face's three edges, as pairs of its corners.
constexpr int face_edges[3][2] = {{0, 1}, {1, 2}, {0, 2}};

// The wire edge from vertex s to vertex e, of which at least one lies in
// front of the eye plane: an end behind it is replaced by the point where the
// edge meets the plane.
void draw_wire_edge(const SceneObject& object, const Camera& camera, int s, int e, bool s_front, bool e_front,
                    std::uint8_t colour, Picture& picture) {
    if (s_front && e_front) {
        draw_line(object.screen[s][0], object.screen[s][1], object.screen[e][0], object.screen[e][1], colour,
                  picture);
    } else if (s_front) {
        const PlaneCut cut = cut_at_eye_plane(object, camera, s, e);
        draw_line(object.screen[s][0], object.screen[s][1], cut.x, cut.y, colour, picture);
    } else {
        const PlaneCut cut = cut_at_eye_plane(object, camera, e, s);
        draw_line(cut.x, cut.y, object.screen[e][0], object.screen[e][1], colour, picture);
    }
}

}  // namespace

// A vertex at or behind the eye plane (depth below 1) has no projection: the
// division would blow up or mirror the point through the eye. Faces and wire
// edges that reach such a vertex are cut at the plane instead (see
// cull_and_light and draw_wire_faces). Vertex numbers outside the mesh count
// as having no projection too.
bool vertex_in_front(const SceneObject& object, const Camera& camera, int v) {
    if (!vertex_exists(object, v)) return false;
    return depth_of(object, camera, v) >= eye_plane;  // false for NaN as well
}

void project_vertices(SceneObject& object, const Camera& camera) {
    const int count = usable_count(object.vertex_count);
    for (int v = 1; v <= count; ++v) {
        if (!vertex_in_front(object, camera, v)) {
            // Never projected (see vertex_in_front); the centre keeps the slot tidy.
            object.screen[v][0] = 160;
            object.screen[v][1] = 100;
            continue;
        }
        project_point(object.transformed[v][0], object.transformed[v][1], depth_of(object, camera, v),
                      object.screen[v][0], object.screen[v][1]);
    }
}

// Corners and depth keys are written for every face; only faces turned toward
// the eye go into the draw list and light their corners. A vertex on hidden
// faces only keeps the level of an earlier frame. A face with corners on both
// sides of the eye plane is cut at it first, and the winding is that of the
// part in front; a face wholly behind it is hidden.
void cull_and_light(SceneObject& object, const Camera& camera) {
    object.visible_face_count = 0;
    const int faces = usable_count(object.face_count);
    for (int k = 1; k <= faces; ++k) {
        ObjectFace& face = object.faces[k];
        float depth_sum = 0.0f;
        bool all_exist = true;
        bool in_front[3];
        int front_count = 0;
        for (int corner = 0; corner < 3; ++corner) {
            const std::int32_t v = face.vertex[corner];
            in_front[corner] = vertex_in_front(object, camera, v);
            front_count += in_front[corner] ? 1 : 0;
            if (!vertex_exists(object, v)) {
                // No such vertex: nothing to copy or add; the face is hidden below.
                all_exist = false;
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
        face.clipped_count = 0;
        if (!all_exist || front_count == 0) {
            face.state = face_hidden;
            continue;
        }

        // A face turned toward the eye runs clockwise on the screen (w > 0);
        // w = 0 is edge-on and counts as hidden.
        std::int64_t w = 0;
        if (front_count == 3) {
            w = winding(face.corners[0][0], face.corners[0][1], face.corners[1][0], face.corners[1][1],
                        face.corners[2][0], face.corners[2][1]);
        } else {
            clip_face(object, camera, in_front, face);
            w = clipped_winding(face);
        }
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

// A face cut at the eye plane is drawn as the fan of triangles from its
// outline's first corner, at the place in depth order the whole face has.
void draw_gouraud_faces(SceneObject& object, Picture& picture) {
    draw_far_to_near(object, [&object, &picture](const ObjectFace& face) {
        if (face.clipped_count == 0) {
            gouraud_triangle(face.corners[0][0], face.corners[0][1], face.corners[1][0],
                             face.corners[1][1], face.corners[2][0], face.corners[2][1],
                             object.light_level[face.vertex[0]], object.light_level[face.vertex[1]],
                             object.light_level[face.vertex[2]], picture);
            return;
        }
        const ClippedCorner* c = face.clipped;
        for (int i = 1; i + 1 < face.clipped_count; ++i)
            gouraud_triangle(c[0].x, c[0].y, c[i].x, c[i].y, c[i + 1].x, c[i + 1].y, c[0].light, c[i].light,
                             c[i + 1].light, picture);
    });
}

void draw_textured_faces(SceneObject& object, Picture& picture) {
    draw_far_to_near(object, [&picture](const ObjectFace& face) {
        TexturedTriangle triangle;
        triangle.texture = face.texture;
        if (face.clipped_count == 0) {
            for (int corner = 0; corner < 3; ++corner) {
                triangle.corners[corner][0] = face.corners[corner][0];
                triangle.corners[corner][1] = face.corners[corner][1];
                triangle.uv[corner][0] = face.uv[corner][0];
                triangle.uv[corner][1] = face.uv[corner][1];
            }
            textured_triangle(triangle, picture);
            return;
        }
        for (int i = 1; i + 1 < face.clipped_count; ++i) {
            const int fan[3] = {0, i, i + 1};
            for (int corner = 0; corner < 3; ++corner) {
                const ClippedCorner& c = face.clipped[fan[corner]];
                triangle.corners[corner][0] = c.x;
                triangle.corners[corner][1] = c.y;
                triangle.uv[corner][0] = c.u;
                triangle.uv[corner][1] = c.v;
            }
            textured_triangle(triangle, picture);
        }
    });
}

// An edge with one end behind the eye plane is drawn up to where it meets
// the plane; an edge wholly behind it is left out. The ends come straight from
// the projected vertices, so the pass needs project_vertices only: no culling
// or lighting (cull_and_light copies the same screen points into the faces).
//
// Every edge is drawn in the one colour, and a line covers the same pixels
// whichever end it starts from, so an edge that two faces share (every edge
// of a closed mesh) would only paint its pixels a second time. For meshes of
// up to 64 vertices a bit per vertex pair remembers the edges already drawn
// and the second drawing is left out: the same picture for half the lines.
void draw_wire_faces(const SceneObject& object, const Camera& camera, std::uint8_t colour, Picture& picture) {
    const int faces = usable_count(object.face_count);
    const int vertices = usable_count(object.vertex_count);
    constexpr int remembered_vertices = 64;
    if (vertices > remembered_vertices) {
        plain_draw_wire_faces(object, camera, colour, picture);
        return;
    }

    // For such small meshes each vertex is placed against the eye plane once,
    // not once for every face around it, and the edges to draw are gathered
    // first without a branch per edge (whether an edge is new follows no
    // pattern a processor could guess), then drawn. Slot 0 stands for every
    // vertex outside the mesh.
    bool front_of[remembered_vertices + 1] = {};
    bool exists[remembered_vertices + 1] = {};
    for (int v = 1; v <= vertices; ++v) {
        front_of[v] = vertex_in_front(object, camera, v);
        exists[v] = true;
    }
    std::uint64_t drawn[remembered_vertices + 1] = {};  // bit b - 1 of drawn[a]: the edge a-b, a <= b
    // Only edges seen for the first time are kept: at most one per pair of
    // vertices (the same vertex twice included), and one slot more for the
    // write past the last kept edge.
    constexpr int most_edges = remembered_vertices * (remembered_vertices + 1) / 2 + 1;
    std::uint8_t kept[most_edges][2];
    int count = 0;
    for (int k = 1; k <= faces; ++k) {
        const ObjectFace& face = object.faces[k];
        for (const auto& edge : face_edges) {
            int a = face.vertex[edge[0]], b = face.vertex[edge[1]];
            a = vertex_exists(object, a) ? a : 0;
            b = vertex_exists(object, b) ? b : 0;
            const int low = a < b ? a : b;
            const int high = a < b ? b : a;
            const std::uint64_t bit = std::uint64_t{1} << ((high - 1) & 63);  // both outside: any bit
            const bool fresh = (drawn[low] & bit) == 0;
            drawn[low] |= bit;
            kept[count][0] = static_cast<std::uint8_t>(a);
            kept[count][1] = static_cast<std::uint8_t>(b);
            count += static_cast<int>(fresh & exists[a] & exists[b] & (front_of[a] | front_of[b]));
        }
    }
    for (int i = 0; i < count; ++i) {
        const int s = kept[i][0], e = kept[i][1];
        draw_wire_edge(object, camera, s, e, front_of[s], front_of[e], colour, picture);
    }
}

// Every face's three edges in turn, each edge as often as faces share it.
void plain_draw_wire_faces(const SceneObject& object, const Camera& camera, std::uint8_t colour, Picture& picture) {
    const int faces = usable_count(object.face_count);
    for (int k = 1; k <= faces; ++k) {
        const ObjectFace& face = object.faces[k];
        for (const auto& edge : face_edges) {
            const int s = face.vertex[edge[0]], e = face.vertex[edge[1]];
            if (!vertex_exists(object, s) || !vertex_exists(object, e)) continue;
            const bool s_front = vertex_in_front(object, camera, s);
            const bool e_front = vertex_in_front(object, camera, e);
            if (s_front || e_front) draw_wire_edge(object, camera, s, e, s_front, e_front, colour, picture);
        }
    }
}

}  // namespace zelkar
