// Filling triangles and running whole meshes through the engine, next to a
// 64000-byte memcpy (one picture's worth) as the yardstick.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine3d/camera.h"
#include "engine3d/meshes.h"
#include "engine3d/render.h"
#include "engine3d/scene_object.h"
#include "engine3d/transform.h"
#include "raster/gouraud.h"
#include "raster/primitives.h"
#include "raster/textured.h"

namespace {

using namespace zelkar;

// The picture every benchmark draws into.
Picture picture{};

// Copies one 320 x 200 picture's worth of bytes per iteration. DoNotOptimize and ClobberMemory
// keep the copy from being dropped as unused, and the byte count lets its throughput be read
// against the fillers below.
void BM_Memcpy64000(benchmark::State& state) {
    std::vector<std::uint8_t> source(64000, 7), target(64000);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), 64000);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 64000);
}
BENCHMARK(BM_Memcpy64000);

// Each filler next to its plain form (/fast and /plain): what the fast path gains.

// A right-ish triangle with legs of `size` pixels, centred on the screen.
template <typename Fill>
void BM_GouraudTriangle(benchmark::State& state, Fill fill) {
    // The corners are (x, y), (x + size, y + size/3) and (x + size/4, y + size). For size 100 that
    // is (110, 50), (210, 83), (135, 150); for 190 the lowest corner is (112, 195), still inside
    // the 320 x 200 picture.
    const int size = static_cast<int>(state.range(0));
    const int x = 160 - size / 2, y = 100 - size / 2;
    for (auto _ : state) {
        fill(x, y, x + size, y + size / 3, x + size / 4, y + size, 60, 220, 140, picture);
        benchmark::ClobberMemory();
    }
    // For size 100 this counts 5000 per call, while the triangle's true area is 9175 / 2, about
    // 4588.
    state.SetItemsProcessed(state.iterations() * size * size / 2);  // about the pixels filled
}
BENCHMARK_CAPTURE(BM_GouraudTriangle, fast, gouraud_triangle)->Arg(8)->Arg(32)->Arg(100)->Arg(190);
BENCHMARK_CAPTURE(BM_GouraudTriangle, plain, plain_gouraud_triangle)->Arg(8)->Arg(32)->Arg(100)->Arg(190);

template <typename Fill>
void BM_TexturedTriangle(benchmark::State& state, Fill fill) {
    const int size = static_cast<int>(state.range(0));
    const int x = 160 - size / 2, y = 100 - size / 2;
    // Allocated on the heap and filled once, outside the timed loop. Texel i holds the low byte of
    // i * 31, so texel 9 is 279 - 256 = 23, and neighbouring texels get distinct values.
    auto texture = std::make_unique<Texture>();
    for (int i = 0; i < 16384; ++i) (*texture)[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 31);
    // The texture coordinates (0,0), (127,0), (127,127) cover one triangular half of the 0..127
    // coordinate square.
    const TexturedTriangle triangle = {{{x, y}, {x + size, y + size / 3}, {x + size / 4, y + size}},
                                       {{0, 0}, {127, 0}, {127, 127}},
                                       texture.get()};
    for (auto _ : state) {
        fill(triangle, picture);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * size * size / 2);
}
BENCHMARK_CAPTURE(BM_TexturedTriangle, fast, textured_triangle)->Arg(8)->Arg(32)->Arg(100)->Arg(190);
BENCHMARK_CAPTURE(BM_TexturedTriangle, plain, plain_textured_triangle)->Arg(8)->Arg(32)->Arg(100)->Arg(190);

template <typename Draw>
void BM_DrawLine(benchmark::State& state, Draw draw) {
    for (auto _ : state) {
        // Both ends lie outside the picture: (-40, -30) is left of and above it, and (360, 230) is
        // right of and below it, so the line crosses the whole picture.
        draw(-40, -30, 360, 230, 121, picture);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_DrawLine, fast, draw_line);
BENCHMARK_CAPTURE(BM_DrawLine, plain, plain_draw_line);

enum class Pass { gouraud, textured, wire, plain_wire };

// One frame of a built-in mesh as its scene runs it: spin, transform,
// project, cull and light, sort and draw.
void mesh_frame(benchmark::State& state, void (*build)(SceneObject&), Pass pass) {
    static Texture texture = [] {
        Texture t;
        t.fill(3);
        return t;
    }();
    // Zeroed before build runs, so the fields load_mesh leaves untouched, such as each face's
    // texture, start at zero rather than holding leftover bytes.
    auto object = std::make_unique<SceneObject>();
    std::memset(object.get(), 0, sizeof(SceneObject));
    const Camera camera = scene_camera();
    build(*object);
    // Only the textured pass gives the faces coordinates. It points faces 1..face_count, the slots
    // load_mesh fills, at the shared texture whose every texel is 3.
    if (pass == Pass::textured) {
        set_cube_uv(*object);
        for (int f = 1; f <= object->face_count; ++f) object->faces[f].texture = &texture;
    }
    // Normals are computed once, outside the timed loop, so each iteration times only the
    // per-frame steps.
    compute_normals(*object, camera);
    for (auto _ : state) {
        spin_object(*object);
        if (pass == Pass::wire || pass == Pass::plain_wire)
            transform_object(*object);
        else
            transform_object_smooth(*object);
        project_vertices(*object, camera);
        cull_and_light(*object, camera);
        switch (pass) {
            case Pass::gouraud: draw_gouraud_faces(*object, picture); break;
            case Pass::textured: draw_textured_faces(*object, picture); break;
            case Pass::wire: draw_wire_faces(*object, camera, 121, picture); break;
            case Pass::plain_wire: plain_draw_wire_faces(*object, camera, 121, picture); break;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(mesh_frame, kis_cube_gouraud, build_kis_cube, Pass::gouraud);
BENCHMARK_CAPTURE(mesh_frame, star_gouraud, build_star, Pass::gouraud);
BENCHMARK_CAPTURE(mesh_frame, cube_textured, build_cube, Pass::textured);
BENCHMARK_CAPTURE(mesh_frame, star_wire, build_star, Pass::wire);
BENCHMARK_CAPTURE(mesh_frame, star_wire_plain, build_star, Pass::plain_wire);

}  // namespace
