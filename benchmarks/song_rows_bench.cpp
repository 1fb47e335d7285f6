// Finding where a song's rows begin, as the live show and the capture do
// once when a module is loaded: the default soundtrack (107 s of XM, walked
// with its channels muted).
#include <benchmark/benchmark.h>

#include "music/song_rows.h"

namespace {

void BM_MeasureSongRowsOfTheSoundtrack(benchmark::State& state) {
    for (auto _ : state) {
        const zelkar::SongRows rows = zelkar::measure_song_rows(ZELKAR_SOUNDTRACK, 0, 44100);
        benchmark::DoNotOptimize(rows.end_frame);
    }
}
BENCHMARK(BM_MeasureSongRowsOfTheSoundtrack)->Unit(benchmark::kMillisecond);

}  // namespace
