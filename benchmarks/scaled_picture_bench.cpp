// The CPU enlargement of one picture at the window sizes people use: every
// row written (a picture unlike the last), and the check alone (the same
// picture again). Bytes are the shown picture's 32-bit pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ports/desktop/scaled_picture.h"

namespace {

using namespace zelkar;

struct Shown {
    // Sizes the scaler and the 32-bit output to the box place_picture fits into the given window.
    // The test picture is i * 7 + i / 320, so each row is shifted by one: pixel 1 is 7, pixel 321
    // is 2248 mod 256 = 200. Colour i is opaque grey, 0xFF000000 plus i in each of red, green and
    // blue.
    explicit Shown(benchmark::State& state) {
        const PixelBox box = place_picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
        scaler.resize(box.width, box.height);
        pixels.resize(static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height));
        for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
        for (std::uint32_t i = 0; i < 256; ++i) colours[i] = 0xFF000000u | i * 0x010101u;
    }
    std::int64_t bytes() const { return static_cast<std::int64_t>(pixels.size()) * 4; }
    std::uint8_t* out() { return reinterpret_cast<std::uint8_t*>(pixels.data()); }
    std::ptrdiff_t pitch() const { return static_cast<std::ptrdiff_t>(scaler.width()) * 4; }

    PictureScaler scaler;
    std::vector<std::uint32_t> pixels;
    Picture picture{};
    PixelColours colours{};
};

void BM_ExpandEveryRow(benchmark::State& state) {
    Shown shown(state);
    for (auto _ : state) {
        // forget makes the scaler treat the picture as unlike the last, so every row is written on
        // each pass.
        shown.scaler.forget();
        benchmark::DoNotOptimize(shown.scaler.expand(shown.picture, shown.colours, shown.out(), shown.pitch()).size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * shown.bytes());
}
BENCHMARK(BM_ExpandEveryRow)->Args({640, 480})->Args({1280, 960})->Args({1920, 1080});

void BM_ExpandUnchanged(benchmark::State& state) {
    Shown shown(state);
    // One expand before timing, so that the loop sees the same picture again and times the check
    // alone.
    shown.scaler.expand(shown.picture, shown.colours, shown.out(), shown.pitch());
    for (auto _ : state) {
        benchmark::DoNotOptimize(shown.scaler.expand(shown.picture, shown.colours, shown.out(), shown.pitch()).size());
    }
}
BENCHMARK(BM_ExpandUnchanged)->Args({1920, 1080});

}  // namespace
