// The shell against a scripted platform: start-up order and failures, the
// scene sequence, pacing by song time, presentation results and shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "display/presentation.h"
#include "scripted_platform.h"
#include "shell/intro.h"
#include "shell/sequencer.h"

namespace zelkar::testing {
namespace {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { reset_show(); }

    // Index of the first call named `call` at or after `from`; -1 if none.
    int find(const std::string& call, int from = 0) const {
        const auto it = std::find(p.calls.begin() + from, p.calls.end(), call);
        return it == p.calls.end() ? -1 : static_cast<int>(it - p.calls.begin());
    }

    // Brings up sound and display the way start-up does, without the loop.
    void bring_up() {
        install_platform(p);
        ASSERT_TRUE(init_sound());
        shell.display_device = true;
        shell.primary_surface = true;
        shell.display_palette = true;
        p.play_song(shell.song);
    }

    ScriptedPlatform p;
};

// --- Start-up -------------------------------------------------------------

TEST_F(ShellTest, DecliningTheStartPromptEndsAtOnceWithoutSoundOrDisplay) {
    p.prompt_answer = command_i_hate_it;
    EXPECT_EQ(intro_main(p), 0);
    EXPECT_TRUE(p.called("destroy_main_window"));
    EXPECT_FALSE(p.called("set_sound_output 2"));
    EXPECT_FALSE(p.called("close_sound"));
    EXPECT_FALSE(p.called("open_display"));
}

TEST_F(ShellTest, StartUpFailuresAreReportedAndEndTheRunWithStatusOne) {
    struct Case {
        const char* name;
        void (*script)(ScriptedPlatform&);
        const char* text;
    };
    const Case cases[] = {
        {"no window", [](ScriptedPlatform& s) { s.window_creates = false; }, "nejde nastavit okno"},
        {"no mixer", [](ScriptedPlatform& s) { s.mixer_rates_that_work = {}; }, "sound initialization error!"},
        {"no module", [](ScriptedPlatform& s) { s.song_loads = false; }, "loading module error!"},
        {"no device", [](ScriptedPlatform& s) { s.failing_display_steps = {"open_display"}; },
         "DDObject creation failed! "},
        {"not exclusive", [](ScriptedPlatform& s) { s.failing_display_steps = {"take_full_screen"}; },
         " SetCooperativeLevel failed! "},
        {"no mode", [](ScriptedPlatform& s) { s.failing_display_steps = {"set_display_mode"}; },
         " SetDisplayMode failed! "},
        {"no chain", [](ScriptedPlatform& s) { s.failing_display_steps = {"create_flip_chain"}; },
         "Surface creation failed!!"},
        {"no back buffer", [](ScriptedPlatform& s) { s.failing_display_steps = {"attach_back_buffer"}; },
         "backbuffer creation failed!!"},
        {"no palette", [](ScriptedPlatform& s) { s.failing_display_steps = {"create_palette"}; },
         "palette initialization!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_show();
        p = ScriptedPlatform{};
        c.script(p);
        EXPECT_EQ(intro_main(p), 1);
        EXPECT_EQ(p.last_error, c.text);
        EXPECT_EQ(p.count(std::string("show_error example: ") + c.text), 1);
        EXPECT_FALSE(p.called("play_song"));
        // Whatever was opened is released exactly once.
        EXPECT_EQ(p.count("release_display"), p.called("take_full_screen") ? 1 : 0);  // the display was opened
        EXPECT_EQ(p.count("close_sound"), p.called("set_sound_output 2") ? 1 : 0);
        EXPECT_EQ(p.count("free_song"), p.called("load_song zelkar.xm") && p.song_loads ? 1 : 0);
    }
}

TEST_F(ShellTest, SoundFallsBackToThePlainOutputThenToSilence) {
    struct Case {
        int preferred, plain;
        std::vector<std::string> outputs;
    };
    const Case cases[] = {
        {1, 1, {"set_sound_output 2"}},
        {0, 1, {"set_sound_output 2", "set_sound_output 1"}},
        {0, 0, {"set_sound_output 2", "set_sound_output 1", "set_sound_output 0"}},
    };
    for (const Case& c : cases) {
        p = ScriptedPlatform{};
        p.drivers_preferred = c.preferred;
        p.drivers_plain = c.plain;
        install_platform(p);
        ASSERT_TRUE(init_sound());
        std::vector<std::string> outputs;
        for (const std::string& call : p.calls)
            if (call.rfind("set_sound_output", 0) == 0) outputs.push_back(call);
        EXPECT_EQ(outputs, c.outputs);
    }
}

TEST_F(ShellTest, MixerFallsBackTo22000) {
    p.mixer_rates_that_work = {22000};
    install_platform(p);
    EXPECT_TRUE(init_sound());
    EXPECT_EQ(find("init_mixer 22000"), find("init_mixer 44100") + 1);
}

// --- A whole show ---------------------------------------------------------

TEST_F(ShellTest, ShowRunsEveryScenePacedBySongTimeAndEndsPastOrder58) {
    p.order_at = [](std::uint32_t played) { return static_cast<int>(played / 40); };
    EXPECT_EQ(intro_main(p), 0);

    // First frame plus three switches: four palette uploads, each at the vertical blank.
    EXPECT_EQ(p.count("set_palette_entries"), 4);
    EXPECT_EQ(p.count("wait_vertical_blank"), 4);
    EXPECT_EQ(sequencer.in_scene_d, 1);
    EXPECT_GT(sequencer.song_order, 58);

    // The shutdown ran once, in order: display, song, sound.
    EXPECT_EQ(p.count("release_display"), 1);
    EXPECT_EQ(p.count("close_sound"), 1);
    EXPECT_LT(find("release_display"), find("stop_song"));
    EXPECT_LT(find("stop_song"), find("free_song"));
    EXPECT_LT(find("free_song"), find("close_sound"));
    // Nothing touches the display after it is gone.
    EXPECT_EQ(find("flip", find("release_display")), -1);
    EXPECT_EQ(find("lock", find("release_display")), -1);
}

// Escape, F12, and a close request (what SIGINT and SIGTERM become) end the
// show through the one shutdown, however often they ask.
TEST_F(ShellTest, EscapeF12AndCloseRequestsEndTheShowOnceWithStatusZero) {
    const PlatformEvent enders[] = {
        {EventKind::key_down, key_escape}, {EventKind::key_down, key_f12}, {EventKind::close_request, 0}};
    for (const PlatformEvent& ender : enders) {
        SCOPED_TRACE(ender.key);
        reset_show();
        p = ScriptedPlatform{};
        p.on_flip = [ender](ScriptedPlatform& s) {
            if (s.flips_shown == 3) {
                s.events.push_back(ender);
                s.events.push_back({EventKind::close_request, 0});  // a second request changes nothing
            }
        };
        EXPECT_EQ(intro_main(p), 0);
        EXPECT_EQ(p.flips_shown, 3);
        EXPECT_EQ(p.count("release_display"), 1);
        EXPECT_EQ(p.count("destroy_main_window"), 1);
        EXPECT_EQ(p.count("close_sound"), 1);
    }
}

TEST_F(ShellTest, OtherKeysDoNotEndTheShow) {
    p.order_at = [](std::uint32_t played) { return played < 200 ? 0 : 59; };
    p.on_flip = [](ScriptedPlatform& s) {
        if (s.flips_shown == 1) s.events.push_back({EventKind::key_down, 32});
    };
    EXPECT_EQ(intro_main(p), 0);
    EXPECT_GT(p.flips_shown, 20);
}

TEST_F(ShellTest, NoFramesAreDrawnWhileAnotherApplicationIsActive) {
    // Sleeping wakes first to an activation, then to Escape.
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
    s.on_flip = [](ScriptedPlatform& x) {
        if (x.flips_shown == 2 || x.flips_shown == 4) x.events.push_back({EventKind::deactivated, 0});
    };
    EXPECT_EQ(intro_main(s), 0);
    EXPECT_EQ(s.wakes, 2);
    EXPECT_EQ(s.flips_shown, 4);
}

// --- The sequencer --------------------------------------------------------

TEST_F(ShellTest, ScenesSwitchPastTheirOrderThresholds) {
    bring_up();
    struct Step {
        int order;
        int scene;  // 0..3 for A..D
        std::int32_t scene_frames_after;
        bool close;
    };
    const Step steps[] = {{0, 0, 1, false},  {10, 0, 2, false}, {11, 1, 1, false}, {29, 1, 2, false},
                          {30, 2, 1, false}, {45, 2, 2, false}, {46, 3, 1, false}, {58, 3, 2, false},
                          {59, 3, 3, true},  {3, 3, 4, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.order);
        p.order_at = [order = step.order](std::uint32_t) { return order; };
        render_frame();
        const std::int32_t flags[] = {sequencer.in_scene_a, sequencer.in_scene_b, sequencer.in_scene_c,
                                      sequencer.in_scene_d};
        for (int scene = 0; scene < 4; ++scene) EXPECT_EQ(flags[scene], scene == step.scene ? 1 : 0);
        EXPECT_EQ(scene_frames, step.scene_frames_after);
        EXPECT_EQ(shell.close_posted, step.close);
    }
    EXPECT_EQ(total_frames, 10);
}

TEST_F(ShellTest, FirstFrameUploadsSceneAColoursAndCountsOne) {
    bring_up();
    render_frame();
    EXPECT_EQ(p.count("set_palette_entries"), 1);
    EXPECT_LT(find("wait_vertical_blank"), find("set_palette_entries"));
    EXPECT_LT(find("set_palette_entries"), find("flip"));
    EXPECT_EQ(total_frames, 1);
    EXPECT_EQ(scene_frames, 1);
}

TEST_F(ShellTest, JumpPastSeveralThresholdsSwitchesThroughEachScene) {
    bring_up();
    render_frame();  // scene A at order 0
    p.calls.clear();
    p.keep_frames = true;
    p.order_at = [](std::uint32_t) { return 50; };
    render_frame();
    EXPECT_EQ(sequencer.in_scene_d, 1);
    EXPECT_EQ(p.count("set_palette_entries"), 3);
    // Three black pictures, each flipped before its scene's palette, then scene D's frame.
    ASSERT_EQ(p.shown.size(), 4u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::all_of(p.shown[k].begin(), p.shown[k].end(), [](std::uint8_t v) { return v == 0; }));
    }
    int from = 0;
    for (int k = 0; k < 3; ++k) {
        const int flip = find("flip", from);
        const int upload = find("set_palette_entries", from);
        EXPECT_LT(flip, upload);
        from = upload + 1;
    }
    EXPECT_EQ(scene_frames, 1);  // scene D's first frame ran in the same call
    EXPECT_EQ(total_frames, 2);
    // The frame end shows what the scene drew, then clears for the next frame.
    EXPECT_FALSE(std::all_of(p.shown[3].begin(), p.shown[3].end(), [](std::uint8_t v) { return v == 0; }));
    const Picture& picture = sequencer_picture();
    EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST_F(ShellTest, SceneAFramesEndLikeTheOthers) {
    bring_up();
    p.keep_frames = true;
    render_frame();
    render_frame();
    EXPECT_EQ(scene_frames, 2);
    EXPECT_EQ(total_frames, 2);
    EXPECT_EQ(p.flips_shown, 2);
    // What scene A drew was shown, then the picture was cleared for the next frame.
    ASSERT_EQ(p.shown.size(), 2u);
    EXPECT_FALSE(std::all_of(p.shown[1].begin(), p.shown[1].end(), [](std::uint8_t v) { return v == 0; }));
    const Picture& picture = sequencer_picture();
    EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST_F(ShellTest, FramesWaitTheScenePeriodInSongTimeEvenAcrossAWrap) {
    struct Case {
        int order;
        std::uint32_t period;
    };
    const Case cases[] = {{0, 5}, {20, 5}, {40, 15}, {50, 30}};
    for (std::uint32_t origin : {0u, 0xFFFFFFF0u}) {
        reset_show();
        p = ScriptedPlatform{};
        p.time_origin = origin;
        bring_up();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.order);
            p.order_at = [order = c.order](std::uint32_t) { return order; };
            render_frame();  // the switch frame
            const std::uint32_t before = p.played_ms;
            p.calls.clear();
            render_frame();
            // The frame's clock starts at its first read and the wait ends on
            // the first read at or past the period.
            EXPECT_EQ(p.played_ms - before, c.period + 1);
            // Naps only while more than two milliseconds remain.
            EXPECT_EQ(p.count("sleep_ms"), static_cast<int>(c.period) - 3);
        }
    }
}

TEST_F(ShellTest, SlowFrameDoesNotWait) {
    bring_up();
    p.order_at = [](std::uint32_t) { return 50; };
    render_frame();
    p.ms_per_poll = 40;  // one read already finds more than scene D's 30 ms
    const std::uint32_t before = p.played_ms;
    render_frame();
    EXPECT_EQ(p.played_ms - before, 80u);  // the start read and one poll
}

// --- Presentation -----------------------------------------------------------

TEST_F(ShellTest, PresentCopiesRowsAtThePitchAndLeavesTheRestOfEachRow) {
    for (int pitch : {320, 384, 512}) {
        SCOPED_TRACE(pitch);
        p = ScriptedPlatform{};
        p.pitch = pitch;
        p.create_flip_chain();
        bring_up();
        static Picture picture;
        for (int i = 0; i < screen_bytes; ++i) picture[i] = static_cast<std::uint8_t>(i / 320 + i % 7);
        present_frame(picture.data());
        for (int row = 0; row < screen_height; ++row) {
            const std::uint8_t* line = p.back_buffer.data() + static_cast<std::ptrdiff_t>(row) * pitch;
            ASSERT_TRUE(std::equal(line, line + 320, picture.begin() + row * 320)) << row;
            ASSERT_TRUE(std::all_of(line + 320, line + pitch, [](std::uint8_t v) { return v == 0xEE; })) << row;
        }
    }
}

TEST_F(ShellTest, LostSurfaceSkipsOneFrameAndTheFlipRestoresIt) {
    bring_up();
    p.lock_results = {DisplayResult::lost};
    p.flip_results = {DisplayResult::lost};
    render_frame();
    EXPECT_EQ(p.count("unlock"), 0);
    EXPECT_EQ(p.count("restore"), 1);
    EXPECT_EQ(p.count("flip"), 1);
    render_frame();
    EXPECT_EQ(p.flips_shown, 1);
    EXPECT_EQ(shell.exit_code, 0);
}

TEST_F(ShellTest, BusyFlipIsRetriedUntilItSucceeds) {
    bring_up();
    p.flip_results = {DisplayResult::still_drawing, DisplayResult::still_drawing, DisplayResult::still_drawing};
    render_frame();
    EXPECT_EQ(p.count("flip"), 4);
    EXPECT_EQ(p.flips_shown, 1);
}

TEST_F(ShellTest, OtherFlipFailuresAreIgnored) {
    bring_up();
    p.flip_results = {DisplayResult::failed};
    render_frame();
    render_frame();
    EXPECT_EQ(p.count("flip"), 2);
    EXPECT_EQ(p.count("restore"), 0);
    EXPECT_EQ(shell.exit_code, 0);
}

TEST_F(ShellTest, FatalPresentationFailuresEndTheRunWithoutTouchingTheReleasedDisplay) {
    struct Case {
        const char* text;
        void (*script)(ScriptedPlatform&);
    };
    const Case cases[] = {
        {"Lock Error", [](ScriptedPlatform& s) { s.lock_results = {DisplayResult::ok, DisplayResult::still_drawing}; }},
        {"cannot unlock", [](ScriptedPlatform& s) { s.unlock_results = {DisplayResult::ok, DisplayResult::failed}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reset_show();
        p = ScriptedPlatform{};
        c.script(p);
        EXPECT_EQ(intro_main(p), 1);
        EXPECT_EQ(p.last_error, c.text);
        const int released = find("release_display");
        ASSERT_GE(released, 0);
        EXPECT_EQ(p.count("release_display"), 1);
        for (const char* call : {"lock", "unlock", "flip", "set_palette_entries", "wait_vertical_blank"}) {
            EXPECT_EQ(find(call, released), -1) << call;
        }
        EXPECT_EQ(p.count("free_song"), 1);
    }
}

}  // namespace
}  // namespace zelkar::testing
