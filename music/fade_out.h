// The end of the live sound: the output falls to silence over a quarter of a
// second instead of stopping dead, which would click.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelkar {

class FadeOut {
public:
    static constexpr int length_ms = 250;

    // Starts the fade with the next frame handed to apply().
    void start(int rate);
    // The fade has begun (by start(), at a close or at the song's end).
    bool started() const { return length_ != 0; }
    // The fade has run its length: everything from here on is silence.
    bool done() const { return length_ != 0 && position_ >= length_; }
    // The fade is done and `frames` more frames of silence have followed it.
    bool silent_for(std::uint32_t frames) const { return done() && position_ - length_ >= frames; }

    // Scales `frames` interleaved stereo frames in place along the fade; a
    // straight fall from full to zero. Before start() it leaves them alone.
    void apply(std::int16_t* samples, std::size_t frames);

private:
    std::uint32_t length_ = 0;    // frames the fade takes; 0 until started
    std::uint32_t position_ = 0;  // frames handed to apply() since the start (stops counting near 2^32)
};

}  // namespace zelkar
