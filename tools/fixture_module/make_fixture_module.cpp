// Writes the fixture module: 60 orders of two-row patterns at a fast tempo,
// so a player reaches order 59 about 4.7 s after the start, then a 16-row
// closing pattern. One short synthesized instrument plays a note per order.
// The tests that follow the soundtrack's written cues on it give them by hand
// (--cues 11,30,46,59); left to itself it gets the cues of any other song.
//
// Usage: make_fixture_module <output.xm>
#include <cmath>
#include <cstdio>
#include <string>

#include "xm_writer.h"

namespace {

xm::Instrument blip() {
    xm::Instrument ins;
    ins.name = "blip";
    ins.sample.name = "sine blip";
    // A sine with a 32-sample period sounds near C-4 at the format's base rate.
    constexpr int length = 3000;
    constexpr int fade = 600;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < length; ++i) {
        double gain = 0.5;
        if (i < 32) gain *= i / 32.0;
        if (i >= length - fade) gain *= static_cast<double>(length - i) / fade;
        const double v = gain * std::sin(2.0 * pi * i / 32.0);
        ins.sample.data.push_back(static_cast<std::int16_t>(std::lround(v * 32767.0)));
    }
    ins.sample.volume = 48;
    return ins;
}

xm::Module fixture() {
    xm::Module m;
    m.name = "zelkar fixture";
    m.channels = 2;
    m.tempo = 2;   // 2 ticks per row
    m.bpm = 125;   // 20 ms a tick: 40 ms a row, 80 ms an order
    m.instruments.push_back(blip());
    const int steps[4] = {0, 4, 7, 12};
    for (int p = 0; p < 4; ++p) {
        xm::Pattern pat(2, m.channels);
        pat.at(0, 0) = xm::Note{static_cast<std::uint8_t>(xm::note_c4 + steps[p]), 1, 0, 0, 0};
        m.patterns.push_back(pat);
    }
    xm::Pattern last(16, m.channels);
    last.at(0, 0) = xm::Note{xm::note_c4 - 12, 1, 0, 0, 0};
    last.at(0, 1) = xm::Note{xm::note_c4 - 5, 1, 0, 0, 0};
    m.patterns.push_back(last);
    for (int i = 0; i < 59; ++i) m.orders.push_back(static_cast<std::uint8_t>(i % 4));
    m.orders.push_back(4);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.xm>\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!xm::write_xm_file(fixture(), argv[1], &error)) {
        std::fprintf(stderr, "make_fixture_module: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
