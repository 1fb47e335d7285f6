// The show: which scene runs, by the song's order position; one frame at a
// time, each presented through the platform and paced by the song's play time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "picture/picture.h"
#include "platform/platform.h"
#include "scenes/fire.h"
#include "scenes/plasma.h"
#include "scenes/scene.h"
#include "scenes/solids.h"
#include "scenes/textured_cube.h"
#include "shell/cues.h"

namespace zelkar {

// The show's own cues, written around its soundtrack: scene A runs until the
// song's order position passes 10, B until it passes 29, C until 45, D until
// 58, and past that the show closes. The shares are where the default
// soundtrack reaches scenes B, C and D, as parts of its time to the close.
inline constexpr WrittenCues written_cues = {{10, 29, 45, 58}, {0.2667, 0.5778, 0.7778}};

// How a frame ended.
struct FrameEnd {
    // The song has passed the show's last scene: the intro is to close.
    bool close_requested = false;
    // lock_failed or unlock_failed if a present failed that way; the rest of
    // the frame was given up. Otherwise `shown` (a lost picture is no failure).
    Presented failure = Presented::shown;
};

class Show {
public:
    // A show that follows `cues`; without them, the written ones.
    explicit Show(Platform& platform, const CueSheet& cues = make_cue_sheet({}, written_cues, {}));
    Show(const Show&) = delete;
    Show& operator=(const Show&) = delete;

    // The colours the display opens with: the first scene's.
    const Palette& opening_colours() const { return *rows_.front().palette; }

    // Reads the song's position, switches scenes at their cues, draws
    // and presents one frame, and waits until the scene's frame period of
    // song time has passed since the read.
    FrameEnd render_frame();

private:
    // One scene of the sequence.
    struct SceneRow {
        const Palette* palette;  // the colours it is shown with
        std::uint32_t period_ms; // its minimum frame period in song time
        Scene* scene;
    };

    // Hands `picture_` to the display with the current scene's colours and
    // stamp; false (with the failure in `end`) if that ends the run.
    bool present(FrameEnd& end);

    Platform& platform_;
    // The four effects, in the order they run.
    FireScene fire_;                     // A: fire with drifting glows
    SolidsScene solids_;                 // B: two shaded solids over a wave pattern
    TexturedCubeScene textured_cube_;    // C: texture-mapped cube
    PlasmaScene plasma_;                 // D: plasma under a wireframe star
    const std::array<SceneRow, 4> rows_;
    const CueSheet cues_;      // cues_[i] starts rows_[i + 1]; the last one closes the show
    std::size_t current_ = 0;  // the row of the scene that runs

    std::int32_t total_frames_ = 0;  // frames ended since the show began; 0 until the first one ends
    std::int32_t scene_frames_ = 0;  // frames ended since the current scene began: its clock
    Picture picture_{};              // all 0 whenever a frame begins
};

}  // namespace zelkar
