// The song clock of an output that plays chunks from times on its own clock
// (the browser's audio context, queued ahead; a desktop device, taking one
// when it wants it): heard time through the chunks, what sits in the output,
// gaps, the fall-back to real time when the output stands still, and the way
// back; and the time until a frame's period has passed.
#include <gtest/gtest.h>

#include <cmath>

#include "music/sample_frames.h"
#include "music/playout_clock.h"

namespace zelkar {
namespace {

using Nanos = PlayoutClock::Nanos;
constexpr Nanos ms = 1'000'000;
constexpr int rate = 44100;
constexpr std::uint32_t chunk = 1024;

// Queues chunks until `lead` seconds are covered; each chunk moves the module one order on.
int fill(PlayoutClock& clock, double lead, int order) {
    while (clock.wants_chunk(lead)) {
        clock.queued(chunk, ++order, clock.next_start(rate));
    }
    return order;
}

TEST(PlayoutClock, HeardTimeFollowsTheOutputThroughTheQueuedChunks) {
    PlayoutClock clock;
    clock.start(rate, 0, 0, true);
    clock.observe(1.0, 1.0, 0);
    const double first = clock.next_start(rate);
    EXPECT_DOUBLE_EQ(first, std::ceil((1.0 + PlayoutClock::restart_margin) * rate) / rate);
    fill(clock, 0.25, 0);
    EXPECT_GE(clock.rendered_sample_frames(), static_cast<std::uint64_t>(0.2 * rate));

    // Before the first chunk sounds, nothing has been heard, whatever was rendered.
    EXPECT_EQ(clock.heard_sample_frames(0), 0u);
    EXPECT_EQ(clock.heard_order(0), 0);

    // 100 ms into the queue: 4410 frames heard, inside the fifth chunk (frames 4096..5119).
    clock.observe(first + 0.2, first + 0.1, 100 * ms);
    EXPECT_EQ(clock.heard_sample_frames(100 * ms), 4410u);
    EXPECT_EQ(clock.heard_ms(100 * ms), 100u);
    EXPECT_EQ(clock.heard_order(100 * ms), 5);

    // A chunk follows the last one without a gap.
    const double end = first + static_cast<double>(clock.rendered_sample_frames()) / rate;
    EXPECT_DOUBLE_EQ(clock.next_start(rate), end);
}

TEST(PlayoutClock, AQueueThatRanDryRestartsAfterAMarginAndTheTimeStandsStillThroughTheGap) {
    PlayoutClock clock;
    clock.start(rate, 0, 0, true);
    clock.observe(0.0, 0.0, 0);
    clock.queued(chunk, 1, clock.next_start(rate));
    const double first = clock.next_start(0.0) - static_cast<double>(chunk) / rate;
    // The output played past the end of the queue.
    clock.observe(first + 1.0, first + 1.0, 1000 * ms);
    EXPECT_EQ(clock.heard_sample_frames(1000 * ms), chunk);
    EXPECT_TRUE(clock.wants_chunk(0.25));
    const double restart = clock.next_start(rate);
    EXPECT_GE(restart, first + 1.0 + PlayoutClock::restart_margin);
    clock.queued(chunk, 2, restart);
    // Where a frame sounds on the output: in its own chunk, across the gap; not rendered yet: nowhere.
    EXPECT_DOUBLE_EQ(clock.output_time_of(10), first + 10.0 / rate);
    EXPECT_DOUBLE_EQ(clock.output_time_of(chunk + 441), restart + 441.0 / rate);
    EXPECT_EQ(clock.output_time_of(2 * chunk), -1.0);
    clock.observe(first + 1.02, first + 1.02, 1020 * ms);
    EXPECT_EQ(clock.heard_sample_frames(1020 * ms), chunk);  // still in the gap
    clock.observe(restart + 0.01, restart + 0.01, 1070 * ms);
    EXPECT_EQ(clock.heard_sample_frames(1070 * ms), chunk + 441);
    EXPECT_EQ(clock.heard_order(1070 * ms), 2);
    EXPECT_EQ(clock.output_time_of(10), -1.0);  // its chunk is wholly heard and forgotten
}

TEST(PlayoutClock, AnOutputThatStandsStillHandsTheSongToRealTimeAndBack) {
    PlayoutClock clock;
    clock.start(rate, 0, 0, true);
    clock.observe(0.0, 0.0, 0);
    int order = fill(clock, 0.25, 0);
    const double first = PlayoutClock::restart_margin;
    clock.observe(first + 0.05, first + 0.05, 50 * ms);
    const std::uint64_t heard = clock.heard_sample_frames(50 * ms);
    EXPECT_EQ(heard, 2205u);

    // Stuck for the stall limit: not yet; a moment longer: real time from what was heard.
    clock.observe(first + 0.05, first + 0.05, 50 * ms + PlayoutClock::stall_limit);
    EXPECT_FALSE(clock.running_free());
    const Nanos stalled = 51 * ms + PlayoutClock::stall_limit;
    clock.observe(first + 0.05, first + 0.05, stalled);
    ASSERT_TRUE(clock.running_free());
    EXPECT_TRUE(clock.take_drop_request());
    EXPECT_FALSE(clock.take_drop_request());
    EXPECT_FALSE(clock.wants_chunk(0.25));
    EXPECT_EQ(clock.heard_sample_frames(stalled), heard);

    // The frames rendered ahead are heard in real time first; only then is more due.
    EXPECT_EQ(clock.sample_frames_due(stalled + 100 * ms), 0u);
    const Nanos caught_up = stalled + 1000 * ms;
    const std::uint64_t due = clock.sample_frames_due(caught_up);
    EXPECT_EQ(due, heard + rate - clock.rendered_sample_frames());
    clock.discarded(static_cast<std::uint32_t>(due), ++order);
    EXPECT_EQ(clock.sample_frames_due(caught_up), 0u);
    EXPECT_EQ(clock.heard_sample_frames(caught_up), heard + rate);
    EXPECT_EQ(clock.heard_order(caught_up), order);

    // The output moves again: chunks are queued afresh after a margin; the time never goes back.
    clock.observe(first + 0.06, first + 0.06, caught_up + 10 * ms);
    EXPECT_FALSE(clock.running_free());
    EXPECT_TRUE(clock.wants_chunk(0.25));
    const double restart = clock.next_start(rate);
    EXPECT_GE(restart, first + 0.06 + PlayoutClock::restart_margin);
    const std::uint64_t before = clock.rendered_sample_frames();
    clock.queued(chunk, ++order, restart);
    clock.observe(first + 0.07, first + 0.07, caught_up + 20 * ms);
    EXPECT_EQ(clock.heard_sample_frames(caught_up + 20 * ms), heard + rate);
    clock.observe(restart + 0.01, restart + 0.01, caught_up + 80 * ms);
    EXPECT_EQ(clock.heard_sample_frames(caught_up + 80 * ms), before + 441);
}

TEST(PlayoutClock, WithoutAnOutputTheSongRunsInRealTimeFromTheStart) {
    PlayoutClock clock;
    clock.start(22000, 3, 5 * ms, false);
    EXPECT_TRUE(clock.running_free());
    EXPECT_FALSE(clock.wants_chunk(1.0));
    EXPECT_EQ(clock.heard_order(5 * ms), 3);
    EXPECT_EQ(clock.sample_frames_due(505 * ms), 11000u);
    clock.discarded(11000, 4);
    EXPECT_EQ(clock.heard_ms(505 * ms), 500u);
    EXPECT_EQ(clock.heard_order(505 * ms), 4);
    // The output clock of a missing output is never looked at.
    clock.observe(9.0, 9.0, 600 * ms);
    EXPECT_TRUE(clock.running_free());
}

TEST(PlayoutClock, HeardTimeNeverGoesBackAndMillisecondsWrapAround32Bits) {
    PlayoutClock clock;
    clock.start(rate, 0, 0, true);
    clock.observe(0.0, 0.0, 0);
    fill(clock, 0.25, 0);
    const double first = PlayoutClock::restart_margin;
    clock.observe(first + 0.1, first + 0.1, 100 * ms);
    const std::uint64_t heard = clock.heard_sample_frames(100 * ms);
    // An output whose heard estimate wobbles back does not take the song back.
    clock.observe(first + 0.1, first + 0.09, 101 * ms);
    EXPECT_EQ(clock.heard_sample_frames(101 * ms), heard);

    PlayoutClock silent;
    silent.start(1000, 0, 0, false);
    const Nanos past_wrap = (Nanos{1} << 32) * ms + 7 * ms;
    EXPECT_EQ(silent.sample_frames_due(past_wrap), (std::uint64_t{1} << 32) + 7);
    EXPECT_EQ(silent.heard_ms(past_wrap), 7u);
}

TEST(PlayoutClock, AFullHistoryDropsTheOldestChunksAndStillKnowsTheOrder) {
    PlayoutClock clock;
    clock.start(rate, 0, 0, false);
    // A thousand small discards before anyone asks: more than the history holds.
    for (int i = 1; i <= 1000; ++i) clock.discarded(1, i);
    const Nanos later = 1000 * ms;
    EXPECT_EQ(clock.heard_order(later), 1000);
}

// The song as heard a while after now (the picture's lead) or before it (a
// path to the ear that is longer than the output says): real time from what
// has been heard, never before the song's first frame, and a read that looks
// back does not take the heard clock back.
TEST(PlayoutClock, HeardFramesAheadOrBehindCountInRealTimeFromWhatWasHeard) {
    PlayoutClock clock;
    clock.start(1000, 0, 0, false);  // real time: 500 frames heard at 500 ms
    const struct {
        Nanos ahead;
        std::uint64_t frames;
    } cases[] = {
        {0, 500},
        {20 * ms, 520},             // a picture 20 ms from now
        {-200 * ms, 300},           // 200 ms more between the output and the ear
        {20 * ms - 200 * ms, 320},  // both
        {-500 * ms, 0},             // the song's first frame, just heard
        {-2000 * ms, 0},            // not heard yet: the song's start
        {2000 * ms, 2500},
        {-ms / 2, 500},             // less than a frame
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clock.heard_sample_frames_ahead(500 * ms, c.ahead), c.frames) << c.ahead / ms << " ms";
        EXPECT_EQ(clock.heard_sample_frames(500 * ms), 500u);
    }

    // An output that has not sounded the song yet: nothing heard, whatever is queued.
    PlayoutClock waiting;
    waiting.start(1000, 0, 0, true);
    waiting.observe(1.0, 1.0, 0);
    waiting.queued(100, 1, waiting.next_start(0.0));
    EXPECT_EQ(waiting.heard_sample_frames_ahead(0, -100 * ms), 0u);
    EXPECT_EQ(waiting.heard_sample_frames_ahead(0, 30 * ms), 30u);
}

// A desktop device takes a chunk when it wants one, on the monotonic clock;
// what it took is heard once the output's buffer (here 20 ms) has played.
TEST(PlayoutClock, ADeviceTakingChunksIsHeardAfterWhatSitsInItsOutput) {
    PlayoutClock clock;
    constexpr double latency = 0.02;
    clock.start(1000, 0, 0, true);
    const auto pull = [&](double at, int order) {
        clock.observe(at, at - latency, static_cast<Nanos>(at * 1e9));
        clock.queued(10, order, clock.next_start(0.0, 0.0));
    };
    const auto heard_at = [&](double at) {
        clock.observe(at, at - latency, static_cast<Nanos>(at * 1e9));
        return clock.heard_sample_frames(static_cast<Nanos>(at * 1e9));
    };
    pull(1.000, 1);
    EXPECT_EQ(heard_at(1.009), 0u);  // still in the output
    pull(1.010, 2);                  // the next chunk follows on
    EXPECT_EQ(heard_at(1.025), 5u);
    EXPECT_EQ(heard_at(1.035), 15u);
    EXPECT_EQ(clock.heard_order(static_cast<Nanos>(1.035e9)), 2);
    // The device stops taking chunks: heard to the end of what it took, then
    // once its clock has stood still for the stall limit, real time.
    EXPECT_EQ(heard_at(1.100), 20u);
    clock.observe(1.1, 1.1 - latency, static_cast<Nanos>(1.1e9) + PlayoutClock::stall_limit + 1);
    EXPECT_TRUE(clock.running_free());
}

TEST(NanosUntilPast, RealTimeUntilAPeriodOfWholeMillisecondsHasPassed) {
    struct Case {
        std::uint64_t frames;
        int rate;
        std::uint32_t start;
        std::uint32_t period;
        std::int64_t missing;
    };
    for (const Case c : {
             // 5 ms are due at the first frame whose whole millisecond is 5:
             // frame 221 (220.5 frames are 5 ms), 5011338 ns on (rounded up).
             Case{0, 44100, 0, 5, 5'011'338},
             Case{221, 44100, 0, 5, 0},
             // From a read within a millisecond, only the rest of the period is missing.
             Case{441, 44100, 3, 30, 23'015'874},  // frame 1456 of 33 ms
             Case{441, 44100, 40, 30, 0},          // a start ahead of the clock
             // Around the 32-bit wrap of the milliseconds.
             Case{4'294'967'295ull, 1000, 0xFFFFFFFEu, 5, 4'000'000},
             Case{4'294'967'298ull, 1000, 0xFFFFFFFEu, 5, 1'000'000},
         }) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.start) + " + " +
                     std::to_string(c.period));
        EXPECT_EQ(nanos_until_past(c.frames, c.rate, c.start, c.period), c.missing);
    }
}

}  // namespace
}  // namespace zelkar
