#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "assets/pcx.h"
#include "engine3d/render.h"
#include "engine3d/scene_object.h"
#include "picture/picture.h"
#include "raster/textured.h"
#include "scenes/textured_cube.h"
#include "scene_frame.h"

namespace zelkar::testing {
namespace {

class SceneTexturedCube : public ::testing::Test {
protected:
    std::unique_ptr<TexturedCubeScene> scene = std::make_unique<TexturedCubeScene>();
    Picture picture{};
};

TEST_F(SceneTexturedCube, SwingTowardTheViewerAndBack) {
    std::int32_t z_after[281];
    for (std::int32_t n = 0; n <= 280; ++n) {
        sequenced_frame(*scene, n, picture);
        z_after[n] = scene->cube().position[2];
        // Turning only about the viewing axis leaves each vertex's depth at its
        // model z plus the position the frame was drawn at.
        if (n <= 1) {
            const float drawn_at = n == 0 ? -200.0f : -202.0f;
            for (int v = 1; v <= scene->cube().vertex_count; ++v)
                EXPECT_NEAR(scene->cube().transformed[v][2],
                            static_cast<float>(scene->cube().model[v][2]) + drawn_at, 1e-3f)
                    << "frame " << n << ", vertex " << v;
        }
    }
    // Drawn at -200 on frame 0 and at -202 on frame 1: each step comes after the drawing.
    EXPECT_EQ(z_after[0], -202);
    EXPECT_EQ(z_after[1], -202);
    EXPECT_EQ(z_after[136], -338);
    EXPECT_EQ(z_after[138], -340);  // the 70th step turns the direction
    EXPECT_EQ(z_after[139], -340);
    EXPECT_EQ(z_after[140], -338);
    EXPECT_EQ(z_after[278], -200);  // back where it started, turning again
    EXPECT_EQ(z_after[280], -202);
    EXPECT_EQ(scene->step_direction(), 1);
    EXPECT_EQ(scene->step_count(), 1);
}

TEST_F(SceneTexturedCube, SetUpAndSpinChangeAtFrame400) {
    sequenced_frame(*scene, 0, picture);
    EXPECT_EQ(scene->cube().vertex_count, 8);
    for (int k = 1; k <= scene->cube().face_count; ++k)
        EXPECT_EQ(scene->cube().faces[k].texture, &cube_texture()) << "face " << k;
    EXPECT_EQ(scene->cube().faces[1].uv[0][0], 127);
    EXPECT_EQ(scene->cube().angle[2], 3);

    for (std::int32_t n = 1; n <= 400; ++n) sequenced_frame(*scene, n, picture);
    // Until now it only turned about the viewing axis.
    EXPECT_EQ(scene->cube().angle[0], 0);
    EXPECT_EQ(scene->cube().angle[1], 0);
    EXPECT_EQ(scene->cube().spin[0], 2);
    EXPECT_EQ(scene->cube().spin[1], 1);
    EXPECT_EQ(scene->cube().spin[2], 3);
    sequenced_frame(*scene, 401, picture);
    EXPECT_EQ(scene->cube().angle[0], 2);
    EXPECT_EQ(scene->cube().angle[1], 1);
}

// Once it tumbles at its nearest, corners pass the eye (frames 417 to 426,
// and 979). The faces that reach past it are cut at the eye plane and drawn,
// so the cube never vanishes while it passes. The texture here has no 0
// texel, so every pixel the cube covers shows; the real one is mostly black
// close up.
TEST(SceneTexturedCubeNearEye, FacesThroughTheEyeAreCutAndDrawn) {
    static Texture plain;
    plain.fill(7);
    auto scene = std::make_unique<TexturedCubeScene>(title_picture(), plain);
    static Picture picture;
    std::vector<std::int32_t> frames_with_corner_behind;
    for (std::int32_t n = 0; n <= 1200; ++n) {
        if (n == 0) scene->start();
        picture.fill(0);
        scene->draw(n, picture);
        const SceneObject& cube = scene->cube();
        bool behind = false;
        for (int v = 1; v <= cube.vertex_count; ++v)
            if (!vertex_in_front(cube, scene->camera(), v)) behind = true;
        if (behind) frames_with_corner_behind.push_back(n);
        if (!behind && (n < 417 || n > 427)) continue;
        for (int k = 1; k <= cube.face_count; ++k) {
            const ObjectFace& face = cube.faces[k];
            if (face.state != face_visible) continue;
            int in_front = 0;
            for (int c = 0; c < 3; ++c) in_front += vertex_in_front(cube, scene->camera(), face.vertex[c]) ? 1 : 0;
            ASSERT_EQ(face.clipped_count, in_front == 3 ? 0 : in_front == 2 ? 4 : 3) << "frame " << n << ", face " << k;
        }
        // Close up the cube fills most of the picture.
        EXPECT_GT(std::count(picture.begin(), picture.end(), 7), 8000) << "frame " << n;
    }
    const std::vector<std::int32_t> expected = {417, 418, 419, 420, 421, 422, 423, 424, 425, 426, 979};
    EXPECT_EQ(frames_with_corner_behind, expected);
}

}  // namespace
}  // namespace zelkar::testing
