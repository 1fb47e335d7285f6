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

// The plasma alone (no star, no lettering), next to its plain form.
template <typename Frame>
void BM_PlasmaFrame(benchmark::State& state, Frame frame) {
    static Picture picture{};
    PlasmaState phases;
    for (auto _ : state) {
        frame(plasma_wave(), phases, picture);
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
        phases.row_phase_a += 3;
        phases.column_phase_b -= 5;
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_PlasmaFrame, fast, plasma_frame);
BENCHMARK_CAPTURE(BM_PlasmaFrame, plain, plain_plasma_frame);
BENCHMARK(BM_SceneFrame_A_Fire);
BENCHMARK(BM_SceneFrame_B_ShadedSolids);
BENCHMARK(BM_SceneFrame_C_TexturedCube);
BENCHMARK(BM_SceneFrame_D_Plasma);
