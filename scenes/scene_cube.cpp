// Scene C: a texture-mapped cube that swings toward the viewer and back.
#include "scenes/scenes.h"

namespace zelkar {

void scene_cube() {}

}  // namespace zelkar
