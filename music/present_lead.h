// How far ahead of the moment the show reads the song its picture is seen,
// estimated from the presents of the frames before. A frame reads the song,
// draws, and presents; at a scene switch it presents a black picture first,
// and the new scene's picture follows it. So the new scene is seen about the
// time of drawing plus two presents after the read: a present that waits for
// the display's refresh (vsync) returns when its picture is on the way to the
// screen, and one that does not wait returns at once. The times are smoothed
// over the last frames; a guess that runs short only delays a switch.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zelkar {

class PresentLead {
public:
    using Nanos = std::int64_t;

    // Never further ahead than this.
    static constexpr Nanos most = 100'000'000;

    // The show read the song at `now`, for a picture seen lead() from now.
    void read(Nanos now) {
        read_at_ = now;
        drawing_ = true;
    }
    // A present began at `now`; the first one after a read ends the drawing.
    void presenting(Nanos now) {
        if (drawing_) draw_ = smoothed(draw_, now - read_at_);
        drawing_ = false;
        present_began_ = now;
    }
    // The present that began last returned at `now`.
    void presented(Nanos now) { present_ = smoothed(present_, now - present_began_); }

    Nanos lead() const { return std::clamp<Nanos>(draw_ + 2 * present_, 0, most); }

private:
    static Nanos smoothed(Nanos average, Nanos sample) {
        sample = std::clamp<Nanos>(sample, 0, most);
        return average + (sample - average) / 8;
    }

    Nanos read_at_ = 0;
    Nanos present_began_ = 0;
    bool drawing_ = false;
    Nanos draw_ = 0;     // from the read to the first present
    Nanos present_ = 0;  // one present, from its call to its return
};

}  // namespace zelkar
