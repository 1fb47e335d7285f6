// The end of the sound: it falls to silence over a quarter of a second
// instead of stopping dead, which would click.
//
// fade_to_end is the one curve the song's own end takes in every port (the
// Song renders it), and the capture's close: the sample frame with r more
// before the end keeps (r / n)^2 of itself, n the fade's length, from nearly
// all down to silence on the last one, in exact integers. FadeOut is the
// live outputs' close (Escape, the window closed): a straight fall from
// wherever the sound is when it is asked for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelkar {

// Fades interleaved stereo sample frames `first` to `first + sample_frames`
// of a sound that ends at sample frame `end`, over the `length` frames before
// it; frames before the fade are left alone, those at or past the end fall silent.
void fade_to_end(std::int16_t* stereo, std::size_t sample_frames, std::uint64_t first, std::uint64_t end,
                 std::uint64_t length);

class FadeOut {
public:
    static constexpr int length_ms = 250;

    // Starts the fade with the next frame handed to apply().
    void start(int rate);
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
