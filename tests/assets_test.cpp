// The PCX decoder on hand-made runs, and the built-in pictures against what
// the scenes rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "assets/app_icon.h"
#include "assets/pcx.h"
#include "scenes/fire.h"
#include "scenes/plasma.h"
#include "scenes/solids.h"
#include "scenes/textured_cube.h"

namespace zelkar::testing {
namespace {

// A PCX file around `data`: a blank header, the pixel data, the marker and a
// palette whose byte k is k % 251.
std::vector<std::uint8_t> pcx_file(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> file;
    file.reserve(128 + data.size() + 769);
    file.resize(128, 0);
    for (std::uint8_t b : data) file.push_back(b);
    file.push_back(12);
    for (int k = 0; k < 768; ++k) file.push_back(static_cast<std::uint8_t>(k % 251));
    return file;
}

TEST(DecodePcx, RunsLiteralsAndTheCountLimit) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> data;
        int count;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {"run of five", {0xC5, 7}, 5, {7, 7, 7, 7, 7}},
        {"empty run writes nothing", {0xC0, 9, 3}, 1, {3}},
        {"0xBF is one pixel", {0xBF}, 1, {191}},
        {"run of one for a high value", {0xC1, 0xC8, 4}, 2, {0xC8, 4}},
        {"longest run", {0xFF, 1}, 63, std::vector<std::uint8_t>(63, 1)},
        {"run cut at the count", {0xC5, 7}, 3, {7, 7, 7}},
        {"literal after a run", {0xC2, 9, 0x10, 0xC3, 0}, 6, {9, 9, 0x10, 0, 0, 0}},
        // Short data: decoding stops at the marker, the rest keeps its bytes.
        {"data runs out before the count", {5}, 3, {5, 0xAA, 0xAA}},
        {"a run's value byte would be the marker", {3, 0xC4}, 5, {3, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"no pixels asked", {0xC5, 7}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file = pcx_file(c.data);
        std::vector<std::uint8_t> out(c.count + 16, 0xAA);
        const std::optional<PcxPalette> palette = decode_pcx(c.count, out.data(), file.data(), file.size());
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin()));
        // Nothing past the requested count is written.
        EXPECT_TRUE(std::all_of(out.begin() + c.count, out.end(), [](std::uint8_t v) { return v == 0xAA; }));
        ASSERT_TRUE(palette.has_value());
        EXPECT_TRUE(std::equal(palette->begin(), palette->end(), file.end() - 768));
    }
}

TEST(DecodePcx, NegativeCountWritesNothing) {
    const std::vector<std::uint8_t> file = pcx_file({0xC5, 7});
    std::uint8_t out[8] = {};
    EXPECT_TRUE(decode_pcx(-1, out, file.data(), file.size()).has_value());
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](std::uint8_t v) { return v == 0; }));
}

TEST(DecodePcx, FileTooShortForAPaletteIsLeftAlone) {
    const std::vector<std::uint8_t> file(128 + 768, 0xC5);
    std::vector<std::uint8_t> out(8, 0xAA);
    EXPECT_FALSE(decode_pcx(8, out.data(), file.data(), file.size()).has_value());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t v) { return v == 0xAA; }));
}

// Every table of rectangles the scenes cut out of the title sheet.
constexpr std::span<const TitlePiece> scene_title_pieces[] = {
    FireScene::title_pieces, SolidsScene::title_pieces, TexturedCubeScene::title_pieces, PlasmaScene::greetings};

int le16(const std::uint8_t* at) { return at[0] | (at[1] << 8); }

// The layout the decoder relies on, and that the pixel data runs out exactly
// at the marker with the last pixel.
void expect_decoder_layout(const std::uint8_t* file, std::size_t size, int width, int height) {
    EXPECT_EQ(file[0], 10);
    EXPECT_EQ(file[1], 5);   // version
    EXPECT_EQ(file[2], 1);   // run-length coded
    EXPECT_EQ(file[3], 8);   // bits per pixel
    EXPECT_EQ(le16(file + 8) + 1, width);
    EXPECT_EQ(le16(file + 10) + 1, height);
    EXPECT_EQ(file[65], 1);  // planes
    EXPECT_EQ(le16(file + 66), width);
    EXPECT_EQ(file[size - 769], 12);
    std::size_t in = 128;
    long pixels = 0;
    while (pixels < static_cast<long>(width) * height) {
        if (file[in] >= 192) {
            pixels += file[in] & 63;
            in += 2;
        } else {
            ++pixels;
            ++in;
        }
    }
    EXPECT_EQ(pixels, static_cast<long>(width) * height);
    EXPECT_EQ(in, size - 769);
}

TEST(BuiltInPictures, TitleSheetHasLetteringInEveryPieceAndOnlyTwoValues) {
    expect_decoder_layout(title_pcx, title_pcx_size, 320, 200);
    static Picture decoded;
    decoded.fill(0xAA);
    const std::optional<PcxPalette> palette = decode_pcx(64000, decoded.data(), title_pcx, title_pcx_size);
    ASSERT_TRUE(palette.has_value());
    EXPECT_TRUE(std::equal(palette->begin(), palette->end(), title_pcx + title_pcx_size - 768));
    const Picture& title = title_picture();
    EXPECT_EQ(decoded, title);  // every pixel decoded, none left from before
    for (int i = 0; i < 64000; ++i) ASSERT_TRUE(title[i] == 0 || title[i] == 255) << i;
    int pieces = 0;
    for (std::span<const TitlePiece> table : scene_title_pieces) {
        for (const TitlePiece& r : table) {
            int letter_pixels = 0;
            for (int y = r.top; y <= r.bottom; ++y)
                for (int x = r.left; x <= r.right; ++x) letter_pixels += title[y * 320 + x] == 0;
            // A legible word covers a fair share of its rectangle.
            const int area = (r.right - r.left + 1) * (r.bottom - r.top + 1);
            EXPECT_GT(letter_pixels, area / 10) << "(" << r.left << ", " << r.top << ")";
            ++pieces;
        }
    }
    EXPECT_EQ(pieces, 18);
    // All lettering lies in rows 6 to 88.
    for (int i = 0; i < 64000; ++i)
        if (title[i] == 0) {
            ASSERT_TRUE(i / 320 >= 6 && i / 320 <= 88) << i;
        }
}

TEST(BuiltInPictures, TextureIsAFaceOnBackgroundZeroWithItsOwnLight) {
    expect_decoder_layout(texture_pcx, texture_pcx_size, 128, 128);
    CubeTexture decoded;
    decoded.fill(0x55);
    decode_pcx(16384, decoded.data(), texture_pcx, texture_pcx_size);
    const CubeTexture& texture = cube_texture();
    EXPECT_EQ(decoded, texture);  // every texel decoded, none left from before
    const std::uint8_t* palette = texture_pcx + texture_pcx_size - 768;
    EXPECT_TRUE(std::equal(cube_texture_palette().begin(), cube_texture_palette().end(), palette));
    EXPECT_EQ(std::vector<int>(palette + 240 * 3, palette + 241 * 3), (std::vector<int>{214, 214, 198}));
    EXPECT_EQ(std::vector<int>(palette + 255 * 3, palette + 256 * 3), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(std::vector<int>(palette, palette + 3), (std::vector<int>{0, 0, 0}));
    // Background in the corners; a face filling the middle in many shades.
    for (int corner : {0, 127, 127 * 128, 16383}) EXPECT_EQ(texture[corner], 0);
    EXPECT_NE(texture[64 * 128 + 64], 0);
    const long face = std::count_if(texture.begin(), texture.end(), [](std::uint8_t v) { return v != 0; });
    EXPECT_GT(face, 16384 / 2);
    std::vector<bool> used(256);
    for (std::uint8_t v : texture) used[v] = true;
    EXPECT_GT(std::count(used.begin(), used.end(), true), 60);
}

TEST(BuiltInPictures, GlowIsASoftSpotWithinItsExtent) {
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            const int v = glow_sprite[y * 80 + x];
            const bool centre = (x == 37 || x == 38) && y >= 26 && y <= 28;
            EXPECT_EQ(v == 30, centre) << x << ", " << y;
            EXPECT_LE(v, 30);
            if (v != 0) {
                EXPECT_TRUE(x >= 14 && x <= 61 && y <= 55) << x << ", " << y;
            }
            // Smooth: neighbours differ by a few steps at most.
            if (x > 0) {
                EXPECT_LE(std::abs(v - glow_sprite[y * 80 + x - 1]), 3) << x << ", " << y;
            }
            if (y > 0) {
                EXPECT_LE(std::abs(v - glow_sprite[(y - 1) * 80 + x]), 3) << x << ", " << y;
            }
        }
    }
    // Wide enough to be seen: it reaches well towards its borders.
    EXPECT_NE(glow_sprite[27 * 80 + 17], 0);
    EXPECT_NE(glow_sprite[5 * 80 + 37], 0);
}

TEST(BuiltInPictures, IconUsesSixteenColours) {
    for (std::uint8_t p : app_icon_pixels) ASSERT_LT(p, 16);
    EXPECT_GT(std::count(std::begin(app_icon_pixels), std::end(app_icon_pixels), 10), 30);  // the red letter
}

}  // namespace
}  // namespace zelkar::testing
