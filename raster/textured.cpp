#include "raster/textured.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "raster/cpu_paths.h"
#include "raster/primitives.h"
#include "raster/short_division.h"

// The gathered span below reads eight texels with one AVX2 instruction, which
// plain C++ does not reach (the compiler's own vector code is slower on the
// short spans a face's rows make). It needs GCC's per-function targets and its
// CPU check; elsewhere the unrolled loop is all there is.
#ifdef ZELKAR_CPU_PATHS
#define ZELKAR_GATHERED_SPANS 1
#include <immintrin.h>
#endif

namespace zelkar {

namespace {

// One traced edge on one screen row: whole x, u and v.
struct EdgeRow {
    std::int32_t x, u, v;
};

struct Corner {
    int x, y, u, v;
};

// 16.16 step from start to end over n rows (or n pixels of a span), truncated
// toward zero; 0 for n = 0. Formed in 64 bits: the same quotient as in 32 bits for corners
// within -16384..16383 (and for any texture coordinates), and no overflow for
// any ints at all.
std::int64_t edge_step(int start, int end, std::int64_t n) {
    if (n == 0) return 0;
    return truncated_quotient((static_cast<std::int64_t>(end) - start) * 65536, n);
}

// Stores the edge from s to e into the rows 0..199 it crosses, as whole
// numbers (arithmetic shift, rounding toward minus infinity). Row y holds the
// start plus (y - s.y) steps, which is where stepping row by row lands, so
// rows outside the picture are jumped over rather than walked.
void trace_edge(const Corner& s, const Corner& e, EdgeRow* rows) {
    const std::int64_t n = static_cast<std::int64_t>(e.y) - s.y;
    const std::int64_t dx = edge_step(s.x, e.x, n);
    const std::int64_t du = edge_step(s.u, e.u, n);
    const std::int64_t dv = edge_step(s.v, e.v, n);
    const std::int64_t x = static_cast<std::int64_t>(s.x) * 65536;
    const std::int64_t u = static_cast<std::int64_t>(s.u) * 65536;
    const std::int64_t v = static_cast<std::int64_t>(s.v) * 65536;
    const int first = std::max(s.y, 0);
    const int last = std::min(e.y, 199);
    for (int y = first; y <= last; ++y) {
        const std::int64_t k = static_cast<std::int64_t>(y) - s.y;
        // Between the edge's ends, so each fits 32 bits.
        rows[y] = {static_cast<std::int32_t>((x + k * dx) >> 16),
                   static_cast<std::int32_t>((u + k * du) >> 16),
                   static_cast<std::int32_t>((v + k * dv) >> 16)};
    }
}

// Whole texel coordinate of a 16.16 value, clamped into 0..127. The left clip
// rounds down, so a coordinate falling toward 0 can reach -1 on the span's
// last texels; the clamp keeps every read inside the texture and changes
// nothing for coordinates already in 0..127.
int texel_coordinate(std::int64_t fixed) {
    const std::int64_t whole = fixed >> 16;
    if (whole < 0) return 0;
    return whole > 127 ? 127 : static_cast<int>(whole);
}

// True when a 16.16 texture coordinate has its whole part in 0..127.
bool on_texture(std::int64_t fixed) { return fixed >= 0 && fixed < std::int64_t{texture_size} * 65536; }

// Pixels 0..last of a span whose 16.16 texture positions, su + i * step_u
// and sv + i * step_v, lie on the texture at every pixel.
void unrolled_span(std::uint8_t* out, const std::uint8_t* texels, std::int32_t su, std::int32_t sv,
                   std::int32_t step_u, std::int32_t step_v, int last) {
    const auto texel = [texels](std::int32_t fu_at, std::int32_t fv_at) {
        return texels[(fu_at >> 16) + (fv_at >> 16) * texture_size];
    };
    // Four pixels a round: the reads do not wait on each other. The
    // positions reached stay within one step past the span's end.
    int i = 0;
    for (; i + 3 <= last; i += 4) {
        out[i] = texel(su, sv);
        out[i + 1] = texel(su + step_u, sv + step_v);
        out[i + 2] = texel(su + 2 * step_u, sv + 2 * step_v);
        out[i + 3] = texel(su + 3 * step_u, sv + 3 * step_v);
        su += 4 * step_u;
        sv += 4 * step_v;
    }
    for (; i <= last; ++i) {
        out[i] = texel(su, sv);
        su += step_u;
        sv += step_v;
    }
}

#ifdef ZELKAR_GATHERED_SPANS

// Whether this CPU runs the gathered span; asked once.
bool gathers_available() {
    static const bool available = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return available;
}

// Pixels out[0..7] from the texels at positions u and v: one gather reads
// the 32-bit words starting at the eight texels and a shuffle keeps each
// word's first byte, so every read reaches three bytes past its texel.
__attribute__((target("avx2"), always_inline)) inline void gathered_round(std::uint8_t* out,
                                                                          const std::uint8_t* texels,
                                                                          __m256i u, __m256i v) {
    // Bytes 0, 4, 8, 12 of each 128-bit half to its front, then the two
    // halves' fronts side by side.
    const __m256i first_bytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i halves = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    const __m256i index = _mm256_add_epi32(_mm256_srai_epi32(u, 16), _mm256_slli_epi32(_mm256_srai_epi32(v, 16), 7));
    const __m256i gathered = _mm256_i32gather_epi32(reinterpret_cast<const int*>(texels), index, 1);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(gathered, first_bytes), halves);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
}

// The unrolled span's pixels for spans of eight or more, eight a round. The
// caller makes sure the span's largest texel index plus 3 stays inside the
// texture. A span not a whole number of rounds ends with a round on its last
// eight pixels, writing some of them twice with the same texels.
__attribute__((target("avx2"))) void gathered_span(std::uint8_t* out, const std::uint8_t* texels,
                                                   std::int32_t su, std::int32_t sv, std::int32_t step_u,
                                                   std::int32_t step_v, int last) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i lane_u = _mm256_mullo_epi32(lane, _mm256_set1_epi32(step_u));
    const __m256i lane_v = _mm256_mullo_epi32(lane, _mm256_set1_epi32(step_v));
    __m256i u = _mm256_add_epi32(_mm256_set1_epi32(su), lane_u);
    __m256i v = _mm256_add_epi32(_mm256_set1_epi32(sv), lane_v);
    const __m256i round_u = _mm256_set1_epi32(8 * step_u);
    const __m256i round_v = _mm256_set1_epi32(8 * step_v);
    int i = 0;
    for (; i + 7 <= last; i += 8) {
        gathered_round(out + i, texels, u, v);
        u = _mm256_add_epi32(u, round_u);
        v = _mm256_add_epi32(v, round_v);
    }
    if (i <= last) {
        const int at = last - 7;
        gathered_round(out + at, texels, _mm256_add_epi32(_mm256_set1_epi32(su + at * step_u), lane_u),
                       _mm256_add_epi32(_mm256_set1_epi32(sv + at * step_v), lane_v));
    }
}

#endif

// One row between the two edge tables' entries a and b, in either order.
// gather: the gathered span may be used.
void draw_row(int y, EdgeRow a, EdgeRow b, const Texture& texture, bool gather, Picture& picture) {
    if (b.x < a.x) std::swap(a, b);
    // Texture steps per pixel in 16.16 from whole end values (0 for one pixel).
    const std::int64_t width = static_cast<std::int64_t>(b.x) - a.x;
    const std::int64_t du = edge_step(a.u, b.u, width);
    const std::int64_t dv = edge_step(a.v, b.v, width);

    std::int64_t u = a.u;
    std::int64_t v = a.v;
    int left = a.x;
    if (left < 0) {
        // Left clip: start at column 0 on the stepped texel, fraction dropped.
        // A span ending at or before column 0 is skipped whole.
        if (b.x <= 0) return;
        const std::int64_t skipped = -static_cast<std::int64_t>(left);
        u = (u * 65536 + skipped * du) >> 16;
        v = (v * 65536 + skipped * dv) >> 16;
        left = 0;
    }
    if (left > 319 || b.x < 0) return;  // wholly off the picture
    int right = b.x;
    if (right > 319) {
        // Right clip: a span starting at column 319 or beyond is skipped whole.
        if (left >= 319) return;
        right = 319;
    }

    // Columns left..right lie inside the picture now.
    std::uint8_t* out = picture.data() + static_cast<std::ptrdiff_t>(y) * screen_width + left;
    const int last = right - left;
    const std::int64_t fu = u * 65536;
    const std::int64_t fv = v * 65536;
    // The coordinates move linearly along the span, so when they lie on the
    // texture at its first and last pixel they do at every pixel between:
    // then no clamp is needed, and the sums, exactly those of the 64-bit
    // stepping, fit 32 bits (the steps too, as the span moves at most 128
    // texels). Only spans the left clip pushed a texel off the edge, or rows
    // of faces whose coordinates lie off the texture, take the careful way.
    if (on_texture(fu) && on_texture(fu + last * du) && on_texture(fv) && on_texture(fv + last * dv)) {
        const auto su = static_cast<std::int32_t>(fu);
        const auto sv = static_cast<std::int32_t>(fv);
        const auto step_u = static_cast<std::int32_t>(last == 0 ? 0 : du);
        const auto step_v = static_cast<std::int32_t>(last == 0 ? 0 : dv);
#ifdef ZELKAR_GATHERED_SPANS
        // Texel indices grow with whole u and whole v, each largest at one end.
        const std::int64_t largest_u = std::max(fu, fu + last * du) >> 16;
        const std::int64_t largest_v = std::max(fv, fv + last * dv) >> 16;
        if (gather && last >= 7 && largest_u + largest_v * texture_size + 3 < texture_size * texture_size) {
            gathered_span(out, texture.data(), su, sv, step_u, step_v, last);
            return;
        }
#else
        (void)gather;
#endif
        unrolled_span(out, texture.data(), su, sv, step_u, step_v, last);
        return;
    }
    std::int64_t cu = fu;
    std::int64_t cv = fv;
    for (int i = 0; i <= last; ++i) {
        out[i] = texture[static_cast<std::size_t>(texel_coordinate(cu) + texel_coordinate(cv) * texture_size)];
        cu += du;
        cv += dv;
    }
}

}  // namespace

void textured_triangle(const TexturedTriangle& triangle, Picture& picture) {
    // A triangle given no texture has nothing to show; drawing nothing beats
    // reading through a null pointer. Every face the scenes draw has one.
    if (triangle.texture == nullptr) return;
    // Corners 1..3 become 0..2, sorted by y with three conditional swaps;
    // equal rows keep their order.
    Corner c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = {triangle.corners[i][0], triangle.corners[i][1], triangle.uv[i][0], triangle.uv[i][1]};
    if (c[0].y > c[1].y) std::swap(c[0], c[1]);
    if (c[0].y > c[2].y) std::swap(c[0], c[2]);
    if (c[1].y > c[2].y) std::swap(c[1], c[2]);

    // short_edge_rows: the two edges through the middle corner; long_edge_rows:
    // top to bottom. Every row drawn below is written here first.
    EdgeRow short_edge_rows[200];
    EdgeRow long_edge_rows[200];
    trace_edge(c[0], c[1], short_edge_rows);
    trace_edge(c[0], c[2], long_edge_rows);
    trace_edge(c[1], c[2], short_edge_rows);  // row y1 ends up holding corner 1 itself

    // Rows y0..y2, cut to the picture.
    int top = c[0].y;
    int bottom = c[2].y;
    if (top < 0) top = 0;
    if (top > 199) return;
    if (bottom > 199) bottom = 199;
    if (bottom < 0) return;
    if (top > bottom) return;
#ifdef ZELKAR_GATHERED_SPANS
    const bool gather = gathers_available();
#else
    const bool gather = false;
#endif
    for (int y = top; y <= bottom; ++y)
        draw_row(y, short_edge_rows[y], long_edge_rows[y], *triangle.texture, gather, picture);
}

// ------------------------------------------------------------ Plain form
//
// Everything in 64 bits, so that no corner overflows; for the corners the
// show draws every value also fits 32 bits, and the 64-bit quotients and
// shifts are those of 32-bit arithmetic.

void plain_textured_triangle(const TexturedTriangle& triangle, Picture& picture) {
    if (triangle.texture == nullptr) return;
    const Texture& texture = *triangle.texture;
    Corner c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = {triangle.corners[i][0], triangle.corners[i][1], triangle.uv[i][0], triangle.uv[i][1]};
    if (c[0].y > c[1].y) std::swap(c[0], c[1]);
    if (c[0].y > c[2].y) std::swap(c[0], c[2]);
    if (c[1].y > c[2].y) std::swap(c[1], c[2]);

    // Each edge from its top corner down, row by row, into the rows 0..199 it
    // crosses: the edges 0-1 and then 1-2 (which writes row y1 last) into
    // one table, the long edge 0-2 into the other.
    const auto step = [](std::int64_t from, std::int64_t to, std::int64_t n) {
        return n == 0 ? 0 : (to - from) * 65536 / n;
    };
    const auto trace = [&step](const Corner& s, const Corner& e, EdgeRow* rows) {
        const std::int64_t n = std::int64_t{e.y} - s.y;
        const std::int64_t dx = step(s.x, e.x, n), du = step(s.u, e.u, n), dv = step(s.v, e.v, n);
        std::int64_t x = std::int64_t{s.x} * 65536, u = std::int64_t{s.u} * 65536, v = std::int64_t{s.v} * 65536;
        for (std::int64_t y = s.y; y <= e.y; ++y) {
            if (y >= 0 && y <= 199)
                rows[y] = {static_cast<std::int32_t>(x >> 16), static_cast<std::int32_t>(u >> 16),
                           static_cast<std::int32_t>(v >> 16)};
            x += dx;
            u += du;
            v += dv;
        }
    };
    EdgeRow short_edge_rows[200];
    EdgeRow long_edge_rows[200];
    trace(c[0], c[1], short_edge_rows);
    trace(c[0], c[2], long_edge_rows);
    trace(c[1], c[2], short_edge_rows);

    const int top = std::max(c[0].y, 0);
    const int bottom = std::min(c[2].y, 199);
    for (int y = top; y <= bottom; ++y) {
        EdgeRow a = short_edge_rows[y], b = long_edge_rows[y];
        if (b.x < a.x) std::swap(a, b);
        // Texture steps per pixel in 16.16 (0 for one pixel).
        const std::int64_t width = std::int64_t{b.x} - a.x;
        const std::int64_t du = step(a.u, b.u, width), dv = step(a.v, b.v, width);
        std::int64_t left = a.x, right = b.x, u = a.u, v = a.v;
        // Left clip: start at column 0 on the stepped texel, fraction dropped;
        // a span ending at or before column 0 is skipped whole.
        if (left < 0) {
            if (right <= 0) continue;
            u = (u * 65536 + -left * du) >> 16;
            v = (v * 65536 + -left * dv) >> 16;
            left = 0;
        }
        if (left > 319 || right < 0) continue;
        // Right clip: a span starting at column 319 or beyond is skipped whole.
        if (right > 319) {
            if (left >= 319) continue;
            right = 319;
        }
        std::int64_t fu = u * 65536, fv = v * 65536;
        for (std::int64_t x = left; x <= right; ++x) {
            const int tu = texel_coordinate(fu), tv = texel_coordinate(fv);
            put_pixel(static_cast<int>(x), y, texture[static_cast<std::size_t>(tu + tv * texture_size)], picture);
            fu += du;
            fv += dv;
        }
    }
}

}  // namespace zelkar
