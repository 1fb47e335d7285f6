#include "music/chunk_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zelkar {
namespace {

constexpr double rate = 44100.0;
constexpr int chunk = 1024;   // the callback's chunk
constexpr int period = 441;   // the device's own period
constexpr double length = chunk / rate;

// A driver that feeds the device `period` sample frames at a time, from the
// callback's chunks, the device playing them from `plays_from` on at `speed`
// times the rate: the moment of each callback, when less than a period is
// left of the chunk before; and where each chunk truly starts.
struct Callback {
    double at;
    double starts;
};

std::vector<Callback> callbacks(int count, double plays_from = 1.0, double speed = 1.0) {
    std::vector<Callback> out;
    long long given = 0, played = 0;  // sample frames handed over by callbacks, taken by the device
    while (static_cast<int>(out.size()) < count) {
        if (given - played < period) {
            // The device takes its next period as the one before ends.
            const double now = plays_from + played / (rate * speed);
            out.push_back({now, plays_from + given / (rate * speed)});
            given += chunk;
        }
        played += period;
    }
    return out;
}

TEST(ChunkRun, ChunksAskedForUnevenlyStartBackToBack) {
    // Asked 0 to 10 ms before they start: taken as starting when asked, the
    // chunks would be 10 ms out from one to the next; where the run puts them,
    // within 3 ms of the truth less the run's mean early asking.
    for (const double speed : {1.0, 1.0001, 0.9999}) {
        ChunkRun run;
        const auto asked = callbacks(400, 1.0, speed);
        std::vector<double> errors, when_asked;
        for (std::size_t i = 0; i < asked.size(); ++i) {
            const double at = run.asked(asked[i].at, static_cast<double>(i) * length, length);
            if (i < ChunkRun::span) continue;
            errors.push_back(asked[i].starts - at);
            when_asked.push_back(asked[i].starts - asked[i].at);
        }
        const auto [earliest, latest] = std::minmax_element(when_asked.begin(), when_asked.end());
        EXPECT_GT(*latest - *earliest, 0.009);
        const auto [least, most] = std::minmax_element(errors.begin(), errors.end());
        EXPECT_LT(*most - *least, 0.003) << "speed " << speed;
        EXPECT_GE(*least, 0.0);
        EXPECT_LT(*most, 0.011);
    }
}

TEST(ChunkRun, ACallbackMuchLaterThanTheRunStartsANewOne) {
    ChunkRun run;
    for (int i = 0; i < 20; ++i) run.asked(1.0 + i * length, i * length, length);
    // The device stalled for half a second: the chunk starts when it is asked for.
    EXPECT_DOUBLE_EQ(run.asked(1.5 + 20 * length, 20 * length, length), 1.5 + 20 * length);
    EXPECT_DOUBLE_EQ(run.asked(1.5 + 21 * length, 21 * length, length), 1.5 + 21 * length);
    // Asked a few ms late, the chunk stays in the run.
    EXPECT_LT(run.asked(1.5 + 22 * length + 0.004, 22 * length, length), 1.5 + 22 * length + 0.004);
    run.restart();
    EXPECT_DOUBLE_EQ(run.asked(9.0, 23 * length, length), 9.0);
}

}  // namespace
}  // namespace zelkar
