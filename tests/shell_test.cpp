// The intro and the show against a scripted platform: start-up order and
// failures, the scene sequence, pacing by song time, presentation results and
// the one shutdown; and whole runs on the null port, which plays the fixture in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "music/song.h"
#include "ports/null/null_platform.h"
#include "scenes/palettes.h"
#include "scripted_platform.h"
#include "show/intro.h"
#include "show/show.h"

namespace zelkar::testing {
namespace {

bool all_zero(const Picture& picture) {
    return std::all_of(picture.begin(), picture.end(), [](std::uint8_t v) { return v == 0; });
}

// The four scenes' colours, as the scenes hold them.
const std::map<char, Palette>& scene_colours() {
    static const std::map<char, Palette> colours = {
        {'A', fire_palette()}, {'B', solids_palette()}, {'C', textured_cube_palette()}, {'D', plasma_palette()}};
    return colours;
}

bool same(const Palette& a, const Palette& b) { return std::memcmp(a.data(), b.data(), sizeof a) == 0; }

std::vector<std::string> calls_starting(const ScriptedPlatform& p, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& call : p.calls)
        if (call.rfind(prefix, 0) == 0) found.push_back(call);
    return found;
}

// --- Start-up -------------------------------------------------------------

TEST(Intro, DecliningTheStartPromptEndsAtOnceWithoutSoundOrDisplay) {
    ScriptedPlatform p;
    p.prompt_answer = PromptAnswer::i_hate_it;
    EXPECT_EQ(intro_main(p), 0);
    EXPECT_EQ(p.count("close_window"), 1);
    EXPECT_TRUE(calls_starting(p, "open_sound").empty());
    EXPECT_FALSE(p.called("close_sound"));
    EXPECT_FALSE(p.called("open_display"));
    EXPECT_FALSE(p.called("close_display"));
}

TEST(Intro, PlaysTheModuleItIsGivenAfterThePromptOrZelkarXmFromTheWorkingFolder) {
    ScriptedPlatform named;
    named.order_at = [](std::uint32_t) { return 59; };  // ends after its first frame
    EXPECT_EQ(intro_main(named, "songs/other.mod"), 0);
    EXPECT_EQ(calls_starting(named, "load_song"), std::vector<std::string>{"load_song songs/other.mod"});
    EXPECT_LT(named.find("run_start_prompt"), named.find("load_song songs/other.mod"));

    ScriptedPlatform unnamed;
    unnamed.order_at = [](std::uint32_t) { return 59; };
    EXPECT_EQ(intro_main(unnamed), 0);
    EXPECT_EQ(calls_starting(unnamed, "load_song"), std::vector<std::string>{"load_song zelkar.xm"});
}

TEST(Intro, StartUpFailuresAreReportedAndEndTheRunWithStatusOne) {
    struct Case {
        const char* name;
        void (*script)(ScriptedPlatform&);
        const char* text;
    };
    const Case cases[] = {
        {"no window", [](ScriptedPlatform& s) { s.window_opens = false; }, "nejde nastavit okno"},
        {"no rate", [](ScriptedPlatform& s) { s.rates_that_open = {}; }, "sound initialization error!"},
        {"no module", [](ScriptedPlatform& s) { s.song_loads = false; }, "loading module error!"},
        {"no device", [](ScriptedPlatform& s) { s.display_opens = DisplayOpen::device_failed; },
         "DDObject creation failed! "},
        {"not full screen", [](ScriptedPlatform& s) { s.display_opens = DisplayOpen::full_screen_failed; },
         " SetCooperativeLevel failed! "},
        {"no mode", [](ScriptedPlatform& s) { s.display_opens = DisplayOpen::mode_failed; },
         " SetDisplayMode failed! "},
        {"no surface", [](ScriptedPlatform& s) { s.display_opens = DisplayOpen::surface_failed; },
         "Surface creation failed!!"},
        {"no back buffer", [](ScriptedPlatform& s) { s.display_opens = DisplayOpen::back_buffer_failed; },
         "backbuffer creation failed!!"},
        {"no palette", [](ScriptedPlatform& s) { s.display_opens = DisplayOpen::palette_failed; },
         "palette initialization!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPlatform p;
        c.script(p);
        EXPECT_EQ(intro_main(p), 1);
        EXPECT_EQ(p.last_error, c.text);
        EXPECT_EQ(p.count(std::string("show_error example: ") + c.text), 1);
        EXPECT_FALSE(p.called("play_song"));
        EXPECT_FALSE(p.called("present"));
        // Whatever was opened is given back exactly once, after the window closed.
        EXPECT_EQ(p.count("close_window"), p.window_opens ? 1 : 0);
        EXPECT_EQ(p.count("close_display"), p.called("open_display") ? 1 : 0);
        EXPECT_EQ(p.count("close_sound"), calls_starting(p, "open_sound").empty() ? 0 : 1);
        for (const char* closing : {"close_display", "close_sound"}) {
            if (p.called(closing)) {
                EXPECT_LT(p.find("close_window"), p.find(closing)) << closing;
            }
        }
    }
}

TEST(Intro, SoundFallsBackToThePlainOutputThenToSilenceAndTo22000Hz) {
    using S = SoundOutput;
    struct Case {
        std::vector<SoundOutput> without_device;
        std::vector<int> rates;
        std::vector<std::string> opens;
    };
    const Case cases[] = {
        {{}, {44100, 22000}, {"open_sound preferred 44100"}},
        {{S::preferred}, {44100, 22000}, {"open_sound preferred 44100", "open_sound plain 44100"}},
        {{S::preferred, S::plain},
         {44100, 22000},
         {"open_sound preferred 44100", "open_sound plain 44100", "open_sound silent 44100"}},
        // A device that will not take 44100 Hz is tried at 22000 Hz, not swapped for another output.
        {{}, {22000}, {"open_sound preferred 44100", "open_sound preferred 22000"}},
        {{S::preferred}, {22000}, {"open_sound preferred 44100", "open_sound plain 44100", "open_sound plain 22000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opens.back());
        ScriptedPlatform p;
        p.outputs_without_device = c.without_device;
        p.rates_that_open = c.rates;
        p.order_at = [](std::uint32_t) { return 59; };  // the show ends after its first frame
        EXPECT_EQ(intro_main(p), 0);
        EXPECT_EQ(calls_starting(p, "open_sound"), c.opens);
        EXPECT_TRUE(p.called("play_song"));
    }
}

// --- A whole show ---------------------------------------------------------

TEST(Intro, ShowRunsEverySceneInItsColoursAndEndsPastOrder58) {
    ScriptedPlatform p;
    p.keep_pictures = true;
    p.order_at = [](std::uint32_t played) { return static_cast<int>(played / 40); };
    EXPECT_EQ(intro_main(p), 0);

    EXPECT_TRUE(same(p.opening_colours, scene_colours().at('A')));
    // Every picture is shown in its scene's colours; a switch's black picture in the old scene's.
    ASSERT_EQ(p.pictures.size(), p.stamps.size());
    std::string scenes;
    for (std::size_t i = 0; i < p.stamps.size(); ++i) {
        const char scene = p.stamps[i].scene;
        ASSERT_TRUE(same(p.colours[i], scene_colours().at(scene))) << "picture " << i;
        if (scenes.empty() || scenes.back() != scene) scenes += scene;
    }
    EXPECT_EQ(scenes, "ABCD");
    EXPECT_GT(p.order_at(p.played_ms), 58);

    // The shutdown ran once, in order: window, display, sound.
    EXPECT_EQ(p.count("close_window"), 1);
    EXPECT_EQ(p.count("close_display"), 1);
    EXPECT_EQ(p.count("close_sound"), 1);
    EXPECT_LT(p.find("close_window"), p.find("close_display"));
    EXPECT_LT(p.find("close_display"), p.find("close_sound"));
    // Nothing touches the display or the song after they are gone.
    EXPECT_EQ(p.find("present", p.find("close_display")), -1);
    EXPECT_EQ(p.find("wait_song", p.find("close_sound")), -1);
}

// Drawing the scenes aside before the song (the page's start) asks nothing of
// the platform and leaves the show's own scenes as they were: the same calls,
// and every picture the same, stamps and colours too.
TEST(Intro, ScenesDrawnAsideBeforeTheSongLeaveTheShowAsItWas) {
    const auto run = [](const StartUp& start_up) {
        ScriptedPlatform p;
        p.keep_pictures = true;
        p.order_at = [](std::uint32_t played) { return static_cast<int>(played / 40); };
        EXPECT_EQ(intro_main(p, default_module_file, {}, {}, start_up), 0);
        return p;
    };
    StartUp warmed;
    warmed.warm_up_frames = 3;
    const ScriptedPlatform plain = run({});
    const ScriptedPlatform warm = run(warmed);
    EXPECT_EQ(warm.calls, plain.calls);
    ASSERT_EQ(warm.pictures.size(), plain.pictures.size());
    ASSERT_EQ(warm.stamps.size(), plain.stamps.size());
    for (std::size_t i = 0; i < plain.pictures.size(); ++i) {
        EXPECT_EQ(warm.pictures[i], plain.pictures[i]) << "picture " << i;
        EXPECT_TRUE(same(warm.colours[i], plain.colours[i])) << "picture " << i;
        EXPECT_EQ(warm.stamps[i].scene, plain.stamps[i].scene) << "picture " << i;
        EXPECT_EQ(warm.stamps[i].scene_frames, plain.stamps[i].scene_frames) << "picture " << i;
    }
}

// Escape, F12, and a close request (what SIGINT and SIGTERM become) end the
// show through the one shutdown, however often they ask.
TEST(Intro, EscapeF12AndCloseRequestsEndTheShowOnceWithStatusZero) {
    const PlatformEvent enders[] = {
        {EventKind::key_down, key_escape}, {EventKind::key_down, key_f12}, {EventKind::close_request, 0}};
    for (const PlatformEvent& ender : enders) {
        SCOPED_TRACE(ender.key);
        ScriptedPlatform p;
        p.on_shown = [ender](ScriptedPlatform& s) {
            if (s.pictures_shown == 3) {
                s.events.push_back(ender);
                s.events.push_back({EventKind::close_request, 0});  // a second request changes nothing
            }
        };
        EXPECT_EQ(intro_main(p), 0);
        EXPECT_EQ(p.pictures_shown, 3);
        EXPECT_EQ(p.count("close_display"), 1);
        EXPECT_EQ(p.count("close_window"), 1);
        EXPECT_EQ(p.count("close_sound"), 1);
    }
}

TEST(Intro, OtherKeysDoNotEndTheShow) {
    ScriptedPlatform p;
    p.order_at = [](std::uint32_t played) { return played < 200 ? 0 : 59; };
    p.on_shown = [](ScriptedPlatform& s) {
        if (s.pictures_shown == 1) s.events.push_back({EventKind::key_down, 32});
    };
    EXPECT_EQ(intro_main(p), 0);
    EXPECT_GT(p.pictures_shown, 20);
}

TEST(Intro, NoFramesAreDrawnWhileAnotherWindowIsActive) {
    // Minimised or left twice; sleeping wakes first to an activation, then to Escape.
    struct Sleeper : ScriptedPlatform {
        int wakes = 0;
        void wait_event() override {
            calls.push_back("wait_event");
            ++wakes;
            events.push_back(wakes == 1 ? PlatformEvent{EventKind::activated, 0}
                                        : PlatformEvent{EventKind::key_down, key_escape});
        }
    };
    Sleeper s;
    s.on_shown = [](ScriptedPlatform& x) {
        if (x.pictures_shown == 2 || x.pictures_shown == 4) x.events.push_back({EventKind::deactivated, 0});
    };
    EXPECT_EQ(intro_main(s), 0);
    EXPECT_EQ(s.wakes, 2);
    EXPECT_EQ(s.pictures_shown, 4);
}

TEST(Intro, FatalPresentResultsEndTheRunWithoutTouchingTheClosedDisplay) {
    struct Case {
        Presented result;
        const char* text;
    };
    for (const Case& c : {Case{Presented::lock_failed, "Lock Error"}, Case{Presented::unlock_failed, "cannot unlock"}}) {
        SCOPED_TRACE(c.text);
        ScriptedPlatform p;
        p.present_results = {Presented::shown, c.result};
        EXPECT_EQ(intro_main(p), 1);
        EXPECT_EQ(p.last_error, c.text);
        EXPECT_EQ(p.count("present"), 2);
        // The frame was given up at once: no wait, no further present.
        EXPECT_EQ(p.count("wait_song"), 1);
        EXPECT_EQ(p.count("close_display"), 1);
        EXPECT_EQ(p.count("close_sound"), 1);
        EXPECT_EQ(p.find("present", p.find("close_display")), -1);
    }
}

// The null port plays the song through its output at the pace of the clock:
// the show, cued by hand to close once order 8 is heard, runs through its
// scenes and closes no sooner than that, and not long after.
TEST(Intro, RunsToItsEndOnTheNullPortsSongInRealTime) {
    std::string error;
    Song reference;
    ASSERT_TRUE(reference.load(ZELKAR_FIXTURE_MODULE, 44100, SongChoice{}, error)) << error;
    const double heard = static_cast<double>(reference.timeline().first_sample_frame_of(8)) / 44100.0;
    ASSERT_GT(heard, 0.5);
    CueRequest cues;
    cues.by_hand = true;
    ASSERT_TRUE(parse_cues("2,4,6,8", cues.cues, error)) << error;

    NullPlatform null;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(intro_main(null, ZELKAR_FIXTURE_MODULE, cues), 0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_GE(took, heard);
    EXPECT_LT(took, heard + 2.0);
}

TEST(Intro, ANullPortWithoutItsModuleReportsTheLoadingError) {
    NullPlatform null;
    EXPECT_EQ(intro_main(null, "no such module.xm"), 1);
}

// --- The show, frame by frame ---------------------------------------------

class ShowTest : public ::testing::Test {
protected:
    ShowTest() {
        p.load_song("zelkar.xm");
        p.play_song();
    }

    // One frame at order position `order`.
    FrameEnd frame_at(int order) {
        p.order_at = [order](std::uint32_t) { return order; };
        return show.render_frame();
    }

    ScriptedPlatform p;
    Show show{p};
};

TEST_F(ShowTest, ScenesSwitchPastTheirLastOrdersAndFramesPast58AskToClose) {
    struct Step {
        int order;
        char scene;
        std::int32_t scene_frames;  // of the picture the scene drew
        bool close;
    };
    const Step steps[] = {{0, 'A', 0, false},  {10, 'A', 1, false}, {11, 'B', 0, false}, {29, 'B', 1, false},
                          {30, 'C', 0, false}, {45, 'C', 1, false}, {46, 'D', 0, false}, {58, 'D', 1, false},
                          {59, 'D', 2, true},  {3, 'D', 3, false}};
    std::int32_t total = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.order);
        EXPECT_EQ(frame_at(step.order).close_requested, step.close);
        const FrameStamp& drawn = p.stamps.back();
        EXPECT_EQ(drawn.scene, step.scene);
        EXPECT_EQ(drawn.scene_frames, step.scene_frames);
        // total_frames keeps counting across switches.
        EXPECT_EQ(drawn.total_frames, total++);
    }
}

TEST_F(ShowTest, TheFirstFrameIsSceneAsFirstInItsColours) {
    p.keep_pictures = true;
    frame_at(0);
    ASSERT_EQ(p.stamps.size(), 1u);
    EXPECT_EQ(p.stamps[0].scene, 'A');
    EXPECT_EQ(p.stamps[0].total_frames, 0);
    EXPECT_EQ(p.stamps[0].scene_frames, 0);
    EXPECT_TRUE(same(p.colours[0], scene_colours().at('A')));
    EXPECT_TRUE(same(show.opening_colours(), scene_colours().at('A')));
    frame_at(0);
    EXPECT_EQ(p.stamps[1].total_frames, 1);
    EXPECT_EQ(p.stamps[1].scene_frames, 1);
}

TEST_F(ShowTest, AJumpPastSeveralLastOrdersSwitchesThroughEachScene) {
    frame_at(5);
    p.keep_pictures = true;
    frame_at(50);
    // Three black pictures, each in the colours and with the stamp of the scene it ends.
    ASSERT_EQ(p.pictures.size(), 4u);
    const char* ended = "ABC";
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(all_zero(p.pictures[k]));
        const FrameStamp& black = p.stamps[1 + k];
        EXPECT_EQ(black.scene, ended[k]);
        EXPECT_EQ(black.total_frames, 1);
        EXPECT_EQ(black.scene_frames, k == 0 ? 1 : 0);
        EXPECT_TRUE(same(p.colours[k], scene_colours().at(ended[k])));
    }
    // Scene D's first frame runs in the same call, in its own colours.
    const FrameStamp& drawn = p.stamps.back();
    EXPECT_EQ(drawn.scene, 'D');
    EXPECT_EQ(drawn.scene_frames, 0);
    EXPECT_EQ(drawn.total_frames, 1);
    EXPECT_FALSE(all_zero(p.pictures[3]));
    EXPECT_TRUE(same(p.colours[3], scene_colours().at('D')));
    // One wait for the whole frame, with scene D's period.
    EXPECT_EQ(p.waits.back().period, 30u);
}

TEST_F(ShowTest, FramesWaitTheScenesPeriodFromTheReadAtTheirStartEvenAcrossAWrap) {
    struct Case {
        int order;
        std::uint32_t period;
    };
    const Case cases[] = {{0, 5}, {20, 5}, {40, 15}, {50, 30}};
    for (std::uint32_t origin : {0u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(origin);
        ScriptedPlatform q;
        q.time_origin = origin;
        q.load_song("zelkar.xm");
        q.play_song();
        Show fresh(q);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.order);
            q.order_at = [order = c.order](std::uint32_t) { return order; };
            fresh.render_frame();  // the switch frame
            const std::uint32_t before = q.played_ms;
            fresh.render_frame();
            EXPECT_EQ(q.waits.back().start, q.positions_read.back());
            EXPECT_EQ(q.waits.back().period, c.period);
            // The wait ends on the first read at or past the period.
            EXPECT_EQ(q.played_ms - before, c.period + 1);
        }
    }
}

TEST_F(ShowTest, ALostPictureIsNoFailureAndTheNextIsShown) {
    p.present_results = {Presented::lost};
    const FrameEnd lost = frame_at(0);
    EXPECT_EQ(lost.failure, Presented::shown);
    EXPECT_EQ(p.pictures_shown, 0);
    EXPECT_EQ(p.waits.size(), 1u);  // the frame still waits its period
    frame_at(0);
    EXPECT_EQ(p.pictures_shown, 1);
    EXPECT_EQ(p.stamps.back().total_frames, 1);  // and the lost one was counted
}

TEST_F(ShowTest, AFatalPresentOnASwitchGivesTheFrameUp) {
    frame_at(0);
    p.present_results = {Presented::lock_failed};
    const FrameEnd end = frame_at(50);
    EXPECT_EQ(end.failure, Presented::lock_failed);
    EXPECT_EQ(p.count("present"), 2);  // the black picture, then nothing more
    EXPECT_EQ(p.waits.size(), 1u);
}

}  // namespace
}  // namespace zelkar::testing
