/*
 * Builds the twin scene's background and checks it against the top row, six sample pixels, the
 * unwritten bottom row and a value range over the rest.
 */
#include <gtest/gtest.h>

#include "scenes/scene_twin.h"

namespace zelkar::testing {
namespace {

// The buffer is 320 pixels wide, stored row by row, so (160, 100) is index 32160.
int background(int x, int y) { return BackgroundBuffer[y * 320 + x]; }

TEST(TwinBackground, TellingPixels) {
    build_background();
    for (int x = 0; x < 320; ++x) EXPECT_EQ(background(x, 0), 130) << "x = " << x;
    const struct {
        int x, y, value;
    } samples[] = {{0, 20, 230},   {0, 40, 39},     {0, 198, 60},
                   {100, 100, 116}, {160, 100, 12}, {319, 198, 147}};
    for (const auto& s : samples)
        EXPECT_EQ(background(s.x, s.y), s.value) << "(" << s.x << ", " << s.y << ")";
    // Row 199 is never written and stays 0; the pattern lies within 10..250.
    for (int x = 0; x < 320; ++x) EXPECT_EQ(background(x, 199), 0) << "x = " << x;
    // Covers only rows 0 to 198, 63680 pixels, because row 199 holds 0.
    for (int i = 0; i < 320 * 199; ++i) {
        ASSERT_GE(BackgroundBuffer[i], 10);
        ASSERT_LE(BackgroundBuffer[i], 250);
    }
}

}  // namespace
}  // namespace zelkar::testing
