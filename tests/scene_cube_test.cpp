#include <gtest/gtest.h>

#include <algorithm>

#include "assets/pcx.h"
#include "display/frame_buffer.h"
#include "engine3d/render.h"
#include "engine3d/scene_object.h"
#include "scenes/scene_cube.h"
#include "scenes/scenes.h"
#include "shell/sequencer.h"

namespace zelkar::testing {
namespace {

// One frame as the sequencer runs it: the scene draws onto a cleared picture.
void cube_frame(std::int32_t n) {
    fill_bytes(FrameBuffer, 0, screen_bytes);
    scene_frames = n;
    scene_cube();
}

TEST(SceneCube, SwingTowardTheViewerAndBack) {
    std::int32_t z_after[281];
    for (std::int32_t n = 0; n <= 280; ++n) {
        cube_frame(n);
        z_after[n] = FirstObject.position[2];
        // Turning only about the viewing axis leaves each vertex's depth at its
        // model z plus the position the frame was drawn at.
        if (n <= 1) {
            const float drawn_at = n == 0 ? -200.0f : -202.0f;
            for (int v = 1; v <= FirstObject.vertex_count; ++v)
                EXPECT_NEAR(FirstObject.transformed[v][2],
                            static_cast<float>(FirstObject.model[v][2]) + drawn_at, 1e-3f)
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
    EXPECT_EQ(cube.step_direction, 1);
    EXPECT_EQ(cube.step_count, 1);
}

TEST(SceneCube, SetUpAndSpinChangeAtFrame400) {
    cube_frame(0);
    EXPECT_EQ(FirstObject.vertex_count, 8);
    for (int k = 1; k <= FirstObject.face_count; ++k)
        EXPECT_EQ(FirstObject.faces[k].texture, CubeTexture) << "face " << k;
    EXPECT_EQ(FirstObject.faces[1].uv[0][0], 127);
    EXPECT_EQ(FirstObject.angle[2], 3);

    for (std::int32_t n = 1; n <= 400; ++n) cube_frame(n);
    // Until now it only turned about the viewing axis.
    EXPECT_EQ(FirstObject.angle[0], 0);
    EXPECT_EQ(FirstObject.angle[1], 0);
    EXPECT_EQ(FirstObject.spin[0], 2);
    EXPECT_EQ(FirstObject.spin[1], 1);
    EXPECT_EQ(FirstObject.spin[2], 3);
    cube_frame(401);
    EXPECT_EQ(FirstObject.angle[0], 2);
    EXPECT_EQ(FirstObject.angle[1], 1);
}

// Once it tumbles at its nearest, corners pass the eye. No face that uses
// such a corner may be drawn, and the picture stays within the texture.
TEST(SceneCube, NoFaceDrawnThroughTheEye) {
    int frames_with_corner_behind = 0;
    for (std::int32_t n = 0; n <= 1200; ++n) {
        cube_frame(n);
        bool behind = false;
        for (int v = 1; v <= FirstObject.vertex_count; ++v)
            if (FirstObject.transformed[v][2] + static_cast<float>(CameraDistance) < 1.0f) behind = true;
        if (behind) ++frames_with_corner_behind;
        for (int k = 1; k <= FirstObject.face_count; ++k) {
            if (FirstObject.faces[k].state != face_visible) continue;
            for (int c = 0; c < 3; ++c)
                ASSERT_TRUE(vertex_in_front(FirstObject, FirstObject.faces[k].vertex[c]))
                    << "frame " << n << ", face " << k;
        }
    }
    // The motion does take corners past the eye.
    EXPECT_GT(frames_with_corner_behind, 0);
}

// With an all-0 texture only the lettering shows colour 240.
TEST(SceneCube, TitlePiecesInTheirWindow) {
    static std::uint8_t saved_title[64000];
    static std::uint8_t saved_texture[16384];
    std::copy(TitlePicture, TitlePicture + 64000, saved_title);
    std::copy(CubeTexture, CubeTexture + 16384, saved_texture);
    std::fill(TitlePicture, TitlePicture + 64000, 0);
    std::fill(CubeTexture, CubeTexture + 16384, 0);
    const int both = 155 * 14 + 53 * 10;
    const struct {
        std::int32_t n;
        int lettered;
    } cases[] = {{0, 0}, {400, 0}, {401, both}, {899, both}, {900, 0}};
    for (const auto& c : cases) {
        cube_frame(c.n);
        EXPECT_EQ(std::count(FrameBuffer, FrameBuffer + screen_bytes, 240), c.lettered)
            << "n = " << c.n;
    }
    cube_frame(401);
    EXPECT_EQ(FrameBuffer[20 * 320 + 100], 240);
    EXPECT_EQ(FrameBuffer[33 * 320 + 254], 240);
    EXPECT_EQ(FrameBuffer[44 * 320 + 140], 240);
    EXPECT_EQ(FrameBuffer[53 * 320 + 192], 240);
    EXPECT_NE(FrameBuffer[54 * 320 + 192], 240);
    std::copy(saved_title, saved_title + 64000, TitlePicture);
    std::copy(saved_texture, saved_texture + 16384, CubeTexture);
}

}  // namespace
}  // namespace zelkar::testing
