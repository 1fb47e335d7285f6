// The play time of a song whose sound is rendered in chunks and handed to an
// output that plays each chunk from a time on its own clock: the browser's
// audio context, where chunks are queued ahead, or a desktop device, whose
// clock is the monotonic one and which takes a chunk when it wants one.
//
// While the output clock moves, what has been heard follows it through the
// queued chunks: a chunk queued to start at output time T has been heard up to
// (t - T) * rate sample frames at output time t. Chunks are queued back to back; one
// queued after the queue ran dry starts a short margin after the present, and
// the song time stands still through the gap, as the listener hears it.
//
// When the output clock stands still for longer than the stall limit (no
// device, a suspended context), the song runs on in real time from what had
// been heard: the caller drops whatever is still queued and renders and
// discards the sample frames that fall due, so the module keeps pace. Once the output
// clock moves again, chunks are queued afresh from where the module stands.
// Either way the time never stands still for long while a song plays, and it
// never goes back.
//
// The song's order position is that of the chunk being heard (its module
// order once rendered), not that of the chunk rendered last.
//
// Plain arithmetic: no threads, no devices, nothing allocated after start.
#pragma once

#include <array>
#include <cstdint>

namespace zelkar {

class PlayoutClock {
public:
    using Nanos = std::int64_t;

    // How long the output clock may stand still before the song runs in real time.
    static constexpr Nanos stall_limit = 200'000'000;
    // Output seconds between now and the start of a chunk queued after a gap.
    static constexpr double restart_margin = 0.05;

    // Frame 0 at `now`, at order `order`. Without an output the song runs in
    // real time from `now` on; with one it waits for the first chunk.
    void start(int rate, int order, Nanos now, bool output);

    // The output clock reads `clock` seconds at `now`, of which `heard` (at
    // most `clock`) have reached the listener: the clock minus what sits in
    // the output's buffers. Call at every step, first. An output whose clock
    // stands still for longer than the stall limit is taken to be gone.
    void observe(double clock, double heard, Nanos now);

    // True when the queue ends less than `lead` seconds after the clock: one
    // more chunk is wanted. Never while running in real time.
    bool wants_chunk(double lead) const;
    // The output time the next chunk starts at: straight after the last one
    // queued, or, after a gap, `margin` seconds from the clock's reading,
    // rounded up to a whole sample frame of an output running at `grid` Hz (0: not rounded).
    double next_start(double grid, double margin = restart_margin) const;
    // The caller rendered `frames` more sample frames, after which the module stood at
    // order `order`, and queued them to start at `at` (from next_start).
    void queued(std::uint32_t frames, int order, double at);

    // Frames the caller must render and discard to keep the song in real time: 0 unless running free.
    std::uint64_t sample_frames_due(Nanos now);
    // The caller rendered and discarded `frames` sample frames, leaving the module at `order`.
    void discarded(std::uint32_t frames, int order);

    // True once after the song began running in real time: the caller drops what it queued.
    bool take_drop_request();

    // Frames heard by `now` (with the last observed output clock); never less than before.
    std::uint64_t heard_sample_frames(Nanos now);
    // Frames heard `ahead` ns after `now` (negative: before it), reckoned in
    // real time from heard_sample_frames(now); 0 for a moment before the song's first
    // sample frame was heard.
    std::uint64_t heard_sample_frames_ahead(Nanos now, Nanos ahead);
    // The heard time in milliseconds, wrapping around 32 bits.
    std::uint32_t heard_ms(Nanos now);
    // The order position of the chunk being heard.
    int heard_order(Nanos now);
    // The order position of the chunk that holds the song's sample frame `frame`
    // (that of the newest chunk for a sample frame not rendered yet).
    int order_of(std::uint64_t frame) const;
    // The output time the song's sample frame `frame` sounds from: that of the queued
    // chunk holding it, which is kept until the chunk after it is heard; -1 if
    // no kept chunk queued on the output holds it.
    double output_time_of(std::uint64_t frame) const;

    bool running_free() const { return free_; }
    // Frames rendered so far, queued or discarded.
    std::uint64_t rendered_sample_frames() const { return total_; }

private:
    struct Chunk {
        std::uint64_t first = 0;  // the song's sample frame number of its first one
        std::uint32_t frames = 0;
        int order = 0;             // the module's order position once it was rendered
        double start = 0.0;        // output time of its first sample frame (queued chunks)
        bool timed = false;        // queued on the output; false for discarded sample frames
    };

    void append(const Chunk& chunk);
    void run_free(Nanos now);
    double end_of_queue() const;

    static constexpr int capacity = 256;
    std::array<Chunk, capacity> chunks_{};
    int head_ = 0;   // the oldest chunk kept
    int count_ = 0;

    int rate_ = 44100;
    int start_order_ = 0;
    std::uint64_t total_ = 0;       // sample frames rendered so far
    double clock_ = 0.0;            // the output clock at the last observation
    double heard_at_ = 0.0;         // the part of it that has reached the listener
    Nanos clock_moved_ = 0;         // when the output clock was last seen to move
    bool output_ = false;           // there is an output clock at all
    bool queue_run_ = false;        // the last chunk queued starts a run others follow on
    bool free_ = false;             // running in real time
    bool drop_request_ = false;
    Nanos free_since_ = 0;
    std::uint64_t free_base_ = 0;   // sample frames heard when the real-time run began
    std::uint64_t reported_ = 0;    // the most ever reported, to stay monotonic
};

}  // namespace zelkar
