#include "music/song.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <iterator>

#include "base/quoted.h"
#include "music/fade_out.h"
#include "music/sample_frames.h"
#include "music/module_file.h"

namespace zelkar {

namespace {
constexpr std::size_t scratch_frames = 1024;

// Set up to play as the song plays: once, the song's end then silence, or
// over and over; no dither, whose noise would make two renderings of the
// song differ.
void set_up_to_play(openmpt::module& player, const SongChoice& choice) {
    player.set_repeat_count(choice.loop ? -1 : 0);
    if (!choice.loop) player.ctl_set_text("play.at_end", "stop");
    player.ctl_set_integer("dither", 0);
}
}  // namespace

std::int64_t SongTimeline::first_sample_frame_of(int order) const {
    for (const OrderStart& start : starts_) {
        if (start.order == order) return static_cast<std::int64_t>(start.sample_frame);
    }
    return -1;
}

int SongTimeline::order_at(std::uint64_t sample_frame) const {
    if (sample_frame >= end_ || starts_.empty()) return -1;
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), sample_frame,
                                        [](std::uint64_t f, const OrderStart& start) { return f < start.sample_frame; });
    return after == starts_.begin() ? starts_.front().order : std::prev(after)->order;
}

Song::Song() = default;
Song::~Song() = default;
Song::Song(Song&&) noexcept = default;
Song& Song::operator=(Song&&) noexcept = default;

bool Song::load(const std::string& path, int rate, const SongChoice& choice, std::string& error) {
    if (!open(path, rate, choice, error)) return false;
    walk();
    return true;
}

bool Song::open(const std::string& path, int rate, const SongChoice& choice, std::string& error) {
    unload();
    // One read of the file, three copies of the module: the one that plays,
    // and two that walk the song once, ahead of anything played, for its
    // timeline and its rows (song_walk.h says why the walk takes two); and a
    // fourth with its samples' sound for a rehearsal, if one is asked for.
    const bool rehearsing = rehearsal_ms_ > 0;
    ModuleCopies file = open_module_copies(path, rehearsing ? 4 : 3, error, rehearsing ? 2 : 1);
    if (file.copies.empty()) return false;
    try {
        rate_ = rate > 0 ? rate : 44100;
        set_up_to_play(*file.copies[0], choice);
        scratch_.assign(2 * scratch_frames, 0);
    } catch (const std::exception&) {
        error = quoted_name(path) + " is not a module that can be played (damaged or of another kind)";
        return false;
    }
    try {
        for (const auto& copy : file.copies) {
            if (!select_subsong(*copy, choice.subsong, path, error)) {
                subsong_missing_ = true;
                return false;
            }
        }
    } catch (const std::exception&) {
        error = quoted_name(path) + ": subsong " + std::to_string(choice.subsong) + " cannot be played";
        return false;
    }
    if (rehearsing) {
        rehearse(*file.copies[1], choice);
        file.copies.erase(file.copies.begin() + 1);
    }
    timeline_.rate_ = rate_;
    choice_ = choice;
    file_digest_ = file.file_digest;
    walker_ = std::move(file.copies[1]);
    follower_ = std::move(file.copies[2]);
    module_ = std::move(file.copies[0]);
    return true;
}

// A copy of the module of its own (`copy`, with its samples' sound, where
// the walk's copies have none, at the song's subsong), set up as the one that
// plays, renders the song's first rehearsal_ms_ in the song's chunks into the
// scratch buffer.
void Song::rehearse(openmpt::module& copy, const SongChoice& choice) {
    std::uint64_t left = static_cast<std::uint64_t>(rate_) * static_cast<std::uint64_t>(rehearsal_ms_) / 1000;
    try {
        set_up_to_play(copy, choice);
        while (left > 0) {
            const auto asked = static_cast<std::size_t>(std::min<std::uint64_t>(left, scratch_frames));
            if (copy.read_interleaved_stereo(rate_, asked, scratch_.data()) == 0) break;
            left -= asked;
        }
    } catch (...) {
        // A rehearsal that fails leaves the song as it is.
    }
    std::fill(scratch_.begin(), scratch_.end(), std::int16_t{0});
}

void Song::walk() {
    if (walker_ == nullptr) return;
    SongWalk walk;
    try {
        walk = walk_song(*walker_, *follower_, rate_);
    } catch (const std::exception&) {
        walk = SongWalk{};  // no rows (rate 0) and no timeline: the song plays all the same
    }
    walker_.reset();
    follower_.reset();
    timeline_.starts_ = std::move(walk.order_starts);
    timeline_.end_ = walk.walked_sample_frames;
    timeline_.complete_ = walk.complete;
    rows_ = std::move(walk.rows);
    if (rows_.rate != 0) rows_.file_digest = file_digest_;
}

int Song::subsong_count() const { return module_ == nullptr ? 0 : module_->get_num_subsongs(); }

void Song::unload() {
    module_.reset();
    walker_.reset();
    follower_.reset();
    file_digest_ = 0;
    timeline_ = SongTimeline{};
    rows_ = SongRows{};
    choice_ = SongChoice{};
    subsong_missing_ = false;
    playing_ = false;
    ended_ = false;
}

int Song::rendered_order() const { return module_ != nullptr ? module_->get_current_order() : 0; }

void Song::start(Nanos now, bool output) {
    const int first = timeline_.starts().empty() ? rendered_order() : timeline_.starts().front().order;
    clock_.start(rate_, first, now, output);
    playing_ = module_ != nullptr;
}

void Song::record(std::size_t rendered, std::uint32_t sample_frames, double at) {
    if (rendered < sample_frames && module_ != nullptr && module_->get_repeat_count() == 0) ended_ = true;
    clock_.queued(sample_frames, rendered_order(), at);
}

std::uint64_t Song::fade_end_sample_frame() const {
    return choice_.loop || !timeline_.complete() ? 0 : timeline_.end_sample_frame();
}

std::uint64_t Song::end_fade_length() const { return static_cast<std::uint64_t>(rate_) * FadeOut::length_ms / 1000; }

bool Song::end_fade_begun() const {
    const std::uint64_t end = fade_end_sample_frame();
    return end != 0 && rendered_sample_frames() + end_fade_length() > end;
}

void Song::fade_at_end(std::int16_t* stereo, std::size_t sample_frames, std::uint64_t first) const {
    const std::uint64_t end = fade_end_sample_frame();
    if (end != 0) fade_to_end(stereo, sample_frames, first, end, end_fade_length());
}

void Song::render(std::int16_t* stereo, std::uint32_t sample_frames, double at) {
    std::size_t rendered = 0;
    try {
        while (module_ != nullptr && !ended_ && rendered < sample_frames) {
            const std::size_t got =
                module_->read_interleaved_stereo(rate_, sample_frames - rendered, stereo + 2 * rendered);
            if (got == 0) break;
            rendered += got;
        }
    } catch (...) {
        // Counted all the same: the clock must not stand still.
    }
    fade_at_end(stereo, rendered, rendered_sample_frames());
    std::fill(stereo + 2 * rendered, stereo + 2 * std::size_t{sample_frames}, std::int16_t{0});
    record(rendered, sample_frames, at);
}

// The same 16-bit samples as the other render, each as a float (sample / 32768,
// exact): every output plays the same sound, the desktop's, the capture's
// audio.wav and the page's alike, and an output that turns floats back into
// 16 bits gives those samples back.
void Song::render(float* left, float* right, std::uint32_t sample_frames, double at) {
    std::size_t rendered = 0;
    try {
        while (module_ != nullptr && !ended_ && rendered < sample_frames) {
            const std::size_t asked = std::min<std::size_t>(sample_frames - rendered, scratch_frames);
            const std::size_t got = module_->read_interleaved_stereo(rate_, asked, scratch_.data());
            fade_at_end(scratch_.data(), got, rendered_sample_frames() + rendered);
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
    std::fill(left + rendered, left + sample_frames, 0.0f);
    std::fill(right + rendered, right + sample_frames, 0.0f);
    record(rendered, sample_frames, at);
}

void Song::keep_up(Nanos now) {
    if (!playing_) return;
    std::uint64_t due = clock_.sample_frames_due(now);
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
}

SongPosition Song::position_of(std::uint64_t sample_frames) const {
    const auto ms = static_cast<std::uint32_t>(whole_ms(sample_frames, rate_));  // wraps around 32 bits
    if (sample_frames == 0) {
        return {timeline_.starts().empty() ? clock_.order_of(0) : timeline_.starts().front().order, ms};
    }
    // The sample frame heard last: on the timeline while the song is in its
    // first pass, otherwise where the module stood after the chunk that holds it.
    const int on_timeline = timeline_.order_at(sample_frames - 1);
    return {on_timeline >= 0 ? on_timeline : clock_.order_of(sample_frames - 1), ms};
}

std::uint64_t Song::heard_ahead(Nanos now, Nanos ahead) {
    keep_up(now);
    return clock_.heard_sample_frames_ahead(now, ahead - ear_delay_);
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
