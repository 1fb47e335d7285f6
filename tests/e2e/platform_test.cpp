// The desktop port in-process: module loading, the sound outputs on SDL's
// dummy audio driver and the silent output, and the display on SDL's
// offscreen video driver (read back pixel by pixel). The Song itself is
// tested in tests/music/.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cue_songs.h"
#include "ports/desktop/live_platform.h"
#include "music/song.h"
#include "music/song_wait.h"

namespace zelkar {
namespace {

std::string fixture_module() { return ZELKAR_FIXTURE_MODULE; }

// --- Sound ------------------------------------------------------------------

class LiveSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("zelkar-platform-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string write(const std::string& name, const std::vector<char>& bytes) {
        const auto path = folder_ / name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    std::filesystem::path folder_;
};

std::vector<char> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(LiveSoundTest, LoadsAModuleOfAnyFormatAndRefusesWhatIsNone) {
    const auto live = make_live_platform();
    Platform& p = *live;
    const std::vector<char> good = read_all(fixture_module());
    ASSERT_GT(good.size(), 336u);
    std::mt19937 random(7);
    std::vector<char> noise(4096);
    for (char& c : noise) c = static_cast<char>(random());
    const std::string signature = "Extended Module: ";
    std::filesystem::create_directory(folder_ / "folder.xm");

    const std::vector<std::string> refused = {
        (folder_ / "missing.xm").string(),
        write("empty.xm", {}),
        (folder_ / "folder.xm").string(),
        write("noise.xm", noise),
        write("signature.xm", {signature.begin(), signature.end()}),
        write("header.xm", {good.begin(), good.begin() + 60}),
    };
    for (const std::string& file : refused) EXPECT_FALSE(p.load_song(file.c_str())) << file;

    EXPECT_TRUE(p.load_song(fixture_module().c_str()));
    for (const char* other : {"/zelkar.mod", "/zelkar.s3m"}) {
        EXPECT_TRUE(p.load_song((std::string(ZELKAR_FORMAT_SONGS) + other).c_str())) << other;
    }
    // Cut inside the patterns: it may load or not, but it must not crash.
    p.load_song(write("cut.xm", {good.begin(), good.begin() + good.size() / 2}).c_str());
    p.close_sound();
}

std::int64_t wall_ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The song clock moved by `advance` ms over `wall` ms of real time: it must
// keep pace with the wall clock, within bounds generous enough for a busy machine.
void expect_real_time(std::uint32_t advance, std::int64_t wall) {
    EXPECT_GT(static_cast<std::int64_t>(advance), wall / 2) << "wall " << wall << " ms";
    EXPECT_LT(static_cast<std::int64_t>(advance), wall + 150) << "wall " << wall << " ms";
}

// Plays the fixture for a while: the clock never goes back, keeps pace with
// real time, and the order moves on; a wait ends once its period has passed.
void expect_song_runs_in_real_time(Platform& p) {
    p.play_song();
    const auto started = std::chrono::steady_clock::now();
    std::uint32_t last = 0;
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::uint32_t now = p.song_position().ms;
        EXPECT_GE(now, last);
        last = now;
    }
    expect_real_time(last, wall_ms_since(started));
    const SongPosition position = p.song_position();
    EXPECT_GT(position.order, 2);  // the fixture moves on some 12 orders a second
    p.wait_song(position.ms, 30);
    EXPECT_GE(p.song_position().ms - position.ms, 30u);
}

TEST_F(LiveSoundTest, SilentOutputKeepsTheSongGoingInRealTime) {
    const auto live = make_live_platform();
    Platform& p = *live;
    ASSERT_EQ(p.open_sound(SoundOutput::silent, 22000), SoundOpen::opened);
    ASSERT_TRUE(p.load_song(fixture_module().c_str()));
    EXPECT_EQ(p.song_position().ms, 0u);
    expect_song_runs_in_real_time(p);
    p.close_sound();
}

TEST_F(LiveSoundTest, ASongPlaysOnceItsClockRunsOnPastItsEndAndItsTimelineIsGiven) {
    // Two orders of 480 ms.
    const std::string song = (folder_ / "short.xm").string();
    ASSERT_TRUE(xm::write_xm_file(cue_songs::even_song(2, 8, 3), song));
    const auto live = make_live_platform();
    Platform& p = *live;
    ASSERT_EQ(p.open_sound(SoundOutput::silent, 44100), SoundOpen::opened);
    ASSERT_TRUE(p.load_song(song.c_str()));
    const SongRows timeline = p.song_rows();
    EXPECT_EQ(timeline.rate, 44100);
    EXPECT_EQ(timeline.end_sample_frame, 2 * 8 * 2646);
    ASSERT_EQ(timeline.rows.size(), 16u);
    EXPECT_EQ(timeline.rows[8].order, 1);
    p.play_song();
    // The show closes on the play time: it must pass the song's end.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (p.song_position().ms < 1100 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(p.song_position().ms, 1100u);
    p.close_sound();
}

TEST_F(LiveSoundTest, TheSubsongAskedForIsPlayedAndOneTheModuleLacksIsRefused) {
    const std::string song = (folder_ / "two.xm").string();
    ASSERT_TRUE(xm::write_xm_file(cue_songs::two_subsong_song(), song));
    for (const int subsong : {1, 2}) {
        LiveSettings settings;
        settings.song.subsong = subsong;
        const auto live = make_live_platform(settings);
        Platform& p = *live;
        ASSERT_EQ(p.open_sound(SoundOutput::silent, 44100), SoundOpen::opened);
        EXPECT_EQ(p.load_song(song.c_str()), subsong == 1) << subsong;
        if (subsong == 1) {
            const SongRows timeline = p.song_rows();
            ASSERT_FALSE(timeline.rows.empty());
            EXPECT_EQ(timeline.rows.front().order, 5);
        }
        p.close_sound();
    }
}

// The shell falls back to the plain output, then to silence, on no_device
// alone: a preferred driver SDL does not have must say so, not fail.
TEST_F(LiveSoundTest, APreferredOutputThatIsNotThereHasNoDevice) {
    ::setenv("SDL_AUDIODRIVER", "nonesuch", 1);
    const auto live = make_live_platform();
    Platform& p = *live;
    EXPECT_EQ(p.open_sound(SoundOutput::preferred, 44100), SoundOpen::no_device);
    EXPECT_EQ(p.open_sound(SoundOutput::silent, 44100), SoundOpen::opened);
    p.close_sound();
    ::unsetenv("SDL_AUDIODRIVER");
}

TEST_F(LiveSoundTest, DeviceOutputCountsWhatTheDeviceTakes) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const auto live = make_live_platform();
    Platform& p = *live;
    ASSERT_EQ(p.open_sound(SoundOutput::preferred, 44100), SoundOpen::opened);
    ASSERT_TRUE(p.load_song(fixture_module().c_str()));
    expect_song_runs_in_real_time(p);

    // The device stops pulling (SDL numbers the first opened device 2): the
    // clock carries on in real time, rendering on the caller's thread.
    // Once past the stall limit it keeps pace with real time again.
    SDL_PauseAudioDevice(2, 1);
    const auto paused = std::chrono::steady_clock::now();
    while (wall_ms_since(paused) < 300) {
        p.song_position();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::uint32_t before = p.song_position().ms;
    const auto stalled = std::chrono::steady_clock::now();
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        p.song_position();
    }
    expect_real_time(p.song_position().ms - before, wall_ms_since(stalled));

    p.close_sound();
    ::unsetenv("SDL_AUDIODRIVER");
}

// --- Display ----------------------------------------------------------------

class LiveDisplayTest : public ::testing::Test {
protected:
    // SDL's software renderer would hand the picture to the CPU presenter:
    // the renderer's tests ask for the renderer.
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ::setenv("SDL_RENDER_DRIVER", "software", 1);
        ::setenv("ZELKAR_PRESENTER", "gpu", 1);
    }
    void TearDown() override {
        ::unsetenv("SDL_VIDEODRIVER");
        ::unsetenv("SDL_RENDER_DRIVER");
        ::unsetenv("ZELKAR_PRESENTER");
    }
};

// The colour of the window's pixel at (x, y), read back from the renderer.
std::uint32_t shown_pixel(int x, int y) {
    SDL_Window* window = SDL_GetWindowFromID(1);
    SDL_Renderer* renderer = window ? SDL_GetRenderer(window) : nullptr;
    if (renderer == nullptr) return 0xDEADBEEF;
    std::uint32_t pixel = 0;
    const SDL_Rect one = {x, y, 1, 1};
    // Read through the logical-size mapping: use the output's own coordinates.
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    SDL_RenderSetLogicalSize(renderer, 320, 240);
    return pixel & 0xFFFFFFu;
}

TEST_F(LiveDisplayTest, AStopBeforeThePromptDeclinesWithoutAskingAndTheWindowShowsActive) {
    const auto live = make_live_platform();
    Platform& p = *live;
    ASSERT_TRUE(p.open_window("zelkar test"));
    std::raise(SIGTERM);
    StartPrompt prompt{"caption", "text", "Run it", "I hate it"};
    EXPECT_EQ(p.run_start_prompt(prompt), PromptAnswer::i_hate_it);
    PlatformEvent event;
    ASSERT_TRUE(p.poll_event(event));
    EXPECT_EQ(event.kind, EventKind::activated);
}

// A picture whose left half is index 7 and right half index 9.
Picture halves() {
    Picture picture{};
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) picture[static_cast<std::size_t>(y * 320 + x)] = x < 160 ? 7 : 9;
    }
    return picture;
}

TEST_F(LiveDisplayTest, ShowsThePictureInItsColoursScaledTo4By3) {
    const auto live = make_live_platform();
    Platform& p = *live;
    ASSERT_TRUE(p.open_window("zelkar test"));
    Palette colours{};
    colours[7] = {0x12, 0x34, 0x56, 0};
    ASSERT_EQ(p.open_display(colours), DisplayOpen::opened);

    colours[9] = {0xFF, 0x80, 0x00, 0};  // the colours come with the picture
    ASSERT_EQ(p.present(halves(), colours, FrameStamp{'A', 0, 0}), Presented::shown);

    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(SDL_GetRenderer(SDL_GetWindowFromID(1)), &width, &height);
    ASSERT_GT(width, 0);
    // The picture fills the height at 4:3; on a wider output the sides stay black.
    const int picture_width = height * 4 / 3;
    const int left = (width - picture_width) / 2;
    EXPECT_EQ(shown_pixel(left + picture_width / 4, height / 2), 0x123456u);
    EXPECT_EQ(shown_pixel(left + picture_width * 3 / 4, height / 2), 0xFF8000u);
    if (left > 2) {
        EXPECT_EQ(shown_pixel(left / 2, height / 2), 0u);
    }
    p.close_display();
}

// The CPU presenter, chosen by the machine (SDL's software renderer) or asked
// for: the same picture in the window's own pixels, black around it.
TEST_F(LiveDisplayTest, TheCpuPresenterShowsThePictureInTheWindowsPixels) {
    for (const char* asked : {"", "cpu"}) {
        SCOPED_TRACE(asked);
        ::setenv("ZELKAR_PRESENTER", asked, 1);
        const auto live = make_live_platform();
        Platform& p = *live;
        ASSERT_TRUE(p.open_window("zelkar test"));
        Palette colours{};
        colours[7] = {0x12, 0x34, 0x56, 0};
        colours[9] = {0xFF, 0x80, 0x00, 0};
        ASSERT_EQ(p.open_display(colours), DisplayOpen::opened);
        ASSERT_EQ(p.present(halves(), colours, FrameStamp{'A', 0, 0}), Presented::shown);

        SDL_Window* window = nullptr;
        for (Uint32 id = 1; id < 16 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(SDL_GetRenderer(window), nullptr);
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        ASSERT_NE(surface, nullptr);
        const auto pixel = [surface](int x, int y) {
            const std::uint32_t value =
                *reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch + x * 4);
            Uint8 red = 0, green = 0, blue = 0;
            SDL_GetRGB(value, surface->format, &red, &green, &blue);
            return static_cast<std::uint32_t>(red << 16 | green << 8 | blue);
        };
        const int picture_width = std::min(surface->w, surface->h * 4 / 3);
        const int left = (surface->w - picture_width) / 2;
        EXPECT_EQ(pixel(left + picture_width / 4, surface->h / 2), 0x123456u);
        EXPECT_EQ(pixel(left + picture_width * 3 / 4, surface->h / 2), 0xFF8000u);
        if (left > 0) {
            EXPECT_EQ(pixel(left - 1, surface->h / 2), 0u);
        }
        p.close_display();
        p.close_window();
    }
}

TEST_F(LiveDisplayTest, ARendererResetLosesOnePictureAndIsRestored) {
    const auto live = make_live_platform();
    Platform& p = *live;
    ASSERT_TRUE(p.open_window("zelkar test"));
    const Palette colours{};
    ASSERT_EQ(p.open_display(colours), DisplayOpen::opened);
    ASSERT_EQ(p.present(halves(), colours, FrameStamp{}), Presented::shown);

    SDL_Event reset{};
    reset.type = SDL_RENDER_DEVICE_RESET;
    SDL_PushEvent(&reset);
    PlatformEvent event;
    while (p.poll_event(event)) {
    }
    EXPECT_EQ(p.present(halves(), colours, FrameStamp{}), Presented::lost);
    EXPECT_EQ(p.present(halves(), colours, FrameStamp{}), Presented::shown);
}

TEST_F(LiveDisplayTest, TheDisplayNeedsTheWindow) {
    const auto live = make_live_platform();
    EXPECT_EQ(live->open_display(Palette{}), DisplayOpen::device_failed);
}

// SDL ends each round of polling with a marker of its own, so an event pushed
// now may come one poll later.
bool next_event(Platform& p, PlatformEvent& event) {
    for (int i = 0; i < 3; ++i) {
        if (p.poll_event(event)) return true;
    }
    return false;
}

TEST_F(LiveDisplayTest, KeysAndCloseRequestsBecomeShowEvents) {
    const auto live = make_live_platform();
    Platform& p = *live;
    ASSERT_TRUE(p.open_window("zelkar test"));
    PlatformEvent event;
    while (p.poll_event(event)) {
    }
    struct Case {
        SDL_Keycode key;
        int code;
    };
    // The show reacts to two keys; the others come as code 0.
    for (const Case& c : {Case{SDLK_ESCAPE, key_escape}, Case{SDLK_F12, key_f12}, Case{SDLK_a, 0}}) {
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = c.key;
        ASSERT_EQ(SDL_PushEvent(&key), 1) << SDL_GetError();
        ASSERT_TRUE(next_event(p, event));
        EXPECT_EQ(event.kind, EventKind::key_down);
        EXPECT_EQ(event.key, c.code);
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    ASSERT_TRUE(next_event(p, event));
    EXPECT_EQ(event.kind, EventKind::close_request);

    // SIGTERM becomes a close request too, through the event loop.
    std::raise(SIGTERM);
    ASSERT_TRUE(next_event(p, event));
    EXPECT_EQ(event.kind, EventKind::close_request);
}

}  // namespace
}  // namespace zelkar
