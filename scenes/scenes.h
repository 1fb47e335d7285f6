// The four effects. Each draws one frame into the FrameBuffer per call and sets
// itself up on the frame where scene_frames is 0.
#pragma once

namespace zelkar {

void scene_intro();   // A: fire with drifting glows
void scene_twin();    // B: two shaded solids over a wave pattern
void scene_cube();    // C: texture-mapped cube
void scene_plasma();  // D: plasma under a wireframe star

}  // namespace zelkar
