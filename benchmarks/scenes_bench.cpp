// One whole frame of each scene, drawing plus the clear that ends every frame,
// next to the 64000-byte memcpy of raster_bench as the yardstick. Nothing is
// presented here.
#include <benchmark/benchmark.h>

#include <memory>

#include "picture/picture.h"
#include "scenes/fire.h"
#include "scenes/plasma.h"
#include "scenes/scene.h"
#include "scenes/solids.h"
#include "scenes/textured_cube.h"

namespace {

using namespace zelkar;

// Starts the scene and draws its first frame, then times the frames after it;
// the scene's clock cycles through its first thousand frames, titles included.
void run_scene(benchmark::State& state, Scene& scene) {
    static Picture picture{};
    scene.start();
    scene.draw(0, picture);
    picture.fill(0);
    std::int32_t frame = 1;
    for (auto _ : state) {
        scene.draw(frame, picture);
        picture.fill(0);
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
        frame = frame % 1000 + 1;
    }
}

template <typename SceneType>
void scene_frame(benchmark::State& state) {
    auto scene = std::make_unique<SceneType>();
    run_scene(state, *scene);
}

void BM_SceneFrame_A_Fire(benchmark::State& state) { scene_frame<FireScene>(state); }
void BM_SceneFrame_B_ShadedSolids(benchmark::State& state) { scene_frame<SolidsScene>(state); }
void BM_SceneFrame_C_TexturedCube(benchmark::State& state) { scene_frame<TexturedCubeScene>(state); }
void BM_SceneFrame_D_Plasma(benchmark::State& state) { scene_frame<PlasmaScene>(state); }

}  // namespace

BENCHMARK(BM_SceneFrame_A_Fire);
BENCHMARK(BM_SceneFrame_B_ShadedSolids);
BENCHMARK(BM_SceneFrame_C_TexturedCube);
BENCHMARK(BM_SceneFrame_D_Plasma);
