#include "music/fade_out.h"

namespace zelkar {

void FadeOut::start(int rate) {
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
