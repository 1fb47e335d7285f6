// What the live show plays, for measuring it against a recording: the order
// starts of a module's timeline as "order frame" lines on standard output, and
// the song's first seconds as raw 16-bit stereo at the given rate.
//
// Usage: song_reference MODULE RATE SECONDS AUDIO-FILE
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/song.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: song_reference MODULE RATE SECONDS AUDIO-FILE\n");
        return 2;
    }
    const int rate = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    std::string error;
    zelkar::Song song;
    if (!song.load(argv[1], rate, zelkar::SongChoice{0, true}, error)) {
        std::fprintf(stderr, "song_reference: %s\n", error.c_str());
        return 1;
    }
    for (const zelkar::OrderStart& start : song.timeline().starts()) {
        std::printf("%d %llu\n", start.order, static_cast<unsigned long long>(start.sample_frame));
    }
    std::FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr) return 1;
    song.start(0, true);
    std::vector<std::int16_t> chunk(2 * 1024);
    for (double done = 0.0; done < seconds; done += 1024.0 / rate) {
        song.render(chunk.data(), 1024, 0.0);
        std::fwrite(chunk.data(), sizeof(std::int16_t), chunk.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
