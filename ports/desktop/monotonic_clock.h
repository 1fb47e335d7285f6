// The desktop port's one clock: monotonic, in nanoseconds. The song's clock
// (live_sound), the reads and presents the sync estimates from, the pacing
// of pictures to the display's refreshes and the traces all read it.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace zelkar {

inline std::int64_t monotonic_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Sleeps until the clock reads `moment`.
inline void sleep_until_ns(std::int64_t moment) {
    using namespace std::chrono;
    std::this_thread::sleep_until(steady_clock::time_point(duration_cast<steady_clock::duration>(nanoseconds(moment))));
}

inline void sleep_for_ns(std::int64_t span) { std::this_thread::sleep_for(std::chrono::nanoseconds(span)); }

}  // namespace zelkar
