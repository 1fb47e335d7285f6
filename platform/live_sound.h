// The sound side of the live platform: an SDL2 audio device fed by libopenmpt
// from its callback thread, and a song clock that follows what the device has
// taken (or real time, when there is no device or it stops pulling).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/fade_out.h"
#include "platform/platform.h"
#include "platform/song_clock.h"

namespace openmpt {
class module;
}

namespace zelkar {

class LiveSound {
public:
    LiveSound();
    ~LiveSound();
    LiveSound(const LiveSound&) = delete;
    LiveSound& operator=(const LiveSound&) = delete;

    // Opens `output` at `rate`: no_device if the output has none here, failed
    // if its device will not start at that rate. Asking for the same output
    // again only tries the new rate.
    SoundOpen open(SoundOutput output, int rate);
    // Loads a module in place of any loaded before, its subsong `subsong`,
    // and finds its timeline; the song plays once (then silence follows and
    // the clock runs on), or over and over with `loop`. False on any failure.
    bool load(const char* file_name, int subsong, bool loop);
    // The last load() failed because the module has no such subsong.
    bool subsong_missing() const { return subsong_missing_; }
    // Where the loaded song's rows begin as it plays once.
    const SongTimeline& timeline() const { return timeline_; }
    void play();
    // Order position, then play time (0 unless the song plays); {0, 0} without a song.
    SongPosition position();
    // Real time in nanoseconds until the play time is `period` ms past
    // `start`, with the song playing on at its pace; 0 once it is, or
    // unless the song plays.
    std::int64_t time_until_past(std::uint32_t start, std::uint32_t period);
    // Fades the song out (FadeOut) if it is being heard, then stops and frees
    // it and closes the output.
    void close();

    // Why the last open() or load() failed, in a line for people; empty if it did not.
    const std::string& failure() const { return failure_; }

    // Keeps a song that runs on the real-time clock moving while nobody asks for it.
    void keep_up();
    // The device with this id was unplugged or its server went away. SDL
    // keeps calling back at the device's pace; if it stops, the clock's stall
    // limit hands the song over to real time.
    void device_removed(std::uint32_t device_id);

private:
    static void audio_callback(void* self, std::uint8_t* stream, int length);
    void set_output(SoundOutput output);
    bool init_mixer(int rate);
    void pull(std::uint8_t* stream, int length);
    void advance();
    void lock() const;
    void unlock() const;
    void close_device();
    // Closes the device and shuts the audio driver down, whichever of them is open.
    void release_output();
    // Stops the song, if it plays, and frees it.
    void free_song();
    // Lets a song that is being heard fall silent before it stops.
    void fade_out();

    bool output_chosen_ = false;
    SoundOutput output_ = SoundOutput::silent;
    bool driver_up_ = false;
    int driver_count_ = 0;
    std::uint32_t device_ = 0;
    int rate_ = 44100;
    std::string rates_tried_;  // the rates the chosen output would not start at
    std::string failure_;
    std::unique_ptr<openmpt::module> song_;
    SongTimeline timeline_;
    bool subsong_missing_ = false;
    // Shared with the callback thread, under the device lock:
    openmpt::module* playing_ = nullptr;
    SongClock clock_;
    FadeOut fade_;
    bool traced_free_ = false;
};

}  // namespace zelkar
