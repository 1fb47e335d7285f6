#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine3d/scene_object.h"
#include "picture/picture.h"
#include "scenes/solids.h"
#include "scene_frame.h"

namespace zelkar::testing {
namespace {

TEST(SolidsBackground, TellingPixels) {
    static Picture pattern;
    pattern.fill(0);
    build_background(pattern);
    auto background = [](int x, int y) { return pattern[y * 320 + x]; };
    for (int x = 0; x < 320; ++x) EXPECT_EQ(background(x, 0), 130) << "x = " << x;
    const struct {
        int x, y, value;
    } samples[] = {{0, 20, 230},   {0, 40, 39},     {0, 198, 60},
                   {100, 100, 116}, {160, 100, 12}, {319, 198, 147}};
    for (const auto& s : samples)
        EXPECT_EQ(background(s.x, s.y), s.value) << "(" << s.x << ", " << s.y << ")";
    // Row 199 is never written and stays 0; the pattern lies within 10..250.
    for (int x = 0; x < 320; ++x) EXPECT_EQ(background(x, 199), 0) << "x = " << x;
    for (int i = 0; i < 320 * 199; ++i) {
        ASSERT_GE(pattern[i], 10);
        ASSERT_LE(pattern[i], 250);
    }
}

// Scene B driven frame by frame as the sequencer drives it: started on
// frame 0, each frame onto a cleared picture.
class SceneSolids : public ::testing::Test {
protected:
    void run(std::int32_t first, std::int32_t last) {
        for (std::int32_t n = first; n <= last; ++n) sequenced_frame(*scene, n, picture);
    }

    std::unique_ptr<SolidsScene> scene = std::make_unique<SolidsScene>();
    Picture picture{};
};

TEST_F(SceneSolids, GrowthStepsAndReversal) {
    run(0, 0);
    // The first frame is drawn before its growth step: the apex (0, 30, 0) is
    // turned at its set-up distance from the cube's centre, not the grown one.
    const float* apex = scene->kis_cube().transformed[1];
    EXPECT_NEAR(std::sqrt(apex[0] * apex[0] + apex[1] * apex[1] + (apex[2] + 270.0f) * (apex[2] + 270.0f)),
                30.0f, 0.01f);
    // A step on the first frame already.
    EXPECT_EQ(scene->star().position[2], -1);
    EXPECT_EQ(scene->step_count(), 1);
    EXPECT_EQ(scene->step_direction(), 1);
    // Apex 1 (0, 30, 0) has the normal (0, 1, 0) and moves out one unit a step;
    // corner 3 (20, 20, 20) has components of about 0.577, which truncate away.
    EXPECT_EQ(scene->kis_cube().model[1][1], 31);
    EXPECT_EQ(scene->kis_cube().model[3][0], 20);

    run(1, 1170);  // the 40th step turns the direction on its own frame
    EXPECT_EQ(scene->step_count(), 0);
    EXPECT_EQ(scene->step_direction(), -1);
    EXPECT_EQ(scene->star().position[2], -40);
    EXPECT_EQ(scene->kis_cube().model[1][0], 0);
    EXPECT_EQ(scene->kis_cube().model[1][1], 70);
    EXPECT_EQ(scene->kis_cube().model[1][2], 0);
    EXPECT_EQ(scene->kis_cube().model[3][0], 20);

    run(1171, 1199);
    EXPECT_EQ(scene->star().position[2], -40);
    run(1200, 1200);
    EXPECT_EQ(scene->star().position[2], -39);
    EXPECT_EQ(scene->kis_cube().model[1][1], 69);
    // On the way back corner coordinates creep one unit toward 0 ...
    EXPECT_EQ(scene->kis_cube().model[3][0], 19);
    EXPECT_EQ(scene->kis_cube().model[3][1], 19);
    EXPECT_EQ(scene->kis_cube().model[3][2], 19);

    run(1201, 2370);  // the 80th step turns it again
    EXPECT_EQ(scene->step_direction(), 1);
    EXPECT_EQ(scene->star().position[2], 0);
    EXPECT_EQ(scene->kis_cube().model[1][1], 30);
    // ... and stop at 0.
    EXPECT_EQ(scene->kis_cube().model[3][0], 0);
    EXPECT_EQ(scene->kis_cube().model[3][1], 0);
    EXPECT_EQ(scene->kis_cube().model[3][2], 0);
}

// Setting the scene up again starts from the built meshes and a fresh count.
TEST_F(SceneSolids, SetUpStartsAfresh) {
    run(0, 95);
    run(0, 0);
    EXPECT_EQ(scene->star().position[2], -1);
    EXPECT_EQ(scene->step_count(), 1);
    EXPECT_EQ(scene->kis_cube().model[1][1], 31);
}

TEST_F(SceneSolids, PictureIsBackgroundWithSolidsOnTop) {
    run(0, 0);
    // Away from the solids the background shows; its row 199 is 0.
    EXPECT_EQ(picture[5 * 320 + 5], scene->background()[5 * 320 + 5]);
    EXPECT_EQ(picture[199 * 320 + 0], 0);
    // The cube sits in the middle of the screen: its Gouraud levels are 60..220.
    int shaded = 0;
    for (int i = 0; i < 64000; ++i)
        if (picture[i] != scene->background()[i]) ++shaded;
    EXPECT_GT(shaded, 1000);
}

}  // namespace
}  // namespace zelkar::testing
