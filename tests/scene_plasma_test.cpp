#include <gtest/gtest.h>

#include <algorithm>

#include "assets/pcx.h"

#include "display/frame_buffer.h"
#include "scenes/scene_plasma.h"
#include "scenes/scenes.h"
#include "shell/sequencer.h"

namespace zelkar::testing {
namespace {

std::uint8_t pixel(int x, int y) { return FrameBuffer[y * screen_width + x]; }

TEST(PlasmaTable, SampleValuesAndSymmetry) {
    build_plasma_table();
    const struct {
        int k;
        int value;
    } samples[] = {{0, 79},   {1, 79},   {16, 78},  {32, 73},  {64, 56},  {96, 30},  {112, 15},
                   {120, 7},  {126, 1},  {127, 0},  {128, 0},  {129, 0},  {130, 1},  {192, 56},
                   {255, 79}};
    for (const auto& s : samples) EXPECT_EQ(PlasmaWave[s.k], s.value) << "k = " << s.k;
    for (int k = 1; k < 256; ++k) EXPECT_EQ(PlasmaWave[k], PlasmaWave[256 - k]) << "k = " << k;
}

// The phases as the first frame's moves leave them: 3, -15, -2, -5.
TEST(PlasmaFrame, FirstFrameCorners) {
    build_plasma_table();
    plasma = PlasmaState{};
    plasma.row_phase_a = 3;
    plasma.row_phase_b = -15;
    plasma.column_phase_a = -2;
    plasma.column_phase_b = -5;
    fill_bytes(FrameBuffer, 255, screen_bytes);
    plasma_frame();
    EXPECT_EQ(pixel(0, 0), 59);      // 79 + 78 + 79 + 79 = 315 wraps
    EXPECT_EQ(pixel(319, 199), 184);
    // Every pixel is overwritten: the plasma never shows 255 (that sum shows 0).
    for (int i = 0; i < screen_bytes; ++i) ASSERT_NE(FrameBuffer[i], 255) << "pixel " << i;
}

// The pixel at (x, y) reads indices row_a + 2y, row_b + y, column_a + x and column_b + x.
TEST(PlasmaFrame, SumsWrapAndExactly255ShowsZero) {
    build_plasma_table();
    plasma = PlasmaState{};
    // All four indices 0 at (0, 0): 4 * 79 = 316 shows 60.
    plasma_frame();
    EXPECT_EQ(pixel(0, 0), 60);

    // Put fixed values into the table to reach the sums of interest.
    const std::int32_t saved[4] = {PlasmaWave[0], PlasmaWave[10], PlasmaWave[20], PlasmaWave[30]};
    plasma.row_phase_a = 0;
    plasma.row_phase_b = 10;
    plasma.column_phase_a = 20;
    plasma.column_phase_b = 30;
    const struct {
        int a, b, c, d, shown;
    } cases[] = {{64, 64, 64, 63, 0}, {64, 64, 64, 64, 0}, {64, 64, 63, 63, 254}, {0, 0, 0, 0, 0},
                 {79, 79, 79, 79, 60}};
    for (const auto& c : cases) {
        PlasmaWave[0] = c.a;
        PlasmaWave[10] = c.b;
        PlasmaWave[20] = c.c;
        PlasmaWave[30] = c.d;
        plasma_frame();
        EXPECT_EQ(pixel(0, 0), c.shown) << "sum " << c.a + c.b + c.c + c.d;
    }
    PlasmaWave[0] = saved[0];
    PlasmaWave[10] = saved[1];
    PlasmaWave[20] = saved[2];
    PlasmaWave[30] = saved[3];
}

// Phases wrap by their low 8 bits: shifting every phase by 256 changes nothing.
TEST(PlasmaFrame, OnlyLowEightBitsOfPhasesCount) {
    build_plasma_table();
    static std::uint8_t first[screen_bytes];
    plasma = PlasmaState{};
    plasma.row_phase_a = 7;
    plasma.row_phase_b = -33;
    plasma.column_phase_a = 100;
    plasma.column_phase_b = -250;
    plasma_frame();
    std::copy(FrameBuffer, FrameBuffer + screen_bytes, first);
    plasma.row_phase_a += 256 * 3;
    plasma.row_phase_b -= 256;
    plasma.column_phase_a -= 256 * 7;
    plasma.column_phase_b += 256;
    plasma_frame();
    EXPECT_TRUE(std::equal(first, first + screen_bytes, FrameBuffer));
}

// The speed each frame's phase moves use, read back from row_phase_b (3 x speed).
TEST(ScenePlasma, SpeedRunsATriangleBetweenMinusFiveAndFive) {
    plasma = PlasmaState{};
    for (std::int32_t n = 0; n <= 820; ++n) {
        scene_frames = n;
        const std::int32_t before = plasma.row_phase_b;
        scene_plasma();
        const std::int32_t used = (plasma.row_phase_b - before) / 3;
        std::int32_t expected = -5;
        if (n > 0) {
            const std::int32_t leg = (n - 1) / 20 % 20;
            expected = leg < 10 ? -4 + leg : 4 - (leg - 10);
        }
        ASSERT_EQ(used, expected) << "frame " << n;
        if (n == 180) {
            EXPECT_EQ(plasma.plasma_speed, 5);
            EXPECT_EQ(plasma.speed_step, -1);
        }
        if (n == 380) {
            EXPECT_EQ(plasma.plasma_speed, -5);
            EXPECT_EQ(plasma.speed_step, 1);
        }
    }
    // The other phases move by fixed amounts a frame: 821 frames of +3 and -5.
    EXPECT_EQ(plasma.row_phase_a, 821 * 3);
    EXPECT_EQ(plasma.column_phase_b, -821 * 5);
}

// The phases are never reset: a second start of the scene carries them on.
TEST(ScenePlasma, FirstFrameCornersAndPhasesCarryOn) {
    plasma = PlasmaState{};
    scene_frames = 0;
    scene_plasma();
    EXPECT_EQ(plasma.row_phase_a, 3);
    EXPECT_EQ(plasma.row_phase_b, -15);
    EXPECT_EQ(plasma.column_phase_a, -2);
    EXPECT_EQ(plasma.column_phase_b, -5);
    EXPECT_EQ(pixel(0, 0), 59);
    EXPECT_EQ(pixel(319, 199), 184);
    // Setting the scene up again restarts the speed but not the phases.
    scene_frames = 0;
    scene_plasma();
    EXPECT_EQ(plasma.row_phase_a, 6);
    EXPECT_EQ(plasma.row_phase_b, -30);
    EXPECT_EQ(plasma.column_phase_a, -4);
    EXPECT_EQ(plasma.column_phase_b, -10);
}

// With the wave zeroed after set-up the plasma is all 0 and the star 121, so
// colour 128 comes only from the greetings; within each frame's set they do
// not overlap, so the count is the sum of their areas.
TEST(ScenePlasma, GreetingsInTheirWindows) {
    static std::uint8_t saved[64000];
    std::copy(TitlePicture, TitlePicture + 64000, saved);
    std::fill(TitlePicture, TitlePicture + 64000, 0);
    plasma = PlasmaState{};
    scene_frames = 0;
    scene_plasma();
    std::fill(PlasmaWave, PlasmaWave + 256, 0);

    const int hello = 64 * 18;                                     // (1, 52)-(64, 69)
    const int first_pair = 65 * 17 + 20 * 15;                      // shown 111..249
    const int second_four = 65 * 15 + 74 * 15 + 47 * 10 + 60 * 17;  // shown 251..389
    const int last_pair = 63 * 15 + 44 * 14;                       // shown from 391
    const struct {
        std::int32_t n;
        int lettered;
    } cases[] = {{100, 0},
                 {101, hello},
                 {110, hello},
                 {111, hello + first_pair},
                 {249, hello + first_pair},
                 {250, hello},
                 {251, hello + second_four},
                 {389, hello + second_four},
                 {390, 0},
                 {391, last_pair},
                 {5000, last_pair}};
    for (const auto& c : cases) {
        scene_frames = c.n;
        scene_plasma();
        EXPECT_EQ(std::count(FrameBuffer, FrameBuffer + screen_bytes, 128), c.lettered)
            << "n = " << c.n;
    }
    // The last two at their corners: (100, 80)-(162, 94) and (190, 81)-(233, 94).
    EXPECT_EQ(FrameBuffer[80 * 320 + 100], 128);
    EXPECT_EQ(FrameBuffer[94 * 320 + 162], 128);
    EXPECT_EQ(FrameBuffer[81 * 320 + 190], 128);
    EXPECT_EQ(FrameBuffer[94 * 320 + 233], 128);
    EXPECT_NE(FrameBuffer[80 * 320 + 190], 128);
    std::copy(saved, saved + 64000, TitlePicture);
    build_plasma_table();
}

// The star is drawn over the plasma in colour 121 around the middle of the screen.
TEST(ScenePlasma, WireframeStarOverThePlasma) {
    plasma = PlasmaState{};
    scene_frames = 0;
    scene_plasma();
    std::fill(PlasmaWave, PlasmaWave + 256, 0);
    scene_frames = 1;
    scene_plasma();
    int star = 0;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (FrameBuffer[y * screen_width + x] == 121) ++star;
    EXPECT_GT(star, 300);
    build_plasma_table();
}

}  // namespace
}  // namespace zelkar::testing
