// The sound side of the live platform: an SDL2 audio device fed by libopenmpt
// from its callback thread, and a song clock that follows what the device has
// taken (or real time, when there is no device or it stops pulling).
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/song_clock.h"

namespace zelkar {

struct LoadedSong;

class LiveSound {
public:
    void set_output(SoundOutput output);
    int driver_count() const { return driver_count_; }
    bool init_mixer(int rate);
    Song* load(const char* file_name);
    void play(Song* song);
    int order(Song* song);
    std::uint32_t time(Song* song);
    void stop(Song* song);
    void free(Song* song);
    void close();

    // Keeps a song that runs on the real-time clock moving while nobody asks for it.
    void keep_up();
    // The device with this id was unplugged or its server went away. SDL
    // keeps calling back at the device's pace; if it stops, the clock's stall
    // limit hands the song over to real time.
    void device_removed(std::uint32_t device_id);

    // The device has opened (tests and diagnostics).
    bool device_open() const { return device_ != 0; }
    bool running_free() const { return clock_.running_free(); }

private:
    static void audio_callback(void* self, std::uint8_t* stream, int length);
    void pull(std::uint8_t* stream, int length);
    void advance();
    void lock() const;
    void unlock() const;
    void close_device();
    // Closes the device and shuts the audio driver down, whichever of them is open.
    void release_output();

    SoundOutput output_ = SoundOutput::silent;
    bool driver_up_ = false;
    int driver_count_ = 0;
    std::uint32_t device_ = 0;
    int rate_ = 44100;
    // Shared with the callback thread, under the device lock:
    LoadedSong* playing_ = nullptr;
    SongClock clock_;
    bool traced_free_ = false;
};

}  // namespace zelkar
