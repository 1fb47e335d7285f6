// Rendering helpers for the module tests: load a file into libopenmpt and
// play it once through at 44100 Hz, noting when each order position starts
// and measuring peak, RMS and stereo width on the way.
#pragma once

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace module_test {

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Rendering {
    std::map<int, double> order_start;  // first time (s) each order position was heard
    double seconds = 0;
    double peak = 0;          // largest sample magnitude, full scale 1
    double sum_squares = 0;   // over both channels
    double side_squares = 0;  // of (left - right) / 2
    double mid_squares = 0;   // of (left + right) / 2

    double rms_db() const { return 10.0 * std::log10(sum_squares / (2.0 * seconds * 44100.0)); }
    double peak_db() const { return 20.0 * std::log10(peak); }
    double width_db() const { return 10.0 * std::log10(side_squares / mid_squares); }
    // Time from the start of order `from` to the start of order `to`.
    double span(int from, int to) const { return order_start.at(to) - order_start.at(from); }
};

// Plays the module once through (no repeat) in 10 ms steps. An order's start
// is taken as the start of the step after which the player first stands in
// it, so it is exact to within one step.
inline Rendering render_song(const std::vector<std::uint8_t>& bytes) {
    openmpt::module mod(bytes);
    mod.set_repeat_count(0);
    Rendering r;
    constexpr std::size_t step = 441;
    std::vector<float> left(step), right(step);
    std::size_t frames = 0;
    r.order_start[0] = 0.0;
    for (;;) {
        const std::size_t n = mod.read(44100, step, left.data(), right.data());
        if (n == 0) break;
        r.order_start.emplace(mod.get_current_order(), static_cast<double>(frames) / 44100.0);
        for (std::size_t i = 0; i < n; ++i) {
            const double l = left[i], rt = right[i];
            r.peak = std::max({r.peak, std::fabs(l), std::fabs(rt)});
            r.sum_squares += l * l + rt * rt;
            r.side_squares += (l - rt) * (l - rt) / 4.0;
            r.mid_squares += (l + rt) * (l + rt) / 4.0;
        }
        frames += n;
        if (frames > 44100u * 600u) throw std::runtime_error("song longer than ten minutes");
    }
    r.seconds = static_cast<double>(frames) / 44100.0;
    return r;
}

}  // namespace module_test
