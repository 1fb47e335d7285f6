// Gouraud and textured triangle fillers and lines: the worked spans and
// rows, agreement with their plain forms (row-by-row stepping) for ordinary
// corners, and staying inside the picture and the texture for any corners at
// all, also for the faces the engine cuts at the eye plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine3d/camera.h"
#include "engine3d/render.h"
#include "engine3d/scene_object.h"
#include "picture/picture.h"
#include "raster/gouraud.h"
#include "raster/primitives.h"
#include "raster/short_division.h"
#include "raster/textured.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zelkar::testing {
namespace {

using Pixel = std::pair<int, int>;  // (x, colour)

// A 320 x 200 picture with guard bands before and after it.
class GuardedPicture {
public:
    static constexpr int guard = 4096;
    static constexpr std::uint8_t canary = 0xA5;

    GuardedPicture() : bytes_(std::make_unique<Bytes>()) {
        bytes_->before.fill(canary);
        bytes_->after.fill(canary);
        clear();
    }

    Picture& image() { return bytes_->picture; }
    std::uint8_t at(int x, int y) const { return bytes_->picture[y * 320 + x]; }
    void clear() { bytes_->picture.fill(0); }
    bool guards_intact() const {
        auto is_canary = [](std::uint8_t b) { return b == canary; };
        return std::all_of(bytes_->before.begin(), bytes_->before.end(), is_canary) &&
               std::all_of(bytes_->after.begin(), bytes_->after.end(), is_canary);
    }
    // Non-zero pixels of one row, as (x, colour).
    std::vector<Pixel> row(int y) const {
        std::vector<Pixel> out;
        for (int x = 0; x < 320; ++x)
            if (at(x, y) != 0) out.emplace_back(x, at(x, y));
        return out;
    }
    int lit_count() const {
        return static_cast<int>(std::count_if(bytes_->picture.begin(), bytes_->picture.end(),
                                              [](auto b) { return b != 0; }));
    }
    bool operator==(const GuardedPicture& other) const {
        return bytes_->before == other.bytes_->before && bytes_->picture == other.bytes_->picture &&
               bytes_->after == other.bytes_->after;
    }

private:
    // One block: a write past either end of the picture lands in a guard.
    struct Bytes {
        std::array<std::uint8_t, guard> before;
        Picture picture;
        std::array<std::uint8_t, guard> after;
    };
    static_assert(sizeof(Bytes) == 64000 + 2 * guard);
    std::unique_ptr<Bytes> bytes_;
};

std::vector<Pixel> run(int from, std::vector<int> colours) {
    std::vector<Pixel> out;
    for (int c : colours) out.emplace_back(from++, c);
    return out;
}

// ---------------------------------------------------------------- Gouraud

// Every numerator and divisor the table answers for, against the division.
TEST(ShortQuotient, EqualsTheDivisionOverItsWholeRange) {
    for (int d = 1; d < short_divisor_limit; ++d) {
        for (std::int32_t n = -short_numerator_limit; n <= short_numerator_limit; ++n)
            if (short_quotient(n, d) != n / d) FAIL() << n << " / " << d << " gave " << short_quotient(n, d);
    }
    EXPECT_EQ(short_quotient(65535, 0), 0);
    EXPECT_EQ(short_quotient(-65535, 0), 0);
}

// The 32-bit division where both operands fit, the 64-bit one beyond: the
// division operator's quotient either way, at and past the edges of 32 bits.
TEST(TruncatedQuotient, EqualsTheDivisionInAndPast32Bits) {
    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
    const struct {
        std::int64_t numerator, denominator, quotient;
    } cases[] = {
        {7, 2, 3},           {-7, 2, -3},          {7, -2, -3},          {-7, -2, 3},
        {high, 1, high},     {high, -1, -high},    {low + 1, -1, high},  {low, -1, high + 1},
        {low, 1, low},       {low, 2, low / 2},    {high + 1, 2, 1073741824}, {-(high + 1) * 3, 7, -920350134},
        {12345678901, -1, -12345678901}, {5, high + 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(truncated_quotient(c.numerator, c.denominator), c.quotient) << c.numerator << " / " << c.denominator;
}

TEST(GouraudSpan, WorkedCasesInBothOrders) {
    struct Case {
        int xa, xb, ca, cb;
        std::vector<Pixel> expected;
    };
    const std::vector<Case> cases = {
        {-10, 10, 100, 120, run(0, {110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120})},
        // The left clip drops the fraction: 7 at x = 2 unclipped, 6 here.
        {-3, 4, 0, 10, run(0, {4, 5, 6, 8, 9})},
        {0, 3, 10, 0, run(0, {10, 6, 3, 0})},
        {5, 5, 77, 77, run(5, {77})},
    };
    for (const auto& c : cases) {
        GuardedPicture forward, backward;
        // Colour 0 would vanish among the zero background; offset every colour by 1.
        gouraud_span(c.xa, c.xb, c.ca + 1, c.cb + 1, 7, forward.image());
        gouraud_span(c.xb, c.xa, c.cb + 1, c.ca + 1, 7, backward.image());
        auto expected = c.expected;
        for (auto& p : expected) p.second += 1;
        EXPECT_EQ(forward.row(7), expected) << c.xa << ".." << c.xb;
        EXPECT_TRUE(forward == backward) << c.xa << ".." << c.xb;
    }
}

TEST(GouraudSpan, CutsAtTheRightEdgeAndDropsRowsOutside) {
    GuardedPicture p;
    gouraud_span(310, 400, 60, 60, 0, p.image());
    EXPECT_EQ(p.row(0), run(310, std::vector<int>(10, 60)));
    gouraud_span(0, 319, 60, 60, -1, p.image());
    gouraud_span(0, 319, 60, 60, 200, p.image());
    gouraud_span(-50, -1, 60, 60, 5, p.image());
    gouraud_span(320, 500, 60, 60, 5, p.image());
    EXPECT_EQ(p.lit_count(), 10);
    EXPECT_TRUE(p.guards_intact());
}

TEST(GouraudTriangle, FlatTopDrawsItsTopRowInFull) {
    GuardedPicture p;
    gouraud_triangle(10, 20, 20, 20, 15, 30, 100, 120, 110, p.image());
    // Row 20 from corner 0 to corner 1, colour stepping 2 per pixel.
    EXPECT_EQ(p.row(20), run(10, {100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120}));
    EXPECT_EQ(p.row(30), run(15, {110}));
    EXPECT_TRUE(p.row(31).empty());
}

TEST(GouraudTriangle, AllCornersOnOneRowDrawFirstToSecond) {
    GuardedPicture p;
    gouraud_triangle(10, 5, 14, 5, 200, 5, 60, 64, 220, p.image());
    EXPECT_EQ(p.row(5), run(10, {60, 61, 62, 63, 64}));
    EXPECT_EQ(p.lit_count(), 5);
}

// Corners near the picture, far out, and wholly inside its columns (rows
// too, mostly, down to the last one); light levels mostly, and now and then
// colours well outside 0..255. Drawn over a pattern, so that a pixel written
// beside a span shows as well as one left out. A span of the same ends on
// its own row goes with each triangle.
TEST(GouraudTriangle, MatchesThePlainFormForOrdinaryCorners) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> near(-400, 700);
    std::uniform_int_distribution<int> wide(-16384, 16383);
    std::uniform_int_distribution<int> inside(0, 319);
    std::uniform_int_distribution<int> level(60, 220);
    std::uniform_int_distribution<int> any_colour(-700, 900);
    GuardedPicture ours, plain;
    Picture pattern;
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
    for (int n = 0; n < 5000; ++n) {
        auto coordinate = [&] {
            switch (n % 5) {
                case 3: return wide(rng);
                case 4: return inside(rng);
                default: return near(rng);
            }
        };
        auto colour = [&] { return n % 7 == 6 ? any_colour(rng) : level(rng); };
        const int x0 = coordinate(), y0 = coordinate(), x1 = coordinate(), y1 = coordinate();
        const int x2 = coordinate(), y2 = coordinate();
        const int c0 = colour(), c1 = colour(), c2 = colour();
        ours.image() = pattern;
        plain.image() = pattern;
        gouraud_triangle(x0, y0, x1, y1, x2, y2, c0, c1, c2, ours.image());
        plain_gouraud_triangle(x0, y0, x1, y1, x2, y2, c0, c1, c2, plain.image());
        ASSERT_TRUE(ours == plain) << x0 << "," << y0 << " " << x1 << "," << y1 << " " << x2 << ","
                                       << y2 << " colours " << c0 << "," << c1 << "," << c2;
        gouraud_span(x0, x2, c0, c2, y1, ours.image());
        plain_gouraud_span(x0, x2, c0, c2, y1, plain.image());
        ASSERT_TRUE(ours == plain) << "span " << x0 << ".." << x2 << " on row " << y1 << " colours " << c0
                                       << ".." << c2;
    }
}

// --------------------------------------------------------------- Textured

// 128 x 128 texture whose texel (u, v) is u + 1 on even rows and 200 + v / 2 on odd ones,
// held in a buffer of exactly that size so that a stray read is caught.
std::unique_ptr<Texture> make_texture() {
    auto t = std::make_unique<Texture>();
    for (int v = 0; v < 128; ++v)
        for (int u = 0; u < 128; ++u)
            (*t)[v * 128 + u] = static_cast<std::uint8_t>(v % 2 == 0 ? u + 1 : 200 + v / 2);
    return t;
}

TexturedTriangle make_face(const Texture* texture, std::array<std::array<int, 4>, 3> corners) {
    TexturedTriangle face{};
    for (int i = 0; i < 3; ++i) {
        face.corners[i][0] = corners[i][0];
        face.corners[i][1] = corners[i][1];
        face.uv[i][0] = corners[i][2];
        face.uv[i][1] = corners[i][3];
    }
    face.texture = texture;
    return face;
}

TEST(TexturedTriangle, LeftClipStartsOnTheSteppedTexel) {
    const auto texture = make_texture();
    GuardedPicture p;
    // Flat top from x = -2 (u 10) to x = 6 (u 26), v = 4 throughout.
    textured_triangle(make_face(texture.get(), {{{-2, 50, 10, 4}, {6, 50, 26, 4}, {2, 60, 18, 4}}}),
                      p.image());
    EXPECT_EQ(p.row(50), run(0, {15, 17, 19, 21, 23, 25, 27}));  // texels 14, 16, ..., 26
}

TEST(TexturedTriangle, FlatTopAndSingleTexelRows) {
    const auto texture = make_texture();
    GuardedPicture p;
    textured_triangle(make_face(texture.get(), {{{100, 10, 0, 0}, {110, 10, 10, 0}, {105, 20, 5, 0}}}),
                      p.image());
    EXPECT_EQ(p.row(10), run(100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(p.row(20), run(105, {6}));  // zero-width bottom row: texel (5, 0)
    // Apex on top: its row is one texel wide.
    p.clear();
    textured_triangle(make_face(texture.get(), {{{50, 30, 7, 2}, {40, 40, 0, 2}, {60, 40, 20, 2}}}),
                      p.image());
    EXPECT_EQ(p.row(30), run(50, {8}));
}

TEST(TexturedTriangle, RowsAtTheLeftAndRightEdges) {
    const auto texture = make_texture();
    struct Case {
        int xa, xb;
        std::vector<Pixel> expected;
    };
    const std::vector<Case> cases = {
        {-5, 0, {}},
        {0, 0, run(0, {1})},
        {319, 330, {}},
        {318, 330, run(318, {1, 2})},
    };
    for (const auto& c : cases) {
        GuardedPicture p;
        // Flat top row 100 from xa (u 0) to xb (u = xb - xa): one texel per pixel.
        textured_triangle(make_face(texture.get(), {{{c.xa, 100, 0, 0},
                                                      {c.xb, 100, c.xb - c.xa, 0},
                                                      {c.xa, 110, 0, 0}}}),
                          p.image());
        EXPECT_EQ(p.row(100), c.expected) << c.xa << ".." << c.xb;
    }
}

TEST(TexturedTriangle, FacesWhollyAboveOrBelowDrawNothing) {
    const auto texture = make_texture();
    GuardedPicture p;
    textured_triangle(make_face(texture.get(), {{{0, -30, 0, 0}, {100, -1, 127, 0}, {50, -10, 0, 127}}}),
                      p.image());
    textured_triangle(make_face(texture.get(), {{{0, 200, 0, 0}, {100, 300, 127, 0}, {50, 250, 0, 127}}}),
                      p.image());
    EXPECT_EQ(p.lit_count(), 0);
    // Crossing row 0 and row 199: those rows are drawn like any other.
    textured_triangle(make_face(texture.get(), {{{0, -30, 0, 0}, {300, 100, 127, 0}, {0, 300, 0, 127}}}),
                      p.image());
    EXPECT_FALSE(p.row(0).empty());
    EXPECT_FALSE(p.row(199).empty());
}

TEST(TexturedTriangle, ClippedSpanFallingTowardZeroReadsInsideTheTexture) {
    // Row 0 from x = -1 (u 1) to x = 2 (u 0): the left clip rounds u down to 0
    // and the next texel would be u = -1, one byte before the texture.
    const auto texture = make_texture();
    GuardedPicture p;
    textured_triangle(make_face(texture.get(), {{{-1, 0, 1, 0}, {2, 0, 0, 0}, {-1, 5, 1, 0}}}),
                      p.image());
    EXPECT_EQ(p.row(0), run(0, {1, 1, 1}));
}

// Corners near the picture and far out, texture coordinates anywhere on it.
TEST(TexturedTriangle, MatchesThePlainFormForOrdinaryCorners) {
    const auto texture = make_texture();
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> near(-400, 700);
    std::uniform_int_distribution<int> wide(-16384, 16383);
    std::uniform_int_distribution<int> texel(0, 127);
    GuardedPicture ours, plain;
    for (int n = 0; n < 3000; ++n) {
        auto coordinate = [&] { return n % 4 == 3 ? wide(rng) : near(rng); };
        std::array<std::array<int, 4>, 3> corners{};
        for (auto& c : corners) c = {coordinate(), coordinate(), texel(rng), texel(rng)};
        const TexturedTriangle face = make_face(texture.get(), corners);
        ours.clear();
        plain.clear();
        textured_triangle(face, ours.image());
        plain_textured_triangle(face, plain.image());
        ASSERT_TRUE(ours == plain) << "case " << n;
    }
}

#if defined(__linux__)
// make_texture's texture held against a page mapped without access, so that
// a read past its last texel stops the test in every build, not only under
// the address sanitizer (the quick spans read a few bytes past each texel
// and must keep out of the texture's last bytes' neighbours).
class TextureBeforeAGuardPage {
public:
    TextureBeforeAGuardPage() {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t texture_pages = (sizeof(Texture) + page - 1) / page * page;
        size_ = texture_pages + page;
        void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        base_ = static_cast<std::uint8_t*>(mapped);
        if (mprotect(base_ + texture_pages, page, PROT_NONE) != 0) return;
        texture_ = new (base_ + texture_pages - sizeof(Texture)) Texture(*make_texture());
    }
    ~TextureBeforeAGuardPage() {
        if (base_ != nullptr) munmap(base_, size_);
    }
    TextureBeforeAGuardPage(const TextureBeforeAGuardPage&) = delete;
    TextureBeforeAGuardPage& operator=(const TextureBeforeAGuardPage&) = delete;

    const Texture* get() const { return texture_; }

private:
    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    const Texture* texture_ = nullptr;
};

TEST(TexturedTriangle, SpansEndingOnTheLastTexelsReadNothingPastTheTexture) {
    const TextureBeforeAGuardPage texture;
    ASSERT_NE(texture.get(), nullptr);
    GuardedPicture ours, plain;
    const auto check = [&](const TexturedTriangle& face, const std::string& name) {
        ours.clear();
        plain.clear();
        textured_triangle(face, ours.image());
        plain_textured_triangle(face, plain.image());
        return ours == plain ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << name;
    };
    // Flat tops whose first row runs along the last texture row (or into its
    // last texel) over spans of one round, a round and a bit, and many rounds,
    // in both directions.
    struct Case {
        int u_start, v_start, u_end, v_end;
    };
    // Texel (124, 127) is the last whose 4 bytes lie all inside the texture.
    const Case rows[] = {{0, 127, 127, 127}, {127, 127, 0, 127}, {120, 127, 127, 127}, {125, 127, 127, 127},
                         {0, 127, 124, 127}, {124, 127, 0, 127}, {0, 127, 125, 127},   {125, 127, 0, 127},
                         {100, 100, 127, 127}, {127, 127, 100, 100}, {0, 120, 127, 127}, {127, 0, 127, 127},
                         {0, 126, 127, 126}};
    for (const Case& c : rows) {
        for (const int width : {7, 8, 9, 15, 16, 17, 23, 70, 319}) {
            const TexturedTriangle face = make_face(texture.get(), {{{0, 20, c.u_start, c.v_start},
                                                                    {width, 20, c.u_end, c.v_end},
                                                                    {width / 2, 60, 60, 60}}});
            EXPECT_TRUE(check(face, "width " + std::to_string(width) + " from u " + std::to_string(c.u_start)));
        }
    }
    // Faces of all shapes with corners on the texture's last rows and columns.
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> near(-40, 360);
    std::uniform_int_distribution<int> edge(100, 127);
    for (int n = 0; n < 2000; ++n) {
        std::array<std::array<int, 4>, 3> corners{};
        for (auto& c : corners) c = {near(rng), near(rng), edge(rng), edge(rng)};
        ASSERT_TRUE(check(make_face(texture.get(), corners), "case " + std::to_string(n)));
    }
}
#endif

// ------------------------------------------------------ Any corners at all

// Corners drawn from the whole int range, the range where 16.16 steps
// overflow 32 bits, the picture's edges, and the extremes.
int any_coordinate(std::mt19937& rng) {
    constexpr int lowest = std::numeric_limits<int>::min();
    constexpr int highest = std::numeric_limits<int>::max();
    switch (rng() % 6) {
        case 0: return std::uniform_int_distribution<int>(lowest, highest)(rng);
        case 1: return std::uniform_int_distribution<int>(-70000, 70000)(rng);
        case 2: return std::uniform_int_distribution<int>(-3, 3)(rng);
        case 3: return std::uniform_int_distribution<int>(196, 203)(rng);
        case 4: return std::uniform_int_distribution<int>(316, 323)(rng);
        default: {
            const int extremes[] = {lowest, lowest + 1, highest - 1, highest, -32768, 32767,
                                    -16385, 16384};
            return extremes[rng() % 8];
        }
    }
}

TEST(RasterRobustness, AnyCornersStayInsideThePictureAndTexture) {
    const auto texture = make_texture();
    std::mt19937 rng(20240601);
    GuardedPicture p;
    for (int n = 0; n < 20000; ++n) {
        int c[6];
        for (int& v : c) v = any_coordinate(rng);
        const int colour = static_cast<int>(rng());
        gouraud_triangle(c[0], c[1], c[2], c[3], c[4], c[5], colour, static_cast<int>(rng()),
                         static_cast<int>(rng()), p.image());
        gouraud_span(c[0], c[2], colour, static_cast<int>(rng()), c[1], p.image());
        draw_line(c[0], c[1], c[2], c[3], colour, p.image());

        // uv mostly in range; sometimes anything at all, which the read clamps.
        auto uv = [&] { return rng() % 8 == 0 ? any_coordinate(rng) : static_cast<int>(rng() % 128); };
        textured_triangle(make_face(texture.get(), {{{c[0], c[1], uv(), uv()},
                                                      {c[2], c[3], uv(), uv()},
                                                      {c[4], c[5], uv(), uv()}}}),
                          p.image());
        ASSERT_TRUE(p.guards_intact()) << "case " << n;
        if (n % 64 == 0) p.clear();
    }
}

// Faces cut at the eye plane reach the fillers as fans of triangles whose
// corners can land tens of thousands of pixels off the picture (a point at
// depth 1 projects 256 times its distance from the axis). Random faces
// around the plane, with all three passes: every cut corner carries texture
// coordinates and light levels within their ranges, and nothing is written
// outside the picture or read outside the texture.
TEST(RasterRobustness, FacesCutAtTheEyePlaneStayInsideThePictureAndTexture) {
    const auto texture = make_texture();
    auto object = std::make_unique<SceneObject>();
    std::memset(object.get(), 0, sizeof(SceneObject));
    const Camera camera = scene_camera();
    std::mt19937 rng(4242);
    auto across = [&]() -> float {
        switch (rng() % 4) {
            case 0: return std::uniform_real_distribution<float>(-100000.0f, 100000.0f)(rng);
            case 1: return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng);
            default: return std::uniform_real_distribution<float>(-400.0f, 400.0f)(rng);
        }
    };
    auto depth = [&]() -> float {
        switch (rng() % 5) {
            case 0: return std::uniform_real_distribution<float>(0.0f, 2.0f)(rng);
            case 1: return 1.0f;
            case 2: return std::uniform_real_distribution<float>(-100000.0f, 100000.0f)(rng);
            default: return std::uniform_real_distribution<float>(-300.0f, 500.0f)(rng);
        }
    };
    GuardedPicture p;
    int cut_faces = 0;
    for (int n = 0; n < 4000; ++n) {
        object->vertex_count = 3 + static_cast<int>(rng() % 4);
        object->face_count = 1 + static_cast<int>(rng() % 4);
        for (int v = 1; v <= object->vertex_count; ++v) {
            object->transformed[v][0] = across();
            object->transformed[v][1] = across();
            object->transformed[v][2] = depth() - 400.0f;
            object->rotated_shade_normal[v][2] = std::uniform_real_distribution<float>(-300.0f, 300.0f)(rng);
        }
        for (int f = 1; f <= object->face_count; ++f) {
            ObjectFace& face = object->faces[f];
            for (int c = 0; c < 3; ++c) {
                face.vertex[c] = 1 + static_cast<int>(rng() % static_cast<unsigned>(object->vertex_count));
                face.uv[c][0] = static_cast<int>(rng() % 128);
                face.uv[c][1] = static_cast<int>(rng() % 128);
            }
            face.texture = texture.get();
        }
        project_vertices(*object, camera);
        cull_and_light(*object, camera);
        for (int f = 1; f <= object->face_count; ++f) {
            const ObjectFace& face = object->faces[f];
            if (face.state != face_visible || face.clipped_count == 0) continue;
            ++cut_faces;
            ASSERT_TRUE(face.clipped_count == 3 || face.clipped_count == 4);
            for (int c = 0; c < face.clipped_count; ++c) {
                const ClippedCorner& k = face.clipped[c];
                ASSERT_TRUE(k.u >= 0 && k.u <= 127 && k.v >= 0 && k.v <= 127) << "case " << n;
                ASSERT_TRUE(k.light >= 60 && k.light <= 220) << "case " << n;
            }
        }
        draw_textured_faces(*object, p.image());
        draw_gouraud_faces(*object, p.image());
        draw_wire_faces(*object, camera, 121, p.image());
        ASSERT_TRUE(p.guards_intact()) << "case " << n;
        if (n % 64 == 0) p.clear();
    }
    EXPECT_GT(cut_faces, 500);
}

// Lines with ends anywhere, and with both ends on the picture (the wireframe's
// usual case): drawn from either end, they cover the plain form's pixels.
TEST(RasterRobustness, LinesDrawThePlainFormsPixelsEitherWay) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> column(0, 319), row(0, 199);
    GuardedPicture forward, backward, plain;
    for (int n = 0; n < 8000; ++n) {
        int c[4];
        for (int& v : c) v = any_coordinate(rng);
        if (n % 2 == 1) c[0] = column(rng), c[1] = row(rng), c[2] = column(rng), c[3] = row(rng);
        forward.clear();
        backward.clear();
        plain.clear();
        draw_line(c[0], c[1], c[2], c[3], 1, forward.image());
        draw_line(c[2], c[3], c[0], c[1], 1, backward.image());
        plain_draw_line(c[0], c[1], c[2], c[3], 1, plain.image());
        ASSERT_TRUE(forward == backward) << c[0] << "," << c[1] << " - " << c[2] << "," << c[3];
        ASSERT_TRUE(forward == plain) << c[0] << "," << c[1] << " - " << c[2] << "," << c[3];
        ASSERT_TRUE(forward.guards_intact());
    }
}

}  // namespace
}  // namespace zelkar::testing
