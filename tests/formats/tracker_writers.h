// Two small writers for test songs in the older tracker formats: 4-channel
// MOD ("M.K.") and S3M. Enough of each format for a song of short patterns
// with one sampled instrument, the song the tests play through the show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace formats {

using Bytes = std::vector<std::uint8_t>;

// One cell of a pattern: `note` counts semitones from C-4 (-1: none), played
// with the song's one instrument; a break ends the pattern after this row.
struct Event {
    int note = -1;
    bool pattern_break = false;
};

struct Pattern {
    std::vector<std::vector<Event>> cells;  // [64 rows][channel]
};

struct Song {
    std::string name;
    int channels = 4;
    int speed = 6;   // ticks per row
    int tempo = 125;  // 2.5 / tempo seconds per tick
    std::vector<std::int8_t> sample;  // one instrument, 8-bit signed
    std::vector<Pattern> patterns;
    std::vector<std::uint8_t> orders;
};

// ProTracker layout: 31 instrument slots, 128 orders, "M.K.", 64-row patterns
// of 4 channels (the song's `channels` must be 4). Speed and tempo are set by
// F commands on the last channel of the first order's pattern.
Bytes write_mod(const Song& song);

// Scream Tracker 3 layout with packed patterns and one unsigned 8-bit sample.
Bytes write_s3m(const Song& song);

// The song the format tests play: 60 orders of two-row patterns (80 ms each)
// then a 16-row closing pattern, so a player reaches order 59 about 4.7 s in,
// as the fixture XM does. A note starts each order.
Song test_song();

}  // namespace formats
