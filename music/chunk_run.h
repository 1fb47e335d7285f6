// Where a sound device's chunks start, from the moments its callback asks
// for them. A device plays the song's chunks back to back, but the moment it
// asks for one tells when that one starts only roughly: a driver that feeds
// the device periods of its own from the callback's chunks (SDL's WASAPI
// driver: Wine's 10 ms, 441 sample frames at a time, from chunks of 1024) asks
// when less than a period of the chunk before is left, so 0 to 10 ms before
// the chunk starts, a different amount each time. While the chunks follow
// each other, each one starts where the run puts it: the moments of the last
// callbacks, each less the song's time before its chunk, averaged. A callback
// that comes more than a chunk later than the run expects (the device stalled,
// or the song waited for it) starts a new run from there.
//
// Plain arithmetic on seconds: no threads, nothing allocated.
#pragma once

#include <array>

namespace zelkar {

class ChunkRun {
public:
    // The callbacks the run is averaged over.
    static constexpr int span = 16;

    // Forgets the run: the next chunk starts one.
    void restart() { count_ = 0; }

    // The callback asked at `now` for the chunk that follows `before` seconds
    // of the song, `length` seconds long: the output time it starts at.
    double asked(double now, double before, double length) {
        const double origin = now - before;
        if (count_ > 0 && origin > mean() + length) count_ = 0;
        if (count_ == 0) {
            next_ = 0;
            sum_ = 0.0;
        }
        if (count_ == span) {
            sum_ -= origins_[static_cast<std::size_t>(next_)];
        } else {
            ++count_;
        }
        origins_[static_cast<std::size_t>(next_)] = origin;
        sum_ += origin;
        next_ = (next_ + 1) % span;
        return mean() + before;
    }

private:
    double mean() const { return sum_ / count_; }

    std::array<double, span> origins_{};
    int count_ = 0;
    int next_ = 0;
    double sum_ = 0.0;
};

}  // namespace zelkar
