#include "raster/gouraud.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "raster/primitives.h"
#include "raster/short_division.h"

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

// Writes count pixels from out on: the 8.8 colour starts at `colour` and
// grows by `step` per pixel, and each pixel is its whole part's low byte.
// Bits 8..15 of a sum depend only on bits 0..15 of its terms, so 16-bit
// arithmetic that wraps gives exactly those bytes for any colour and step,
// and holds twice as many pixels in a vector register as 32 bits would.
inline void fill_shaded(std::uint8_t* out, int count, std::uint64_t colour, std::uint64_t step) {
    auto value = static_cast<std::uint16_t>(colour);
    const auto increment = static_cast<std::uint16_t>(step);
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> 8);
        value = static_cast<std::uint16_t>(value + increment);
    }
}

// fill_shaded for the short spans that make up most of a mesh: a span of up
// to 16 pixels is written as one block of 16, one of up to 32 as two, the
// pixels past the span in them rewritten with what they already hold. So no
// remainder loop runs, and the only branch on the length (one block or two)
// rarely changes between neighbouring rows. Longer spans, and spans whose
// blocks would reach past `end` (the end of the picture), take the plain loop.
constexpr int block = 16;

// The first `count` (at most 16 are used; none if count <= 0) of the 16 pixels from out.
inline void shaded_block(std::uint8_t* out, std::uint16_t value, std::uint16_t increment, int count) {
    const auto filled = static_cast<std::int8_t>(count < block ? count : block);
    // Kept a loop, so that it becomes one vector operation per step rather
    // than sixteen unrolled lanes put together one by one.
#pragma GCC unroll 1
    for (int i = 0; i < block; ++i) {
        const auto pixel = static_cast<std::uint8_t>(static_cast<std::uint16_t>(value + i * increment) >> 8);
        out[i] = static_cast<std::int8_t>(i) < filled ? pixel : out[i];
    }
}

inline void fill_short_span(std::uint8_t* out, int count, std::uint32_t colour, std::uint32_t step,
                            const std::uint8_t* end) {
    if (count > 2 * block || end - out < 2 * block) {
        fill_shaded(out, count, colour, step);
        return;
    }
    const auto increment = static_cast<std::uint16_t>(step);
    shaded_block(out, static_cast<std::uint16_t>(colour), increment, count);
    if (count > block)
        shaded_block(out + block, static_cast<std::uint16_t>(colour + block * step), increment, count - block);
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
    const std::int64_t step = width == 0 ? 0 : truncated_quotient((static_cast<std::int64_t>(c_b) - c_a) * 256, width);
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
    fill_shaded(picture.data() + static_cast<std::ptrdiff_t>(y) * screen_width + left, right - left + 1,
                static_cast<std::uint64_t>(start * 256), static_cast<std::uint64_t>(step));
}

// Corners with x and y within -2^14..2^14-1 and colours within 0..255 (the
// light levels): every edge difference times 65536 then fits 31 bits, so the
// 32-bit steps equal the 64-bit ones, and every edge position, lying between
// its edge's ends, fits 31 bits as well. Spans then run between colours of
// 0..255, so a row's colour difference times 256 is a short_quotient
// numerator.
bool short_corners(const Corner& p0, const Corner& p1, const Corner& p2) {
    const auto coordinate = [](int v) { return v >= -16384 && v <= 16383; };
    const auto colour = [](int c) { return c >= 0 && c <= 255; };
    return coordinate(p0.x) && coordinate(p0.y) && coordinate(p1.x) && coordinate(p1.y) && coordinate(p2.x) &&
           coordinate(p2.y) && colour(p0.colour) && colour(p1.colour) && colour(p2.colour);
}

int short_edge_step(int start, int end, int n) { return n == 0 ? 0 : ((end - start) * 65536) / n; }

// An edge walked row by row in 16.16. The positions wrap as unsigned sums so
// that the step past the last row is harmless; every position read is a true
// one and fits an int, so its whole part is the 64-bit path's.
struct ShortEdge {
    std::uint32_t x, colour;
    std::uint32_t dx, dc;

    // The edge leaving `from` with the given steps, placed on row y.
    ShortEdge(const Corner& from, int dx_step, int dc_step, int y)
        : x(static_cast<std::uint32_t>(static_cast<std::int64_t>(from.x) * 65536 +
                                       static_cast<std::int64_t>(y - from.y) * dx_step)),
          colour(static_cast<std::uint32_t>(static_cast<std::int64_t>(from.colour) * 65536 +
                                            static_cast<std::int64_t>(y - from.y) * dc_step)),
          dx(static_cast<std::uint32_t>(dx_step)),
          dc(static_cast<std::uint32_t>(dc_step)) {}

    int whole_x() const { return static_cast<std::int32_t>(x) >> 16; }
    int whole_colour() const { return static_cast<std::int32_t>(colour) >> 16; }
    void next() {
        x += dx;
        colour += dc;
    }
};

// span_on_row for the rows of short corners: the same step and clipping in
// 32 bits, the colour step by one multiplication. Clip false: both ends are
// known to lie within the row.
template <bool Clip>
inline void short_span(std::uint8_t* row, const std::uint8_t* end, int x_a, int x_b, int c_a, int c_b) {
    if (x_a > x_b) {
        std::swap(x_a, x_b);
        std::swap(c_a, c_b);
    }
    const int width = x_b - x_a;
    const int numerator = (c_b - c_a) * 256;
    const int step = width < short_divisor_limit ? short_quotient(numerator, width) : numerator / width;
    int start = c_a;
    int left = x_a;
    int right = x_b;
    if constexpr (Clip) {
        if (x_b < 0 || x_a > 319) return;
        // Here -left <= width, so the product stays within the numerator.
        if (left < 0) {
            start = (c_a * 256 + -left * step) >> 8;
            left = 0;
        }
        if (right > 319) right = 319;
    }
    fill_short_span(row + left, right - left + 1, static_cast<std::uint32_t>(start * 256),
                    static_cast<std::uint32_t>(step), end);
}

// gouraud_triangle for short corners sorted by row. Clip false: every x
// lies within 0..319, and so does every span end, lying between two corners.
template <bool Clip>
void short_triangle(const Corner& p0, const Corner& p1, const Corner& p2, Picture& picture) {
    const int n01 = p1.y - p0.y, n12 = p2.y - p1.y, n02 = p2.y - p0.y;
    const int dx02 = short_edge_step(p0.x, p2.x, n02), dc02 = short_edge_step(p0.colour, p2.colour, n02);
    std::uint8_t* const pixels = picture.data();
    const std::uint8_t* const end = pixels + picture.size();
    // Rows first..last between the long edge 0-2 and a short edge.
    const auto half = [pixels, end](int first, int last, ShortEdge long_edge, ShortEdge short_edge) {
        for (int y = first; y <= last; ++y) {
            short_span<Clip>(pixels + static_cast<std::ptrdiff_t>(y) * screen_width, end, long_edge.whole_x(),
                             short_edge.whole_x(), long_edge.whole_colour(), short_edge.whole_colour());
            long_edge.next();
            short_edge.next();
        }
    };
    // Top half: both edges leave corner 0; row y1 is drawn here and again below.
    const int top = std::max(p0.y, 0);
    half(top, std::min(p1.y, 199), ShortEdge(p0, dx02, dc02, top),
         ShortEdge(p0, short_edge_step(p0.x, p1.x, n01), short_edge_step(p0.colour, p1.colour, n01), top));
    // Bottom half: the long edge goes on; the short edge 1-2 restarts at corner 1.
    const int middle = std::max(p1.y, 0);
    half(middle, std::min(p2.y, 199), ShortEdge(p0, dx02, dc02, middle),
         ShortEdge(p1, short_edge_step(p1.x, p2.x, n12), short_edge_step(p1.colour, p2.colour, n12), middle));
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

    if (short_corners(p0, p1, p2)) {
        const auto inside = [](int x) { return x >= 0 && x <= 319; };
        if (inside(p0.x) && inside(p1.x) && inside(p2.x))
            short_triangle<false>(p0, p1, p2, picture);
        else
            short_triangle<true>(p0, p1, p2, picture);
        return;
    }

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

// ------------------------------------------------------------ Plain forms
//
// Everything in 64 bits, so that no corner overflows; for the corners the
// show draws every value also fits 32 bits, and the 64-bit quotients and
// shifts are those of 32-bit arithmetic.

void plain_gouraud_span(int x_a, int x_b, int c_a, int c_b, int y, Picture& picture) {
    std::int64_t left = x_a, right = x_b, from = c_a, to = c_b;
    if (left > right) {
        std::swap(left, right);
        std::swap(from, to);
    }
    // Colour step per pixel in 8.8, truncated toward zero.
    const std::int64_t step = right == left ? 0 : (to - from) * 256 / (right - left);
    if (right < 0 || left > 319 || y < 0 || y > 199) return;
    // Left clip: the steps skipped are added to the start, its fraction dropped.
    std::int64_t start = from;
    if (left < 0) {
        start = (from * 256 + -left * step) >> 8;
        left = 0;
    }
    if (right > 319) right = 319;
    std::int64_t colour = start * 256;
    for (std::int64_t x = left; x <= right; ++x) {
        put_pixel(static_cast<int>(x), y, static_cast<int>((colour >> 8) & 0xFF), picture);
        colour += step;
    }
}

void plain_gouraud_triangle(int x0, int y0, int x1, int y1, int x2, int y2, int c0, int c1, int c2,
                            Picture& picture) {
    // Sorted by row with three conditional swaps; equal rows keep argument order.
    Corner p0{x0, y0, c0}, p1{x1, y1, c1}, p2{x2, y2, c2};
    if (p0.y > p1.y) std::swap(p0, p1);
    if (p0.y > p2.y) std::swap(p0, p2);
    if (p1.y > p2.y) std::swap(p1, p2);
    const auto step = [](std::int64_t from, std::int64_t to, std::int64_t rows) {
        return rows == 0 ? 0 : (to - from) * 65536 / rows;
    };
    const std::int64_t n01 = std::int64_t{p1.y} - p0.y, n12 = std::int64_t{p2.y} - p1.y;
    const std::int64_t n02 = std::int64_t{p2.y} - p0.y;
    const std::int64_t dx01 = step(p0.x, p1.x, n01), dc01 = step(p0.colour, p1.colour, n01);
    const std::int64_t dx12 = step(p1.x, p2.x, n12), dc12 = step(p1.colour, p2.colour, n12);
    const std::int64_t dx02 = step(p0.x, p2.x, n02), dc02 = step(p0.colour, p2.colour, n02);
    const auto span = [&picture](std::int64_t xa, std::int64_t xb, std::int64_t ca, std::int64_t cb, std::int64_t y) {
        if (y >= 0 && y <= 199)
            plain_gouraud_span(whole(xa), whole(xb), whole(ca), whole(cb), static_cast<int>(y), picture);
    };
    // Top half: the long edge 0-2 (a) and the short edge 0-1 (b) leave corner 0.
    std::int64_t xa = std::int64_t{p0.x} * 65536, ca = std::int64_t{p0.colour} * 65536;
    std::int64_t xb = xa, cb = ca;
    for (std::int64_t y = p0.y; y <= p1.y; ++y) {
        span(xa, xb, ca, cb, y);
        xa += dx02;
        ca += dc02;
        xb += dx01;
        cb += dc01;
    }
    // Bottom half from row y1 again: the long edge steps back onto it, the
    // short edge 1-2 starts at corner 1.
    xa -= dx02;
    ca -= dc02;
    xb = std::int64_t{p1.x} * 65536;
    cb = std::int64_t{p1.colour} * 65536;
    for (std::int64_t y = p1.y; y <= p2.y; ++y) {
        span(xa, xb, ca, cb, y);
        xa += dx02;
        ca += dc02;
        xb += dx12;
        cb += dc12;
    }
}

}  // namespace zelkar
