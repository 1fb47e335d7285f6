#include "raster/gouraud.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "raster/primitives.h"

namespace zelkar {

namespace {

struct Corner {
    int x, y, c;
};

// 16.16 step per row from start to end over n rows; 0 for n = 0. Formed in
// 64 bits: the same quotient as in 32 bits while the difference stays within
// 15 bits, and no overflow for any ints at all.
std::int64_t edge_step(int start, int end, std::int64_t n) {
    if (n == 0) return 0;
    return ((static_cast<std::int64_t>(end) - start) * 65536) / n;
}

// Whole value of a 16.16 edge position; it always lies between the edge's
// two ends, so it fits an int.
int whole(std::int64_t fixed) { return static_cast<int>(fixed >> 16); }

}  // namespace

void gouraud_span(int xA, int xB, int cA, int cB, int y, std::uint8_t* image) {
    if (xA > xB) {
        std::swap(xA, xB);
        std::swap(cA, cB);
    }
    const std::int64_t width = static_cast<std::int64_t>(xB) - xA;
    const std::int64_t step =
        width == 0 ? 0 : ((static_cast<std::int64_t>(cB) - cA) * 256) / width;
    if (xB < 0 || xA > 319 || y > 199 || y < 0) return;

    std::int64_t start = cA;
    int left = xA;
    if (left < 0) {
        // The clipped-off part is shorter than the span, so this product
        // stays below the colour difference times 256.
        start = (static_cast<std::int64_t>(cA) * 256 + (-static_cast<std::int64_t>(left)) * step) >> 8;
        left = 0;
    }
    const int right = xB > 319 ? 319 : xB;

    std::int64_t colour = start * 256;
    for (int x = left; x <= right; ++x) {
        put_pixel(x, y, static_cast<int>((colour >> 8) & 0xFF), image);
        colour += step;
    }
}

void gouraud_triangle(int x0, int y0, int x1, int y1, int x2, int y2, int c0, int c1, int c2,
                      std::uint8_t* image) {
    Corner a{x0, y0, c0}, b{x1, y1, c1}, c{x2, y2, c2};
    if (a.y > b.y) std::swap(a, b);
    if (a.y > c.y) std::swap(a, c);
    if (b.y > c.y) std::swap(b, c);

    const std::int64_t n01 = static_cast<std::int64_t>(b.y) - a.y;
    const std::int64_t n12 = static_cast<std::int64_t>(c.y) - b.y;
    const std::int64_t n02 = static_cast<std::int64_t>(c.y) - a.y;
    const std::int64_t dx01 = edge_step(a.x, b.x, n01), dc01 = edge_step(a.c, b.c, n01);
    const std::int64_t dx12 = edge_step(b.x, c.x, n12), dc12 = edge_step(b.c, c.c, n12);
    const std::int64_t dx02 = edge_step(a.x, c.x, n02), dc02 = edge_step(a.c, c.c, n02);

    // Each edge's position on row y is its start plus (y - start row) steps,
    // exactly what stepping row by row reaches, so rows outside 0..199 (which
    // the span would drop) are jumped over instead of walked through.
    const std::int64_t ax = static_cast<std::int64_t>(a.x) * 65536;
    const std::int64_t ac = static_cast<std::int64_t>(a.c) * 65536;

    // Top half: both edges leave corner a; row b.y is drawn here and again below.
    {
        const int first = std::max(a.y, 0);
        const int last = std::min(b.y, 199);
        for (int y = first; y <= last; ++y) {
            const std::int64_t k = static_cast<std::int64_t>(y) - a.y;
            gouraud_span(whole(ax + k * dx02), whole(ax + k * dx01), whole(ac + k * dc02),
                         whole(ac + k * dc01), y, image);
        }
    }
    // Bottom half: the short edge restarts exactly at corner b.
    {
        const std::int64_t bx = static_cast<std::int64_t>(b.x) * 65536;
        const std::int64_t bc = static_cast<std::int64_t>(b.c) * 65536;
        const int first = std::max(b.y, 0);
        const int last = std::min(c.y, 199);
        for (int y = first; y <= last; ++y) {
            const std::int64_t k = static_cast<std::int64_t>(y) - a.y;
            const std::int64_t m = static_cast<std::int64_t>(y) - b.y;
            gouraud_span(whole(ax + k * dx02), whole(bx + m * dx12), whole(ac + k * dc02),
                         whole(bc + m * dc12), y, image);
        }
    }
}

}  // namespace zelkar
