#include "platform/song_clock.h"

#include <algorithm>

#include "platform/frames_in.h"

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
    const std::uint64_t target = free_base_ + frames_in(now - free_since_, rate_);
    return target > total_ ? target - total_ : 0;
}

std::uint64_t SongClock::heard_frames(Nanos now) {
    std::uint64_t heard = total_;
    if (!free_) heard = chunk_base_ + std::min<std::uint64_t>(frames_in(now - chunk_time_, rate_), chunk_frames_);
    reported_ = std::max(reported_, heard);
    return reported_;
}

std::uint32_t SongClock::heard_ms(Nanos now) {
    // Truncated to 32 bits: the time wraps around.
    return static_cast<std::uint32_t>(whole_ms(heard_frames(now), rate_));
}

SongClock::Nanos SongClock::time_until_past(std::uint32_t start, std::uint32_t period, Nanos now) {
    const std::uint64_t frames = heard_frames(now);
    const std::uint64_t ms = whole_ms(frames, rate_);
    const std::uint32_t elapsed = static_cast<std::uint32_t>(ms) - start;
    if (elapsed >= period) return 0;
    // The first frame whose whole millisecond reaches the due one:
    // frames * 1000 / rate >= due exactly when frames >= due * rate / 1000,
    // rounded up.
    const std::uint64_t due = ms + (period - elapsed);
    const auto rate = static_cast<std::uint64_t>(rate_);
    const std::uint64_t due_frames = due / 1000 * rate + (due % 1000 * rate + 999) / 1000;
    // Fewer than a period and a second of frames: the product stays small.
    const std::uint64_t missing = due_frames - frames;
    return static_cast<Nanos>((missing * nanos_per_second + rate - 1) / rate);
}

}  // namespace zelkar
