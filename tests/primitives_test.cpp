// Pixels, clipped lines and masked blits of lettering.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "picture/picture.h"
#include "raster/primitives.h"

namespace zelkar::testing {
namespace {

using Point = std::pair<int, int>;

struct Canvas {
    zelkar::Picture pixels{};

    // Every pixel that is not 0, in row-major order, as (x, y).
    std::vector<Point> lit() const {
        std::vector<Point> out;
        for (int i = 0; i < 64000; ++i)
            if (pixels[i] != 0) out.emplace_back(i % 320, i / 320);
        return out;
    }
    std::vector<Point> lit_sorted_by_x() const {
        auto out = lit();
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(PutPixel, StoresLowEightBits) {
    Canvas p;
    put_pixel(5, 7, 0x17F, p.pixels);
    EXPECT_EQ(p.pixels[7 * 320 + 5], 0x7F);
    put_pixel(319, 199, -1, p.pixels);
    EXPECT_EQ(p.pixels[63999], 0xFF);
}

struct LineCase {
    int x0, y0, x1, y1;
    std::vector<Point> expected;  // sorted by x, then y
};

TEST(DrawLine, WorkedCases) {
    std::vector<Point> row10;
    for (int x = 300; x <= 319; ++x) row10.emplace_back(x, 10);
    std::vector<Point> diagonal;
    for (int k = 0; k <= 10; ++k) diagonal.emplace_back(k, k);

    const std::vector<LineCase> cases = {
        {-10, 50, 10, 60,
         {{0, 55}, {1, 55}, {2, 56}, {3, 56}, {4, 57}, {5, 57}, {6, 58}, {7, 58}, {8, 59},
          {9, 59}, {10, 60}}},
        // Top clip truncates toward zero (-6.67 -> -6), then the left clip lands on (0, 2).
        {-10, -1, 0, 2, {{0, 2}}},
        {300, 10, 340, 10, row10},
        {0, 0, 10, 10, diagonal},
        {40, 40, 40, 40, {{40, 40}}},
        // Wholly outside on one side each.
        {10, -5, 300, -1, {}},
        {10, 200, 300, 250, {}},
        {-5, 10, -1, 190, {}},
        {320, 10, 400, 190, {}},
    };
    for (const auto& c : cases) {
        Canvas forward, backward;
        draw_line(c.x0, c.y0, c.x1, c.y1, 9, forward.pixels);
        draw_line(c.x1, c.y1, c.x0, c.y0, 9, backward.pixels);
        EXPECT_EQ(forward.lit_sorted_by_x(), c.expected)
            << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
        EXPECT_EQ(forward.pixels, backward.pixels)
            << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
    }
}

TEST(DrawLine, SteepLineStepsAlongY) {
    Canvas p;
    draw_line(0, 0, 2, 8, 3, p.pixels);  // step = 2 * 65536 / 8 = 16384
    const std::vector<Point> expected = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4},
                                         {1, 5}, {1, 6}, {1, 7}, {2, 8}};
    EXPECT_EQ(p.lit_sorted_by_x(), expected);
}

TEST(DrawLine, LongLinesCrossingThePictureStayInside) {
    // End points far beyond 16 bits: clipped, drawn, nothing outside (the
    // randomized raster test covers the whole int range with canaries).
    Canvas p;
    draw_line(-2000000000, -2000000000, 2000000000, 2000000000, 1, p.pixels);
    const auto lit = p.lit();
    ASSERT_FALSE(lit.empty());
    for (const auto& [x, y] : lit) EXPECT_LE(std::abs(x - y), 1) << x << "," << y;
    Canvas q;
    draw_line(-2147483647 - 1, 100, 2147483647, 100, 1, q.pixels);
    EXPECT_EQ(q.lit().size(), 320u);
}

// A sheet of its own, all background until a test letters it.
class BlitMasked : public ::testing::Test {
protected:
    void SetUp() override { sheet.fill(255); }
    zelkar::Picture sheet{};
};

TEST_F(BlitMasked, PaintsOnlyLetterPixelsAtTheDestination) {
    sheet[10 * 320 + 20] = 0;
    sheet[11 * 320 + 22] = 0;
    Canvas p;
    blit_masked(sheet, 20, 10, 22, 11, 100, 50, 0x1F0, p.pixels);
    EXPECT_EQ(p.lit(), (std::vector<Point>{{100, 50}, {102, 51}}));
    EXPECT_EQ(p.pixels[50 * 320 + 100], 0xF0);
}

TEST_F(BlitMasked, EmptyOrBlankSourceChangesNothing) {
    std::fill(sheet.begin(), sheet.begin() + 3200, std::uint8_t{0});
    Canvas p;
    blit_masked(sheet, 0, 5, 10, 4, 0, 0, 7, p.pixels);   // top below bottom
    blit_masked(sheet, 10, 0, 9, 5, 0, 0, 7, p.pixels);   // left right of right
    blit_masked(sheet, 0, 20, 30, 25, 0, 0, 7, p.pixels); // no 0 pixel there
    EXPECT_TRUE(p.lit().empty());
}

TEST_F(BlitMasked, SolidSourceFillsTheDestinationRectangle) {
    for (int y = 0; y <= 3; ++y)
        for (int x = 0; x <= 4; ++x) sheet[y * 320 + x] = 0;
    Canvas p;
    blit_masked(sheet, 0, 0, 4, 3, 315, 196, 2, p.pixels);
    const auto lit = p.lit();
    ASSERT_EQ(lit.size(), 20u);
    EXPECT_EQ(lit.front(), Point(315, 196));
    EXPECT_EQ(lit.back(), Point(319, 199));
}

// Rectangles of all sizes and places over a speckled sheet and a picture
// that already holds something: the plain form's pixels, and nothing else.
TEST_F(BlitMasked, MatchesThePlainForm) {
    std::mt19937 rng(55);
    for (auto& b : sheet) b = rng() % 3 == 0 ? 0 : static_cast<std::uint8_t>(rng());
    static zelkar::Picture background, fast, plain;
    for (std::size_t i = 0; i < background.size(); ++i) background[i] = static_cast<std::uint8_t>(i * 13 + i / 320);
    for (int n = 0; n < 500; ++n) {
        const int width = 1 + static_cast<int>(rng() % 320), height = 1 + static_cast<int>(rng() % 200);
        const int left = static_cast<int>(rng() % static_cast<unsigned>(321 - width));
        const int top = static_cast<int>(rng() % static_cast<unsigned>(201 - height));
        const int at_x = static_cast<int>(rng() % static_cast<unsigned>(321 - width));
        const int at_y = static_cast<int>(rng() % static_cast<unsigned>(201 - height));
        const int colour = static_cast<int>(rng() % 1024);
        fast = background;
        plain = background;
        blit_masked(sheet, left, top, left + width - 1, top + height - 1, at_x, at_y, colour, fast);
        plain_blit_masked(sheet, left, top, left + width - 1, top + height - 1, at_x, at_y, colour, plain);
        ASSERT_TRUE(fast == plain) << width << " x " << height << " from " << left << "," << top << " to " << at_x
                                   << "," << at_y;
    }
}

}  // namespace
}  // namespace zelkar::testing
