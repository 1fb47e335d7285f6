// TEMPORARY: see legacy_scenes.h.
#include "shell/legacy_scenes.h"

#include <cstring>

#include "assets/pcx.h"
#include "display/frame_buffer.h"
#include "display/palettes.h"
#include "scenes/scenes.h"
#include "shell/sequencer.h"

namespace zelkar {

// The frame counter the old scene functions read; draw sets it before each call.
std::int32_t scene_frames = 0;

LegacyScene::LegacyScene(void (*draw_frame)(), void (*build_palette)()) : draw_frame_(draw_frame) {
    // The builder writes the shared PaletteTable; the sizes are asserted equal, so the copy takes
    // all of it.
    build_palette();
    static_assert(sizeof PaletteTable == sizeof palette_);
    std::memcpy(palette_.data(), PaletteTable, sizeof palette_);
}

void LegacyScene::draw(std::int32_t frame, Picture& picture) {
    // Set first, so frame 0 runs the function's own set-up.
    scene_frames = frame;
    draw_frame_();
    std::memcpy(picture.data(), FrameBuffer, screen_bytes);
    // Leaves the FrameBuffer zeroed for whichever scene draws next.
    fill_bytes(FrameBuffer, 0, screen_bytes);
}

// Members are built in the order they are declared: A, B, C, D.
LegacyScenes::LegacyScenes()
    : scene_a(scene_intro, build_intro_palette),
      scene_b(scene_twin, build_twin_palette),
      scene_c(scene_cube, build_cube_palette),
      scene_d(scene_plasma, build_plasma_palette) {
    // Runs after all four palette builders.
    decode_pcx(screen_bytes, TitlePicture, title_pcx, title_pcx_size);
}

}  // namespace zelkar
