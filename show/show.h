// The show: which scene runs, by the song's order position; one frame at a
// time, each presented through the platform and paced by the song's play time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "picture/picture.h"
#include "platform/platform.h"
#include "scenes/fire.h"
#include "scenes/plasma.h"
#include "scenes/scene.h"
#include "scenes/solids.h"
#include "scenes/textured_cube.h"
#include "show/cues.h"
#include "soundtrack_digest.h"  // written by the composer at build time

namespace zelkar {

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
    // A show that follows the written cues (written_cues below), or `cues`.
    explicit Show(Platform& platform);
    Show(Platform& platform, const CueSheet& cues);
    // A show that follows the cue sheet of the song that plays
    // (make_cue_sheet), made from the song's rows once the first picture is
    // up: a port may still be walking the song for them meanwhile. Cues by
    // hand need no rows and hold from the first picture. Other cues lie past
    // the song's start, so the first picture is the first scene's either
    // way; were one ever at the start (a song that begins past the written
    // cues' orders and could not be walked), its switch comes a picture later.
    Show(Platform& platform, const CueRequest& request, bool loop);
    Show(const Show&) = delete;
    Show& operator=(const Show&) = delete;

    // The show's own cues, written around its soundtrack (and kept for it
    // alone): the last order position of each scene, in the order they run.
    // A scene runs until the song's order passes its entry, and past the last
    // one the show ends.
    static constexpr std::array<int, 4> last_orders{10, 29, 45, 58};
    // Where the default soundtrack reaches scenes B, C and D, as parts of its
    // time to the close: the shares by which any other song is cued.
    static constexpr std::array<double, 3> written_shares{0.2667, 0.5778, 0.7778};

    // The colours the display opens with: the first scene's.
    const Palette& opening_colours() const { return *rows_.front().palette; }

    // Draws each of the four scenes `frames` times into a picture of its own,
    // with scenes of its own made for it and thrown away after: a port whose
    // code is compiled as it first runs, and made quick only once it has run
    // a while (the page's WebAssembly), has then run all the scenes' code
    // before the song starts, where the song's first second would otherwise
    // pay for it. No show's scenes, picture or state are touched.
    static void warm_up(int frames);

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
    // What the user asked for, while the sheet is still to be made from the song's rows.
    std::optional<CueRequest> request_;
    CueSheet cues_;  // cues_[i] starts rows_[i + 1]; the last one closes the show
    std::size_t current_ = 0;  // the row of the scene that runs

    std::int32_t total_frames_ = 0;  // frames ended since the show began; 0 until the first one ends
    std::int32_t scene_frames_ = 0;  // frames ended since the current scene began: its clock
    Picture picture_{};              // all 0 whenever a frame begins
};

// The written cues as the cue sheet takes them, for the soundtrack the build composed.
inline constexpr WrittenCues written_cues = {Show::last_orders, Show::written_shares, soundtrack_digest};

}  // namespace zelkar
