// Loading a song as every port does: one read of the file, and one walk
// through it for where its orders and rows begin (the default soundtrack,
// 107 s of XM, walked with its channels muted).
#include <benchmark/benchmark.h>

#include <string>

#include "music/song.h"

namespace {

void BM_LoadTheSoundtrack(benchmark::State& state) {
    for (auto _ : state) {
        zelkar::Song song;
        std::string error;
        if (!song.load(ZELKAR_SOUNDTRACK, 44100, zelkar::SongChoice{}, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(song.rows().end_sample_frame);
    }
}
BENCHMARK(BM_LoadTheSoundtrack)->Unit(benchmark::kMillisecond);

}  // namespace
