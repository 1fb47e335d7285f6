// How far ahead of the moment the show reads the song its picture is seen,
// estimated from the presents of the frames before. A frame reads the song,
// draws, and presents; at a scene switch it presents a black picture first,
// and the new scene's picture follows it. So the new scene is seen: once the
// black picture's present has returned, which is when a frame's present
// returns (its drawing and its present after the read), then the new scene's
// drawing, then from its present's call to its picture being seen. A present
// that waits for the display's refresh (vsync) returns as its picture is
// seen; one that hands its picture to the display and then waits for the
// refresh itself (the desktop's CPU presenter, a renderer paced by the show)
// has it seen before it returns, up to a refresh before: counting the whole
// present there put each switch up to a refresh early, the more so the
// quicker the old scene drew. The times are smoothed over the last frames; a
// guess that runs short only delays a switch.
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
    // The present that began last returned at `now`; its picture is seen at
    // `seen` (before `now`, or as late as a refresh after it).
    void presented(Nanos now, Nanos seen) {
        present_ = smoothed(present_, now - present_began_);
        seen_ = smoothed(seen_, seen - present_began_);
    }
    // The same for a present that returns as its picture is seen.
    void presented(Nanos now) { presented(now, now); }

    Nanos lead() const { return std::clamp<Nanos>(2 * draw_ + present_ + seen_, 0, most); }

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
    Nanos seen_ = 0;     // one present, from its call to its picture being seen
};

}  // namespace zelkar
