// The CPU enlargement of the picture: its place in the window, its maps at the
// sizes people use, and which rows an expansion writes.
#include "ports/desktop/scaled_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zelkar {
namespace {

TEST(PlacePicture, FillsHeightOrWidthAt4By3Centred) {
    struct Case {
        int width, height;
        PixelBox box;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},        {1280, 960, {0, 0, 1280, 960}},  {1920, 1080, {240, 0, 1440, 1080}},
        {1366, 768, {171, 0, 1024, 768}},    {1000, 1000, {0, 125, 1000, 750}}, {321, 240, {0, 0, 320, 240}},
        {1, 1, {0, 0, 1, 0}},                {0, 480, {}},                      {640, -1, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(place_picture(c.width, c.height), c.box) << c.width << " x " << c.height;
}

TEST(FittingWindowScale, LargestMultipleOf320By240ThatFitsWithItsFrame) {
    struct Case {
        int usable_width, usable_height, frame_width, frame_height, most, scale;
    };
    const Case cases[] = {
        {1280, 720, 0, 0, 16, 3},     // 960 x 720 fits exactly without a frame
        {1280, 720, 2, 24, 16, 2},    // but not under a title bar
        {1024, 768, 2, 24, 16, 3},    // 960 x 744 with it
        {1024, 768, 2, 49, 16, 2},    // one row too tall
        {1366, 740, 8, 40, 16, 2},    // a laptop with a panel
        {1920, 1050, 8, 40, 16, 4},
        {3840, 2160, 0, 0, 8, 8},     // no larger than asked
        {300, 200, 0, 0, 16, 1},      // nothing fits: the smallest
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitting_window_scale(c.usable_width, c.usable_height, c.frame_width, c.frame_height, c.most), c.scale)
            << c.usable_width << " x " << c.usable_height << " less " << c.frame_width << " x " << c.frame_height;
    }
}

// The map as runs: each source index repeated `runs[i % runs.size()]` times.
std::vector<std::uint16_t> from_runs(const std::vector<int>& runs, int sources) {
    std::vector<std::uint16_t> map;
    for (int source = 0; source < sources; ++source) {
        map.insert(map.end(), static_cast<std::size_t>(runs[static_cast<std::size_t>(source) % runs.size()]),
                   static_cast<std::uint16_t>(source));
    }
    return map;
}

TEST(PictureScaler, MapsTakeThePixelUnderEachShownCentre) {
    // 640 x 480: columns doubled, a source row 2.4 rows tall; 1280 x 960: 4 and
    // 4.8; 1920 x 1080 shows 1440 x 1080: 4.5 and 5.4.
    struct Case {
        int width, height;
        std::vector<int> column_runs, row_runs;
    };
    const Case cases[] = {
        {640, 480, {2}, {2, 3, 2, 3, 2}},
        {1280, 960, {4}, {5, 5, 4, 5, 5}},
        {1440, 1080, {4, 5}, {5, 6, 5, 6, 5}},
    };
    PictureScaler scaler;
    for (const Case& c : cases) {
        scaler.resize(c.width, c.height);
        const auto columns = scaler.columns();
        const auto rows = scaler.rows();
        EXPECT_EQ(std::vector<std::uint16_t>(columns.begin(), columns.end()), from_runs(c.column_runs, 320)) << c.width;
        EXPECT_EQ(std::vector<std::uint16_t>(rows.begin(), rows.end()), from_runs(c.row_runs, 200)) << c.height;
    }
}

// A picture with a different index at most places, and colours that tell the indices apart.
Picture pattern(int seed) {
    Picture picture{};
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) picture[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(x + 3 * y + seed);
    }
    return picture;
}

PixelColours colours_of(std::uint32_t base) {
    PixelColours colours{};
    for (std::uint32_t i = 0; i < 256; ++i) colours[i] = base + i * 0x010203u;
    return colours;
}

constexpr std::uint32_t untouched = 0xDEADBEEFu;

// Window pixels with room to the right of each row, all `untouched`.
struct Pixels {
    Pixels(int width, int height) : pitch(width * 4 + 12), words(static_cast<std::size_t>(pitch / 4 * height), untouched) {}
    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(words.data()); }
    std::uint32_t at(int x, int y) const { return words[static_cast<std::size_t>(y * pitch / 4 + x)]; }
    void reset() { std::fill(words.begin(), words.end(), untouched); }
    int pitch;
    std::vector<std::uint32_t> words;
};

// Every shown pixel is the colour of its mapped source pixel; the rest of each row is left alone.
void expect_shown(const PictureScaler& scaler, const Pixels& pixels, const Picture& picture, const PixelColours& colours) {
    for (int y = 0; y < scaler.height(); ++y) {
        const int source_row = scaler.rows()[static_cast<std::size_t>(y)];
        for (int x = 0; x < scaler.width(); ++x) {
            const int source = source_row * 320 + scaler.columns()[static_cast<std::size_t>(x)];
            ASSERT_EQ(pixels.at(x, y), colours[picture[static_cast<std::size_t>(source)]]) << x << ", " << y;
        }
        for (int x = scaler.width(); x < pixels.pitch / 4; ++x) ASSERT_EQ(pixels.at(x, y), untouched) << x << ", " << y;
    }
}

TEST(PictureScaler, ExpandsEveryRowThroughTheMaps) {
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1440, 1080}, std::pair{333, 250}, std::pair{160, 120}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        PictureScaler scaler;
        scaler.resize(width, height);
        Pixels pixels(width, height);
        const Picture picture = pattern(0);
        const auto bands = scaler.expand(picture, colours_of(0xFF000000u), pixels.data(), pixels.pitch);
        ASSERT_EQ(bands.size(), 1u);
        EXPECT_EQ(bands[0], (RowBand{0, height}));
        expect_shown(scaler, pixels, picture, colours_of(0xFF000000u));
    }
}

TEST(PictureScaler, WritesOnlyTheRowsThatChanged) {
    PictureScaler scaler;
    scaler.resize(640, 480);
    Pixels pixels(640, 480);
    Picture picture = pattern(0);
    const PixelColours colours = colours_of(0xFF000000u);
    scaler.expand(picture, colours, pixels.data(), pixels.pitch);

    // The same picture again writes nothing.
    pixels.reset();
    EXPECT_TRUE(scaler.expand(picture, colours, pixels.data(), pixels.pitch).empty());
    EXPECT_EQ(pixels.at(0, 0), untouched);

    // Source rows 0, 1 (touching: one band) and 199 change: shown rows 0-4 and 478-479.
    picture[5] = 99;
    picture[320 + 7] = 99;
    picture[199 * 320] = 99;
    auto bands = scaler.expand(picture, colours, pixels.data(), pixels.pitch);
    EXPECT_EQ(std::vector<RowBand>(bands.begin(), bands.end()), (std::vector<RowBand>{{0, 5}, {478, 2}}));
    EXPECT_EQ(pixels.at(5 * 2, 0), colours[99]);
    EXPECT_EQ(pixels.at(0, 5), untouched);
    EXPECT_EQ(pixels.at(0, 478), colours[99]);

    // New colours, a forgotten window and a new size each write every row.
    const PixelColours other = colours_of(0xFF102030u);
    bands = scaler.expand(picture, other, pixels.data(), pixels.pitch);
    EXPECT_EQ(std::vector<RowBand>(bands.begin(), bands.end()), (std::vector<RowBand>{{0, 480}}));
    expect_shown(scaler, pixels, picture, other);
    scaler.forget();
    EXPECT_EQ(scaler.expand(picture, other, pixels.data(), pixels.pitch).size(), 1u);
    scaler.resize(640, 480);
    EXPECT_EQ(scaler.expand(picture, other, pixels.data(), pixels.pitch).size(), 1u);
}

TEST(PictureScaler, ARowShownNowhereWritesNothing) {
    // 120 rows for 200: source row 1 falls between shown rows 0 and 1.
    PictureScaler scaler;
    scaler.resize(160, 120);
    ASSERT_EQ(scaler.rows()[0], 0);
    ASSERT_EQ(scaler.rows()[1], 2);
    Pixels pixels(160, 120);
    Picture picture = pattern(0);
    const PixelColours colours = colours_of(0xFF000000u);
    scaler.expand(picture, colours, pixels.data(), pixels.pitch);
    picture[320] = 77;
    EXPECT_TRUE(scaler.expand(picture, colours, pixels.data(), pixels.pitch).empty());
}

TEST(PictureScaler, NothingShownInAnEmptyWindow) {
    PictureScaler scaler;
    scaler.resize(0, 0);
    EXPECT_TRUE(scaler.columns().empty());
    EXPECT_TRUE(scaler.expand(pattern(0), colours_of(0), nullptr, 0).empty());
}

}  // namespace
}  // namespace zelkar
