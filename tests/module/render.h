// Rendering helpers for the module tests: load a file into libopenmpt and
// play it through at 44100 Hz, noting when each order position starts.
#pragma once

#include <libopenmpt/libopenmpt.hpp>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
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
    std::vector<float> left, right;
    std::map<int, double> order_start;  // first time (s) each order position was heard
    double seconds = 0;
};

// Plays the module once through (no repeat) in 10 ms steps. An order's start
// is taken as the start of the step after which the player first stands in
// it, so it is exact to within one step.
inline Rendering render_song(const std::vector<std::uint8_t>& bytes, bool keep_audio = true) {
    openmpt::module mod(bytes);
    mod.set_repeat_count(0);
    Rendering r;
    constexpr std::size_t step = 441;
    std::vector<float> l(step), rt(step);
    std::size_t frames = 0;
    r.order_start[0] = 0.0;
    for (;;) {
        const std::size_t n = mod.read(44100, step, l.data(), rt.data());
        if (n == 0) break;
        r.order_start.emplace(mod.get_current_order(), static_cast<double>(frames) / 44100.0);
        if (keep_audio) {
            r.left.insert(r.left.end(), l.begin(), l.begin() + static_cast<std::ptrdiff_t>(n));
            r.right.insert(r.right.end(), rt.begin(), rt.begin() + static_cast<std::ptrdiff_t>(n));
        }
        frames += n;
        if (frames > 44100u * 600u) throw std::runtime_error("song longer than ten minutes");
    }
    r.seconds = static_cast<double>(frames) / 44100.0;
    return r;
}

}  // namespace module_test
