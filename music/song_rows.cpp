#include "music/song_rows.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <array>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include "base/file_digest.h"

namespace zelkar {

namespace {

// Frames rendered between two looks at the position: 0.4 ms at 44100 Hz.
constexpr std::size_t step_frames = 16;

// Discards libopenmpt's loading remarks.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};

SongRows measure(openmpt::module_ext& module, int rate) {
    SongRows timeline;
    timeline.rate = rate;
    module.set_repeat_count(0);
    module.ctl_set_text("play.at_end", "stop");
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    // Muted channels are not mixed, which makes the walk several times
    // faster; but a muted S3M channel (and one of the formats that follow its
    // rules) has its effects skipped as well, jumps and breaks among them, so
    // only the formats whose muted channels still play their effects are muted.
    const std::string type = module.get_metadata("type");
    auto* interactive = static_cast<openmpt::ext::interactive*>(module.get_interface(openmpt::ext::interactive_id));
    if (interactive != nullptr && (type == "mod" || type == "xm" || type == "it" || type == "mptm"))
        for (int channel = 0; channel < module.get_num_channels(); ++channel)
            interactive->set_channel_mute_status(channel, true);

    const double estimate = module.get_duration_seconds();
    if (estimate > rows_limit_seconds) {
        timeline.end_frame = static_cast<std::int64_t>(estimate * rate);
        return timeline;
    }
    std::array<std::int16_t, step_frames> scratch{};
    const std::int64_t limit = static_cast<std::int64_t>(rows_limit_seconds) * rate;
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
        if (frame > limit) {  // longer than its estimate said
            timeline.rows.clear();
            timeline.end_frame = static_cast<std::int64_t>(estimate * rate);
            return timeline;
        }
    }
    timeline.end_frame = frame;
    // At its end the song shows the position it would go on from; nothing of it is heard.
    while (!timeline.rows.empty() && timeline.rows.back().start_frame >= frame) timeline.rows.pop_back();
    return timeline;
}

}  // namespace

bool select_subsong(openmpt::module& module, int subsong, const std::string& file, std::string& error) {
    const int count = module.get_num_subsongs();
    if (subsong < 0 || subsong >= count) {
        error = "--subsong " + std::to_string(subsong) + ": '" + file + "' has " +
                (count == 1 ? std::string("one subsong, 0")
                            : std::to_string(count) + " subsongs, 0 to " + std::to_string(count - 1));
        return false;
    }
    if (count > 1) module.select_subsong(subsong);
    return true;
}

SongRows measure_song_rows(const std::string& file, int subsong, int rate) {
    try {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) return {};
        NullBuffer null_buffer;
        std::ostream null_log(&null_buffer);
        const std::map<std::string, std::string> settings = {{"load.skip_plugins", "1"}};
        openmpt::module_ext module(data, null_log, settings);
        std::string error;
        if (!select_subsong(module, subsong, file, error)) return {};
        SongRows timeline = measure(module, rate);
        timeline.file_digest = file_digest(data.data(), data.size());
        return timeline;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace zelkar
