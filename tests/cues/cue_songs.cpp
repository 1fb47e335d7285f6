#include "cue_songs.h"

#include <cstdint>

namespace cue_songs {

namespace {

constexpr std::uint8_t effect_jump = 0x0B;        // Bxx: to order xx
constexpr std::uint8_t effect_extended = 0x0E;    // E6x: pattern loop

xm::Module base(int speed) {
    xm::Module song;
    song.channels = 2;
    song.tempo = speed;
    song.bpm = 125;
    xm::Instrument tone;
    for (int i = 0; i < 4000; ++i) tone.sample.data.push_back(static_cast<std::int16_t>((i % 50 < 25) ? 9000 : -9000));
    tone.sample.loop = xm::LoopType::forward;
    tone.sample.loop_start = 0;
    tone.sample.loop_length = 4000;
    song.instruments.push_back(tone);
    return song;
}

// `rows` rows with a note on the first; a jump to `jump_to` on the last unless it is -1.
xm::Pattern pattern(int rows, int note, int jump_to = -1) {
    xm::Pattern p(rows, 2);
    p.at(0, 0) = xm::Note{static_cast<std::uint8_t>(note), 1, 0, 0, 0};
    if (jump_to >= 0) p.at(rows - 1, 1) = xm::Note{0, 0, 0, effect_jump, static_cast<std::uint8_t>(jump_to)};
    return p;
}

}  // namespace

xm::Module even_song(int orders, int rows, int speed) {
    xm::Module song = base(speed);
    song.patterns.push_back(pattern(rows, xm::note_c4));
    song.orders.assign(static_cast<std::size_t>(orders), 0);
    return song;
}

xm::Module jumping_song() {
    xm::Module song = base(3);
    song.patterns.push_back(pattern(8, xm::note_c4));              // 0: plain
    xm::Pattern looped = pattern(8, xm::note_c4 + 7);              // 1: rows 0-7 three times
    looped.at(0, 1) = xm::Note{0, 0, 0, effect_extended, 0x60};
    looped.at(7, 1) = xm::Note{0, 0, 0, effect_extended, 0x62};
    song.patterns.push_back(looped);
    song.patterns.push_back(pattern(8, xm::note_c4 + 12, 5));      // 2: on to order 5
    song.patterns.push_back(pattern(8, xm::note_c4 + 3, 1));       // 3: back to order 1
    song.patterns.push_back(pattern(8, xm::note_c4 + 5, 8));       // 4: on to order 8
    song.orders = {2, 0, 1, 0, 4, 0, 0, 3, 0};
    return song;
}

xm::Module two_subsong_song() {
    xm::Module song = base(3);
    song.patterns.push_back(pattern(8, xm::note_c4));
    song.patterns.push_back(pattern(8, xm::note_c4 + 5, 0));  // 1: back to order 0
    song.patterns.push_back(pattern(8, xm::note_c4 + 3, 5));  // 2: back to order 5
    song.orders = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2};
    return song;
}

}  // namespace cue_songs
