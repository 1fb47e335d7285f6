#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "assets/pcx.h"
#include "picture/picture.h"
#include "scenes/plasma.h"
#include "scene_frame.h"

namespace zelkar::testing {
namespace {

class Plasma : public ::testing::Test {
protected:
    std::uint8_t pixel(int x, int y) const { return picture[y * screen_width + x]; }

    Picture picture{};
};

TEST_F(Plasma, WaveSampleValuesAndSymmetry) {
    const PlasmaWave& wave = plasma_wave();
    const struct {
        int k;
        int value;
    } samples[] = {{0, 79},   {1, 79},   {16, 78},  {32, 73},  {64, 56},  {96, 30},  {112, 15},
                   {120, 7},  {126, 1},  {127, 0},  {128, 0},  {129, 0},  {130, 1},  {192, 56},
                   {255, 79}};
    for (const auto& s : samples) EXPECT_EQ(wave[s.k], s.value) << "k = " << s.k;
    for (int k = 1; k < 256; ++k) EXPECT_EQ(wave[k], wave[256 - k]) << "k = " << k;
}

// The phases as the first frame's moves leave them: 3, -15, -2, -5.
TEST_F(Plasma, FirstFrameCorners) {
    PlasmaState state;
    state.row_phase_a = 3;
    state.row_phase_b = -15;
    state.column_phase_a = -2;
    state.column_phase_b = -5;
    picture.fill(255);
    plasma_frame(plasma_wave(), state, picture);
    EXPECT_EQ(pixel(0, 0), 59);      // 79 + 78 + 79 + 79 = 315 wraps
    EXPECT_EQ(pixel(319, 199), 184);
    // Every pixel is overwritten: the plasma never shows 255 (that sum shows 0).
    for (int i = 0; i < screen_bytes; ++i) ASSERT_NE(picture[i], 255) << "pixel " << i;
}

// The pixel at (x, y) reads indices row_a + 2y, row_b + y, column_a + x and column_b + x.
TEST_F(Plasma, SumsWrapAndExactly255ShowsZero) {
    PlasmaState state;
    // All four indices 0 at (0, 0): 4 * 79 = 316 shows 60.
    plasma_frame(plasma_wave(), state, picture);
    EXPECT_EQ(pixel(0, 0), 60);

    // A wave of chosen values to reach the sums of interest.
    PlasmaWave wave = plasma_wave();
    state.row_phase_a = 0;
    state.row_phase_b = 10;
    state.column_phase_a = 20;
    state.column_phase_b = 30;
    const struct {
        int a, b, c, d, shown;
    } cases[] = {{64, 64, 64, 63, 0}, {64, 64, 64, 64, 0}, {64, 64, 63, 63, 254}, {0, 0, 0, 0, 0},
                 {79, 79, 79, 79, 60}};
    for (const auto& c : cases) {
        wave[0] = c.a;
        wave[10] = c.b;
        wave[20] = c.c;
        wave[30] = c.d;
        plasma_frame(wave, state, picture);
        EXPECT_EQ(pixel(0, 0), c.shown) << "sum " << c.a + c.b + c.c + c.d;
    }
}

// Phases wrap by their low 8 bits: shifting every phase by 256 changes nothing.
TEST_F(Plasma, OnlyLowEightBitsOfPhasesCount) {
    static Picture first;
    PlasmaState state;
    state.row_phase_a = 7;
    state.row_phase_b = -33;
    state.column_phase_a = 100;
    state.column_phase_b = -250;
    plasma_frame(plasma_wave(), state, first);
    state.row_phase_a += 256 * 3;
    state.row_phase_b -= 256;
    state.column_phase_a -= 256 * 7;
    state.column_phase_b += 256;
    plasma_frame(plasma_wave(), state, picture);
    EXPECT_EQ(first, picture);
}

// Phases anywhere in 32 bits, and waves whose row and column terms stay
// within a byte or leave it (negative, or past 255): every pixel the plain form's.
TEST_F(Plasma, MatchesThePlainForm) {
    std::mt19937 rng(2024);
    static Picture plain;
    const struct {
        const char* name;
        int low, high;  // the wave's values
    } waves[] = {{"the show's", 0, 0}, {"small", 0, 127}, {"large", 0, 400}, {"signed", -300, 300}};
    for (const auto& w : waves) {
        PlasmaWave wave = plasma_wave();
        std::uniform_int_distribution<int> value(w.low, w.high);
        if (w.high > 0)
            for (auto& v : wave) v = value(rng);
        for (int n = 0; n < 25; ++n) {
            PlasmaState state;
            state.row_phase_a = static_cast<std::int32_t>(rng());
            state.row_phase_b = static_cast<std::int32_t>(rng());
            state.column_phase_a = static_cast<std::int32_t>(rng());
            state.column_phase_b = n % 5 == 0 ? 255 : static_cast<std::int32_t>(rng() % 512);
            picture.fill(1);
            plain.fill(2);
            plasma_frame(wave, state, picture);
            plain_plasma_frame(wave, state, plain);
            ASSERT_EQ(picture, plain) << w.name << " wave, case " << n;
        }
    }
}

// The speed each frame's phase moves use, read back from row_phase_b (3 x speed).
TEST_F(Plasma, SpeedRunsATriangleBetweenMinusFiveAndFive) {
    auto scene = std::make_unique<PlasmaScene>();
    for (std::int32_t n = 0; n <= 820; ++n) {
        const std::int32_t before = scene->state().row_phase_b;
        sequenced_frame(*scene, n, picture);
        const std::int32_t used = (scene->state().row_phase_b - before) / 3;
        std::int32_t expected = -5;
        if (n > 0) {
            const std::int32_t leg = (n - 1) / 20 % 20;
            expected = leg < 10 ? -4 + leg : 4 - (leg - 10);
        }
        ASSERT_EQ(used, expected) << "frame " << n;
        if (n == 180) {
            EXPECT_EQ(scene->state().plasma_speed, 5);
            EXPECT_EQ(scene->state().speed_step, -1);
        }
        if (n == 380) {
            EXPECT_EQ(scene->state().plasma_speed, -5);
            EXPECT_EQ(scene->state().speed_step, 1);
        }
    }
    // The other phases move by fixed amounts a frame: 821 frames of +3 and -5.
    EXPECT_EQ(scene->state().row_phase_a, 821 * 3);
    EXPECT_EQ(scene->state().column_phase_b, -821 * 5);
}

// The phases are never reset: a second start of the scene carries them on.
TEST_F(Plasma, FirstFrameCornersAndPhasesCarryOn) {
    auto scene = std::make_unique<PlasmaScene>();
    sequenced_frame(*scene, 0, picture);
    EXPECT_EQ(scene->state().row_phase_a, 3);
    EXPECT_EQ(scene->state().row_phase_b, -15);
    EXPECT_EQ(scene->state().column_phase_a, -2);
    EXPECT_EQ(scene->state().column_phase_b, -5);
    EXPECT_EQ(pixel(0, 0), 59);
    EXPECT_EQ(pixel(319, 199), 184);
    // Setting the scene up again restarts the speed but not the phases.
    sequenced_frame(*scene, 0, picture);
    EXPECT_EQ(scene->state().row_phase_a, 6);
    EXPECT_EQ(scene->state().row_phase_b, -30);
    EXPECT_EQ(scene->state().column_phase_a, -4);
    EXPECT_EQ(scene->state().column_phase_b, -10);
}

// The star is drawn over the plasma in colour 121 around the middle of the screen.
TEST_F(Plasma, WireframeStarOverThePlasma) {
    static const PlasmaWave flat{};
    auto scene = std::make_unique<PlasmaScene>(title_picture(), flat);
    sequenced_frame(*scene, 0, picture);
    sequenced_frame(*scene, 1, picture);
    EXPECT_GT(std::count(picture.begin(), picture.end(), 121), 300);
}

}  // namespace
}  // namespace zelkar::testing
