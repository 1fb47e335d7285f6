#include "platform/song_timeline.h"

#include <libopenmpt/libopenmpt.hpp>

#include <array>
#include <cstdint>
#include <exception>

#include "platform/module_file.h"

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
    module.ctl_set_text("play.at_end", "stop");  // the song's own end, without libopenmpt's fade after it
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);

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

bool select_subsong(openmpt::module& module, int subsong, const std::string& file, std::string& error) {
    const int count = module.get_num_subsongs();
    if (subsong < 0 || subsong >= count) {
        error = "--subsong " + std::to_string(subsong) + ": '" + file + "' has " +
                (count == 1 ? std::string("one subsong, 0") : std::to_string(count) + " subsongs, 0 to " + std::to_string(count - 1));
        return false;
    }
    if (count > 1) module.select_subsong(subsong);
    return true;
}

SongTimeline measure_file_timeline(const std::string& file, int subsong, int rate) {
    std::string error;
    try {
        const auto module = open_xm_module(file, error);
        if (module == nullptr || !select_subsong(*module, subsong, file, error)) return {};
        return measure_song_timeline(*module, rate);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace zelkar
