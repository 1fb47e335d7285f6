// Sample frames and real time, converted the same way by both song clocks.
#pragma once

#include <cstdint>

namespace zelkar {

// Whole frames at `rate` per second in `span` nanoseconds; 0 for a span of
// none or less. Split so the product cannot overflow for spans of centuries.
inline std::uint64_t frames_in(std::int64_t span, int rate) {
    if (span <= 0) return 0;
    constexpr std::int64_t nanos_per_second = 1'000'000'000;
    const auto seconds = static_cast<std::uint64_t>(span / nanos_per_second);
    const auto rest = static_cast<std::uint64_t>(span % nanos_per_second);
    const auto per_second = static_cast<std::uint64_t>(rate);
    return seconds * per_second + rest * per_second / static_cast<std::uint64_t>(nanos_per_second);
}

// Whole milliseconds in `frames` at `rate` per second, truncated. Whole
// seconds first, so the product stays small.
inline std::uint64_t whole_ms(std::uint64_t frames, int rate) {
    const auto per_second = static_cast<std::uint64_t>(rate);
    return frames / per_second * 1000 + frames % per_second * 1000 / per_second;
}

}  // namespace zelkar
