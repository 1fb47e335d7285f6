/*
 * Scales interleaved stereo 16-bit sample frames in place toward silence. fade_to_end uses a
 * squared ramp tied to the sound's last frame. FadeOut uses a straight ramp that begins at start()
 * and moves on with each frame apply() handles.
 */
#include "music/fade_out.h"

namespace zelkar {

void fade_to_end(std::int16_t* stereo, std::size_t sample_frames, std::uint64_t first, std::uint64_t end,
                 std::uint64_t length) {
    if (length == 0 || first + sample_frames + length <= end) return;  // the fade lies beyond these frames
    const auto n = static_cast<std::int64_t>(length);
    for (std::size_t i = 0; i < sample_frames; ++i) {
        const std::uint64_t frame = first + i;
        if (frame + length < end) continue;
        // With n = 4 and end = 100, frames 96 to 99 get r = 3, 2, 1, 0 and keep 9/16, 4/16, 1/16
        // and none; frame 95 was skipped above.
        const std::int64_t r = frame < end ? static_cast<std::int64_t>(end - 1 - frame) : 0;
        for (int channel = 0; channel < 2; ++channel) {
            std::int16_t& sample = stereo[2 * i + static_cast<std::size_t>(channel)];
            sample = static_cast<std::int16_t>(sample * r * r / (n * n));
        }
    }
}

void FadeOut::start(int rate) {
    // At 44100 Hz the fade takes 11025 frames. A rate under 4 gives 0, and 0 means not started, so
    // 1 is kept instead.
    length_ = static_cast<std::uint32_t>(rate > 0 ? rate : 1) * length_ms / 1000;
    if (length_ == 0) length_ = 1;
    position_ = 0;
}

void FadeOut::apply(std::int16_t* samples, std::size_t frames) {
    if (length_ == 0) return;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const std::int32_t left = position_ < length_ ? static_cast<std::int32_t>(length_ - position_) : 0;
        for (int channel = 0; channel < 2; ++channel) {
            std::int16_t& sample = samples[2 * frame + channel];
            sample = static_cast<std::int16_t>(static_cast<std::int64_t>(sample) * left / static_cast<std::int64_t>(length_));
        }
        if (position_ != UINT32_MAX) ++position_;
    }
}

}  // namespace zelkar
