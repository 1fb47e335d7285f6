#include "raster/gouraud.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace zelkar {

namespace {

struct Corner {
    int x, y, colour;
};

// 16.16 step per row from start to end over n rows, truncated toward zero; 0
// for n = 0. Formed in 64 bits: the same quotient as in 32 bits while the
// difference fits 15 bits (corners within -16384..16383), and no overflow for
// any ints at all.
std::int64_t edge_step(int start, int end, std::int64_t n) {
    if (n == 0) return 0;
    return ((static_cast<std::int64_t>(end) - start) * 65536) / n;
}

// Whole value of a 16.16 edge position: arithmetic shift, so it rounds toward
// minus infinity. The position always lies between the edge's two ends, so
// the whole value fits an int.
int whole(std::int64_t fixed) { return static_cast<int>(fixed >> 16); }

// Quotient truncated toward zero, in 32 bits when both operands fit (the
// same quotient, and the quicker division).
std::int64_t divide(std::int64_t numerator, std::int64_t denominator) {
    constexpr std::int64_t low = INT32_MIN + 1, high = INT32_MAX;
    if (numerator >= low && numerator <= high && denominator >= low && denominator <= high)
        return static_cast<std::int32_t>(numerator) / static_cast<std::int32_t>(denominator);
    return numerator / denominator;
}

// Row y (inside 0..199) from x_a to x_b, both included, colour from c_a to c_b.
inline void span_on_row(int x_a, int x_b, int c_a, int c_b, int y, Picture& picture) {
    if (x_a > x_b) {
        std::swap(x_a, x_b);
        std::swap(c_a, c_b);
    }
    // Now x_a, c_a is the left end and x_b, c_b the right. Colour step per pixel
    // in 8.8 fixed point, truncated toward zero; 64 bits so that no width
    // overflows, the same as 32 bits for any span of an ordinary triangle.
    const std::int64_t width = static_cast<std::int64_t>(x_b) - x_a;
    const std::int64_t step = width == 0 ? 0 : divide((static_cast<std::int64_t>(c_b) - c_a) * 256, width);
    if (x_b < 0 || x_a > 319) return;
    // Left clip: the colour at column 0 is the start plus the skipped steps,
    // its fraction dropped (so a clipped span may start a shade lower than
    // the unclipped one shows there). The skipped part is shorter than the
    // span, so the product stays below the colour difference times 256.
    std::int64_t start = c_a;
    int left = x_a;
    if (left < 0) {
        const std::int64_t skipped = -static_cast<std::int64_t>(left);
        start = (static_cast<std::int64_t>(c_a) * 256 + skipped * step) >> 8;
        left = 0;
    }
    const int right = x_b > 319 ? 319 : x_b;

    // Columns left..right lie inside the picture now.
    std::uint8_t* out = picture.data() + static_cast<std::ptrdiff_t>(y) * screen_width + left;
    const int last = right - left;
    const std::int64_t first_colour = start * 256;  // 8.8
    const std::int64_t last_colour = first_colour + last * step;
    // The colour moves linearly, so when its first and last values lie within
    // +-2^29 every value between does, and 32-bit arithmetic gives exactly
    // the 64-bit sums (as it always does for the light levels of the scenes).
    constexpr std::int64_t bound = std::int64_t{1} << 29;
    if (first_colour >= -bound && first_colour <= bound && last_colour >= -bound && last_colour <= bound) {
        const auto colour = static_cast<std::int32_t>(first_colour);
        const auto colour_step = static_cast<std::int32_t>(step);
        for (int i = 0; i <= last; ++i) out[i] = static_cast<std::uint8_t>((colour + i * colour_step) >> 8);
        return;
    }
    std::int64_t colour = first_colour;
    for (int i = 0; i <= last; ++i) {
        out[i] = static_cast<std::uint8_t>((colour >> 8) & 0xFF);
        colour += step;
    }
}

}  // namespace

void gouraud_span(int x_a, int x_b, int c_a, int c_b, int y, Picture& picture) {
    if (y > 199 || y < 0) return;
    span_on_row(x_a, x_b, c_a, c_b, y, picture);
}

void gouraud_triangle(int x0, int y0, int x1, int y1, int x2, int y2, int c0, int c1, int c2,
                      Picture& picture) {
    // Sort by y with three conditional swaps; equal rows keep argument order.
    Corner p0{x0, y0, c0}, p1{x1, y1, c1}, p2{x2, y2, c2};
    if (p0.y > p1.y) std::swap(p0, p1);
    if (p0.y > p2.y) std::swap(p0, p2);
    if (p1.y > p2.y) std::swap(p1, p2);

    const std::int64_t n01 = static_cast<std::int64_t>(p1.y) - p0.y;
    const std::int64_t n12 = static_cast<std::int64_t>(p2.y) - p1.y;
    const std::int64_t n02 = static_cast<std::int64_t>(p2.y) - p0.y;
    const std::int64_t dx01 = edge_step(p0.x, p1.x, n01);
    const std::int64_t dx12 = edge_step(p1.x, p2.x, n12);
    const std::int64_t dx02 = edge_step(p0.x, p2.x, n02);
    const std::int64_t dc01 = edge_step(p0.colour, p1.colour, n01);
    const std::int64_t dc12 = edge_step(p1.colour, p2.colour, n12);
    const std::int64_t dc02 = edge_step(p0.colour, p2.colour, n02);

    // Each edge's position on row y is its start plus (y - start row) steps,
    // exactly what stepping row by row reaches, so rows outside 0..199 (which
    // the span would drop) are jumped over instead of walked through. Edge
    // starts, like the steps, are 16.16.
    const std::int64_t p0_x = static_cast<std::int64_t>(p0.x) * 65536;
    const std::int64_t p0_colour = static_cast<std::int64_t>(p0.colour) * 65536;

    // Top half: the long edge 0-2 and the short edge 0-1 both leave corner 0;
    // row y1 is drawn here and again below.
    {
        const int first = std::max(p0.y, 0);
        const int last = std::min(p1.y, 199);
        for (int y = first; y <= last; ++y) {
            const std::int64_t k = static_cast<std::int64_t>(y) - p0.y;
            span_on_row(whole(p0_x + k * dx02), whole(p0_x + k * dx01),
                        whole(p0_colour + k * dc02), whole(p0_colour + k * dc01), y, picture);
        }
    }
    // Bottom half: the long edge goes on; the short edge 1-2 restarts exactly
    // at corner 1, so row y1 ends on x1 itself.
    {
        const std::int64_t p1_x = static_cast<std::int64_t>(p1.x) * 65536;
        const std::int64_t p1_colour = static_cast<std::int64_t>(p1.colour) * 65536;
        const int first = std::max(p1.y, 0);
        const int last = std::min(p2.y, 199);
        for (int y = first; y <= last; ++y) {
            const std::int64_t k = static_cast<std::int64_t>(y) - p0.y;
            const std::int64_t m = static_cast<std::int64_t>(y) - p1.y;
            span_on_row(whole(p0_x + k * dx02), whole(p1_x + m * dx12),
                        whole(p0_colour + k * dc02), whole(p1_colour + m * dc12), y, picture);
        }
    }
}

}  // namespace zelkar
