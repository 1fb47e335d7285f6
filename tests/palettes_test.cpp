// The four scene palettes: telling entries, and the entries each one shares
// with the scene before it in the show.
#include <gtest/gtest.h>

#include "assets/pcx.h"
#include "scenes/palettes.h"

namespace zelkar::testing {
namespace {

struct Colour {
    int entry, red, green, blue;
};

// Checks only the listed entries, naming the entry index on each mismatch so a failure points at
// the palette slot that differs; entries not listed go unchecked.
void expect_colours(const Palette& palette, std::initializer_list<Colour> colours) {
    for (const Colour& c : colours) {
        const PaletteEntry& e = palette[c.entry];
        EXPECT_EQ(e.red, c.red) << "entry " << c.entry;
        EXPECT_EQ(e.green, c.green) << "entry " << c.entry;
        EXPECT_EQ(e.blue, c.blue) << "entry " << c.entry;
    }
}

// All 256 entries must carry flags 0, which assumes a Palette indexed 0 to 255.
void expect_flags_zero(const Palette& palette) {
    for (int i = 0; i < 256; ++i) EXPECT_EQ(palette[i].flags, 0) << "entry " << i;
}

TEST(Palettes, FireRunsFromBlackThroughBlueToWhiteWithOneRed) {
    const Palette palette = fire_palette();
    // The samples pin the blue climb (12 at entry 1, 252 at 21, 255 at 22), the run toward white
    // from 23 to 27, and 254 as the one pure red between whites at 253 and 255.
    expect_colours(palette, {{0, 0, 0, 0},
                             {1, 0, 0, 12},
                             {21, 0, 0, 252},
                             {22, 0, 0, 255},
                             {23, 63, 63, 255},
                             {26, 252, 252, 255},
                             {27, 255, 255, 255},
                             {253, 255, 255, 255},
                             {254, 255, 0, 0},
                             {255, 255, 255, 255}});
    expect_flags_zero(palette);
}

TEST(Palettes, SolidsKeepTheFireBlackAtZeroAndLetterInWhite) {
    const Palette palette = solids_palette();
    // Entry 0 is scene A's, which scene B never changes.
    EXPECT_EQ(palette[0].red, fire_palette()[0].red);
    EXPECT_EQ(palette[0].green, fire_palette()[0].green);
    EXPECT_EQ(palette[0].blue, fire_palette()[0].blue);
    // Entry 1 is the white the lettering uses; the samples from 2 upward fix the scene's own
    // colours.
    expect_colours(palette, {{0, 0, 0, 0},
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
    expect_flags_zero(palette);
    // Red tops out at 255 without wrapping; green never passes 126 but at entry 1.
    for (int i = 2; i < 256; ++i) {
        EXPECT_GE(palette[i].red, 2) << i;
        EXPECT_LE(palette[i].green, 126) << i;
    }
}

TEST(Palettes, TexturedCubeTakesThePaletteStoredWithTheTexture) {
    const Palette palette = textured_cube_palette();
    expect_colours(palette, {{0, 0, 0, 0}, {240, 214, 214, 198}, {255, 255, 255, 255}});
    for (int i = 0; i < 256; ++i) {
        // The last 768 bytes of texture_pcx are read as 256 red, green, blue triples, so entry i
        // starts at size - 768 + 3i; for example, entry 1's green sits at size - 764.
        EXPECT_EQ(palette[i].red, texture_pcx[texture_pcx_size - 768 + 3 * i]) << i;
        EXPECT_EQ(palette[i].green, texture_pcx[texture_pcx_size - 768 + 3 * i + 1]) << i;
        EXPECT_EQ(palette[i].blue, texture_pcx[texture_pcx_size - 768 + 3 * i + 2]) << i;
    }
    expect_flags_zero(palette);
}

TEST(Palettes, PlasmaRampsWithTheFlagsTheCubeLeft) {
    const Palette palette = plasma_palette();
    // The pairs 63/64, 127/128 and 191/192 match, so the colour repeats across each quarter
    // boundary, and entry 255 ends back at black.
    expect_colours(palette, {{0, 0, 0, 0},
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
    // Scene D writes only colours: its flags are scene C's.
    const Palette cube = textured_cube_palette();
    // The comparison is against a freshly built cube palette, so it holds whatever flags scene C
    // sets, zero included.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(palette[i].flags, cube[i].flags) << i;
}

TEST(Palettes, EveryScenesEntryZeroIsBlackAndItsFlagsZero) {
    // Each builder is taken as a plain function pointer, so all four must keep the signature
    // Palette().
    for (Palette (*build)() : {fire_palette, solids_palette, textured_cube_palette, plasma_palette}) {
        const Palette palette = build();
        expect_colours(palette, {{0, 0, 0, 0}});
        expect_flags_zero(palette);
    }
}

}  // namespace
}  // namespace zelkar::testing
