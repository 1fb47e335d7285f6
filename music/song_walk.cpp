#include "music/song_walk.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

namespace zelkar {

namespace {

// Sample frames rendered between two looks at the position: 0.4 ms at 44100 Hz.
constexpr std::size_t step = 16;

// Timing does not depend on the sound's quality: the walk mixes without
// interpolation and, where that leaves the effects alone, nothing at all.
void prepare_for_walking(openmpt::module_ext& module) {
    module.set_repeat_count(0);
    module.ctl_set_text("play.at_end", "stop");
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    // What the walk renders is thrown away: no dither noise to make for it.
    module.ctl_set_integer("dither", 0);
    // Muted channels are not mixed, which makes the walk several times
    // faster; but a muted S3M channel (and one of the formats that follow its
    // rules) has its effects skipped as well, jumps and breaks among them, so
    // only the formats whose muted channels still play their effects are muted.
    const std::string type = module.get_metadata("type");
    auto* interactive = static_cast<openmpt::ext::interactive*>(module.get_interface(openmpt::ext::interactive_id));
    if (interactive != nullptr && (type == "mod" || type == "xm" || type == "it" || type == "mptm"))
        for (int channel = 0; channel < module.get_num_channels(); ++channel)
            interactive->set_channel_mute_status(channel, true);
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

SongWalk walk_song(openmpt::module_ext& walker, openmpt::module_ext& follower, int rate) {
    SongWalk walk;
    walk.rows.rate = rate;
    prepare_for_walking(walker);
    prepare_for_walking(follower);

    const double estimate = walker.get_duration_seconds();
    const auto estimated_end = static_cast<std::int64_t>(estimate * rate);
    if (estimate > walk_limit_seconds) {
        walk.rows.end_sample_frame = estimated_end;
        return walk;
    }
    std::array<std::int16_t, step> scratch{};
    const std::int64_t limit = static_cast<std::int64_t>(walk_limit_seconds) * rate;
    std::int64_t sample_frame = 0;
    int order = -1;
    int row = -1;
    double seconds = -1.0;
    int followed_order = -1;  // the order of the last order start found
    std::int64_t followed_sample_frame = 0;  // how far the follower has gone
    std::array<std::int16_t, 4096> catch_up{};
    try {
        for (;;) {
            const int now_order = walker.get_current_order();
            const int now_row = walker.get_current_row();
            const double now_seconds = walker.get_position_seconds();
            // A row that follows itself (a pattern loop of one row) shows as time going back.
            if (now_order != order || now_row != row || now_seconds < seconds) {
                walk.rows.rows.push_back({now_order, now_row, sample_frame});
                order = now_order;
                row = now_row;
            }
            seconds = now_seconds;
            const std::size_t got = walker.read(rate, step, scratch.data());
            if (got == 0) break;

            // Where the order changed within the step, the follower catches up
            // to the step's start in long reads, then goes through the step one
            // sample frame at a time. It stays behind elsewhere: a read costs
            // about the same for a few sample frames as for a few thousand, and
            // where a module stands after a number of sample frames does not
            // depend on how they were read.
            if (followed_order < 0 || walker.get_current_order() != followed_order) {
                while (followed_sample_frame < sample_frame) {
                    const auto length = static_cast<std::size_t>(
                        std::min<std::int64_t>(sample_frame - followed_sample_frame, catch_up.size()));
                    const std::size_t read = follower.read(rate, length, catch_up.data());
                    if (read == 0) break;
                    followed_sample_frame += static_cast<std::int64_t>(read);
                }
                for (std::size_t i = 0; i < got; ++i) {
                    if (follower.read(rate, 1, scratch.data()) == 0) break;
                    ++followed_sample_frame;
                    const int followed = follower.get_current_order();
                    if (followed == followed_order) continue;
                    followed_order = followed;
                    walk.order_starts.push_back(
                        {static_cast<std::uint64_t>(sample_frame) + i, followed, follower.get_current_row()});
                }
            }

            sample_frame += static_cast<std::int64_t>(got);
            if (sample_frame > limit) {  // longer than its estimate said: the order starts so far
                walk.rows.rows.clear();
                walk.rows.end_sample_frame = estimated_end;
                walk.walked_sample_frames = static_cast<std::uint64_t>(sample_frame);
                return walk;
            }
        }
    } catch (...) {
        // A module that fails to render: no rows, the order starts as far as they were found.
        walk.rows = SongRows{};
        walk.walked_sample_frames = static_cast<std::uint64_t>(sample_frame);
        walk.complete = true;
        return walk;
    }
    walk.rows.end_sample_frame = sample_frame;
    walk.walked_sample_frames = static_cast<std::uint64_t>(sample_frame);
    walk.complete = true;
    // At its end the song shows the position it would go on from; nothing of it is heard.
    while (!walk.rows.rows.empty() && walk.rows.rows.back().start_sample_frame >= sample_frame) {
        walk.rows.rows.pop_back();
    }
    return walk;
}

}  // namespace zelkar
