// Whether a renderer's presents wait for the display's refresh, as the show
// asks of them (vsync), told from how often they return; the same for a wait
// that is meant to return at the refresh (Windows' DwmFlush). One without
// vsync, or one that takes the request and has no refresh to wait for (Wine's
// Direct3D over a software GL, Wine's DwmFlush), returns at once, and the
// next picture replaces the one before it before the screen has shown it:
// the black picture of a scene switch would never be seen. Presents that wait
// return once a refresh, a few more at first where the driver queues
// pictures; more than half as many again as the refreshes in the same time
// did not wait.
#pragma once

#include <cstdint>

namespace zelkar {

class PresentWaitCheck {
public:
    using Nanos = std::int64_t;

    // The refreshes over which presents are counted.
    static constexpr int span = 15;

    // Counts afresh for a display that refreshes every `period` ns.
    void start(Nanos period) {
        period_ = period;
        count_ = 0;
        waits_not_ = false;
    }

    // A present returned at `now`: true once the presents are known not to wait.
    bool returned(Nanos now) {
        if (waits_not_ || period_ <= 0) return waits_not_;
        if (count_ == 0 || now - span_start_ >= span * period_) {
            span_start_ = now;
            count_ = 0;
        }
        ++count_;
        waits_not_ = count_ > span * 3 / 2;
        return waits_not_;
    }

    bool waits_not() const { return waits_not_; }

private:
    Nanos period_ = 0;
    Nanos span_start_ = 0;
    int count_ = 0;
    bool waits_not_ = false;
};

}  // namespace zelkar
