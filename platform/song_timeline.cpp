#include "platform/song_timeline.h"

#include <libopenmpt/libopenmpt.hpp>

#include <array>
#include <cstdint>

namespace zelkar {

namespace {

// Frames rendered between two looks at the position: 1.5 ms at 44100 Hz, so
// a row start is known to within that (a row lasts tens of ms).
constexpr std::size_t step_frames = 64;

}  // namespace

SongTimeline measure_song_timeline(openmpt::module& module, int rate) {
    SongTimeline timeline;
    timeline.rate = rate;
    const int filter = module.get_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH);
    module.set_repeat_count(0);
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    module.set_position_seconds(0.0);

    std::array<std::int16_t, step_frames> scratch{};
    std::int64_t frame = 0;
    int order = -1;
    int row = -1;
    double seconds = -1.0;
    for (;;) {
        const int now_order = module.get_current_order();
        const int now_row = module.get_current_row();
        const double now_seconds = module.get_position_seconds();
        // A row that follows itself (a pattern loop of one row) shows as time going back.
        if (now_order != order || now_row != row || now_seconds < seconds) {
            timeline.rows.push_back({now_order, now_row, frame});
            order = now_order;
            row = now_row;
        }
        seconds = now_seconds;
        const std::size_t got = module.read(rate, step_frames, scratch.data());
        if (got == 0) break;
        frame += static_cast<std::int64_t>(got);
    }
    timeline.end_frame = frame;

    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, filter);
    module.set_position_seconds(0.0);
    return timeline;
}

}  // namespace zelkar
