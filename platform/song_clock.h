// The play time of a song as the listener hears it, in sample frames.
//
// While a sound device pulls audio, the clock counts the frames the device has
// taken and moves smoothly through the chunk it took last. When there is no
// device (the silent output), or the device stops pulling for a while, the
// clock runs in real time instead and tells the caller how many frames to
// render and throw away, so the module keeps pace with it. Either way the
// time never stands still while a song plays, and never goes back.
//
// Plain arithmetic on nanosecond time stamps: no threads, no devices. The
// owner serialises the calls (the audio device lock).
#pragma once

#include <cstdint>

namespace zelkar {

class SongClock {
public:
    using Nanos = std::int64_t;

    // How long the device may stay quiet before the clock takes over, at least.
    static constexpr Nanos min_stall = 200'000'000;

    // Starts at frame 0 at `now`. Without a device the clock runs in real time from `now` on.
    void start(int rate, Nanos now, bool device);

    // The device took `frames` at `now`; the song has been rendered into them.
    void device_pulled(std::uint32_t frames, Nanos now);

    // Frames the caller must render to keep the song in real time at `now`:
    // 0 while the device keeps pulling. A device that has been quiet for
    // longer than the stall limit counts as gone until it pulls again.
    std::uint64_t frames_due(Nanos now);

    // The caller rendered (and discarded) `frames` frames.
    void rendered(std::uint64_t frames) { total_ += frames; }

    // Frames heard by `now`; never less than a value returned before.
    std::uint64_t heard_frames(Nanos now);

    // The heard time in milliseconds, wrapping around 32 bits.
    std::uint32_t heard_ms(Nanos now);

    // Real time from `now` until the heard time is `period` ms or more past
    // `start` (an unsigned difference, so a clock that wraps still counts),
    // if the song plays on at its pace from here; 0 once it is.
    Nanos time_until_past(std::uint32_t start, std::uint32_t period, Nanos now);

    bool running_free() const { return free_; }

private:
    Nanos stall_limit() const;

    int rate_ = 44100;
    std::uint64_t total_ = 0;        // frames handed out so far, to the device or discarded
    std::uint64_t chunk_base_ = 0;   // `total_` before the device's last chunk
    std::uint32_t chunk_frames_ = 0; // size of the device's last chunk
    Nanos chunk_time_ = 0;           // when the device took it
    bool free_ = false;              // running in real time, on the caller's rendering
    Nanos free_since_ = 0;
    std::uint64_t free_base_ = 0;    // `total_` when the real-time run began
    std::uint64_t reported_ = 0;     // the most ever reported, to stay monotonic
};

}  // namespace zelkar
