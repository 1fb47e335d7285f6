// The wait for the song as a live platform does it: poll the song's clock
// until the period has passed, napping while there is time to spare.
#pragma once

#include <cstdint>

namespace zelkar {

// Reads `now()` until it is `period` ms or more past `start`; the difference
// is unsigned, so a clock that wraps around 32 bits still counts. While more
// than 2 ms remain it calls `nap()` (about 1 ms) between reads, so the wait
// does not hold a processor core; the last stretch is polled closely.
template <class Now, class Nap>
void wait_song_by_polling(std::uint32_t start, std::uint32_t period, Now now, Nap nap) {
    for (;;) {
        const std::uint32_t elapsed = now() - start;
        if (elapsed >= period) return;
        if (period - elapsed > 2) nap();
    }
}

}  // namespace zelkar
