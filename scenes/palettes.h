// The colours of the four scenes, each a whole palette of its own.
#pragma once

#include "picture/picture.h"

namespace zelkar {

Palette fire_palette();           // scene A: black, a blue ramp, white, one red
Palette solids_palette();         // scene B: three sine waves over black, white lettering
Palette textured_cube_palette();  // scene C: the texture's own colours
Palette plasma_palette();         // scene D: four ramps through grey and blue

}  // namespace zelkar
