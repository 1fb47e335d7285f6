#include "music/song.h"

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <iterator>

#include "base/quoted.h"
#include "music/frames_in.h"
#include "music/module_file.h"
#include "music/song_rows.h"

namespace zelkar {

namespace {
constexpr std::size_t scratch_frames = 1024;
}

std::int64_t SongTimeline::first_frame_of(int order) const {
    for (const OrderStart& start : starts_) {
        if (start.order == order) return static_cast<std::int64_t>(start.frame);
    }
    return -1;
}

int SongTimeline::order_at(std::uint64_t frame) const {
    if (frame >= end_ || starts_.empty()) return -1;
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), frame,
                                        [](std::uint64_t f, const OrderStart& start) { return f < start.frame; });
    return after == starts_.begin() ? starts_.front().order : std::prev(after)->order;
}

Song::Song() = default;
Song::~Song() = default;

bool Song::load(const std::string& path, int rate, SongEnd end, std::string& error) {
    unload();
    // The song itself and two copies that find its timeline.
    auto modules = open_module_copies(path, 3, error);
    if (modules.empty()) return false;
    try {
        rate_ = rate > 0 ? rate : 44100;
        modules[0]->set_repeat_count(end == SongEnd::play_on ? -1 : 0);
        if (end == SongEnd::stop) modules[0]->ctl_set_text("play.at_end", "stop");
        // No dither: its noise would make two renderings of the song differ.
        modules[0]->ctl_set_integer("dither", 0);
        // Timing does not depend on the sound's quality: the copies that find
        // the timeline mix without interpolation or ramping, and in mono.
        for (std::size_t i = 1; i < 3; ++i) {
            modules[i]->set_repeat_count(0);
            modules[i]->ctl_set_text("play.at_end", "stop");
            modules[i]->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
            modules[i]->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
        }
        scratch_.assign(2 * scratch_frames, 0);
    } catch (const std::exception&) {
        error = quoted_name(path) + " is not a module that can be played (damaged or of another kind)";
        return false;
    }
    timeline_ = SongTimeline{};
    timeline_.rate_ = rate_;
    scouted_order_ = -1;
    module_ = std::move(modules[0]);
    ahead_ = std::move(modules[1]);
    behind_ = std::move(modules[2]);
    return true;
}

bool Song::select_subsong(int subsong, const std::string& path, std::string& error) {
    if (module_ == nullptr) return false;
    try {
        for (openmpt::module* copy : {module_.get(), ahead_.get(), behind_.get()}) {
            if (!zelkar::select_subsong(*copy, subsong, path, error)) return false;
        }
    } catch (const std::exception&) {
        error = quoted_name(path) + ": subsong " + std::to_string(subsong) + " cannot be played";
        return false;
    }
    timeline_ = SongTimeline{};
    timeline_.rate_ = rate_;
    scouted_order_ = -1;
    return true;
}

int Song::subsong_count() const { return module_ == nullptr ? 0 : module_->get_num_subsongs(); }

void Song::unload() {
    module_.reset();
    ahead_.reset();
    behind_.reset();
    timeline_ = SongTimeline{};
    playing_ = false;
    ended_ = false;
}

// `ahead_` renders a chunk; `behind_` follows it over the same frames. Where
// the order position changed within the chunk, `behind_` goes through it one
// frame at a time, which finds the frame where the new order begins.
const SongTimeline& Song::find_timeline(std::uint64_t frame) {
    if (ahead_ == nullptr) return timeline_;
    std::array<float, scratch_frames> mono{};
    try {
        while (!timeline_.complete_ && timeline_.end_ <= frame) {
            const std::size_t got = ahead_->read(rate_, mono.size(), mono.data());
            if (got == 0) {
                timeline_.complete_ = true;
                break;
            }
            const std::uint64_t first = timeline_.end_;
            if (scouted_order_ < 0 || ahead_->get_current_order() != scouted_order_) {
                for (std::size_t i = 0; i < got; ++i) {
                    if (behind_->read(rate_, 1, mono.data()) == 0) break;
                    const int order = behind_->get_current_order();
                    if (order == scouted_order_) continue;
                    scouted_order_ = order;
                    timeline_.starts_.push_back({first + i, order, behind_->get_current_row()});
                }
            } else {
                behind_->read(rate_, got, mono.data());
            }
            timeline_.end_ = first + got;
        }
    } catch (...) {
        timeline_.complete_ = true;  // a module that fails to render: the timeline ends here
    }
    return timeline_;
}

int Song::rendered_order() const { return module_ != nullptr ? module_->get_current_order() : 0; }

std::uint64_t Song::timeline_reach() const {
    return static_cast<std::uint64_t>(rate_) + frames_in(-ear_delay_, rate_);
}

void Song::start(Nanos now, bool output) {
    find_timeline(timeline_reach());
    const int first = timeline_.starts().empty() ? rendered_order() : timeline_.starts().front().order;
    clock_.start(rate_, first, now, output);
    playing_ = module_ != nullptr;
}

// The timeline stays ahead of what is rendered by its reach.
void Song::record(std::size_t rendered, std::uint32_t frames, double at) {
    if (rendered < frames && module_ != nullptr && module_->get_repeat_count() == 0) ended_ = true;
    clock_.queued(frames, rendered_order(), at);
    find_timeline(clock_.rendered_frames() + timeline_reach());
}

void Song::render(std::int16_t* stereo, std::uint32_t frames, double at) {
    std::size_t rendered = 0;
    try {
        while (module_ != nullptr && !ended_ && rendered < frames) {
            const std::size_t got = module_->read_interleaved_stereo(rate_, frames - rendered, stereo + 2 * rendered);
            if (got == 0) break;
            rendered += got;
        }
    } catch (...) {
        // Counted all the same: the clock must not stand still.
    }
    std::fill(stereo + 2 * rendered, stereo + 2 * std::size_t{frames}, std::int16_t{0});
    record(rendered, frames, at);
}

// The same 16-bit samples as the other render, each as a float (sample / 32768,
// exact): every output plays the same sound, the desktop's, the capture's
// audio.wav and the page's alike, and an output that turns floats back into
// 16 bits gives those samples back.
void Song::render(float* left, float* right, std::uint32_t frames, double at) {
    std::size_t rendered = 0;
    try {
        while (module_ != nullptr && !ended_ && rendered < frames) {
            const std::size_t asked = std::min<std::size_t>(frames - rendered, scratch_frames);
            const std::size_t got = module_->read_interleaved_stereo(rate_, asked, scratch_.data());
            for (std::size_t i = 0; i < got; ++i) {
                left[rendered + i] = static_cast<float>(scratch_[2 * i]) / 32768.0f;
                right[rendered + i] = static_cast<float>(scratch_[2 * i + 1]) / 32768.0f;
            }
            if (got == 0) break;
            rendered += got;
        }
    } catch (...) {
        // Counted all the same: the clock must not stand still.
    }
    std::fill(left + rendered, left + frames, 0.0f);
    std::fill(right + rendered, right + frames, 0.0f);
    record(rendered, frames, at);
}

void Song::keep_up(Nanos now) {
    if (!playing_) return;
    std::uint64_t due = clock_.frames_due(now);
    while (due > 0) {
        const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(due, scratch_frames));
        std::size_t rendered = 0;
        try {
            if (module_ != nullptr && !ended_) rendered = module_->read_interleaved_stereo(rate_, frames, scratch_.data());
        } catch (...) {
            // Counted all the same.
        }
        if (rendered < frames && module_ != nullptr && module_->get_repeat_count() == 0) ended_ = true;
        clock_.discarded(frames, rendered_order());
        due -= frames;
    }
    find_timeline(clock_.rendered_frames() + timeline_reach());
}

SongPosition Song::position_of(std::uint64_t frames) const {
    const auto ms = static_cast<std::uint32_t>(whole_ms(frames, rate_));  // wraps around 32 bits
    if (frames == 0) return {timeline_.starts().empty() ? clock_.order_of(0) : timeline_.starts().front().order, ms};
    // The frame heard last: on the timeline while the song is in its first
    // pass, otherwise where the module stood after the chunk that holds it.
    const int on_timeline = timeline_.order_at(frames - 1);
    return {on_timeline >= 0 ? on_timeline : clock_.order_of(frames - 1), ms};
}

std::uint64_t Song::heard_ahead(Nanos now, Nanos ahead) {
    keep_up(now);
    return clock_.heard_frames_ahead(now, ahead - ear_delay_);
}

SongPosition Song::position(Nanos now, Nanos ahead) {
    if (!playing_) return {};
    return position_of(heard_ahead(now, ahead));
}

Song::Nanos Song::time_until_past(std::uint32_t start, std::uint32_t period, Nanos now, Nanos ahead) {
    if (!playing_) return 0;
    return nanos_until_past(heard_ahead(now, ahead), rate_, start, period);
}

}  // namespace zelkar
