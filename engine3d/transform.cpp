#include "engine3d/transform.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zelkar {

namespace {

constexpr int cosine_offset = 361;

// Table index for an angle. Angles outside 0..360 are a caller's fault (a
// spin beyond -360..360); they are pinned to the table's ends rather than
// read past it. Angles within 0..360 are used as they are.
int table_angle(std::int32_t angle) {
    if (angle < 0) return 0;
    return angle > 360 ? 360 : angle;
}

// The rotation Rx * Ry * Rz built from the object's current angles.
struct Rotation {
    float m[3][3];
};

Rotation rotation_for(const SceneObject& object) {
    const SineTable& sines = sine_table();
    const int a = table_angle(object.angle[0]);
    const int b = table_angle(object.angle[1]);
    const int c = table_angle(object.angle[2]);
    const float sa = sines[a], ca = sines[cosine_offset + a];
    const float sb = sines[b], cb = sines[cosine_offset + b];
    const float sc = sines[c], cc = sines[cosine_offset + c];
    Rotation r;
    r.m[0][0] = cb * cc;
    r.m[0][1] = cb * sc;
    r.m[0][2] = -sb;
    r.m[1][0] = sa * sb * cc - ca * sc;
    r.m[1][1] = sa * sb * sc + ca * cc;
    r.m[1][2] = sa * cb;
    r.m[2][0] = ca * sb * cc + sa * sc;
    r.m[2][1] = ca * sb * sc - sa * cc;
    r.m[2][2] = ca * cb;
    return r;
}

// out = M * (x, y, z), each row summed left to right in single precision.
void turn(const Rotation& r, float x, float y, float z, float out[3]) {
    for (int row = 0; row < 3; ++row) out[row] = r.m[row][0] * x + r.m[row][1] * y + r.m[row][2] * z;
}

// angle + spin, then one test each way: a spin within -360..360 keeps the
// angle in 0..360, and 360 stays 360. The sum is formed in 64 bits and pinned
// to the 32-bit range so that a wild spin cannot overflow; it never is for
// angles and spins in range.
void wrap_angle(std::int32_t& angle, std::int32_t spin) {
    std::int64_t a = static_cast<std::int64_t>(angle) + spin;
    if (a < 0) a += 360;
    if (a > 360) a -= 360;
    if (a < INT32_MIN) a = INT32_MIN;
    if (a > INT32_MAX) a = INT32_MAX;
    angle = static_cast<std::int32_t>(a);
}

template <bool WithNormals>
void transform(SceneObject& object) {
    const Rotation r = rotation_for(object);
    const float px = static_cast<float>(object.position[0]);
    const float py = static_cast<float>(object.position[1]);
    const float pz = static_cast<float>(object.position[2]);
    const int count = usable_count(object.vertex_count);
    for (int v = 1; v <= count; ++v) {
        float turned[3];
        turn(r, static_cast<float>(object.model[v][0]), static_cast<float>(object.model[v][1]),
             static_cast<float>(object.model[v][2]), turned);
        object.transformed[v][0] = turned[0] + px;
        object.transformed[v][1] = turned[1] + py;
        object.transformed[v][2] = turned[2] + pz;
        if constexpr (WithNormals) {
            turn(r, object.shade_normal[v][0], object.shade_normal[v][1], object.shade_normal[v][2],
                 object.rotated_shade_normal[v]);
        }
    }
}

}  // namespace

const SineTable& sine_table() {
    // With table_pi entry 360 falls just short of a full turn. The angle is
    // formed as d * table_pi * (1 / 180) in extended precision; only the
    // results are single.
    static const SineTable table = [] {
        SineTable built{};
        for (int d = 0; d <= 360; ++d) {
            const long double x = static_cast<long double>(d) * table_pi * (1.0L / 180.0L);
            built[static_cast<std::size_t>(d)] = static_cast<float>(std::sin(x));
            built[static_cast<std::size_t>(cosine_offset + d)] = static_cast<float>(std::cos(x));
        }
        return built;
    }();
    return table;
}

void spin_object(SceneObject& object) {
    for (int axis = 0; axis < 3; ++axis) wrap_angle(object.angle[axis], object.spin[axis]);
}

void face_normal(const SceneObject& object, int face, float& nx, float& ny, float& nz) {
    // A face or vertex number outside the mesh gives a zero normal instead of
    // a read past the arrays; the built-in meshes never have one.
    nx = ny = nz = 0.0f;
    if (face < 1 || face >= object_capacity) return;
    const ObjectFace& f = object.faces[face];
    for (int corner = 0; corner < 3; ++corner)
        if (!vertex_exists(object, f.vertex[corner])) return;
    const std::int32_t* a = object.model[f.vertex[0]];
    const std::int32_t* b = object.model[f.vertex[1]];
    const std::int32_t* c = object.model[f.vertex[2]];
    // 64-bit products: identical to 32-bit ones for any mesh whose products
    // fit, and never undefined for one whose do not.
    std::int64_t e1[3], e2[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = static_cast<std::int64_t>(b[k]) - a[k];
        e2[k] = static_cast<std::int64_t>(c[k]) - a[k];
    }
    nx = static_cast<float>(e1[1] * e2[2] - e1[2] * e2[1]);
    ny = static_cast<float>(e1[2] * e2[0] - e1[0] * e2[2]);
    nz = static_cast<float>(e1[0] * e2[1] - e1[1] * e2[0]);
}

// Each vertex's normal is the mean of the raw normals of the faces that use it
// (so larger faces weigh more), made unit length once here. shade_normal is the
// same direction scaled to 160 / |light|, so that the light of a frame is a
// single dot product with the unit light (see cull_and_light).
void compute_normals(SceneObject& object, const Camera& camera) {
    const float light = light_length(camera);
    const int vertices = usable_count(object.vertex_count);
    const int faces = usable_count(object.face_count);
    for (int v = 1; v <= vertices; ++v) {
        float sum[3] = {0.0f, 0.0f, 0.0f};
        int count = 0;
        for (int f = 1; f <= faces; ++f) {
            const std::int32_t* corner = object.faces[f].vertex;
            if (corner[0] != v && corner[1] != v && corner[2] != v) continue;  // v not on this face
            // A face that names v twice still counts once.
            float n[3];
            face_normal(object, f, n[0], n[1], n[2]);
            for (int k = 0; k < 3; ++k) sum[k] += n[k];
            ++count;
        }
        if (count == 0) {  // no face uses v: report it, keep its old normals
            std::fputs("chyba ve vypoctu pseudonormal\n", stdout);
            continue;
        }
        const float inverse_count = 1.0f / static_cast<float>(count);
        float mean[3];
        for (int k = 0; k < 3; ++k) mean[k] = sum[k] * inverse_count;
        float length = std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]);
        if (length == 0.0f) length = 1.0f;  // cancelled normals: both results become zero
        const float to_unit = 1.0f / length;
        const float to_shade = 1.0f / (length * light);
        for (int k = 0; k < 3; ++k) {
            object.pseudonormal[v][k] = mean[k] * to_unit;
            object.shade_normal[v][k] = mean[k] * to_shade * 160.0f;
        }
    }
}

void transform_object(SceneObject& object) { transform<false>(object); }

void transform_object_smooth(SceneObject& object) { transform<true>(object); }

}  // namespace zelkar
