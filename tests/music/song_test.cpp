// The Song every port plays, over libopenmpt with the fixture module: its
// timeline and rows from the one walk at loading, the position the show
// reads, the ear's delay; and the wait for the song the live ports share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "music/song.h"
#include "music/song_wait.h"

namespace zelkar {
namespace {

// --- The song ------------------------------------------------------------------

std::string fixture_module() { return ZELKAR_FIXTURE_MODULE; }

// The timeline says where each order begins as the song is rendered at full
// quality: a song rendered one sample frame at a time moves to each order at
// its start, at both rates the live show opens. The rows come from the same
// walk: the song ends where the timeline does, and each order's first row is
// listed on the grid of 16 sample frames, never early.
TEST(Song, OneWalkGivesTheSampleFrameWhereEachOrderBeginsAndTheRows) {
    for (const int rate : {44100, 22000}) {
        SCOPED_TRACE(rate);
        std::string error;
        Song timed;
        ASSERT_TRUE(timed.load(fixture_module(), rate, SongChoice{}, error)) << error;
        const SongTimeline& timeline = timed.timeline();
        EXPECT_TRUE(timeline.complete());
        const SongRows& rows = timed.rows();
        EXPECT_EQ(rows.rate, rate);
        EXPECT_NE(rows.file_digest, 0u);
        EXPECT_EQ(static_cast<std::uint64_t>(rows.end_sample_frame), timeline.end_sample_frame());
        std::size_t listed = 0;
        for (const OrderStart& start : timeline.starts()) {
            while (listed < rows.rows.size() && rows.rows[listed].order != start.order) ++listed;
            ASSERT_LT(listed, rows.rows.size()) << "order " << start.order;
            EXPECT_EQ(rows.rows[listed].row, start.row);
            const auto late = rows.rows[listed].start_sample_frame - static_cast<std::int64_t>(start.sample_frame);
            EXPECT_TRUE(late >= 0 && late <= 16 && (start.sample_frame == 0 || late > 0)) << "order " << start.order;
        }
        ASSERT_GE(timeline.starts().size(), 60u);
        EXPECT_EQ(timeline.starts().front().sample_frame, 0u);
        for (const int order : {11, 30, 46, 59}) EXPECT_GT(timeline.first_sample_frame_of(order), 0) << order;
        EXPECT_EQ(timeline.first_sample_frame_of(200), -1);

        Song played;
        ASSERT_TRUE(played.load(fixture_module(), rate, SongChoice{}, error)) << error;
        played.start(0, true);
        std::vector<OrderStart> seen;
        std::int16_t frame[2];
        for (std::uint64_t f = 0; !played.ended(); ++f) {
            played.render(frame, 1, 0.0);
            if (played.ended()) break;
            if (seen.empty() || seen.back().order != played.rendered_order()) seen.push_back({f, played.rendered_order(), 0});
            EXPECT_EQ(timeline.order_at(f), played.rendered_order()) << "frame " << f;
            if (timeline.order_at(f) != played.rendered_order()) break;
        }
        ASSERT_EQ(seen.size(), timeline.starts().size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].sample_frame, timeline.starts()[i].sample_frame) << "order " << seen[i].order;
            EXPECT_EQ(seen[i].order, timeline.starts()[i].order);
        }
        EXPECT_EQ(timeline.order_at(timeline.end_sample_frame()), -1);
    }
}

// The song's end fades with one curve, rendered by the Song for every port:
// (r / n)^2 of each sample frame with r more before the end, n a quarter
// second; before the fade the sound is that of the song played over and over
// (which has no fade), the last sample frame is silent, and the same comes out
// in chunks of any size and as floats.
TEST(Song, ASongPlayedOnceFadesOverItsLastQuarterSecond) {
    std::string error;
    Song once, looped, in_floats;
    ASSERT_TRUE(once.load(fixture_module(), 44100, SongChoice{}, error)) << error;
    ASSERT_TRUE(looped.load(fixture_module(), 44100, SongChoice{0, true}, error)) << error;
    ASSERT_TRUE(in_floats.load(fixture_module(), 44100, SongChoice{}, error)) << error;
    const std::uint64_t end = once.fade_end_sample_frame();
    ASSERT_EQ(end, once.timeline().end_sample_frame());
    EXPECT_EQ(looped.fade_end_sample_frame(), 0u);
    constexpr std::uint64_t n = 44100 / 4;

    std::vector<std::int16_t> faded(2 * (end + 100)), plain(2 * (end + 100));
    std::vector<float> left(end + 100), right(end + 100);
    for (Song* song : {&once, &looped, &in_floats}) song->start(0, true);
    for (std::uint64_t at = 0, step = 1; at < end + 100; at += step, step = step % 997 + 113) {
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(step, end + 100 - at));
        EXPECT_EQ(once.end_fade_begun(), at + n > end) << at;
        once.render(faded.data() + 2 * at, count, 0.0);
        in_floats.render(left.data() + at, right.data() + at, count, 0.0);
    }
    looped.render(plain.data(), static_cast<std::uint32_t>(end), 0.0);
    EXPECT_TRUE(once.end_fade_begun());

    for (std::uint64_t f = 0; f < end + 100; ++f) {
        for (int channel = 0; channel < 2; ++channel) {
            const std::int16_t got = faded[2 * f + static_cast<std::size_t>(channel)];
            std::int16_t expected = 0;
            if (f + n < end) {
                expected = plain[2 * f + static_cast<std::size_t>(channel)];
            } else if (f < end) {
                const auto r = static_cast<std::int64_t>(end - 1 - f);
                expected = static_cast<std::int16_t>(plain[2 * f + static_cast<std::size_t>(channel)] * r * r /
                                                     static_cast<std::int64_t>(n * n));
            }
            ASSERT_EQ(got, expected) << "sample frame " << f << ", channel " << channel;
            const float as_float = (channel == 0 ? left : right)[f];
            ASSERT_EQ(as_float, static_cast<float>(got) / 32768.0f) << "sample frame " << f;
        }
    }
}

// What the show reads is of one moment: the order of the frame heard last and
// the milliseconds heard, also for a moment ahead.
TEST(Song, PositionIsTheOrderAndTimeOfTheFrameHeard) {
    std::string error;
    Song song;
    ASSERT_TRUE(song.load(fixture_module(), 44100, SongChoice{}, error)) << error;
    const auto eleven = static_cast<std::uint64_t>(song.timeline().first_sample_frame_of(11));
    EXPECT_EQ(song.position_of(0).order, 0);
    EXPECT_EQ(song.position_of(eleven).order, 10);      // its first frame not heard yet
    EXPECT_EQ(song.position_of(eleven + 1).order, 11);  // heard
    EXPECT_EQ(song.position_of(eleven + 1).ms, static_cast<std::uint32_t>((eleven + 1) * 1000 / 44100));
    // Read ahead: the order of the frame heard then.
    song.start(0, false);  // real time from 0 on
    const auto at = static_cast<Song::Nanos>(eleven * 1'000'000'000 / 44100);
    EXPECT_EQ(song.position(at - 2'000'000).order, 10);
    EXPECT_EQ(song.position(at - 2'000'000, 3'000'000).order, 11);
}

// With more between the output and the ear than the output reports, the show
// reads the song that much behind what the output has played, and the time
// until a period has passed is of the same moment; with less, ahead of it,
// the timeline found far enough ahead to name the order there.
TEST(Song, AnEarDelayReadsTheSongThatMuchLaterOrEarlier) {
    constexpr Song::Nanos ms = 1'000'000;
    std::string error;
    Song song;
    ASSERT_TRUE(song.load(fixture_module(), 44100, SongChoice{}, error)) << error;
    const auto d = static_cast<std::uint64_t>(song.timeline().first_sample_frame_of(46));
    const auto at = static_cast<Song::Nanos>(d * 1'000'000'000 / 44100);  // order 46 heard from here
    ASSERT_GT(at, 3000 * ms);

    // Read in rising time: the heard clock never goes back.
    song.set_ear_delay(200 * ms);
    song.start(0, false);  // real time from 0 on
    EXPECT_EQ(song.position(150 * ms).ms, 0u);  // not at the ear yet: the song's start
    EXPECT_EQ(song.position(1200 * ms).ms, 1000u);
    EXPECT_EQ(song.time_until_past(1000, 20, 1200 * ms), 20 * ms);
    EXPECT_EQ(song.position(at + 190 * ms, 12 * ms).order, 46);  // for a picture seen 12 ms on
    EXPECT_EQ(song.position(at + 198 * ms).order, 45);
    EXPECT_EQ(song.position(at + 202 * ms).order, 46);

    Song early;
    ASSERT_TRUE(early.load(fixture_module(), 44100, SongChoice{}, error)) << error;
    early.set_ear_delay(-1500 * ms);
    early.start(0, false);
    EXPECT_GE(early.timeline().end_sample_frame(), static_cast<std::uint64_t>(2.5 * 44100));
    EXPECT_EQ(early.position(0).ms, 1500u);
    EXPECT_EQ(early.position(at - 1502 * ms).order, 45);
    EXPECT_EQ(early.position(at - 1498 * ms).order, 46);
}

// The song's start rendered aside as it loads (for a browser, whose compiler
// learns the mixer's code from it) leaves the song as it was: the same
// timeline and rows, the same sound, played once or over and over; a
// rehearsal longer than the song stops at its end.
TEST(Song, ARehearsalLeavesTheSongAsItWas) {
    struct Case {
        bool loop;
        int rehearsal_ms;
    };
    for (const Case& c : {Case{false, 3000}, Case{true, 3000}, Case{false, 1'000'000}}) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop << ", rehearsal " << c.rehearsal_ms << " ms");
        SongChoice choice;
        choice.loop = c.loop;
        std::string error;
        Song plain;
        ASSERT_TRUE(plain.load(fixture_module(), 44100, choice, error)) << error;
        Song rehearsed;
        rehearsed.set_rehearsal_ms(c.rehearsal_ms);
        ASSERT_TRUE(rehearsed.load(fixture_module(), 44100, choice, error)) << error;
        EXPECT_EQ(rehearsed.timeline().starts().size(), plain.timeline().starts().size());
        EXPECT_EQ(rehearsed.timeline().end_sample_frame(), plain.timeline().end_sample_frame());
        EXPECT_EQ(rehearsed.rows().rows.size(), plain.rows().rows.size());
        plain.start(0, true);
        rehearsed.start(0, true);
        std::vector<std::int16_t> heard(2 * 4096), heard_rehearsed(2 * 4096);
        for (int chunk = 0; chunk < 120; ++chunk) {  // 11 s, past the song's end
            plain.render(heard.data(), 4096, 0.0);
            rehearsed.render(heard_rehearsed.data(), 4096, 0.0);
            ASSERT_EQ(heard, heard_rehearsed) << "chunk " << chunk;
        }
        EXPECT_EQ(rehearsed.ended(), c.loop ? false : true);
    }
}

// --- The wait for the song ----------------------------------------------------

// A song whose play time (ms) runs on with a simulated real-time clock (ns),
// `speed` song milliseconds for each real one, while the reading assumes it
// keeps pace with real time; each read takes a microsecond, and each sleep
// ends `lateness` after the time asked for.
struct SimulatedSong {
    std::uint32_t origin = 0;
    std::int64_t now = 0;
    double speed = 1.0;
    std::int64_t lateness = 60'000;
    int reads = 0;
    int sleeps = 0;

    std::uint32_t ms() const { return origin + static_cast<std::uint32_t>(static_cast<double>(now) * speed / 1e6); }
    std::int64_t until(std::uint32_t start, std::uint32_t period) {
        ++reads;
        now += 1000;
        const std::uint32_t elapsed = ms() - start;
        if (elapsed >= period) return 0;
        // Real time until the song's whole millisecond count has gone on by
        // the rest of the period, at the pace of real time.
        const double heard = static_cast<double>(now) * speed / 1e6;
        const double due = static_cast<double>(static_cast<std::uint64_t>(heard) + (period - elapsed));
        return static_cast<std::int64_t>(std::ceil((due - heard) * 1e6));
    }
};

void wait_on(SimulatedSong& song, std::uint32_t start, std::uint32_t period) {
    wait_song_by_sleeping(
        start, period, 200'000, [&song](std::uint32_t s, std::uint32_t p) { return song.until(s, p); },
        [&song](std::int64_t ns) {
            ++song.sleeps;
            song.now += ns + song.lateness;
        });
}

TEST(WaitSong, OneSleepThenCloseReadsEndingOnTheFirstReadPastThePeriod) {
    struct Case {
        std::uint32_t origin;
        std::uint32_t period;
        std::int64_t lateness;
    };
    // The scenes' periods, also where the clock wraps around 32 bits meanwhile,
    // and a sleep that ends later than the margin.
    for (const Case c : {Case{0, 5, 60'000}, Case{0, 15, 60'000}, Case{0, 30, 0}, Case{0xFFFFFFF0u, 30, 60'000},
                         Case{0xFFFFFFFEu, 5, 60'000}, Case{0, 5, 500'000}}) {
        SCOPED_TRACE(std::to_string(c.origin) + " + " + std::to_string(c.period));
        SimulatedSong song;
        song.origin = c.origin;
        song.lateness = c.lateness;
        wait_on(song, c.origin, c.period);
        EXPECT_EQ(song.ms() - c.origin, c.period);
        EXPECT_EQ(song.sleeps, 1);
        // Woken within the margin of the due moment, or just past it.
        EXPECT_LE(song.reads, 202);
        EXPECT_LE(song.now - static_cast<std::int64_t>(c.period) * 1'000'000, std::max<std::int64_t>(1000, c.lateness - 200'000 + 1000));
    }
}

TEST(WaitSong, AClockFallingBehindCostsAnotherSleep) {
    SimulatedSong song;
    song.speed = 0.5;  // a device pulling late: the song moves at half the pace of real time
    wait_on(song, 0, 15);
    EXPECT_EQ(song.ms(), 15u);
    EXPECT_GE(song.sleeps, 2);
    EXPECT_LE(song.sleeps, 10);
}

TEST(WaitSong, AFrameThatTookLongerThanItsPeriodDoesNotWait) {
    SimulatedSong song;
    song.now = 41'000'000;
    wait_on(song, 0, 30);
    EXPECT_EQ(song.reads, 1);
    EXPECT_EQ(song.sleeps, 0);
}

}  // namespace
}  // namespace zelkar
