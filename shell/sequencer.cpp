#include "shell/sequencer.h"

#include "display/presentation.h"
#include "scenes/fire.h"
#include "scenes/plasma.h"
#include "scenes/solids.h"
#include "scenes/textured_cube.h"
#include "shell/intro.h"

namespace zelkar {

std::int32_t total_frames = 0;
std::int32_t scene_frames = 0;
SequencerState sequencer;

namespace {

// Order positions past which the next scene starts, and past which the show ends.
constexpr int last_order_of_a = 10;
constexpr int last_order_of_b = 29;
constexpr int last_order_of_c = 45;
constexpr int last_order_of_show = 58;

// Minimum frame periods in song milliseconds.
constexpr std::uint32_t period_a = 5;
constexpr std::uint32_t period_b = 5;
constexpr std::uint32_t period_c = 15;
constexpr std::uint32_t period_d = 30;

// The picture the scenes draw into (the FrameBuffer), and the four scenes.
struct Show {
    Picture picture{};
    FireScene fire;
    SolidsScene solids;
    TexturedCubeScene textured_cube;
    PlasmaScene plasma;
};

Show& show() {
    static Show the_show;
    return the_show;
}

// A black picture under the old palette, then the new scene's colours at the vertical blank.
void switch_scene(const Scene& next) {
    Picture& picture = show().picture;
    picture.fill(0);
    present_frame(picture.data());
    flip_pages();
    upload_palette(next.palette().data());
    scene_frames = 0;
}

void end_frame() {
    Picture& picture = show().picture;
    present_frame(picture.data());
    flip_pages();
    ++total_frames;
    ++scene_frames;
    picture.fill(0);
}

// Polls the song clock until `period` ms have passed since `start`. The
// difference is unsigned, so a clock that wraps around 32 bits still counts.
// While more than a couple of milliseconds remain it naps between polls, so the
// wait does not hold a processor core; the last stretch is polled closely.
void wait_since(std::uint32_t start, std::uint32_t period) {
    Platform& p = platform();
    for (;;) {
        const std::uint32_t elapsed = p.song_time(shell.song) - start;
        if (elapsed >= period) return;
        if (period - elapsed > 2) p.sleep_ms(1);
    }
}

}  // namespace

void render_frame() {
    Platform& p = platform();
    sequencer.song_order = p.song_order(shell.song);
    const std::uint32_t start = p.song_time(shell.song);

    Show& s = show();
    if (total_frames == 0) {
        upload_palette(s.fire.palette().data());
        sequencer.in_scene_a = 1;
        scene_frames = 0;
    }
    if (sequencer.song_order > last_order_of_a && sequencer.in_scene_a == 1) {
        switch_scene(s.solids);
        sequencer.in_scene_a = 0;
        sequencer.in_scene_b = 1;
    }
    if (sequencer.song_order > last_order_of_b && sequencer.in_scene_b == 1) {
        switch_scene(s.textured_cube);
        sequencer.in_scene_b = 0;
        sequencer.in_scene_c = 1;
    }
    if (sequencer.song_order > last_order_of_c && sequencer.in_scene_c == 1) {
        switch_scene(s.plasma);
        sequencer.in_scene_c = 0;
        sequencer.in_scene_d = 1;
    }
    // The frame still runs to its end; the message loop takes the close next.
    if (sequencer.song_order > last_order_of_show) post_close();

    std::uint32_t period = 0;
    Scene* scene = nullptr;
    if (sequencer.in_scene_a == 1) {
        scene = &s.fire;
        period = period_a;
    } else if (sequencer.in_scene_b == 1) {
        scene = &s.solids;
        period = period_b;
    } else if (sequencer.in_scene_c == 1) {
        scene = &s.textured_cube;
        period = period_c;
    } else if (sequencer.in_scene_d == 1) {
        scene = &s.plasma;
        period = period_d;
    }
    if (scene != nullptr) {
        if (scene_frames == 0) scene->start();
        scene->draw(scene_frames, s.picture);
        end_frame();
    }

    // A failure reported during the frame has already shut everything down,
    // the song included: there is nothing left to wait on.
    if (shell.quit_posted) return;
    wait_since(start, period);
}

void reset_sequencer() {
    total_frames = 0;
    scene_frames = 0;
    sequencer = SequencerState{};
    show().picture.fill(0);
}

const Picture& sequencer_picture() { return show().picture; }

}  // namespace zelkar
