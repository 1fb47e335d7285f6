// The song every port plays: the module, read once (module_file.h) and walked
// once as it loads (song_walk.h) for where each of its orders starts (the
// timeline) and where its rows start (for the cue sheet), the clock of what
// has been heard, and the song's position as the show reads it. A port does the audio input and
// output only: it opens its output, hands the song's chunks to it, and says
// how much sits between the mixer and the ear.
//
// The heard clock keeps a record per rendered chunk (its first sample frame,
// the order the module stood at afterwards, and the output time it sounds
// from, see PlayoutClock). The order the show reads is that of the sample
// frame being heard, found on the timeline, and its time is of the same
// moment. When the output is silent or stalls, the song runs on in real time
// and the sample frames that fall due are rendered and thrown away (keep_up),
// so the module keeps pace.
//
// Plain calls, no threads: a port whose output runs on a thread of its own
// serialises the calls (the audio device lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "music/playout_clock.h"
#include "music/song_walk.h"
#include "platform/platform.h"

namespace openmpt {
class module;
}

namespace zelkar {

// Where the song's orders start, in sample frames at the song's rate, from
// its first sample frame on, once through (repeats are not followed), as the
// walk at loading found them (song_walk.h).
class SongTimeline {
public:
    int rate() const { return rate_; }
    // The order starts in the sequence the song plays them; the first is at sample frame 0.
    const std::vector<OrderStart>& starts() const { return starts_; }
    // The sample frames the timeline covers: all of one pass through the song once complete.
    std::uint64_t end_sample_frame() const { return end_; }
    bool complete() const { return complete_; }
    // The first sample frame of the first start of `order`; -1 if the song
    // does not play it as far as the timeline goes.
    std::int64_t first_sample_frame_of(int order) const;
    // The order position sample frame `sample_frame` sounds in; -1 at or past end_sample_frame().
    int order_at(std::uint64_t sample_frame) const;

private:
    friend class Song;
    int rate_ = 44100;
    std::vector<OrderStart> starts_;
    std::uint64_t end_ = 0;
    bool complete_ = false;
};

class Song {
public:
    using Nanos = PlayoutClock::Nanos;

    Song();
    ~Song();
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;
    // A song loaded elsewhere (on a thread of its own, before it plays) moves in whole.
    Song(Song&&) noexcept;
    Song& operator=(Song&&) noexcept;

    // Loads the module in `path` to be rendered at `rate` sample frames a
    // second: the subsong `choice` names, played once (then silence) or over
    // and over; walks it once for its timeline and its rows. On failure (a
    // one-line reason in `error`; subsong_missing() if the module has no such
    // subsong) no song is loaded. The two steps below, one after the other.
    bool load(const std::string& path, int rate, const SongChoice& choice, std::string& error);
    // Loading's first step: the file read once and checked, the module
    // opened, its subsong chosen. Everything that can fail a load fails here.
    bool open(const std::string& path, int rate, const SongChoice& choice, std::string& error);
    // The second: the opened song walked for its timeline and its rows (a
    // tenth of a second or more for a song of a few minutes). A port that
    // loads on a thread of its own can show its first picture in between;
    // the song plays only once it is walked.
    void walk();
    bool walked() const { return walker_ == nullptr; }
    bool subsong_missing() const { return subsong_missing_; }
    // From the next load (or open) on, the song's first `ms` milliseconds are
    // also rendered once as it opens, on a copy of the module of their own, and
    // thrown away: the mixer's code runs before the song plays (a browser
    // compiles code as it first runs, and again, faster, once it has run a
    // while). The song itself is untouched. 0 (the default): nothing aside.
    void set_rehearsal_ms(int ms) { rehearsal_ms_ = ms; }
    // What the loaded song was chosen as.
    const SongChoice& choice() const { return choice_; }
    void unload();
    bool loaded() const { return module_ != nullptr; }
    // How many subsongs the loaded module has (0 without one).
    int subsong_count() const;
    int rate() const { return rate_; }
    // Where the song's orders start, exact to the sample frame.
    const SongTimeline& timeline() const { return timeline_; }
    // Where its rows start, for its cue sheet, with the digest of its file's bytes.
    const SongRows& rows() const { return rows_; }

    // --- Playing ------------------------------------------------------------
    // Sample frame 0 sounds from `now` on. Without an output the song runs in real
    // time from `now`; with one the clock waits for its first chunk.
    void start(Nanos now, bool output);
    void stop() { playing_ = false; }
    bool playing() const { return playing_; }
    // The module has no more audio (played once): what is rendered is silence.
    bool ended() const { return ended_; }
    // The module's own order position after the last sample frame rendered.
    int rendered_order() const;
    std::uint64_t rendered_sample_frames() const { return clock_.rendered_sample_frames(); }
    // A song played once fades out over the quarter second before its end as
    // it is rendered (fade_to_end), the same in every port; the sample frame
    // that fade ends at, 0 for a song that loops or whose end is not known.
    std::uint64_t fade_end_sample_frame() const;
    // What has been rendered reaches into that fade.
    bool end_fade_begun() const;

    // --- The output's side --------------------------------------------------
    // See PlayoutClock for what each says.
    void observe(double clock, double heard, Nanos now) { clock_.observe(clock, heard, now); }
    bool wants_chunk(double lead) const { return clock_.wants_chunk(lead); }
    double next_start(double grid, double margin = PlayoutClock::restart_margin) const {
        return clock_.next_start(grid, margin);
    }
    bool take_drop_request() { return clock_.take_drop_request(); }
    // The output time sample frame `sample_frame` sounds from, while the chunk
    // holding it is kept; -1 otherwise (see PlayoutClock::output_time_of).
    double output_time_of(std::uint64_t sample_frame) const { return clock_.output_time_of(sample_frame); }
    bool running_free() const { return clock_.running_free(); }
    // Renders the next `sample_frames` sample frames, interleaved left/right,
    // and records them as a chunk that sounds from output time `at`. Past the
    // module's end, or if it fails, the rest is silence; the sample frames
    // count all the same.
    void render(std::int16_t* stereo, std::uint32_t sample_frames, double at);
    // The same samples, into one buffer per channel, as floats (sample / 32768).
    void render(float* left, float* right, std::uint32_t sample_frames, double at);
    // Renders and throws away the sample frames that real time has made due
    // while no output plays the song (the silent output, or one that stalled).
    void keep_up(Nanos now);

    // --- What the show reads ------------------------------------------------
    // How much more lies between the output and the ear than the output
    // reports (a wireless headset, a receiver; the user's --audio-delay):
    // the song is read that much behind the heard clock, or ahead of it for
    // a negative delay. Kept across loads; set it before start().
    void set_ear_delay(Nanos delay) { ear_delay_ = delay; }
    Nanos ear_delay() const { return ear_delay_; }
    // The song as heard `ahead` ns after `now`: the order position of the
    // sample frame heard then and the milliseconds heard by then, of one moment.
    // {0, 0} unless the song plays.
    SongPosition position(Nanos now, Nanos ahead = 0);
    // The song once `sample_frames` sample frames have been heard.
    SongPosition position_of(std::uint64_t sample_frames) const;
    // Real time from `now` until the time read with the same `ahead` is
    // `period` ms past `start`, if the song plays on at its pace; 0 once it
    // is, or unless the song plays.
    Nanos time_until_past(std::uint32_t start, std::uint32_t period, Nanos now, Nanos ahead = 0);

private:
    void record(std::size_t rendered, std::uint32_t sample_frames, double at);
    // Applies the end's fade to `sample_frames` rendered from sample frame `first` on.
    void fade_at_end(std::int16_t* stereo, std::size_t sample_frames, std::uint64_t first) const;
    std::uint64_t end_fade_length() const;
    void rehearse(openmpt::module& copy, const SongChoice& choice);
    std::uint64_t heard_ahead(Nanos now, Nanos ahead);

    // The one copy of the module that plays.
    std::unique_ptr<openmpt::module> module_;
    // The walk's two copies, from open() until walk() has spent them.
    std::unique_ptr<openmpt::module_ext> walker_;
    std::unique_ptr<openmpt::module_ext> follower_;
    std::uint64_t file_digest_ = 0;
    int rate_ = 44100;
    SongTimeline timeline_;
    SongRows rows_;
    SongChoice choice_;
    bool subsong_missing_ = false;
    int rehearsal_ms_ = 0;
    PlayoutClock clock_;
    Nanos ear_delay_ = 0;
    bool playing_ = false;
    bool ended_ = false;
    std::vector<std::int16_t> scratch_;  // sample frames rendered only to move the song on
};

}  // namespace zelkar
