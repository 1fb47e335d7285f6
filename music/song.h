// The song every port plays: the module, where each of its orders starts as
// the mixer renders it (the timeline), the clock of what has been heard, and
// the song's position as the show reads it. A port does the audio input and
// output only: it opens its output, hands the song's chunks to it, and says
// how much sits between the mixer and the ear.
//
// The heard clock keeps a record per rendered chunk (its first frame, the
// order the module stood at afterwards, and the output time it sounds from,
// see PlayoutClock). The order the show reads is that of the frame being
// heard, found on the timeline, and its time is of the same moment. When the
// output is silent or stalls, the song runs on in real time and the frames
// that fall due are rendered and thrown away (keep_up), so the module keeps
// pace.
//
// Plain calls, no threads: a port whose output runs on a thread of its own
// serialises the calls (the audio device lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "music/playout_clock.h"

namespace openmpt {
class module;
}

namespace zelkar {

// One order of the song beginning, as rendered.
struct OrderStart {
    std::uint64_t frame = 0;  // the first frame that sounds in it
    int order = 0;            // its order position
    int row = 0;              // the row it begins at (0 unless a jump lands inside the pattern)
};

// Where the song's orders start, in frames at the song's rate, from its
// first frame on, once through (repeats are not followed). It is found as the
// song plays, a second or so ahead of what is rendered, so a song of hours
// costs no wait at its start; complete() once it reaches the song's end.
class SongTimeline {
public:
    int rate() const { return rate_; }
    // The order starts in the sequence the song plays them; the first is at frame 0.
    const std::vector<OrderStart>& starts() const { return starts_; }
    // The frames the timeline covers: all of one pass through the song once complete.
    std::uint64_t end_frame() const { return end_; }
    bool complete() const { return complete_; }
    // The first frame of the first start of `order`; -1 if the song does not
    // play it as far as the timeline goes.
    std::int64_t first_frame_of(int order) const;
    // The order position frame `frame` sounds in; -1 at or past end_frame().
    int order_at(std::uint64_t frame) const;

private:
    friend class Song;
    int rate_ = 44100;
    std::vector<OrderStart> starts_;
    std::uint64_t end_ = 0;
    bool complete_ = false;
};

// What happens when the module reaches its end.
enum class SongEnd {
    play_on,  // it starts again: the show decides when to stop (live ports)
    stop,     // it ends, and silence follows (the capture)
};

class Song {
public:
    using Nanos = PlayoutClock::Nanos;

    Song();
    ~Song();
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    // Loads the module in `path` to be rendered at `rate` frames a second.
    // On failure (a one-line reason in `error`) no song is loaded.
    bool load(const std::string& path, int rate, SongEnd end, std::string& error);
    // Makes subsong `subsong` of the loaded module the one that plays (0 is
    // the first), before it starts; false with a one-line reason naming
    // `path` if the module has no such subsong.
    bool select_subsong(int subsong, const std::string& path, std::string& error);
    void unload();
    bool loaded() const { return module_ != nullptr; }
    // How many subsongs the loaded module has (0 without one).
    int subsong_count() const;
    int rate() const { return rate_; }
    // The timeline as far as it has been found: a second or more beyond what
    // has been rendered.
    const SongTimeline& timeline() const { return timeline_; }
    // Finds the timeline up to frame `frame` at least (or to the song's end);
    // to the end with no argument. Takes about a hundredth of the time it
    // covers, once.
    const SongTimeline& find_timeline(std::uint64_t frame = UINT64_MAX);

    // --- Playing ------------------------------------------------------------
    // Frame 0 sounds from `now` on. Without an output the song runs in real
    // time from `now`; with one the clock waits for its first chunk.
    void start(Nanos now, bool output);
    void stop() { playing_ = false; }
    bool playing() const { return playing_; }
    // The module has no more audio (SongEnd::stop): what is rendered is silence.
    bool ended() const { return ended_; }
    // The module's own order position after the last frame rendered.
    int rendered_order() const;
    std::uint64_t rendered_frames() const { return clock_.rendered_frames(); }

    // --- The output's side --------------------------------------------------
    // See PlayoutClock for what each says.
    void observe(double clock, double heard, Nanos now) { clock_.observe(clock, heard, now); }
    bool wants_chunk(double lead) const { return clock_.wants_chunk(lead); }
    double next_start(double grid, double margin = PlayoutClock::restart_margin) const {
        return clock_.next_start(grid, margin);
    }
    bool take_drop_request() { return clock_.take_drop_request(); }
    // The output time frame `frame` sounds from, while the chunk holding it is
    // kept; -1 otherwise (see PlayoutClock::output_time_of).
    double output_time_of(std::uint64_t frame) const { return clock_.output_time_of(frame); }
    bool running_free() const { return clock_.running_free(); }
    // Renders the next `frames` frames, interleaved left/right, and records
    // them as a chunk that sounds from output time `at`. Past the module's
    // end, or if it fails, the rest is silence; the frames count all the same.
    void render(std::int16_t* stereo, std::uint32_t frames, double at);
    // The same samples, into one buffer per channel, as floats (sample / 32768).
    void render(float* left, float* right, std::uint32_t frames, double at);
    // Renders and throws away the frames that real time has made due while no
    // output plays the song (the silent output, or one that stalled).
    void keep_up(Nanos now);

    // --- What the show reads ------------------------------------------------
    // How much more lies between the output and the ear than the output
    // reports (a wireless headset, a receiver; the user's --audio-delay):
    // the song is read that much behind the heard clock, or ahead of it for
    // a negative delay. The timeline is found far enough ahead for it. Kept
    // across loads; set it before start().
    void set_ear_delay(Nanos delay) { ear_delay_ = delay; }
    Nanos ear_delay() const { return ear_delay_; }
    // The song as heard `ahead` ns after `now`: the order position of the
    // frame heard then and the milliseconds heard by then, of one moment.
    // {0, 0} unless the song plays.
    SongPosition position(Nanos now, Nanos ahead = 0);
    // The song once `frames` frames have been heard.
    SongPosition position_of(std::uint64_t frames) const;
    // Real time from `now` until the time read with the same `ahead` is
    // `period` ms past `start`, if the song plays on at its pace; 0 once it
    // is, or unless the song plays.
    Nanos time_until_past(std::uint32_t start, std::uint32_t period, Nanos now, Nanos ahead = 0);

private:
    void record(std::size_t rendered, std::uint32_t frames, double at);
    std::uint64_t heard_ahead(Nanos now, Nanos ahead);
    // How far past what is rendered the timeline is kept: a second, and what
    // a negative ear delay reads ahead.
    std::uint64_t timeline_reach() const;

    std::unique_ptr<openmpt::module> module_;
    // Copies that find the timeline: one runs a chunk ahead, one follows it.
    std::unique_ptr<openmpt::module> ahead_;
    std::unique_ptr<openmpt::module> behind_;
    int scouted_order_ = -1;                   // the order the timeline's last start is of
    int rate_ = 44100;
    SongTimeline timeline_;
    PlayoutClock clock_;
    Nanos ear_delay_ = 0;
    bool playing_ = false;
    bool ended_ = false;
    std::vector<std::int16_t> scratch_;  // frames rendered only to move the song on
};

}  // namespace zelkar
