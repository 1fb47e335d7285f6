/*
 * Maps an output clock onto a ring of up to 256 chunk records (first song frame, length, order,
 * output start, whether queued). Each step the caller calls observe first. Then it either extends
 * the queue through wants_chunk, next_start and queued, or, while running free, keeps pace through
 * sample_frames_due and discarded. heard_sample_frames turns the heard clock into a song frame
 * that never falls back.
 */
#include "music/playout_clock.h"

#include <algorithm>
#include <cmath>

#include "music/sample_frames.h"

namespace zelkar {

// Resets every field, the ring and reported_ included. Without an output, free_ starts true, so
// sample_frames_due drives rendering from now.
void PlayoutClock::start(int rate, int order, Nanos now, bool output) {
    *this = PlayoutClock{};
    rate_ = rate > 0 ? rate : 44100;
    start_order_ = order;
    output_ = output;
    clock_moved_ = now;
    free_ = !output;
    free_since_ = now;
}

void PlayoutClock::append(const Chunk& chunk) {
    if (count_ == capacity) {  // the oldest has long been heard
        head_ = (head_ + 1) % capacity;
        --count_;
    }
    chunks_[static_cast<std::size_t>((head_ + count_) % capacity)] = chunk;
    ++count_;
}

void PlayoutClock::observe(double clock, double heard, Nanos now) {
    if (!output_) return;
    // Only a larger reading counts as movement, so a frozen or repeated clock leaves clock_moved_
    // behind and reaches the stall check below.
    if (clock > clock_) {
        clock_ = clock;
        clock_moved_ = now;
        if (free_) {
            // The output is back: queue afresh from where the module stands.
            free_ = false;
            // With queue_run_ cleared, next_start places the next chunk a margin after the clock.
            queue_run_ = false;
        }
    }
    heard_at_ = std::max(heard_at_, std::min(heard, clock_));
    if (!free_ && now - clock_moved_ > stall_limit) run_free(now);
}

void PlayoutClock::run_free(Nanos now) {
    // Read before free_ is set, so the base comes from the queued chunks.
    free_base_ = heard_sample_frames(now);
    free_ = true;
    free_since_ = now;
    drop_request_ = true;
    queue_run_ = false;
    // What was queued will not be played: from now on its frames count in real time.
    for (int i = 0; i < count_; ++i) chunks_[static_cast<std::size_t>((head_ + i) % capacity)].timed = false;
}

double PlayoutClock::end_of_queue() const {
    // Only reached with queue_run_ true, which queued sets after appending, so count_ is at least
    // 1.
    const Chunk& last = chunks_[static_cast<std::size_t>((head_ + count_ - 1) % capacity)];
    return last.start + static_cast<double>(last.frames) / rate_;
}

bool PlayoutClock::wants_chunk(double lead) const {
    if (free_ || !output_) return false;
    return !queue_run_ || end_of_queue() < clock_ + lead;
}

double PlayoutClock::next_start(double grid, double margin) const {
    if (queue_run_) {
        const double end = end_of_queue();
        // A queue that ended before the clock has run dry and counts as a gap.
        if (end >= clock_) return end;
    }
    const double at = clock_ + margin;
    // 1.23456 s on a 48000 Hz grid: ceil(59258.88) / 48000 = 1.2345625 s.
    return grid > 0.0 ? std::ceil(at * grid) / grid : at;
}

void PlayoutClock::queued(std::uint32_t frames, int order, double at) {
    append({total_, frames, order, at, true});
    total_ += frames;
    queue_run_ = true;
}

std::uint64_t PlayoutClock::sample_frames_due(Nanos now) {
    if (!free_) return 0;
    const std::uint64_t target = free_base_ + sample_frames_in(now - free_since_, rate_);
    // Frames queued but never heard already count in total_, so nothing is due until real time
    // passes them. Base 1000 plus 0.1 s at 44100 Hz gives 5410; with 3000 rendered, 2410 are due.
    return target > total_ ? target - total_ : 0;
}

void PlayoutClock::discarded(std::uint32_t frames, int order) {
    append({total_, frames, order, 0.0, false});
    total_ += frames;
    queue_run_ = false;
}

bool PlayoutClock::take_drop_request() {
    const bool asked = drop_request_;
    drop_request_ = false;
    return asked;
}

std::uint64_t PlayoutClock::heard_sample_frames(Nanos now) {
    // While no timed chunk has begun, the last reported value stands.
    std::uint64_t heard = reported_;
    if (free_) {
        heard = free_base_ + sample_frames_in(now - free_since_, rate_);
    } else {
        // The newest queued chunk that has begun to sound.
        for (int i = count_ - 1; i >= 0; --i) {
            const Chunk& chunk = chunks_[static_cast<std::size_t>((head_ + i) % capacity)];
            if (!chunk.timed || chunk.start > heard_at_) continue;
            // A hair of tolerance: output times are sums of doubles, 0.1 s may read 4409.9999 frames.
            const double into = std::floor((heard_at_ - chunk.start) * rate_ + 1e-6);
            // The clamp keeps a gap after the chunk from counting. A chunk from frame 8192,
            // started at 2.0, with heard_at_ 2.01 at 44100 Hz is 441 frames in, giving 8633.
            heard = chunk.first + std::min<std::uint64_t>(static_cast<std::uint64_t>(into), chunk.frames);
            break;
        }
    }
    reported_ = std::max(reported_, heard);
    // Chunks wholly heard are kept only as long as the one being heard needs them.
    while (count_ > 1 && chunks_[static_cast<std::size_t>((head_ + 1) % capacity)].first < reported_) {
        head_ = (head_ + 1) % capacity;
        --count_;
    }
    return reported_;
}

std::uint64_t PlayoutClock::heard_sample_frames_ahead(Nanos now, Nanos ahead) {
    const std::uint64_t heard = heard_sample_frames(now);
    if (ahead >= 0) return heard + sample_frames_in(ahead, rate_);
    const std::uint64_t behind = sample_frames_in(-ahead, rate_);
    return heard > behind ? heard - behind : 0;
}

std::uint32_t PlayoutClock::heard_ms(Nanos now) {
    // Truncated to 32 bits: the time wraps around.
    return static_cast<std::uint32_t>(whole_ms(heard_sample_frames(now), rate_));
}

int PlayoutClock::heard_order(Nanos now) {
    const std::uint64_t heard = heard_sample_frames(now);
    // heard - 1 is the last frame heard; with none heard, the starting order stands.
    return heard == 0 ? start_order_ : order_of(heard - 1);
}

int PlayoutClock::order_of(std::uint64_t frame) const {
    int order = start_order_;
    for (int i = 0; i < count_; ++i) {
        const Chunk& chunk = chunks_[static_cast<std::size_t>((head_ + i) % capacity)];
        // The newest record starting at or before the frame wins; frames before the oldest kept
        // record get start_order_.
        if (chunk.first > frame) break;
        order = chunk.order;
    }
    return order;
}

double PlayoutClock::output_time_of(std::uint64_t frame) const {
    for (int i = 0; i < count_; ++i) {
        const Chunk& chunk = chunks_[static_cast<std::size_t>((head_ + i) % capacity)];
        if (frame < chunk.first || frame - chunk.first >= chunk.frames) continue;
        return chunk.timed ? chunk.start + static_cast<double>(frame - chunk.first) / rate_ : -1.0;
    }
    return -1.0;
}

}  // namespace zelkar
