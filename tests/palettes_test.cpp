// The four scene palettes: telling entries, and the bytes each one leaves alone.
#include <gtest/gtest.h>

#include <cstring>

#include "assets/pcx.h"
#include "display/palettes.h"

namespace zelkar::testing {
namespace {

struct Colour {
    int entry, red, green, blue;
};

void expect_colours(std::initializer_list<Colour> colours) {
    for (const Colour& c : colours) {
        const PaletteEntry& e = PaletteTable[c.entry];
        EXPECT_EQ(e.red, c.red) << "entry " << c.entry;
        EXPECT_EQ(e.green, c.green) << "entry " << c.entry;
        EXPECT_EQ(e.blue, c.blue) << "entry " << c.entry;
    }
}

void expect_flags_zero() {
    for (int i = 0; i < 256; ++i) EXPECT_EQ(PaletteTable[i].flags, 0) << "entry " << i;
}

class Palettes : public ::testing::Test {
protected:
    void SetUp() override { std::memset(PaletteTable, 0, sizeof PaletteTable); }
};

TEST_F(Palettes, IntroRunsFromBlackThroughBlueToWhiteWithOneRed) {
    build_intro_palette();
    expect_colours({{0, 0, 0, 0},
                    {1, 0, 0, 12},
                    {21, 0, 0, 252},
                    {22, 0, 0, 255},
                    {23, 63, 63, 255},
                    {26, 252, 252, 255},
                    {27, 255, 255, 255},
                    {253, 255, 255, 255},
                    {254, 255, 0, 0},
                    {255, 255, 255, 255}});
    expect_flags_zero();
}

TEST_F(Palettes, TwinKeepsEntryZeroAndLettersInWhite) {
    build_intro_palette();
    PaletteTable[0] = {1, 2, 3, 0};  // not written by the scene B builder
    build_twin_palette();
    expect_colours({{0, 1, 2, 3},
                    {1, 255, 255, 255},
                    {2, 123, 126, 125},
                    {64, 5, 50, 21},
                    {76, 2, 38, 10},
                    {100, 17, 19, 2},
                    {128, 68, 5, 14},
                    {150, 123, 2, 39},
                    {200, 235, 19, 128},
                    {228, 255, 42, 183},
                    {255, 236, 71, 225}});
    expect_flags_zero();
    // Red tops out at 255 without wrapping; green never passes 126 but at entry 1.
    for (int i = 2; i < 256; ++i) {
        EXPECT_GE(PaletteTable[i].red, 2) << i;
        EXPECT_LE(PaletteTable[i].green, 126) << i;
    }
}

TEST_F(Palettes, CubeTakesTheTexturePaletteAndDecodesTheTexture) {
    std::memset(CubeTexture, 0x55, sizeof CubeTexture);
    build_cube_palette();
    expect_colours({{0, 0, 0, 0}, {240, 214, 214, 198}, {255, 255, 255, 255}});
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(PaletteTable[i].red, texture_pcx[texture_pcx_size - 768 + 3 * i]) << i;
        EXPECT_EQ(PaletteTable[i].blue, texture_pcx[texture_pcx_size - 768 + 3 * i + 2]) << i;
    }
    EXPECT_EQ(std::memcmp(PcxPalette, texture_pcx + texture_pcx_size - 768, 768), 0);
    EXPECT_EQ(CubeTexture[0], 0);  // the background, not what the buffer held before
    expect_flags_zero();
}

TEST_F(Palettes, PlasmaRampsAndUntouchedFlags) {
    for (PaletteEntry& e : PaletteTable) e.flags = 7;
    build_plasma_palette();
    expect_colours({{0, 0, 0, 0},
                    {1, 0, 0, 0},
                    {2, 1, 1, 1},
                    {63, 41, 41, 41},
                    {64, 41, 41, 41},
                    {127, 121, 121, 125},
                    {128, 121, 121, 125},
                    {129, 121, 121, 127},
                    {191, 85, 87, 255},
                    {192, 85, 87, 255},
                    {193, 84, 86, 251},
                    {254, 2, 2, 5},
                    {255, 0, 0, 0}});
    for (int i = 0; i < 256; ++i) EXPECT_EQ(PaletteTable[i].flags, 7) << i;
}

TEST_F(Palettes, ScenesInShowOrderLeaveEntryZeroBlackAndFlagsZero) {
    for (void (*build)() : {build_intro_palette, build_twin_palette, build_cube_palette, build_plasma_palette}) {
        build();
        expect_colours({{0, 0, 0, 0}});
        expect_flags_zero();
    }
}

}  // namespace
}  // namespace zelkar::testing
