// The 3D engine: meshes, sine table, spin, transforms, normals, projection,
// culling and lighting, depth order and the three drawing passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine3d/camera.h"
#include "engine3d/meshes.h"
#include "engine3d/render.h"
#include "engine3d/scene_object.h"
#include "engine3d/transform.h"
#include "picture/picture.h"
#include "raster/primitives.h"
#include "raster/textured.h"

namespace zelkar::testing {
namespace {

// Records are large; each test gets a zeroed one on the heap, the scenes'
// camera (distance 400, light (0, 0, -1)) and a blank picture.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        object = std::make_unique<SceneObject>();
        std::memset(object.get(), 0, sizeof(SceneObject));
    }

    // One frame of the pipeline up to culling.
    void prepare_frame(SceneObject& o) {
        transform_object_smooth(o);
        project_vertices(o, camera);
        cull_and_light(o, camera);
    }

    int lit_pixels() const {
        return static_cast<int>(
            std::count_if(picture.begin(), picture.end(), [](std::uint8_t b) { return b != 0; }));
    }

    std::unique_ptr<SceneObject> object;
    Camera camera = scene_camera();
    Picture picture{};
};

// A texture of one colour, on the heap like the scenes' own.
std::unique_ptr<Texture> plain_texture(std::uint8_t colour) {
    auto texture = std::make_unique<Texture>();
    texture->fill(colour);
    return texture;
}

// ------------------------------------------------------------------ Meshes

struct MeshInfo {
    const char* name;
    void (*build)(SceneObject&);
    int vertices, faces;
    std::int32_t spin[3], position[3];
    double centre[3];  // middle of the body
};

const MeshInfo meshes[] = {
    {"star", build_star, 26, 48, {2, 2, 2}, {0, 20, 0}, {24, 46, 54}},
    {"kis cube", build_kis_cube, 14, 24, {1, 1, 1}, {0, 0, -270}, {0, 0, 0}},
    {"cube", build_cube, 8, 12, {0, 0, 3}, {0, 0, -200}, {-3, -3, -1.5}},
};

TEST_F(Engine, MeshesAreClosedAndWoundOutward) {
    for (const auto& mesh : meshes) {
        SCOPED_TRACE(mesh.name);
        object->angle[1] = 77;
        mesh.build(*object);
        EXPECT_EQ(object->vertex_count, mesh.vertices);
        EXPECT_EQ(object->face_count, mesh.faces);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(object->spin[k], mesh.spin[k]);
            EXPECT_EQ(object->position[k], mesh.position[k]);
            EXPECT_EQ(object->angle[k], 0);
        }

        // Every directed edge once, and its reverse once: closed, consistently wound.
        std::map<std::pair<int, int>, int> edges;
        std::vector<int> uses(mesh.vertices + 1, 0);
        for (int f = 1; f <= mesh.faces; ++f) {
            const auto* v = object->faces[f].vertex;
            for (int c = 0; c < 3; ++c) {
                ASSERT_GE(v[c], 1);
                ASSERT_LE(v[c], mesh.vertices);
                ++uses[v[c]];
                ++edges[{v[c], v[(c + 1) % 3]}];
            }
        }
        for (const auto& [edge, count] : edges) {
            EXPECT_EQ(count, 1) << edge.first << "->" << edge.second;
            const auto reverse = edges.find({edge.second, edge.first});
            EXPECT_TRUE(reverse != edges.end() && reverse->second == 1)
                << edge.first << "->" << edge.second << " has no opposite";
        }
        for (int v = 1; v <= mesh.vertices; ++v) EXPECT_GT(uses[v], 0) << "vertex " << v;

        // Outward: every raw normal points away from the middle of the body.
        for (int f = 1; f <= mesh.faces; ++f) {
            float n[3];
            face_normal(*object, f, n[0], n[1], n[2]);
            double outward = 0;
            for (int k = 0; k < 3; ++k) {
                double centroid = 0;
                for (int c = 0; c < 3; ++c) centroid += object->model[object->faces[f].vertex[c]][k];
                outward += n[k] * (centroid / 3 - mesh.centre[k]);
            }
            EXPECT_GT(outward, 0) << "face " << f;
        }
    }
}

TEST_F(Engine, MeshTablesSpotChecks) {
    build_star(*object);
    EXPECT_EQ(std::vector<int>(object->model[26], object->model[26] + 3), (std::vector<int>{-30, 100, 54}));
    EXPECT_EQ(std::vector<int>(object->faces[48].vertex, object->faces[48].vertex + 3),
              (std::vector<int>{4, 26, 14}));
    build_kis_cube(*object);
    EXPECT_EQ(std::vector<int>(object->model[12], object->model[12] + 3), (std::vector<int>{0, 0, -30}));
    EXPECT_EQ(std::vector<int>(object->faces[24].vertex, object->faces[24].vertex + 3),
              (std::vector<int>{4, 13, 7}));
}

TEST_F(Engine, SmallerMeshLeavesOldSlotsInPlace) {
    build_star(*object);
    build_cube(*object);
    EXPECT_EQ(object->vertex_count, 8);
    EXPECT_EQ(object->model[9][2], 108);                  // star vertex 9
    EXPECT_EQ(object->faces[13].vertex[1], 23);           // star face 13
    EXPECT_EQ(object->model[1][0], -41);
}

TEST_F(Engine, CubeTextureCoordinatesMatchAlongSharedCorners) {
    build_cube(*object);
    set_cube_uv(*object);
    EXPECT_EQ(object->faces[1].uv[0][0], 127);
    EXPECT_EQ(object->faces[12].uv[1][1], 0);
    // The two faces of a side give each shared vertex the same texel, and a
    // side spans the whole texture (0 and 127 only).
    for (int side = 0; side < 6; ++side) {
        const ObjectFace& a = object->faces[2 * side + 1];
        const ObjectFace& b = object->faces[2 * side + 2];
        int shared = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (a.vertex[i] == b.vertex[j]) {
                    ++shared;
                    EXPECT_EQ(a.uv[i][0], b.uv[j][0]) << "side " << side;
                    EXPECT_EQ(a.uv[i][1], b.uv[j][1]) << "side " << side;
                }
        EXPECT_EQ(shared, 2) << "side " << side;
        for (const ObjectFace* f : {&a, &b})
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 2; ++k) EXPECT_TRUE(f->uv[i][k] == 0 || f->uv[i][k] == 127);
    }
}

// -------------------------------------------------- Sine table and spin

TEST_F(Engine, SineTableUsesTheShortPi) {
    EXPECT_EQ(sine_table()[0], 0.0f);
    EXPECT_EQ(sine_table()[361], 1.0f);
    EXPECT_NEAR(sine_table()[90], 1.0f, 1e-6f);
    EXPECT_NEAR(sine_table()[361 + 90], 0.0f, 1e-4f);
    EXPECT_NEAR(sine_table()[30], 0.5f, 1e-4f);
    // 360 * 3.1415192 / 180 falls short of a full turn.
    EXPECT_LT(sine_table()[360], 0.0f);
    EXPECT_GT(sine_table()[360], -2e-4f);
    EXPECT_EQ(sine_table()[360], static_cast<float>(std::sin(360.0L * 3.1415192L / 180.0L)));
}

TEST_F(Engine, SpinWrapsOncePerAxis) {
    struct Case {
        int angle, spin, expected;
    };
    const Case cases[] = {{358, 2, 360}, {359, 2, 1}, {1, -3, 358}, {0, 0, 0}, {360, 0, 360},
                          {0, -360, 0}, {360, 360, 360}};
    for (const auto& c : cases) {
        object->angle[0] = object->angle[1] = object->angle[2] = c.angle;
        object->spin[0] = object->spin[1] = object->spin[2] = c.spin;
        spin_object(*object);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(object->angle[k], c.expected) << c.angle << "+" << c.spin;
    }
}

// ----------------------------------------------------------- Transforms

TEST_F(Engine, ZeroAnglesTranslateOnly) {
    build_star(*object);
    transform_object(*object);
    for (int v = 1; v <= object->vertex_count; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(object->transformed[v][k],
                      static_cast<float>(object->model[v][k] + object->position[k]));
    // 360 degrees is nearly, not exactly, a full turn.
    object->angle[0] = object->angle[1] = object->angle[2] = 360;
    transform_object(*object);
    for (int v = 1; v <= object->vertex_count; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(object->transformed[v][k], object->model[v][k] + object->position[k], 0.1f);
}

TEST_F(Engine, QuarterTurnAboutZ) {
    object->vertex_count = 2;
    object->model[1][0] = 1;
    object->model[2][1] = 1;
    object->angle[2] = 90;
    transform_object(*object);
    // Up to the table's short pi (cos 90 is about 4e-5).
    EXPECT_NEAR(object->transformed[1][0], 0.0f, 1e-4f);
    EXPECT_NEAR(object->transformed[1][1], -1.0f, 1e-4f);
    EXPECT_NEAR(object->transformed[2][0], 1.0f, 1e-4f);
    EXPECT_NEAR(object->transformed[2][1], 0.0f, 1e-4f);
    EXPECT_EQ(object->transformed[1][2], 0.0f);
}

TEST_F(Engine, RotationTurnsAboutZThenYThenX) {
    // Three turns applied one after another in double precision, from the
    // same table entries, against the one matrix the transform builds.
    object->vertex_count = 4;
    const int model[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, -20, 30}};
    for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 3; ++k) {
            object->model[v + 1][k] = model[v][k];
            object->shade_normal[v + 1][k] = static_cast<float>(model[v][k]);
        }
    object->angle[0] = 30;
    object->angle[1] = 100;
    object->angle[2] = 250;
    object->position[0] = 5;
    object->position[1] = -6;
    object->position[2] = 7;
    transform_object_smooth(*object);
    auto sine = [](int d) { return static_cast<double>(sine_table()[d]); };
    auto cosine = [](int d) { return static_cast<double>(sine_table()[361 + d]); };
    const double sa = sine(30), ca = cosine(30), sb = sine(100), cb = cosine(100);
    const double sc = sine(250), cc = cosine(250);
    for (int v = 0; v < 4; ++v) {
        double x = model[v][0], y = model[v][1], z = model[v][2];
        double t = x * cc + y * sc;  // about z
        y = -x * sc + y * cc;
        x = t;
        t = x * cb - z * sb;  // about y
        z = x * sb + z * cb;
        x = t;
        t = y * ca + z * sa;  // about x
        z = -y * sa + z * ca;
        y = t;
        const double turned[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(object->transformed[v + 1][k], turned[k] + object->position[k], 1e-4)
                << "vertex " << v + 1 << " axis " << k;
            EXPECT_NEAR(object->rotated_shade_normal[v + 1][k], turned[k], 1e-4)
                << "normal " << v + 1 << " axis " << k;
        }
    }
}

TEST_F(Engine, TransformsRepeatExactlyAndTurnNormals) {
    build_kis_cube(*object);
    compute_normals(*object, camera);
    object->angle[0] = 33;
    object->angle[1] = 250;
    object->angle[2] = 7;
    transform_object(*object);
    std::vector<float> plain(&object->transformed[0][0], &object->transformed[0][0] + 3 * 15);
    transform_object_smooth(*object);
    std::vector<float> smooth(&object->transformed[0][0], &object->transformed[0][0] + 3 * 15);
    EXPECT_EQ(plain, smooth);
    // Normals turn with the body (no translation): apex 1's shading normal
    // goes where apex 1 goes, relative to the position.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(object->rotated_shade_normal[1][k],
                    (object->transformed[1][k] - object->position[k]) * 160.0f / 30.0f, 1e-3f);
}

// ----------------------------------------------------------- Normals

TEST_F(Engine, KisCubePseudonormals) {
    EXPECT_EQ(camera.unit_light_vector[0], 0.0f);
    EXPECT_EQ(camera.unit_light_vector[1], 0.0f);
    EXPECT_EQ(camera.unit_light_vector[2], -1.0f);
    build_kis_cube(*object);
    compute_normals(*object, camera);
    EXPECT_FLOAT_EQ(object->pseudonormal[1][0], 0.0f);
    EXPECT_FLOAT_EQ(object->pseudonormal[1][1], 1.0f);
    EXPECT_FLOAT_EQ(object->pseudonormal[1][2], 0.0f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(object->pseudonormal[3][k], 0.57735f, 1e-5f);
        EXPECT_EQ(object->pseudonormal[3][k], object->pseudonormal[3][0]);
    }
    // With a light of length 1 the shading normal is 160 times the unit normal.
    for (int v = 1; v <= 14; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(object->shade_normal[v][k], 160.0f * object->pseudonormal[v][k], 1e-3f);
}

TEST_F(Engine, LongerLightShortensTheShadingNormal) {
    build_kis_cube(*object);
    Camera slanted;
    set_light(slanted, 0, 3, -4);
    compute_normals(*object, slanted);
    EXPECT_FLOAT_EQ(slanted.unit_light_vector[1], 0.6f);
    EXPECT_FLOAT_EQ(slanted.unit_light_vector[2], -0.8f);
    EXPECT_NEAR(object->shade_normal[1][1], 32.0f, 1e-4f);  // 160 / 5
}

TEST_F(Engine, UnusedVertexIsReportedAndKeepsItsNormals) {
    build_cube(*object);
    object->vertex_count = 9;  // vertex 9 belongs to no face
    object->pseudonormal[9][0] = 0.25f;
    object->shade_normal[9][2] = 7.0f;
    ::testing::internal::CaptureStdout();
    compute_normals(*object, camera);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "chyba ve vypoctu pseudonormal\n");
    EXPECT_EQ(object->pseudonormal[9][0], 0.25f);
    EXPECT_EQ(object->shade_normal[9][2], 7.0f);
}

TEST_F(Engine, CancellingNormalsGiveZero) {
    // Two faces over the same three vertices, wound opposite ways.
    object->vertex_count = 3;
    object->face_count = 2;
    const int model[3][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) object->model[v + 1][k] = model[v][k];
    const int faces[2][3] = {{1, 2, 3}, {1, 3, 2}};
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 3; ++c) object->faces[f + 1].vertex[c] = faces[f][c];
    compute_normals(*object, camera);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(object->pseudonormal[1][k], 0.0f);
        EXPECT_EQ(object->shade_normal[1][k], 0.0f);
    }
}

// ------------------------------------------- Projection, culling, light

TEST_F(Engine, CubeVertexOneProjection) {
    build_cube(*object);
    transform_object(*object);
    project_vertices(*object, camera);
    EXPECT_EQ(object->screen[1][0], 115);
    EXPECT_EQ(object->screen[1][1], 144);
}

TEST_F(Engine, FrontSideVisibleBackSideHidden) {
    build_cube(*object);
    compute_normals(*object, camera);
    object->light_level[1] = 123;  // vertex 1 lies on hidden faces only
    prepare_frame(*object);
    // Side z = -40 (faces 11, 12) faces the eye; side z = 37 (faces 1, 2) does not.
    EXPECT_EQ(object->faces[11].state, face_visible);
    EXPECT_EQ(object->faces[12].state, face_visible);
    EXPECT_EQ(object->faces[1].state, face_hidden);
    EXPECT_EQ(object->faces[2].state, face_hidden);
    ASSERT_EQ(object->visible_face_count, 2);
    EXPECT_EQ(object->draw_list[1].face, 11);
    EXPECT_EQ(object->draw_list[2].face, 12);
    // Mean z of face 11 (vertices 5, 8, 7): -40 - 200.
    EXPECT_EQ(object->draw_list[1].depth, -240);
    EXPECT_EQ(object->faces[1].depth, static_cast<int>((-163.0f * 3.0f) * (1.0f / 3.0f)));
    // Corners are copied for hidden faces too.
    EXPECT_EQ(object->faces[1].corners[0][0], 115);
    EXPECT_EQ(object->faces[1].corners[0][1], 144);
    for (int v : {5, 6, 7, 8}) {
        EXPECT_GE(object->light_level[v], 60);
        EXPECT_LE(object->light_level[v], 220);
    }
    EXPECT_EQ(object->light_level[1], 123);  // keeps its earlier level
}

// One face square to the eye at camera-space z, corners running clockwise on
// the screen; the light comes from the eye (0, 0, -1).
void one_face_at(SceneObject& o, Camera& camera, float z) {
    o.vertex_count = 3;
    o.face_count = 1;
    const float corners[3][2] = {{-10, 10}, {10, 10}, {-10, -10}};
    for (int v = 0; v < 3; ++v) {
        o.transformed[v + 1][0] = corners[v][0];
        o.transformed[v + 1][1] = corners[v][1];
        o.transformed[v + 1][2] = z;
        o.faces[1].vertex[v] = v + 1;
    }
    camera.unit_light_vector[0] = 0.0f;
    camera.unit_light_vector[1] = 0.0f;
    camera.unit_light_vector[2] = -1.0f;
}

TEST_F(Engine, LightLevelsFromShadingNormals) {
    one_face_at(*object, camera, 0.0f);
    const float normals[3][3] = {{0, 0, -200}, {0, 0, 160}, {0, 0, 0}};
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) object->rotated_shade_normal[v + 1][k] = normals[v][k];
    project_vertices(*object, camera);
    cull_and_light(*object, camera);
    ASSERT_EQ(object->faces[1].state, face_visible);
    EXPECT_EQ(object->light_level[1], 220);  // facing the light, dot 200 limited to 160
    EXPECT_EQ(object->light_level[2], 60);   // turned away
    EXPECT_EQ(object->light_level[3], 60);   // zero normal
}

TEST_F(Engine, LightLevelTruncatesThenLimits) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        float dot;
        int level;
    } cases[] = {{160.0f, 220}, {159.9f, 219}, {1.0f, 61},   {0.99f, 60},
                 {-0.5f, 60},   {-1e9f, 60},   {inf, 220},   {-inf, 60},
                 {std::numeric_limits<float>::quiet_NaN(), 60}};
    one_face_at(*object, camera, 0.0f);
    project_vertices(*object, camera);
    for (const auto& c : cases) {
        // The light is (0, 0, -1), so a normal (0, 0, -dot) gives that dot.
        object->rotated_shade_normal[1][2] = -c.dot;
        cull_and_light(*object, camera);
        ASSERT_EQ(object->faces[1].state, face_visible);
        EXPECT_EQ(object->light_level[1], c.level) << "dot " << c.dot;
    }
}

TEST_F(Engine, DepthKeyIsTheSinglePrecisionMeanTruncatedTowardZero) {
    const struct {
        float z[3];
        int depth;
    } cases[] = {
        {{-10, -11, -11}, -10},  // -10.67: toward zero, not down
        {{10, 11, 11}, 10},
        // Times the single-precision 1/3, not divided by 3: this sum, just
        // short of -1800, gives -600 where a true third gives -599.99996.
        {{std::nextafter(-1800.0f, 0.0f), 0, 0}, -600},
    };
    for (const auto& c : cases) {
        one_face_at(*object, camera, 0.0f);
        for (int v = 0; v < 3; ++v) object->transformed[v + 1][2] = c.z[v];
        project_vertices(*object, camera);
        cull_and_light(*object, camera);
        // Written for every face, hidden (the last case lies behind the eye) or not.
        EXPECT_EQ(object->faces[1].depth, c.depth) << c.z[0];
        if (object->faces[1].state == face_visible) {
            EXPECT_EQ(object->draw_list[1].depth, c.depth);
        }
    }
}

// ------------------------------------------------------- Sort and draw

// One visible face per key, all over the same screen triangle, vertex-disjoint;
// face f is lit at level 100 + f, so the pixel shows which face came last.
void stack_of_faces(SceneObject& o, const std::vector<int>& depths) {
    o.vertex_count = 3 * static_cast<int>(depths.size());
    o.face_count = static_cast<int>(depths.size());
    for (int f = 1; f <= o.face_count; ++f) {
        ObjectFace& face = o.faces[f];
        const int corners[3][2] = {{100, 50}, {140, 50}, {100, 90}};
        for (int c = 0; c < 3; ++c) {
            face.vertex[c] = 3 * (f - 1) + c + 1;
            face.corners[c][0] = corners[c][0];
            face.corners[c][1] = corners[c][1];
            o.light_level[face.vertex[c]] = 100 + f;
        }
        face.state = face_visible;
        face.depth = depths[f - 1];
        o.draw_list[f] = {f, depths[f - 1]};
    }
}

TEST_F(Engine, SortExampleAndFarToNearDrawing) {
    stack_of_faces(*object, {5, -3, 5, 0});
    sort_faces(1, 4, *object);
    std::vector<int> depths, faces;
    for (int n = 1; n <= 4; ++n) {
        depths.push_back(object->draw_list[n].depth);
        faces.push_back(object->draw_list[n].face);
    }
    EXPECT_EQ(depths, (std::vector<int>{-3, 0, 5, 5}));
    // The two 5s end in the order this procedure's swaps leave them (a
    // partition loop that ran on while i equals j would leave 3 before 1).
    EXPECT_EQ(faces, (std::vector<int>{2, 4, 1, 3}));

    // The nearest face (depth -3, face 2) is drawn last and shows.
    stack_of_faces(*object, {5, -3, 5, 0});
    object->visible_face_count = 4;
    draw_gouraud_faces(*object, picture);
    EXPECT_EQ(picture[60 * 320 + 110], 102);
}

TEST_F(Engine, SortKeepsEveryEntryOnLargerLists) {
    std::vector<int> keys;
    for (int n = 0; n < 300; ++n) keys.push_back((n * 7919) % 61 - 30);
    stack_of_faces(*object, keys);
    sort_faces(1, 300, *object);
    std::vector<int> sorted_keys, faces;
    for (int n = 1; n <= 300; ++n) {
        sorted_keys.push_back(object->draw_list[n].depth);
        faces.push_back(object->draw_list[n].face);
        EXPECT_EQ(object->draw_list[n].depth, keys[object->draw_list[n].face - 1]);
    }
    EXPECT_TRUE(std::is_sorted(sorted_keys.begin(), sorted_keys.end()));
    std::sort(faces.begin(), faces.end());
    for (int n = 0; n < 300; ++n) EXPECT_EQ(faces[n], n + 1);
}

TEST_F(Engine, OneVisibleFaceIsDrawn) {
    stack_of_faces(*object, {9});
    object->visible_face_count = 1;
    draw_gouraud_faces(*object, picture);
    EXPECT_EQ(object->draw_list[1].face, 1);
    EXPECT_EQ(picture[60 * 320 + 110], 101);
}

TEST_F(Engine, PassesBeforeCullingDrawNothing) {
    build_cube(*object);
    transform_object(*object);
    project_vertices(*object, camera);
    // Stale draw list naming every face, but no face has been culled yet.
    for (int n = 1; n <= 12; ++n) object->draw_list[n] = {n, 0};
    object->visible_face_count = 12;
    draw_gouraud_faces(*object, picture);
    draw_textured_faces(*object, picture);
    EXPECT_EQ(lit_pixels(), 0);
}

TEST_F(Engine, DrawListIsReadOnlyWithinTheObjectsFaces) {
    // A count left from a larger mesh in the same record, stale entries naming
    // faces that no longer exist: only the record's own faces are drawn.
    build_star(*object);
    compute_normals(*object, camera);
    object->position[2] = 0;
    prepare_frame(*object);
    ASSERT_GT(object->visible_face_count, 12);
    build_cube(*object);
    for (int f = 1; f <= 12; ++f) object->faces[f].state = face_hidden;
    draw_gouraud_faces(*object, picture);
    EXPECT_EQ(lit_pixels(), 0);
}

TEST_F(Engine, WireframeDrawsHiddenFacesToo) {
    build_cube(*object);
    transform_object(*object);
    project_vertices(*object, camera);
    cull_and_light(*object, camera);
    draw_wire_faces(*object, camera, 121, picture);
    // Vertex 1 lies only on faces turned away; its corner is drawn anyway.
    EXPECT_EQ(picture[144 * 320 + 115], 121);
}

// The wireframe leaves out the second drawing of a shared edge and edges with
// an end outside the mesh, and places each vertex against the eye plane once:
// the picture is its plain form's, every face's three edges drawn in turn.
// Projection is all it needs: no culling in between. Meshes in front of the
// eye, and pushed through the eye plane, at turns of all kinds.
TEST_F(Engine, WireframeMatchesThePlainForm) {
    struct Case {
        const char* mesh;
        int damaged_face;  // 0: none; else its first corner names vertex 0 and its second the last + 1
        std::int32_t z;    // the mesh's position along the view axis; the eye plane lies at -399
    };
    const Case cases[] = {{"cube", 0, -200}, {"star", 0, 0},    {"star", 7, 0},     {"cube", 0, -390},
                          {"star", 0, -390}, {"star", 7, -410}, {"large", 0, 0},    {"large", 3, -395}};
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> angle(0, 360);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mesh) + " damaged face " + std::to_string(c.damaged_face) + " at z " +
                     std::to_string(c.z));
        std::memset(object.get(), 0, sizeof(SceneObject));
        if (std::string(c.mesh) == "cube") build_cube(*object);
        if (std::string(c.mesh) != "cube") build_star(*object);
        if (std::string(c.mesh) == "large") {
            // 80 vertices, past what the pass remembers edge by edge: the star
            // with spare vertices that no face uses.
            for (int v = object->vertex_count + 1; v <= 80; ++v)
                for (int k = 0; k < 3; ++k) object->model[v][k] = object->model[1][k];
            object->vertex_count = 80;
        }
        if (c.damaged_face != 0) {
            object->faces[c.damaged_face].vertex[0] = 0;
            object->faces[c.damaged_face].vertex[1] = object->vertex_count + 1;
        }
        object->position[2] = c.z;
        int lit = 0;
        for (int turn = 0; turn < 12; ++turn) {
            for (int axis = 0; axis < 3; ++axis) object->angle[axis] = angle(rng);
            transform_object(*object);
            project_vertices(*object, camera);
            picture.fill(0);
            draw_wire_faces(*object, camera, 121, picture);
            Picture expected{};
            plain_draw_wire_faces(*object, camera, 121, expected);
            int differing = 0;
            for (std::size_t i = 0; i < picture.size(); ++i) differing += picture[i] != expected[i] ? 1 : 0;
            EXPECT_EQ(differing, 0) << "turn " << turn;
            lit += lit_pixels();
        }
        EXPECT_GT(lit, 1000);
    }
}

TEST_F(Engine, TexturedPassPaintsTheFrontSide) {
    const auto texture = plain_texture(33);
    build_cube(*object);
    set_cube_uv(*object);
    for (int f = 1; f <= 12; ++f) object->faces[f].texture = texture.get();
    compute_normals(*object, camera);
    prepare_frame(*object);
    draw_textured_faces(*object, picture);
    EXPECT_EQ(picture[100 * 320 + 160], 33);
    EXPECT_EQ(picture[0], 0);
}

// --------------------------------------------------- At or behind the eye

// Corners at camera-space (x, y, depth), given in turning order; the light
// (0, 0, -1) as the scenes have it.
struct CameraCorner {
    float x, y, depth;
    std::int32_t u, v;
    float shade;  // the rotated shade normal is (0, 0, -shade)
};

void faces_at(SceneObject& o, Camera& camera, const std::vector<CameraCorner>& corners,
              const std::vector<std::array<int, 3>>& faces) {
    o.vertex_count = static_cast<int>(corners.size());
    o.face_count = static_cast<int>(faces.size());
    for (int v = 1; v <= o.vertex_count; ++v) {
        const CameraCorner& c = corners[static_cast<std::size_t>(v - 1)];
        o.transformed[v][0] = c.x;
        o.transformed[v][1] = c.y;
        o.transformed[v][2] = c.depth - static_cast<float>(camera.distance);
        o.rotated_shade_normal[v][2] = -c.shade;
    }
    for (int f = 1; f <= o.face_count; ++f)
        for (int k = 0; k < 3; ++k) {
            const int v = faces[static_cast<std::size_t>(f - 1)][static_cast<std::size_t>(k)];
            o.faces[f].vertex[k] = v;
            o.faces[f].uv[k][0] = corners[static_cast<std::size_t>(v - 1)].u;
            o.faces[f].uv[k][1] = corners[static_cast<std::size_t>(v - 1)].v;
        }
    camera.unit_light_vector[0] = 0.0f;
    camera.unit_light_vector[1] = 0.0f;
    camera.unit_light_vector[2] = -1.0f;
}

TEST_F(Engine, FaceCrossingTheEyePlaneIsCutThere) {
    // Corner 3 lies 1 behind the eye, corners 1 and 2 lie 3 in front: both
    // edges to corner 3 are cut halfway, and texture coordinates and light
    // levels are carried there in 16.16 as the fillers carry theirs.
    faces_at(*object, camera,
             {{-10, 10, 3, 0, 0, 100}, {10, 10, 3, 100, 0, 160}, {-10, -10, -1, 0, 100, 0}}, {{1, 2, 3}});
    project_vertices(*object, camera);
    cull_and_light(*object, camera);
    const ObjectFace& face = object->faces[1];
    ASSERT_EQ(face.state, face_visible);
    ASSERT_EQ(face.clipped_count, 4);
    const std::int32_t expected[4][5] = {
        {-693, -753, 0, 0, 160},   // corner 1 itself
        {1013, -753, 100, 0, 220},  // corner 2 itself
        {160, 100, 50, 50, 140},    // halfway from corner 2 to 3, at depth 1
        {-2400, 100, 0, 50, 110},   // halfway from corner 1 to 3
    };
    for (int c = 0; c < 4; ++c) {
        const ClippedCorner& got = face.clipped[c];
        EXPECT_EQ((std::vector<int>{got.x, got.y, got.u, got.v, got.light}),
                  (std::vector<int>(expected[c], expected[c] + 5)))
            << "corner " << c;
    }
    // Its place in depth order is the whole face's: mean z of all three corners.
    EXPECT_EQ(object->visible_face_count, 1);
    EXPECT_EQ(object->draw_list[1].depth, -398);
    EXPECT_EQ(object->light_level[3], 60);

    // Two corners behind leave a triangle (a piece of floor below the eye,
    // its near corners behind it); all three behind leave nothing.
    faces_at(*object, camera, {{0, -10, 3, 0, 0, 0}, {10, -10, -1, 0, 0, 0}, {-10, -10, -1, 0, 0, 0}}, {{1, 2, 3}});
    project_vertices(*object, camera);
    cull_and_light(*object, camera);
    EXPECT_EQ(object->faces[1].state, face_visible);
    ASSERT_EQ(object->faces[1].clipped_count, 3);
    EXPECT_EQ(object->faces[1].clipped[1].x, 1440);
    EXPECT_EQ(object->faces[1].clipped[2].x, -1120);
    // Turned the other way round, the same triangle faces away from the eye.
    faces_at(*object, camera, {{0, -10, 3, 0, 0, 0}, {10, -10, -1, 0, 0, 0}, {-10, -10, -1, 0, 0, 0}}, {{1, 3, 2}});
    project_vertices(*object, camera);
    cull_and_light(*object, camera);
    EXPECT_EQ(object->faces[1].state, face_hidden);
    faces_at(*object, camera, {{-10, 10, 0.5f, 0, 0, 0}, {10, 10, -1, 0, 0, 0}, {-10, -10, -9, 0, 0, 0}}, {{1, 2, 3}});
    project_vertices(*object, camera);
    cull_and_light(*object, camera);
    EXPECT_EQ(object->faces[1].state, face_hidden);
    draw_gouraud_faces(*object, picture);
    draw_wire_faces(*object, camera, 121, picture);
    EXPECT_EQ(lit_pixels(), 0);
}

TEST_F(Engine, FloorThroughTheEyePlaneShowsBelowTheHorizonOnly) {
    // A floor 50 below the eye, from 50 behind it to 300 in front: its far
    // edge lies on row 142 (100 + 256 * 50 / 300), and everything nearer
    // lies lower down. Projecting the corners behind the eye would mirror
    // them to the top of the picture; cut at the eye plane, the floor fills
    // the bottom of the picture without a gap along its diagonal.
    const std::vector<CameraCorner> corners = {
        {-100, -50, -50, 0, 127, 0}, {100, -50, -50, 127, 127, 0}, {100, -50, 300, 127, 0, 0}, {-100, -50, 300, 0, 0, 0}};
    const std::vector<std::array<int, 3>> faces = {{4, 3, 1}, {3, 2, 1}};
    const auto texture = plain_texture(33);
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        picture.fill(0);
        faces_at(*object, camera, corners, faces);
        for (int f = 1; f <= 2; ++f) object->faces[f].texture = texture.get();
        project_vertices(*object, camera);
        cull_and_light(*object, camera);
        ASSERT_EQ(object->visible_face_count, 2);
        EXPECT_EQ(object->faces[1].clipped_count, 4);
        EXPECT_EQ(object->faces[2].clipped_count, 3);
        if (pass == 0) draw_gouraud_faces(*object, picture);
        if (pass == 1) draw_textured_faces(*object, picture);
        if (pass == 2) draw_wire_faces(*object, camera, 121, picture);
        const int colour = pass == 0 ? 60 : pass == 1 ? 33 : 121;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const int p = picture[static_cast<std::size_t>(y * 320 + x)];
                const bool inside = pass < 2 && y > 142 && x >= 80 && x <= 240;
                ASSERT_EQ(p, y < 142 ? 0 : inside ? colour : p) << x << "," << y;
                ASSERT_TRUE(p == 0 || p == colour) << x << "," << y;
            }
        // The wire shows the far edge and the cut edges running down from it.
        if (pass == 2) {
            EXPECT_EQ(picture[142 * 320 + 160], 121);
            EXPECT_GT(lit_pixels(), 172);
        }
    }
}

TEST_F(Engine, DepthOneProjectsAndBelowOneDoesNot) {
    object->vertex_count = 3;
    const float points[3][3] = {{1, 1, -399}, {1, 1, -399.5f}, {1e30f, -1e30f, -399}};
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) object->transformed[v + 1][k] = points[v][k];
    project_vertices(*object, camera);
    EXPECT_TRUE(vertex_in_front(*object, camera, 1));
    EXPECT_EQ(object->screen[1][0], 416);
    EXPECT_EQ(object->screen[1][1], -156);
    EXPECT_FALSE(vertex_in_front(*object, camera, 2));
    EXPECT_FALSE(vertex_in_front(*object, camera, 4));  // beyond the count
    // Far-off projections are pinned, never converted out of range.
    EXPECT_EQ(object->screen[3][0], 536870912);
    EXPECT_EQ(object->screen[3][1], 536870912);
}

TEST_F(Engine, SceneCubeMotionCutsFacesAtTheEyePlane) {
    // Sweep the textured cube through the eye plane at many angles: every
    // visible face with a corner behind the eye is drawn from its cut outline,
    // whose texture coordinates and light levels stay within their ranges,
    // and drawing stays in bounds.
    const auto texture = plain_texture(5);
    build_cube(*object);
    set_cube_uv(*object);
    for (int f = 1; f <= 12; ++f) object->faces[f].texture = texture.get();
    compute_normals(*object, camera);
    object->spin[0] = 7;
    object->spin[1] = 5;
    object->spin[2] = 3;
    int cut_faces = 0;
    for (int z = -500; z <= -300; z += 4) {
        object->position[2] = z;
        spin_object(*object);
        prepare_frame(*object);
        for (int n = 1; n <= object->visible_face_count; ++n) {
            const ObjectFace& face = object->faces[object->draw_list[n].face];
            int in_front = 0;
            for (int c = 0; c < 3; ++c) in_front += vertex_in_front(*object, camera, face.vertex[c]) ? 1 : 0;
            ASSERT_GE(in_front, 1);
            if (in_front == 3) {
                ASSERT_EQ(face.clipped_count, 0);
                continue;
            }
            ++cut_faces;
            ASSERT_EQ(face.clipped_count, in_front == 2 ? 4 : 3);
            for (int c = 0; c < face.clipped_count; ++c) {
                EXPECT_GE(face.clipped[c].u, 0);
                EXPECT_LE(face.clipped[c].u, 127);
                EXPECT_GE(face.clipped[c].v, 0);
                EXPECT_LE(face.clipped[c].v, 127);
                EXPECT_GE(face.clipped[c].light, 60);
                EXPECT_LE(face.clipped[c].light, 220);
            }
        }
        draw_textured_faces(*object, picture);
        draw_gouraud_faces(*object, picture);
        draw_wire_faces(*object, camera, 121, picture);
    }
    EXPECT_GT(cut_faces, 0);
}

}  // namespace
}  // namespace zelkar::testing
