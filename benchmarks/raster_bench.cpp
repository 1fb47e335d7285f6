// Filling triangles and running whole meshes through the engine, next to a
// 64000-byte memcpy (one picture's worth) as the yardstick.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "display/frame_buffer.h"
#include "engine3d/meshes.h"
#include "engine3d/render.h"
#include "engine3d/scene_object.h"
#include "engine3d/transform.h"
#include "raster/gouraud.h"
#include "raster/primitives.h"
#include "raster/textured.h"

namespace {

using namespace zelkar;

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

// A right-ish triangle with legs of `size` pixels, centred on the screen.
void BM_GouraudTriangle(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const int x = 160 - size / 2, y = 100 - size / 2;
    for (auto _ : state) {
        gouraud_triangle(x, y, x + size, y + size / 3, x + size / 4, y + size, 60, 220, 140,
                         FrameBuffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * size * size / 2);  // about the pixels filled
}
BENCHMARK(BM_GouraudTriangle)->Arg(8)->Arg(32)->Arg(100)->Arg(190);

void BM_TexturedTriangle(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const int x = 160 - size / 2, y = 100 - size / 2;
    std::vector<std::uint8_t> texture(16384);
    for (int i = 0; i < 16384; ++i) texture[i] = static_cast<std::uint8_t>(i * 31);
    ObjectFace face{};
    const int corners[3][4] = {{x, y, 0, 0}, {x + size, y + size / 3, 127, 0},
                               {x + size / 4, y + size, 127, 127}};
    for (int i = 0; i < 3; ++i) {
        face.corners[i][0] = corners[i][0];
        face.corners[i][1] = corners[i][1];
        face.uv[i][0] = corners[i][2];
        face.uv[i][1] = corners[i][3];
    }
    face.texture = texture.data();
    for (auto _ : state) {
        textured_triangle(face, FrameBuffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * size * size / 2);
}
BENCHMARK(BM_TexturedTriangle)->Arg(8)->Arg(32)->Arg(100)->Arg(190);

void BM_DrawLine(benchmark::State& state) {
    for (auto _ : state) {
        draw_line(-40, -30, 360, 230, 121, FrameBuffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawLine);

enum class Pass { gouraud, textured, wire };

// One frame of a built-in mesh as its scene runs it: spin, transform,
// project, cull and light, sort and draw.
void mesh_frame(benchmark::State& state, void (*build)(SceneObject&), Pass pass) {
    static std::vector<std::uint8_t> texture(16384, 3);
    auto object = std::make_unique<SceneObject>();
    std::memset(object.get(), 0, sizeof(SceneObject));
    build_sine_tables();
    LightVector[0] = 0;
    LightVector[1] = 0;
    LightVector[2] = -1;
    CameraDistance = 400;
    build(*object);
    if (pass == Pass::textured) {
        set_cube_uv(*object);
        for (int f = 1; f <= object->face_count; ++f) object->faces[f].texture = texture.data();
    }
    compute_normals(*object, LightVector, UnitLightVector);
    for (auto _ : state) {
        spin_object(*object);
        if (pass == Pass::wire)
            transform_object(*object);
        else
            transform_object_smooth(*object);
        project_vertices(*object);
        cull_and_light(*object);
        switch (pass) {
            case Pass::gouraud: draw_gouraud_faces(*object); break;
            case Pass::textured: draw_textured_faces(*object); break;
            case Pass::wire: draw_wire_faces(*object, 121); break;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(mesh_frame, kis_cube_gouraud, build_kis_cube, Pass::gouraud);
BENCHMARK_CAPTURE(mesh_frame, star_gouraud, build_star, Pass::gouraud);
BENCHMARK_CAPTURE(mesh_frame, cube_textured, build_cube, Pass::textured);
BENCHMARK_CAPTURE(mesh_frame, star_wire, build_star, Pass::wire);

}  // namespace
