#include "shell/show.h"

namespace zelkar {

Show::Show(Platform& platform)
    : platform_(platform),
      // The scenes in the order they run. Past the last row's last order the show ends.
      rows_{{
          // last order, colours,               period (ms), scene
          {last_orders[0], &fire_.palette(), 5, &fire_},
          {last_orders[1], &solids_.palette(), 5, &solids_},
          {last_orders[2], &textured_cube_.palette(), 15, &textured_cube_},
          {last_orders[3], &plasma_.palette(), 30, &plasma_},
      }} {}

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
    // A position that has jumped past several last orders switches through
    // each scene in turn. Each switch shows one black picture, still under the
    // old scene's colours and stamp; the new colours come with the next picture.
    while (current_ + 1 < rows_.size() && position.order > rows_[current_].last_order) {
        picture_.fill(0);
        if (!present(end)) return end;
        ++current_;
        rows_[current_].scene->start();
        scene_frames_ = 0;
    }
    // The frame still runs to its end; the intro closes after it.
    if (position.order > rows_.back().last_order) end.close_requested = true;

    const SceneRow& row = rows_[current_];
    row.scene->draw(scene_frames_, picture_);
    if (!present(end)) return end;
    ++total_frames_;
    ++scene_frames_;
    picture_.fill(0);

    platform_.wait_song(position.ms, row.period_ms);
    return end;
}

}  // namespace zelkar
