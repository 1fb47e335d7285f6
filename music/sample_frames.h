// Sample frames (one sample of every channel), milliseconds and real time,
// converted one way for every port.
#pragma once

#include <cstdint>

namespace zelkar {

// Whole sample frames at `rate` per second in `span` nanoseconds; 0 for a span of
// none or less. Split so the product cannot overflow for spans of centuries.
inline std::uint64_t sample_frames_in(std::int64_t span, int rate) {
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

// Real time in nanoseconds from the moment `frames` have been heard until the
// heard time, in whole milliseconds, is `period` ms or more past `start` (an
// unsigned difference, so a clock that wraps around 32 bits still counts), if
// the song plays on at its pace; 0 once it is.
inline std::int64_t nanos_until_past(std::uint64_t frames, int rate, std::uint32_t start, std::uint32_t period) {
    const std::uint64_t ms = whole_ms(frames, rate);
    const std::uint32_t elapsed = static_cast<std::uint32_t>(ms) - start;
    if (elapsed >= period) return 0;
    // The first sample frame whose whole millisecond reaches the due one:
    // frames * 1000 / rate >= due exactly when frames >= due * rate / 1000,
    // rounded up.
    const std::uint64_t due = ms + (period - elapsed);
    const auto per_second = static_cast<std::uint64_t>(rate);
    const std::uint64_t due_frames = due / 1000 * per_second + (due % 1000 * per_second + 999) / 1000;
    // Fewer than a period and a second of sample frames: the product stays small.
    const std::uint64_t missing = due_frames - frames;
    constexpr std::uint64_t nanos_per_second = 1'000'000'000;
    return static_cast<std::int64_t>((missing * nanos_per_second + per_second - 1) / per_second);
}

}  // namespace zelkar
