// The wait for the song as the live and web platforms do it: sleep through the frame's
// period in one go, reckoned from the song's own clock, and read the last
// stretch closely.
#pragma once

#include <cstdint>

namespace zelkar {

// Returns once the song's play time is `period` ms past `start` (an unsigned
// difference, so a clock that wraps around 32 bits still counts).
// `until(start, period)` gives the real time in nanoseconds still missing
// until then, with the song playing on at its pace, and 0 once it is there.
// While more than `close` nanoseconds are missing, the wait sleeps until
// `close` before the due moment, so one sleep covers almost the whole period
// and the thread wakes about once a frame; the last stretch is read without
// sleeping, so the wait ends on the first read at which the period has
// passed. A clock that fell behind real time (a device that pulled late)
// only costs another sleep.
template <class Until, class Sleep>
void wait_song_by_sleeping(std::uint32_t start, std::uint32_t period, std::int64_t close, Until until, Sleep sleep) {
    for (;;) {
        const std::int64_t missing = until(start, period);
        if (missing <= 0) return;
        if (missing > close) sleep(missing - close);
    }
}

}  // namespace zelkar
