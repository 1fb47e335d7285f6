// The palettes of the four scenes, built in place in one table.
#pragma once

#include "picture/picture.h"

namespace zelkar {

// The in-memory image of the display palette; builders overwrite only what they write.
extern PaletteEntry PaletteTable[256];

void build_intro_palette();   // scene A
void build_twin_palette();    // scene B
void build_cube_palette();    // scene C; also decodes the CubeTexture
void build_plasma_palette();  // scene D

}  // namespace zelkar
