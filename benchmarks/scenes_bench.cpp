// One whole frame of each scene, drawing plus the clear that ends every frame,
// next to the 64000-byte memcpy of raster_bench as the yardstick. Presenting
// is the platform's business and not timed here.
#include <benchmark/benchmark.h>

#include "assets/pcx.h"
#include "display/frame_buffer.h"
#include "display/palettes.h"
#include "scenes/scenes.h"
#include "shell/sequencer.h"

namespace {

using namespace zelkar;

// Sets the scene up on its first frame, then times the frames after it; the
// scene's clock cycles through its first thousand frames, titles included.
void run_scene(benchmark::State& state, void (*scene)()) {
    decode_pcx(64000, TitlePicture, title_pcx, title_pcx_size);
    build_cube_palette();  // decodes the texture scene C maps
    scene_frames = 0;
    scene();
    std::int32_t frame = 1;
    for (auto _ : state) {
        scene_frames = frame;
        scene();
        fill_bytes(FrameBuffer, 0, screen_bytes);
        benchmark::DoNotOptimize(FrameBuffer);
        frame = frame % 1000 + 1;
    }
}

void BM_SceneFrame_A_Fire(benchmark::State& state) { run_scene(state, scene_intro); }
void BM_SceneFrame_B_ShadedSolids(benchmark::State& state) { run_scene(state, scene_twin); }
void BM_SceneFrame_C_TexturedCube(benchmark::State& state) { run_scene(state, scene_cube); }
void BM_SceneFrame_D_Plasma(benchmark::State& state) { run_scene(state, scene_plasma); }

}  // namespace

BENCHMARK(BM_SceneFrame_A_Fire);
BENCHMARK(BM_SceneFrame_B_ShadedSolids);
BENCHMARK(BM_SceneFrame_C_TexturedCube);
BENCHMARK(BM_SceneFrame_D_Plasma);
