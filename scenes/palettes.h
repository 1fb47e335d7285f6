// The colours of the four scenes, each a whole palette of its own.
#pragma once

#include "picture/picture.h"

namespace zelkar {

Palette fire_palette();           // scene A (build_intro_palette)
Palette solids_palette();         // scene B (build_twin_palette)
Palette textured_cube_palette();  // scene C (build_cube_palette): the texture's own colours
Palette plasma_palette();         // scene D (build_plasma_palette)

}  // namespace zelkar
