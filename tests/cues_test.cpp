// The cue sheet: which songs keep the written cues (the soundtrack, known by
// its digest), where the spread cues of any other song fall, --cues as the
// user writes it, and a show that follows cues by play time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_platform.h"
#include "show/cues.h"
#include "show/show.h"

namespace zelkar::testing {
namespace {

constexpr int rate = 1000;  // one frame a ms keeps the worked figures readable

// A song of these orders in play order (an order may come again), each of
// `rows` rows of `row_frames` frames.
SongRows song(const std::vector<int>& orders, int rows, std::int64_t row_frames) {
    SongRows timeline;
    timeline.rate = rate;
    std::int64_t frame = 0;
    for (const int order : orders) {
        for (int row = 0; row < rows; ++row) {
            timeline.rows.push_back({order, row, frame});
            frame += row_frames;
        }
    }
    timeline.end_sample_frame = frame;
    return timeline;
}

std::vector<int> orders_up_to(int last) {
    std::vector<int> orders;
    for (int order = 0; order <= last; ++order) orders.push_back(order);
    return orders;
}

Cue at_ms(std::uint32_t ms) { return {Cue::By::time, 0, ms}; }
Cue at_order(int order) { return {Cue::By::order, order, 0}; }

CueSheet sheet_for(const SongRows& timeline, const CueRequest& request = {}, bool loop = false) {
    return make_cue_sheet(timeline, written_cues, request, loop);
}

TEST(CueSheet, TheSoundtrackByItsDigestAndSongsOfUnknownTimeKeepTheWrittenCues) {
    const std::array<Cue, 4> written = {at_order(11), at_order(30), at_order(46), at_order(59)};
    const auto with_digest = [](SongRows timeline, std::uint64_t digest) {
        timeline.file_digest = digest;
        return timeline;
    };
    const SongRows cases[] = {
        // The soundtrack's digest, whatever its shape.
        with_digest(song(orders_up_to(59), 4, 100), written_cues.soundtrack_digest),
        with_digest(song(orders_up_to(9), 4, 100), written_cues.soundtrack_digest),
        SongRows{},                   // the platform cannot say
        [] {
            SongRows no_rate = song(orders_up_to(9), 4, 100);
            no_rate.rate = 0;
            return no_rate;
        }(),
    };
    for (const SongRows& timeline : cases) {
        const CueSheet sheet = sheet_for(timeline);
        EXPECT_EQ(sheet.rule, CueRule::written);
        EXPECT_EQ(sheet.cues, written);
        EXPECT_FALSE(sheet.loop);
    }
    // The soundtrack's shape under another digest is any other song.
    const CueSheet other = sheet_for(with_digest(song(orders_up_to(59), 4, 100), written_cues.soundtrack_digest + 1));
    EXPECT_EQ(other.rule, CueRule::orders);
    EXPECT_EQ(other.cues[3], at_ms(24000));
}

// Orders of 64 rows of 100 ms: each order 6.4 s. The targets are 26.67 %,
// 57.78 % and 77.78 % of the song; each moves to the nearest order start, or
// to the nearest row start where order starts would leave a scene under a
// tenth of the song. The close is the song's end.
TEST(CueSheet, OtherSongsSpreadTheScenesOverTheirTimeOnOrderOrRowStarts) {
    struct Case {
        int orders;
        CueRule rule;
        std::array<std::uint32_t, 4> ms;  // B, C, D, end
    };
    const Case cases[] = {
        // 1 order (64 rows): rows 17, 37, 50 of 64.
        {1, CueRule::rows, {1700, 3700, 5000, 6400}},
        // 2 orders: order starts would put B, C and D together; rows 34, 74, 100 of 128.
        {2, CueRule::rows, {3400, 7400, 10000, 12800}},
        // 3 orders: C and D would both fall on order 2.
        {3, CueRule::rows, {5100, 11100, 14900, 19200}},
        // 9 orders: 2.4, 5.2, 7.0 orders in: orders 2, 5, 7.
        {9, CueRule::orders, {12800, 32000, 44800, 57600}},
        // 20 orders: 5.33, 11.56, 15.56: orders 5, 12, 16.
        {20, CueRule::orders, {32000, 76800, 102400, 128000}},
        // 45 orders: 12.0, 26.0, 35.0: orders 12, 26, 35.
        {45, CueRule::orders, {76800, 166400, 224000, 288000}},
        // 59 orders (0 to 58): 15.7, 34.1, 45.9: orders 16, 34, 46.
        {59, CueRule::orders, {102400, 217600, 294400, 377600}},
        // 60 orders, past the soundtrack's order 59: 16.0, 34.7, 46.7: orders 16, 35, 47.
        {60, CueRule::orders, {102400, 224000, 300800, 384000}},
        // 100 orders: 26.7, 57.8, 77.8: orders 27, 58, 78; the close with the song.
        {100, CueRule::orders, {172800, 371200, 499200, 640000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orders);
        const CueSheet sheet = sheet_for(song(orders_up_to(c.orders - 1), 64, 100));
        EXPECT_EQ(sheet.rule, c.rule);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(sheet.cues[i], at_ms(c.ms[i])) << "cue " << i;
    }
}

TEST(CueSheet, ASongThatJumpsBackIsCuedByTimeOnTheStartsOfWhatIsHeard) {
    // Orders 0 to 4, then back to 1 and on to 5: ten order starts of 1 s each.
    const CueSheet sheet = sheet_for(song({0, 1, 2, 3, 4, 1, 2, 3, 4, 5}, 10, 100));
    EXPECT_EQ(sheet.rule, CueRule::orders);
    // 2.67 s, 5.78 s, 7.78 s: the starts at 3 s (order 3), 6 s (order 1 again), 8 s (order 3 again).
    EXPECT_EQ(sheet.cues, (std::array<Cue, 4>{at_ms(3000), at_ms(6000), at_ms(8000), at_ms(10000)}));
}

TEST(CueSheet, OneLongOrderAmongShortOnesFallsBackToRows) {
    // Four orders of 1 s, one of 20 s, four of 1 s: B would land at the long
    // order's start (4 s of 24 s) and C and D at its end (20 s).
    SongRows timeline = song({0, 1, 2, 3}, 10, 100);
    const SongRows long_one = song({4}, 200, 100);
    const SongRows tail = song({5, 6, 7, 8}, 10, 100);
    for (const SongRows* part : {&long_one, &tail}) {
        for (RowStart row : part->rows) {
            row.start_sample_frame += timeline.end_sample_frame;
            timeline.rows.push_back(row);
        }
        timeline.end_sample_frame += part->end_sample_frame;
    }
    const CueSheet sheet = sheet_for(timeline);
    EXPECT_EQ(sheet.rule, CueRule::rows);
    // 28 s: 7.47 s, 16.18 s, 21.78 s, to the nearest 100 ms rows.
    EXPECT_EQ(sheet.cues, (std::array<Cue, 4>{at_ms(7500), at_ms(16200), at_ms(21800), at_ms(28000)}));
}

TEST(CueSheet, ASongTooLongToPlayThroughIsSpreadOverItsLengthAtExactTimes) {
    SongRows timeline;
    timeline.rate = rate;
    timeline.end_sample_frame = 3600000;  // an hour, no rows
    const CueSheet sheet = sheet_for(timeline);
    EXPECT_EQ(sheet.rule, CueRule::times);
    EXPECT_EQ(sheet.cues, (std::array<Cue, 4>{at_ms(960120), at_ms(2080080), at_ms(2800080), at_ms(3600000)}));
}

TEST(CueSheet, CuesFallOnTheFirstMsAtOrAfterTheirFrame) {
    SongRows timeline = song(orders_up_to(8), 4, 441);  // 1764 frames an order at 44100 Hz: 40 ms
    timeline.rate = 44100;
    const CueSheet sheet = sheet_for(timeline);
    // Orders 2, 5, 7: frames 3528, 8820, 12348; the end 15876 (all on whole ms but 12348: 280.0 ms).
    EXPECT_EQ(sheet.cues[0].ms, 80u);
    EXPECT_EQ(sheet.cues[1].ms, 200u);
    EXPECT_EQ(sheet.cues[2].ms, 280u);
    EXPECT_EQ(sheet.cues[3].ms, 360u);
    timeline.rows[8].start_sample_frame += 1;  // order 2 one frame later: into the next ms
    EXPECT_EQ(sheet_for(timeline).cues[0].ms, 81u);
}

TEST(CueSheet, CuesByHandAndLoopingReplaceWhatTheSongWouldGet) {
    CueRequest request;
    request.by_hand = true;
    request.cues = {at_order(2), at_ms(20000), at_order(5), at_ms(90000)};
    for (const SongRows& timeline : {song(orders_up_to(8), 4, 100), song(orders_up_to(70), 4, 100)}) {
        const CueSheet sheet = sheet_for(timeline, request, true);
        EXPECT_EQ(sheet.rule, CueRule::by_hand);
        EXPECT_EQ(sheet.cues, request.cues);
        EXPECT_TRUE(sheet.loop);
    }
    const CueSheet looping = sheet_for(song(orders_up_to(8), 4, 100), {}, true);
    EXPECT_EQ(looping.rule, CueRule::orders);
    EXPECT_TRUE(looping.loop);
}

TEST(CueSheet, CuesAsTheUserWritesThem) {
    struct Case {
        std::string text;
        bool ok;
        std::array<Cue, 4> cues;
    };
    const Case cases[] = {
        {"11,30,46,59", true, {at_order(11), at_order(30), at_order(46), at_order(59)}},
        {"0:40,1:20,1:50,2:25", true, {at_ms(40000), at_ms(80000), at_ms(110000), at_ms(145000)}},
        {"2,0:30.5,7,12:00.125", true, {at_order(2), at_ms(30500), at_order(7), at_ms(720125)}},
        {"0,0:00.001,1,255", true, {at_order(0), at_ms(1), at_order(1), at_order(255)}},
        {"", false, {}},
        {"11,30,46", false, {}},           // three points
        {"11,30,46,59,70", false, {}},     // five
        {"11,30,30,59", false, {}},        // orders that do not rise
        {"1:00,0:59,2:00,3:00", false, {}},  // times that do not rise
        {"11,30,46,256", false, {}},       // no such order
        {"11,30,46,-1", false, {}},
        {"11, 30,46,59", false, {}},       // a blank
        {"11,30,46,59,", false, {}},
        {"1:60,2:00,3:00,4:00", false, {}},  // 60 seconds
        {"1:5,2:00,3:00,4:00", false, {}},   // one digit of seconds
        {"1:05.1234,2:00,3:00,4:00", false, {}},
        {"1:05.,2:00,3:00,4:00", false, {}},
        {":05,2:00,3:00,4:00", false, {}},
        {"1e1,20,30,40", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::array<Cue, 4> cues{};
        std::string error;
        EXPECT_EQ(parse_cues(c.text, cues, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(cues, c.cues);
        } else {
            EXPECT_NE(error.find("--cues wants"), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos);
        }
    }
}

// A show whose cues go by play time: each switch comes with the first frame
// read at or past its ms, whatever the order position; the close likewise,
// and never while looping.
TEST(CueSheet, AShowFollowsCuesByTimeAndLoopingNeverCloses) {
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        ScriptedPlatform p;
        CueSheet sheet;
        sheet.rule = CueRule::orders;
        sheet.cues = {at_ms(100), at_ms(200), at_ms(300), at_ms(400)};
        sheet.loop = loop;
        Show show{p, sheet};
        p.load_song("song.mod");
        p.play_song();
        struct Step {
            std::uint32_t ms;
            char scene;
            bool close;
        };
        const Step steps[] = {{1, 'A', false},   {99, 'A', false},  {100, 'B', false}, {199, 'B', false},
                              {200, 'C', false}, {399, 'D', false}, {400, 'D', true},   {5000, 'D', true}};
        for (const Step& step : steps) {
            SCOPED_TRACE(step.ms);
            p.played_ms = step.ms - 1;  // the read adds 1 ms
            p.order_at = [](std::uint32_t) { return 70; };  // order positions play no part
            const FrameEnd end = show.render_frame();
            EXPECT_EQ(p.stamps.back().scene, step.scene);
            EXPECT_EQ(end.close_requested, step.close && !loop);
        }
    }
}

// The show of a song that plays asks for the song's rows once its first
// picture is up (a port may be walking the song until then) and follows the
// cue sheet made from them from the next frame on; cues by hand need no rows.
TEST(CueSheet, AShowAsksForTheSongsRowsOnceItsFirstPictureIsUp) {
    const SongRows rows = song(orders_up_to(9), 10, 100);  // 10 s: orders spread B to 3 s
    const struct {
        const char* what;
        CueRequest request;
        std::string scenes;  // of the first frame's pictures and the second's
        int rows_asked;
    } cases[] = {
        {"spread over the song's time", {}, "AAB", 1},  // the switch's black picture is still A's
        {"by hand, B at once", {true, {at_order(0), at_ms(5000), at_ms(6000), at_ms(9000)}}, "ABB", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPlatform p;
        p.rows = rows;
        Show show{p, c.request, false};
        p.load_song("song.mod");
        p.play_song();
        p.order_at = [](std::uint32_t) { return 3; };
        p.played_ms = 2999;  // the first read: 3 s, where the spread cue of B lies
        show.render_frame();
        if (c.rows_asked > 0) {
            EXPECT_LT(p.find("present"), p.find("song_rows"));
        }
        show.render_frame();
        std::string scenes;
        for (const FrameStamp& stamp : p.stamps) scenes += stamp.scene;
        EXPECT_EQ(scenes, c.scenes);
        EXPECT_EQ(p.count("song_rows"), c.rows_asked);
    }
}

}  // namespace
}  // namespace zelkar::testing
