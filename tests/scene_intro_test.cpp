// Scene A: glow paths and their addressing, the title windows, the fire, and
// a whole frame's drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "assets/pcx.h"
#include "display/frame_buffer.h"
#include "raster/primitives.h"
#include "scenes/scene_intro.h"
#include "scenes/scenes.h"
#include "shell/sequencer.h"

namespace zelkar::testing {
namespace {

// Fixture for the intro tests, which work on shared global buffers. Each test starts with a zeroed
// frame buffer, both fire buffers zeroed, and the title picture freshly decoded, so no test sees
// another's leftovers.
class SceneIntro : public ::testing::Test {
protected:
    void SetUp() override {
        fill_bytes(FrameBuffer, 0, screen_bytes);
        std::memset(FireBuffer, 0, sizeof FireBuffer);
        std::memset(FireNextBuffer, 0, sizeof FireNextBuffer);
        // Decodes the title picture as 64000 bytes, one per pixel of a 320 by 200 screen.
        decode_pcx(64000, TitlePicture, title_pcx, title_pcx_size);
    }
};

TEST_F(SceneIntro, GlowPositionsOnTheFirstFrame) {
    // These are in glow order, and the failure messages number the glows from 1.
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

TEST_F(SceneIntro, GlowPositionsFollowTheReciprocalWidths) {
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
    // Each case's glow is 1-based, so it is read at c.glow - 1.
    for (const auto& c : cases) {
        GlowPosition glows[glow_count];
        glow_positions(c.n, glows);
        EXPECT_EQ(glows[c.glow - 1].x, c.expected.x) << "n = " << c.n << ", glow " << c.glow;
        EXPECT_EQ(glows[c.glow - 1].y, c.expected.y) << "n = " << c.n << ", glow " << c.glow;
    }
}

TEST_F(SceneIntro, GlowPathsStayInsideThePicture) {
    // 20000 frames are checked, and ASSERT stops at the first frame that leaves the box, reporting
    // its n.
    for (std::int32_t n = 0; n < 20000; ++n) {
        GlowPosition glows[glow_count];
        glow_positions(n, glows);
        for (const GlowPosition& g : glows) {
            ASSERT_TRUE(g.x >= 127 && g.x <= 252 && g.y >= 12 && g.y <= 107) << n;
        }
        ASSERT_EQ(glows[13].y, glows[14].y) << n;  // glows 14 and 15 share their row
    }
}

TEST_F(SceneIntro, GlowCoversTheColumnsLeftOfAndRowsBelowItsPosition) {
    // The glow at (163, 76) covers an 80 by 60 sprite. Its columns run from 163 - 80 = 83 to 162
    // and its rows from 77 to 77 + 59 = 136. Every other pixel must keep the 0 that SetUp left.
    add_glow(163, 76);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool inside = x >= 83 && x <= 162 && y >= 77 && y <= 136;
            const int expected = inside ? GlowSprite[(y - 77) * 80 + (x - 83)] : 0;
            ASSERT_EQ(FrameBuffer[y * 320 + x], expected) << x << ", " << y;
        }
    }
}

TEST_F(SceneIntro, OverlappingGlowsWrapAroundAt256) {
    // Row 76 + 1 + 27 = 104 and column 163 - 80 + 37 = 120, which is sprite cell (37, 27).
    const int centre = (76 + 1 + 27) * 320 + 163 - 80 + 37;  // a 30 of a glow at (163, 76)
    FrameBuffer[centre] = 250;
    add_glow(163, 76);
    // The sum wraps at 256: 250 + 30 = 280 shows 24. After nine glows, 250 + 270 = 520 shows 8.
    EXPECT_EQ(FrameBuffer[centre], (250 + 30) % 256);
    for (int k = 0; k < 8; ++k) add_glow(163, 76);
    EXPECT_EQ(FrameBuffer[centre], (250 + 9 * 30) % 256);
}

TEST_F(SceneIntro, TitlePiecesFollowTheirFrameWindows) {
    struct Piece {
        int left, top, right, bottom, at_x, at_y;
    };
    // Each piece has a source rectangle (left, top, right, bottom) and the point where it is drawn
    // on screen.
    const Piece pieces[] = {
        {6, 5, 68, 19, 160, 25}, {71, 6, 175, 20, 160, 45}, {5, 22, 163, 35, 160, 65}, {177, 6, 290, 20, 120, 70}};
    const struct {
        std::int32_t n;
        std::vector<int> shown;
    } cases[] = {{0, {}},        {263, {}},       {264, {0}},     {528, {0}},  {529, {0, 1}}, {650, {0, 1}},
                 {651, {0, 1, 2}}, {799, {0, 1, 2}}, {800, {}},   {801, {3}},  {1199, {3}},   {1200, {}}};
    static std::uint8_t expected[64000];
    for (const auto& c : cases) {
        std::memset(FrameBuffer, 0, sizeof FrameBuffer);
        std::memset(expected, 0, sizeof expected);
        draw_intro_title(c.n);
        for (int piece : c.shown) {
            const Piece& s = pieces[piece];
            blit_masked(s.left, s.top, s.right, s.bottom, s.at_x, s.at_y, 254, expected);
        }
        EXPECT_EQ(std::memcmp(FrameBuffer, expected, sizeof expected), 0) << "n = " << c.n;
        // This check catches an empty draw when pieces are expected, which the memcmp alone would
        // pass if both buffers stayed zero.
        const bool any = std::any_of(FrameBuffer, FrameBuffer + 64000, [](std::uint8_t v) { return v != 0; });
        EXPECT_EQ(any, !c.shown.empty()) << "n = " << c.n;
    }
}

// Cell (r, c) of FireNextBuffer sums FireBuffer at (r+1, c-1), (r+1, c), (r+1, c+1) and (r+2, c)
// by linear offset, divides by 4 with truncation, and loses 1 more above row 180. For example, 20
// + 20 = 40 gives 10, or 9 on row 179, and 50 + 40 + 30 + 1 = 121 gives 30.
TEST_F(SceneIntro, FireCellsAverageTheirFourSourcesAndCoolInTheUpperHalf) {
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
        std::memset(FireBuffer, 0, sizeof FireBuffer);
        for (const Source& s : c.sources) FireBuffer[s.at] = static_cast<std::uint8_t>(s.heat);
        fire_step();
        EXPECT_EQ(FireNextBuffer[cell(c.row, c.column)], c.expected);
    }
}

TEST_F(SceneIntro, SeedsAndSparkStayInTheirRanges) {
    // The sparks are random, so 200 rounds are checked. Rows 200 and 201 take seeds of 1 to 50,
    // exactly nine cells in rows 199 to 202 hold 55, and the rest of those rows stays 0.
    for (int k = 0; k < 200; ++k) {
        std::memset(FireNextBuffer, 0, sizeof FireNextBuffer);
        fire_sparks();
        int sparks = 0;
        for (int at = 199 * 320; at < 203 * 320; ++at) {
            const int v = FireNextBuffer[at];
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

// The first 60 frames are run as the show would run them. After frame 10, for example, rows 160 to
// 179 must still be cold.
TEST_F(SceneIntro, FireClimbsAtMostTwoRowsAFrameAndNeverPasses55) {
    for (std::int32_t n = 0; n < 60; ++n) {
        scene_frames = n;
        scene_intro();
        fill_bytes(FrameBuffer, 0, screen_bytes);  // as the show ends each frame
        // Each cell reads the two rows below it, so after frame n the heat has
        // reached row 200 - 2n at most.
        for (int row = 160; row < std::min(200 - 2 * n, 200); ++row)
            for (int column = 0; column < 320; ++column) ASSERT_EQ(FireBuffer[row * 320 + column], 0) << n;
        // From frame 1 on, the bottom visible row has already taken heat.
        if (n >= 1) {
            const std::uint8_t* lowest = FireBuffer + 199 * 320;
            EXPECT_TRUE(std::any_of(lowest, lowest + 320, [](std::uint8_t v) { return v != 0; }));
        }
    }
    // By frame 59 the heat has reached row 160. Averaging never exceeds its largest source, so 55,
    // the spark value, is the ceiling.
    EXPECT_TRUE(std::any_of(FireBuffer + 160 * 320, FireBuffer + 161 * 320, [](std::uint8_t v) { return v != 0; }));
    EXPECT_LE(*std::max_element(FireBuffer + 160 * 320, FireBuffer + 202 * 320), 55);
}

TEST_F(SceneIntro, DrawsTheFireOverTheGlows) {
    // A frame on which a glow reaches into the fire rows.
    std::int32_t n = 0;
    // This searches for the first frame with a glow at y >= 100. Such a glow's sprite rows y + 1
    // to y + 60 then reach row 160, where the fire starts.
    for (;; ++n) {
        GlowPosition glows[glow_count];
        glow_positions(n, glows);
        if (std::any_of(std::begin(glows), std::end(glows), [](const GlowPosition& g) { return g.y >= 100; })) break;
    }
    scene_frames = n;
    scene_intro();

    // The frame's end (present, counters, clear) is the show's, not the scene's.
    EXPECT_EQ(scene_frames, n);
    // The fire rows show the fire (all 0 on the scene's first fire frame), not the glows.
    EXPECT_TRUE(std::equal(FrameBuffer + 160 * 320, FrameBuffer + 64000, FireNextBuffer + 160 * 320));
    // The glow still shows just above the fire rows.
    EXPECT_TRUE(std::any_of(FrameBuffer + 150 * 320, FrameBuffer + 160 * 320, [](std::uint8_t v) { return v != 0; }));
    // The seeds of this frame have reached the FireBuffer.
    EXPECT_EQ(std::memcmp(FireBuffer + 160 * 320, FireNextBuffer + 160 * 320, 42 * 320), 0);
    // Row 200 holds a fresh seed, which is never 0.
    EXPECT_NE(FireBuffer[200 * 320], 0);
}

}  // namespace
}  // namespace zelkar::testing
