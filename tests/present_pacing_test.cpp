#include "ports/desktop/present_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelkar {
namespace {

constexpr PresentWaitCheck::Nanos refresh = 16'666'667;  // 60 Hz
constexpr PresentWaitCheck::Nanos ms = 1'000'000;

// Feeds the check presents returning at these times; the index of the first
// return that found them not waiting, or -1.
int found_at(const std::vector<PresentWaitCheck::Nanos>& returns) {
    PresentWaitCheck check;
    check.start(refresh);
    for (std::size_t i = 0; i < returns.size(); ++i) {
        if (check.returned(returns[i])) return static_cast<int>(i);
    }
    return -1;
}

std::vector<PresentWaitCheck::Nanos> every(PresentWaitCheck::Nanos step, int count, PresentWaitCheck::Nanos from = 0) {
    std::vector<PresentWaitCheck::Nanos> times;
    for (int i = 0; i < count; ++i) times.push_back(from + i * step);
    return times;
}

TEST(PresentWaitCheck, PresentsThatWaitForTheRefreshAreLeftAlone) {
    // Once a refresh, for ten seconds; and three queued pictures at once first, as a driver may.
    EXPECT_EQ(found_at(every(refresh, 600)), -1);
    std::vector<PresentWaitCheck::Nanos> queued = {0, 100'000, 200'000};
    for (const auto t : every(refresh, 600, refresh)) queued.push_back(t);
    EXPECT_EQ(found_at(queued), -1);
    // Pictures slower than the display, and a stall: nothing to tell.
    EXPECT_EQ(found_at(every(30 * ms, 300)), -1);
}

TEST(PresentWaitCheck, PresentsThatReturnAtOnceAreFoundWithinARefreshSpan) {
    // A frame every 5 ms (the first scenes' pace), or every 10 ms: more than
    // one and a half presents a refresh over the span.
    const int at_5 = found_at(every(5 * ms, 100));
    EXPECT_EQ(at_5, PresentWaitCheck::span * 3 / 2);
    const int at_10 = found_at(every(10 * ms, 100));
    EXPECT_GT(at_10, 0);
    EXPECT_LE(at_10 * 10 * ms, PresentWaitCheck::span * refresh);
    // After slow pictures the count starts again: quick ones are still found.
    std::vector<PresentWaitCheck::Nanos> slow_then_quick = every(30 * ms, 50);
    for (const auto t : every(5 * ms, 40, 50 * 30 * ms)) slow_then_quick.push_back(t);
    EXPECT_GT(found_at(slow_then_quick), 50);
}

TEST(PresentWaitCheck, TheVerdictStandsAndStartCountsAfresh) {
    PresentWaitCheck check;
    check.start(refresh);
    for (const auto t : every(ms, 30)) check.returned(t);
    ASSERT_TRUE(check.waits_not());
    EXPECT_TRUE(check.returned(10'000 * ms));  // however slow the pictures come after
    check.start(refresh);
    EXPECT_FALSE(check.waits_not());
}

}  // namespace
}  // namespace zelkar
