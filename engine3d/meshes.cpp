/*
 * Fills a SceneObject with one of three built-in meshes: the star, the cube with a pyramid on each
 * side, or the plain cube. Each builder hands load_mesh its spin, its position, its counts and its
 * constant tables. load_mesh copies these into the object's 1-based slots and resets the angles to
 * 0. Faces name their corners by those same 1-based vertex numbers. set_cube_uv adds texture
 * coordinates for faces 1..12 and fits only the cube's faces.
 */
#include "engine3d/meshes.h"

#include <cstdint>

namespace zelkar {

namespace {

struct MeshTables {
    std::int32_t spin[3];
    std::int32_t position[3];
    int vertex_count;
    int face_count;
    const std::int32_t (*vertices)[3];  // vertex 1 first
    const std::int32_t (*faces)[3];     // face 1 first
};

// The tables are 0-based and the object is 1-based: table row v - 1 becomes model[v], so star
// vertex 1 is (-3, 19, 81) from row 0. Fields the tables do not cover, such as face textures and
// coordinates, keep whatever the object held.
void load_mesh(SceneObject& object, const MeshTables& mesh) {
    for (int axis = 0; axis < 3; ++axis) {
        object.spin[axis] = mesh.spin[axis];
        object.position[axis] = mesh.position[axis];
        // Each build starts the spin from the orientation the tables give.
        object.angle[axis] = 0;
    }
    object.vertex_count = mesh.vertex_count;
    object.face_count = mesh.face_count;
    for (int v = 1; v <= mesh.vertex_count; ++v)
        for (int axis = 0; axis < 3; ++axis) object.model[v][axis] = mesh.vertices[v - 1][axis];
    for (int f = 1; f <= mesh.face_count; ++f)
        for (int corner = 0; corner < 3; ++corner)
            object.faces[f].vertex[corner] = mesh.faces[f - 1][corner];
}

// A star of twelve points around (24, 46, 54): cube corners 1..8 (the pits),
// one-axis points 9..14, two-axis tips 15..26.
constexpr std::int32_t star_vertices[26][3] = {
    {-3, 19, 81},  {51, 19, 81},  {51, 73, 81},  {-3, 73, 81},   {-3, 19, 27},
    {51, 19, 27},  {51, 73, 27},  {-3, 73, 27},  {24, 46, 108},  {24, -8, 54},
    {78, 46, 54},  {24, 46, 0},   {24, 100, 54}, {-30, 46, 54},  {-30, 46, 108},
    {24, 100, 108}, {24, 100, 0}, {78, 46, 0},   {24, -8, 0},    {-30, -8, 54},
    {-30, 46, 0},  {78, -8, 54},  {78, 46, 108}, {24, -8, 108},  {78, 100, 54},
    {-30, 100, 54},
};
// Each row is one triangle given as three 1-based vertex numbers. Face 1, {24, 2, 9}, joins tip
// 24, pit 2 and one-axis point 9.
constexpr std::int32_t star_faces[48][3] = {
    {24, 2, 9},   {9, 16, 4},   {20, 5, 10},  {10, 22, 2},  {22, 6, 11},  {11, 25, 3},
    {25, 7, 13},  {13, 26, 4},  {26, 8, 14},  {14, 20, 1},  {21, 8, 12},  {12, 18, 6},
    {9, 23, 3},   {1, 9, 15},   {10, 19, 6},  {1, 10, 24},  {11, 18, 7},  {2, 11, 23},
    {12, 17, 7},  {5, 12, 19},  {13, 17, 8},  {3, 13, 16},  {14, 21, 5},  {4, 14, 15},
    {15, 9, 4},   {15, 14, 1},  {9, 3, 16},   {16, 13, 4},  {12, 8, 17},  {13, 7, 17},
    {12, 7, 18},  {11, 6, 18},  {10, 5, 19},  {19, 12, 6},  {1, 20, 10},  {14, 5, 20},
    {5, 21, 12},  {14, 8, 21},  {10, 6, 22},  {2, 22, 11},  {9, 2, 23},   {23, 11, 3},
    {1, 24, 9},   {24, 10, 2},  {11, 7, 25},  {3, 25, 13},  {13, 8, 26},  {4, 26, 14},
};

// Cube of edge 40 about the origin (2, 3, 7, 8, 10, 11, 13, 14) with a
// pyramid on every side, apexes 30 out on the axes (1, 4, 5, 6, 9, 12).
constexpr std::int32_t kis_cube_vertices[14][3] = {
    {0, 30, 0},    {-20, 20, 20},  {20, 20, 20},   {-30, 0, 0},  {0, 0, 30},
    {30, 0, 0},    {-20, -20, 20}, {20, -20, 20},  {0, -30, 0},  {-20, 20, -20},
    {20, 20, -20}, {0, 0, -30},    {-20, -20, -20}, {20, -20, -20},
};
// The faces come four per pyramid. Faces 1..4 share apex 1 at (0, 30, 0) and stand on the square
// 2, 3, 11, 10 of the y = 20 side.
constexpr std::int32_t kis_cube_faces[24][3] = {
    {1, 2, 3},    {1, 3, 11},  {1, 11, 10}, {1, 10, 2},  {2, 5, 3},    {3, 6, 11},
    {11, 12, 10}, {10, 4, 2},  {2, 7, 5},   {3, 5, 8},   {3, 8, 6},    {11, 6, 14},
    {11, 14, 12}, {10, 12, 13}, {10, 13, 4}, {2, 4, 7},  {7, 9, 8},    {8, 9, 14},
    {14, 9, 13},  {13, 9, 7},  {5, 7, 8},   {6, 8, 14},  {12, 14, 13}, {4, 13, 7},
};

// A cube slightly off the origin: x and y -41..35, z -40..37.
constexpr std::int32_t cube_vertices[8][3] = {
    {-41, -41, 37}, {35, -41, 37}, {35, 35, 37}, {-41, 35, 37},
    {-41, -41, -40}, {35, -41, -40}, {35, 35, -40}, {-41, 35, -40},
};
// Two triangles make each side: faces 1 and 2 cover the z = 37 side (vertices 1..4), and faces 11
// and 12 cover the z = -40 side (vertices 5..8).
constexpr std::int32_t cube_faces[12][3] = {
    {1, 2, 3}, {1, 3, 4}, {1, 5, 6}, {1, 6, 2}, {2, 6, 7}, {2, 7, 3},
    {3, 7, 8}, {3, 8, 4}, {4, 8, 5}, {4, 5, 1}, {5, 8, 7}, {5, 7, 6},
};
// (u, v) of corners 1..3 of faces 1..12; the two triangles of a side meet
// along a diagonal of the texture.
constexpr std::int32_t cube_uv[12][3][2] = {
    {{127, 127}, {0, 127}, {0, 0}},   {{127, 127}, {0, 0}, {127, 0}},
    {{127, 0}, {127, 127}, {0, 127}}, {{127, 0}, {0, 127}, {0, 0}},
    {{127, 127}, {0, 127}, {0, 0}},   {{127, 127}, {0, 0}, {127, 0}},
    {{127, 0}, {127, 127}, {0, 127}}, {{127, 0}, {0, 127}, {0, 0}},
    {{0, 0}, {127, 0}, {127, 127}},   {{0, 0}, {127, 127}, {0, 127}},
    {{0, 127}, {0, 0}, {127, 0}},     {{0, 127}, {127, 0}, {127, 127}},
};

}  // namespace

void build_star(SceneObject& object) {
    load_mesh(object, {{2, 2, 2}, {0, 20, 0}, 26, 48, star_vertices, star_faces});
}

void build_kis_cube(SceneObject& object) {
    load_mesh(object, {{1, 1, 1}, {0, 0, -270}, 14, 24, kis_cube_vertices, kis_cube_faces});
}

void build_cube(SceneObject& object) {
    load_mesh(object, {{0, 0, 3}, {0, 0, -200}, 8, 12, cube_vertices, cube_faces});
}

// The loop count is fixed at 12 to match cube_faces. Only the uv entries are written; face
// textures are left as they were.
void set_cube_uv(SceneObject& object) {
    for (int f = 1; f <= 12; ++f)
        for (int corner = 0; corner < 3; ++corner)
            for (int k = 0; k < 2; ++k) object.faces[f].uv[corner][k] = cube_uv[f - 1][corner][k];
}

}  // namespace zelkar
