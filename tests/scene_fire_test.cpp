// Scene A: glow paths and their addressing, the fire, and the fire drawn
// over the glows. Its lettering is tested with the other scenes' in
// title_pieces_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "assets/pcx.h"
#include "picture/picture.h"
#include "scenes/fire.h"

namespace zelkar::testing {
namespace {

class SceneFire : public ::testing::Test {
protected:
    void SetUp() override { scene->start(); }

    std::unique_ptr<FireScene> scene = std::make_unique<FireScene>();
    Picture picture{};
};

TEST_F(SceneFire, GlowPositionsOnTheFirstFrame) {
    const GlowPosition expected[glow_count] = {
        {163, 76}, {163, 85}, {151, 87}, {149, 79}, {156, 76}, {200, 36}, {187, 35}, {182, 32},
        {193, 53}, {197, 56}, {216, 74}, {221, 62}, {238, 66}, {223, 82}, {224, 82},
    };
    GlowPosition glows[glow_count];
    glow_positions(0, glows);
    for (int g = 0; g < glow_count; ++g) {
        EXPECT_EQ(glows[g].x, expected[g].x) << "glow " << g + 1;
        EXPECT_EQ(glows[g].y, expected[g].y) << "glow " << g + 1;
    }
}

TEST_F(SceneFire, GlowPositionsFollowTheReciprocalWidths) {
    // Frames on which one glow moves by a pixel if a whole divisor's
    // reciprocal were taken in double, or a half divisor's in single precision.
    const struct {
        std::int32_t n;
        int glow;  // 1..15
        GlowPosition expected;
    } cases[] = {
        {931, 4, {165, 53}},   // the first centre's cos(T / 26): single-precision 1/26
        {5568, 7, {171, 55}},  // cos(T / 23.5): double-precision 1/23.5
        {7799, 8, {200, 32}},  // sin(T / 27.5): double-precision 1/27.5
    };
    for (const auto& c : cases) {
        GlowPosition glows[glow_count];
        glow_positions(c.n, glows);
        EXPECT_EQ(glows[c.glow - 1].x, c.expected.x) << "n = " << c.n << ", glow " << c.glow;
        EXPECT_EQ(glows[c.glow - 1].y, c.expected.y) << "n = " << c.n << ", glow " << c.glow;
    }
}

TEST_F(SceneFire, GlowPathsStayInsideThePicture) {
    for (std::int32_t n = 0; n < 20000; ++n) {
        GlowPosition glows[glow_count];
        glow_positions(n, glows);
        for (const GlowPosition& g : glows) {
            ASSERT_TRUE(g.x >= 127 && g.x <= 252 && g.y >= 12 && g.y <= 107) << n;
        }
        ASSERT_EQ(glows[13].y, glows[14].y) << n;  // glows 14 and 15 share their row
    }
}

TEST_F(SceneFire, GlowCoversTheColumnsLeftOfAndRowsBelowItsPosition) {
    add_glow(163, 76, picture);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool inside = x >= 83 && x <= 162 && y >= 77 && y <= 136;
            const int expected = inside ? glow_sprite[(y - 77) * 80 + (x - 83)] : 0;
            ASSERT_EQ(picture[y * 320 + x], expected) << x << ", " << y;
        }
    }
}

TEST_F(SceneFire, OverlappingGlowsWrapAroundAt256) {
    const int centre = (76 + 1 + 27) * 320 + 163 - 80 + 37;  // a 30 of a glow at (163, 76)
    picture[centre] = 250;
    add_glow(163, 76, picture);
    EXPECT_EQ(picture[centre], (250 + 30) % 256);
    for (int k = 0; k < 8; ++k) add_glow(163, 76, picture);
    EXPECT_EQ(picture[centre], (250 + 9 * 30) % 256);
}

TEST_F(SceneFire, FireCellsAverageTheirFourSourcesAndCoolInTheUpperHalf) {
    struct Source {
        int at;  // linear FireBuffer offset
        int heat;
    };
    auto cell = [](int row, int column) { return row * 320 + column; };
    const struct {
        const char* name;
        int row, column;
        std::vector<Source> sources;
        int expected;
    } cases[] = {
        {"sum 3 truncates to 0", 190, 100, {{cell(191, 99), 1}, {cell(191, 100), 1}, {cell(192, 100), 1}}, 0},
        {"average 1 keeps in the lower half", 190, 100, {{cell(191, 100), 4}}, 1},
        {"average 1 cools away in the upper half", 170, 100, {{cell(171, 100), 4}}, 0},
        {"row 179 still cools", 179, 5, {{cell(180, 4), 20}, {cell(180, 6), 20}}, 9},
        {"row 180 does not", 180, 5, {{cell(181, 4), 20}, {cell(181, 6), 20}}, 10},
        {"all four cells", 199, 7, {{cell(200, 6), 50}, {cell(200, 7), 40}, {cell(200, 8), 30}, {cell(201, 7), 1}}, 30},
        {"left of column 0 is the end of the row itself", 185, 0, {{cell(185, 319), 8}}, 2},
        {"right of column 319 is the start of two rows down", 185, 319, {{cell(187, 0), 8}, {cell(187, 319), 8}}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FireBuffer& heat = scene->fire_buffer();
        heat.fill(0);
        for (const Source& s : c.sources) heat[s.at] = static_cast<std::uint8_t>(s.heat);
        scene->fire_step();
        EXPECT_EQ(scene->fire_next_buffer()[cell(c.row, c.column)], c.expected);
    }
}

TEST_F(SceneFire, SeedsAndSparkStayInTheirRanges) {
    for (int k = 0; k < 200; ++k) {
        FireBuffer& next = scene->fire_next_buffer();
        next.fill(0);
        scene->fire_sparks();
        int sparks = 0;
        // Rows 199..203: a spark at column 319 puts its last cell on the
        // first cell of row 203.
        for (int at = 199 * 320; at < 204 * 320; ++at) {
            const int v = next[at];
            if (v == 55) {
                ++sparks;
            } else if (at >= 200 * 320 && at < 202 * 320) {
                ASSERT_TRUE(v >= 1 && v <= 50) << at;
            } else {
                ASSERT_EQ(v, 0) << at;
            }
        }
        ASSERT_EQ(sparks, 9);
    }
}

TEST(FireRandom, FirstValuesOfTheSequence) {
    // The first values wrap the state past 2^32 already on the second step.
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    FireRandom random;
    for (int k = 0; k < 10; ++k) EXPECT_EQ(random.next(), expected[k]) << "value " << k + 1;
}

TEST_F(SceneFire, SeedsComeFromTheScenesOwnSequence) {
    scene->fire_sparks();
    const FireBuffer& next = scene->fire_next_buffer();
    // Column 0 takes the first two values (row 200, then row 201), column 1 the next two.
    EXPECT_EQ(next[200 * 320 + 0], 41 % 50 + 1);
    EXPECT_EQ(next[201 * 320 + 0], 18467 % 50 + 1);
    EXPECT_EQ(next[200 * 320 + 1], 6334 % 50 + 1);
    EXPECT_EQ(next[201 * 320 + 1], 26500 % 50 + 1);
}

TEST_F(SceneFire, TwoScenesMadeAfreshDrawTheSameFire) {
    auto first = std::make_unique<FireScene>();
    auto second = std::make_unique<FireScene>();
    static Picture mine, theirs;
    for (std::int32_t n = 0; n < 3; ++n) {
        mine.fill(0);
        theirs.fill(0);
        first->draw(n, mine);
        second->draw(n, theirs);
        ASSERT_EQ(mine, theirs) << "frame " << n;
    }
    EXPECT_TRUE(std::any_of(mine.begin() + 199 * 320, mine.end(), [](std::uint8_t v) { return v != 0; }));
}

TEST_F(SceneFire, FireClimbsAtMostTwoRowsAFrameAndNeverPasses55) {
    const FireBuffer& heat = scene->fire_buffer();
    for (std::int32_t n = 0; n < 60; ++n) {
        picture.fill(0);
        scene->draw(n, picture);
        // Each cell reads the two rows below it, so after frame n the heat has
        // reached row 200 - 2n at most.
        for (int row = 160; row < std::min(200 - 2 * n, 200); ++row)
            for (int column = 0; column < 320; ++column) ASSERT_EQ(heat[row * 320 + column], 0) << n;
        if (n >= 1) {
            const auto lowest = heat.begin() + 199 * 320;
            EXPECT_TRUE(std::any_of(lowest, lowest + 320, [](std::uint8_t v) { return v != 0; }));
        }
    }
    EXPECT_TRUE(std::any_of(heat.begin() + 160 * 320, heat.begin() + 161 * 320, [](std::uint8_t v) { return v != 0; }));
    EXPECT_LE(*std::max_element(heat.begin() + 160 * 320, heat.begin() + 202 * 320), 55);
}

TEST_F(SceneFire, StartMakesTheFireColdAgain) {
    for (std::int32_t n = 0; n < 5; ++n) scene->draw(n, picture);
    scene->start();
    EXPECT_TRUE(std::all_of(scene->fire_buffer().begin(), scene->fire_buffer().end(),
                            [](std::uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(scene->fire_next_buffer().begin(), scene->fire_next_buffer().end(),
                            [](std::uint8_t v) { return v == 0; }));
}

TEST_F(SceneFire, FireRowsCoverTheGlows) {
    // A frame on which a glow reaches into the fire rows.
    std::int32_t n = 0;
    for (;; ++n) {
        GlowPosition glows[glow_count];
        glow_positions(n, glows);
        if (std::any_of(std::begin(glows), std::end(glows), [](const GlowPosition& g) { return g.y >= 100; })) break;
    }
    scene->draw(n, picture);

    const FireBuffer& next = scene->fire_next_buffer();
    // The fire rows show the fire (all 0 on the scene's first fire frame), not the glows.
    EXPECT_TRUE(std::equal(picture.begin() + 160 * 320, picture.end(), next.begin() + 160 * 320));
    EXPECT_TRUE(std::any_of(picture.begin() + 150 * 320, picture.begin() + 160 * 320,
                            [](std::uint8_t v) { return v != 0; }));
    // The seeds of this frame have reached the FireBuffer.
    const FireBuffer& heat = scene->fire_buffer();
    EXPECT_TRUE(std::equal(heat.begin() + 160 * 320, heat.begin() + 202 * 320, next.begin() + 160 * 320));
    EXPECT_NE(heat[200 * 320], 0);
}

}  // namespace
}  // namespace zelkar::testing
