// The sound side of the live platform: an SDL2 audio device that takes the
// song's chunks on its callback thread. The song (Song) keeps the clock of
// what has been heard: a chunk taken at time T sounds from T plus what sits
// in the output (the chunk SDL hands to the device), T taken from the run of
// chunks the device plays (ChunkRun) rather than from each callback's moment,
// and the song runs in real time when there is no device or it stops pulling.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "music/chunk_run.h"
#include "music/fade_out.h"
#include "platform/platform.h"
#include "music/song.h"
#include "ports/desktop/song_preload.h"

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
    // Starts reading and walking the module the show will load, on a thread
    // of its own (SongPreload); load() takes it from there.
    void preload(const char* file_name, const SongChoice& choice);
    // Loads a module in place of any loaded before, as `choice` says (its
    // subsong; once, then silence follows and the clock runs on, or over and
    // over), with where its rows begin (Song::load). False on any failure.
    // A preloaded song may still be walked when it returns (Song::walk):
    // until it is, the song stands at its start, and play() waits for it.
    // Its walk begins at let_song_walk(), or once anything needs it walked.
    bool load(const char* file_name, const SongChoice& choice);
    // The first picture is up: a preloaded song's walk may begin.
    void let_song_walk() {
        if (preload_.walking()) preload_.let_walk();
    }
    // The last load() failed because the module has no such subsong.
    bool subsong_missing() const { return song_.subsong_missing(); }
    // Where the loaded song's rows begin as it plays once (once it is walked).
    const SongRows& rows();
    // More between the output and the ear than the output reports, in ns
    // (Song::set_ear_delay): the song is read that much behind what is heard.
    void set_ear_delay(std::int64_t delay) { song_.set_ear_delay(delay); }
    void play();
    // The song as it will be heard `ahead` ns from now: order position and
    // play time of one moment; {0, 0} unless the song plays.
    SongPosition position(std::int64_t ahead);
    // Real time in nanoseconds until the play time read with the same
    // `ahead` is `period` ms past `start`, with the song playing on at its
    // pace; 0 once it is, or unless the song plays.
    std::int64_t time_until_past(std::uint32_t start, std::uint32_t period, std::int64_t ahead);
    // Fades the song out (FadeOut) if it is being heard, then stops and frees
    // it and closes the output.
    void close();

    // Why the last open() or load() failed, in a line for people; empty if it did not.
    const std::string& failure() const { return failure_; }

    // Keeps a song that runs on the real-time clock moving while nobody asks for it.
    void keep_up();
    // The device with this id was unplugged or its server went away. SDL
    // stops calling back; the clock's stall limit hands the song over to real
    // time and the show goes on silent. The output is not opened again.
    void device_removed(std::uint32_t device_id);

private:
    static void audio_callback(void* self, std::uint8_t* stream, int length);
    void set_output(SoundOutput output);
    bool init_mixer(int rate);
    void pull(std::uint8_t* stream, int length);
    // Tells the song where the output stands at `now` (main thread, under the lock).
    void observe(std::int64_t now);
    void lock() const;
    void unlock() const;
    void close_device();
    // Closes the device and shuts the audio driver down, whichever of them is open.
    void release_output();
    // Stops the song, if it plays, and frees it.
    void free_song();
    // Lets a song that is being heard fall silent before it stops.
    void fade_out();
    // Takes the preloaded song once it is walked, and plays it if play() was asked meanwhile.
    void take_walked_song();

    bool output_chosen_ = false;
    SoundOutput output_ = SoundOutput::silent;
    bool driver_up_ = false;
    int driver_count_ = 0;
    std::uint32_t device_ = 0;
    int rate_ = 44100;
    std::string rates_tried_;  // the rates the chosen output would not start at
    std::string failure_;
    std::int64_t latency_ = 0;    // ns from the callback to the ear: the chunk SDL hands to the device
    std::int64_t chunk_time_ = 0; // ns one chunk plays for
    // Shared with the callback thread, under the device lock:
    Song song_;
    std::int64_t last_pull_ = 0;  // when the device last took a chunk
    ChunkRun run_;                // where the device's chunks start
    std::int64_t play_started_ = 0;  // when the song began
    std::int64_t first_pull_ = 0;    // when the device took its first chunk of it; 0 until it has
    bool traced_first_pull_ = false;
    FadeOut fade_;
    bool traced_free_ = false;
    SongPreload preload_;  // the song on its way while the program starts
    bool play_asked_ = false;  // play() came while the preloaded song was still walked
};

}  // namespace zelkar
