// Prints the colours of the four scenes' palettes, built in show order, one
// line a scene: the letter, then 256 "red,green,blue" entries.
#include <cstdio>

#include "display/palettes.h"

int main() {
    using namespace zelkar;
    const struct {
        char letter;
        void (*build)();
    } scenes[] = {{'A', build_intro_palette}, {'B', build_twin_palette}, {'C', build_cube_palette},
                  {'D', build_plasma_palette}};
    for (const auto& scene : scenes) {
        scene.build();
        std::printf("%c", scene.letter);
        for (const PaletteEntry& entry : PaletteTable) std::printf(" %d,%d,%d", entry.red, entry.green, entry.blue);
        std::printf("\n");
    }
    return 0;
}
