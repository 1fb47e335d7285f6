#include "music/present_lead.h"

#include <gtest/gtest.h>

namespace zelkar {
namespace {

using Nanos = PresentLead::Nanos;
constexpr Nanos refresh = 16'666'667;  // 60 Hz
constexpr Nanos ms = 1'000'000;

// The next refresh strictly after `t`, the first at 0.
Nanos next_refresh(Nanos t) { return (t / refresh + 1) * refresh; }

// A show's frames on a display, each read at the moment the present before it
// returned (a scene whose period is shorter than a refresh), as the desktop
// presents them: with vsync (the picture goes up at the next refresh, as the
// present returns) or handed over at once, a refresh after the one before at
// the soonest, the present then waiting for the refresh itself; a picture
// handed over between refreshes is seen, on average, half a refresh later.
class Display {
public:
    explicit Display(bool vsync) : vsync_(vsync) {}

    // A present called at `call`: when it returns; `seen` when its picture is seen.
    Nanos present(PresentLead& lead, Nanos call, Nanos& seen) {
        lead.presenting(call);
        Nanos returned = 0;
        if (vsync_) {
            returned = seen = next_refresh(call);
        } else {
            const Nanos up = std::max(call, last_up_ + refresh);
            last_up_ = up;
            returned = next_refresh(up);
            seen = up + refresh / 2;
        }
        lead.presented(returned, seen);
        return returned;
    }

private:
    bool vsync_;
    Nanos last_up_ = -refresh;
};

// The lead read at a switch, and how long after that read the new scene was
// seen, after `frames` frames drawn in `draw` each; the new scene's first
// picture is drawn in `new_draw`.
struct Switch {
    Nanos lead;
    Nanos seen_after_read;
};

Switch switch_after(bool vsync, Nanos draw, Nanos new_draw, int frames = 200) {
    PresentLead lead;
    Display display(vsync);
    Nanos now = 0, seen = 0;
    for (int i = 0; i < frames; ++i) {
        lead.read(now);
        now = display.present(lead, now + draw, seen);
    }
    const Nanos read = now;
    lead.read(read);
    const Nanos estimate = lead.lead();
    now = display.present(lead, read, seen);  // the black picture
    display.present(lead, now + new_draw, seen);
    return {estimate, seen - read};
}

TEST(PresentLead, AtASwitchTheNewSceneIsSeenWhenTheReadExpectsIt) {
    // However long the old scene took to draw (the time its presents then
    // wait is that much shorter), with either kind of present; a picture put up
    // before its present returns (handed over, then the wait) is not counted
    // as seen a refresh late.
    for (const bool vsync : {true, false}) {
        for (const Nanos draw : {ms / 2, 4 * ms, 9 * ms, 14 * ms}) {
            const Switch at = switch_after(vsync, draw, draw);
            EXPECT_NEAR(static_cast<double>(at.lead), static_cast<double>(at.seen_after_read), 0.5 * ms)
                << (vsync ? "vsync" : "handed over") << ", drawn in " << draw / 1e6 << " ms";
        }
    }
}

TEST(PresentLead, ANewSceneSlowerToDrawComesThatMuchLaterAndNeverAhead) {
    for (const bool vsync : {true, false}) {
        const Switch at = switch_after(vsync, 2 * ms, 7 * ms);
        EXPECT_GE(at.seen_after_read, at.lead);
        EXPECT_LE(at.seen_after_read, at.lead + 5 * ms + ms / 2);
    }
}

TEST(PresentLead, StaysWithinItsBounds) {
    PresentLead lead;
    EXPECT_EQ(lead.lead(), 0);
    for (int i = 0; i < 100; ++i) {
        lead.read(i * 1000 * ms);
        lead.presenting(i * 1000 * ms + 500 * ms);
        lead.presented(i * 1000 * ms + 900 * ms);
    }
    EXPECT_EQ(lead.lead(), PresentLead::most);
}

}  // namespace
}  // namespace zelkar
