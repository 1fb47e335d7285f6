#include "platform/song_clock.h"

#include <algorithm>

namespace zelkar {

namespace {
constexpr SongClock::Nanos nanos_per_second = 1'000'000'000;
}

void SongClock::start(int rate, Nanos now, bool device) {
    *this = SongClock{};
    rate_ = rate > 0 ? rate : 44100;
    chunk_time_ = now;
    free_ = !device;
    free_since_ = now;
}

std::uint64_t SongClock::frames_in(Nanos span) const {
    if (span <= 0) return 0;
    // Split so the product cannot overflow for spans of centuries.
    const auto seconds = static_cast<std::uint64_t>(span / nanos_per_second);
    const auto rest = static_cast<std::uint64_t>(span % nanos_per_second);
    const auto rate = static_cast<std::uint64_t>(rate_);
    return seconds * rate + rest * rate / nanos_per_second;
}

SongClock::Nanos SongClock::stall_limit() const {
    // A device with large chunks pulls rarely; give it four chunks' time at least.
    const Nanos chunk = static_cast<Nanos>(chunk_frames_) * nanos_per_second / rate_;
    return std::max(min_stall, 4 * chunk);
}

void SongClock::device_pulled(std::uint32_t frames, Nanos now) {
    free_ = false;
    chunk_base_ = total_;
    chunk_frames_ = frames;
    chunk_time_ = now;
    total_ += frames;
}

std::uint64_t SongClock::frames_due(Nanos now) {
    if (!free_ && now - chunk_time_ > stall_limit()) {
        // Carry on in real time from what has been handed out so far.
        free_ = true;
        free_since_ = now;
        free_base_ = total_;
    }
    if (!free_) return 0;
    const std::uint64_t target = free_base_ + frames_in(now - free_since_);
    return target > total_ ? target - total_ : 0;
}

std::uint64_t SongClock::heard_frames(Nanos now) {
    std::uint64_t heard = total_;
    if (!free_) heard = chunk_base_ + std::min<std::uint64_t>(frames_in(now - chunk_time_), chunk_frames_);
    reported_ = std::max(reported_, heard);
    return reported_;
}

std::uint32_t SongClock::heard_ms(Nanos now) {
    const std::uint64_t frames = heard_frames(now);
    const auto rate = static_cast<std::uint64_t>(rate_);
    // Whole seconds first, so the product stays small; then truncate to 32 bits.
    const std::uint64_t ms = frames / rate * 1000 + frames % rate * 1000 / rate;
    return static_cast<std::uint32_t>(ms);
}

}  // namespace zelkar
