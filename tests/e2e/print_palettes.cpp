// Prints the colours of the four scenes' palettes, one line a scene: the letter, then 256 "red,green,blue" entries.
#include <cstdio>

#include "scenes/palettes.h"

int main() {
    using namespace zelkar;
    const struct {
        char letter;
        Palette (*build)();
    } scenes[] = {{'A', fire_palette}, {'B', solids_palette}, {'C', textured_cube_palette}, {'D', plasma_palette}};
    for (const auto& scene : scenes) {
        std::printf("%c", scene.letter);
        for (const PaletteEntry& entry : scene.build()) std::printf(" %d,%d,%d", entry.red, entry.green, entry.blue);
        std::printf("\n");
    }
    return 0;
}
