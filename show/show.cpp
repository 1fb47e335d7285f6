#include "show/show.h"

#include <memory>

namespace zelkar {

Show::Show(Platform& platform) : Show(platform, make_cue_sheet({}, written_cues, {})) {}

Show::Show(Platform& platform, const CueSheet& cues)
    : platform_(platform),
      // The scenes in the order they run, each until the next one's cue.
      rows_{{
          // colours,                     period (ms), scene
          {&fire_.palette(), 5, &fire_},
          {&solids_.palette(), 5, &solids_},
          {&textured_cube_.palette(), 15, &textured_cube_},
          {&plasma_.palette(), 30, &plasma_},
      }},
      cues_(cues) {}

Show::Show(Platform& platform, const CueRequest& request, bool loop)
    : Show(platform, make_cue_sheet({}, written_cues, request, loop)) {
    if (!request.by_hand) request_ = request;
}

void Show::warm_up(int frames) {
    // Made once, before the song: the scenes' buffers are too large for the stack.
    struct Scratch {
        FireScene fire;
        SolidsScene solids;
        TexturedCubeScene textured_cube;
        PlasmaScene plasma;
        Picture picture{};
    };
    const auto scratch = std::make_unique<Scratch>();
    Scene* const scenes[] = {&scratch->fire, &scratch->solids, &scratch->textured_cube, &scratch->plasma};
    for (Scene* scene : scenes) {
        scene->start();
        for (std::int32_t frame = 0; frame < frames; ++frame) {
            scene->draw(frame, scratch->picture);
            scratch->picture.fill(0);
        }
    }
}

bool Show::present(FrameEnd& end) {
    const FrameStamp stamp{static_cast<char>('A' + current_), total_frames_, scene_frames_};
    const Presented result = platform_.present(picture_, *rows_[current_].palette, stamp);
    if (result == Presented::lock_failed || result == Presented::unlock_failed) {
        end.failure = result;
        return false;
    }
    return true;  // shown, or lost: the next present tries again
}

FrameEnd Show::render_frame() {
    FrameEnd end;
    // The frame's clock starts here, before any drawing.
    const SongPosition position = platform_.song_position();

    if (total_frames_ == 0) {
        current_ = 0;
        rows_[current_].scene->start();
        scene_frames_ = 0;
    }
    if (!request_) {
        // A position that has jumped past several cues switches through
        // each scene in turn. Each switch shows one black picture, still under the
        // old scene's colours and stamp; the new colours come with the next picture.
        while (current_ + 1 < rows_.size() && cues_.cues[current_].reached(position)) {
            picture_.fill(0);
            if (!present(end)) return end;
            ++current_;
            rows_[current_].scene->start();
            scene_frames_ = 0;
        }
        // The frame still runs to its end; the intro closes after it.
        if (!cues_.loop && cues_.cues.back().reached(position)) end.close_requested = true;
    }

    const SceneRow& row = rows_[current_];
    row.scene->draw(scene_frames_, picture_);
    if (!present(end)) return end;
    ++total_frames_;
    ++scene_frames_;
    picture_.fill(0);
    if (request_) {
        cues_ = make_cue_sheet(platform_.song_rows(), written_cues, *request_, cues_.loop);
        request_.reset();
    }

    platform_.wait_song(position.ms, row.period_ms);
    return end;
}

}  // namespace zelkar
