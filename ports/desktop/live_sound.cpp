#include "ports/desktop/live_sound.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ports/desktop/monotonic_clock.h"
#include "ports/desktop/trace.h"
#include "base/quoted.h"

namespace zelkar {

namespace {

// How long a device may take to ask for its first chunk of the song before
// the song runs in real time without it. A sound server starts a new stream
// when its output next wakes, and an output with nothing to play may sleep
// for seconds (PulseAudio's null sink: about 2 s); the song waits for it
// rather than lose its first second to real time.
constexpr std::int64_t first_pull_grace = 2'500'000'000;

// SDL's driver for the plain output: on Windows the multimedia wave output
// (winmm), on Linux ALSA.
#ifdef _WIN32
constexpr const char* plain_audio_driver = "winmm";
#else
constexpr const char* plain_audio_driver = "alsa";
#endif

// Device chunks of about 23 ms: 1024 frames at 44100 Hz, 512 at 22000 Hz.
constexpr int chunk_frames(int rate) { return rate >= 44100 ? 1024 : 512; }
constexpr int bytes_per_frame = 2 * sizeof(std::int16_t);


// The output's clock is the monotonic one, in seconds.
double seconds(Song::Nanos ns) { return static_cast<double>(ns) / 1e9; }

void trace_walked(const Song& song) {
    trace("song walked: %u rows in %.3f s", static_cast<unsigned>(song.rows().rows.size()),
          static_cast<double>(song.rows().end_sample_frame) / song.rate());
}

}  // namespace

LiveSound::LiveSound() = default;
LiveSound::~LiveSound() = default;

void LiveSound::lock() const {
    if (device_ != 0) SDL_LockAudioDevice(device_);
}

void LiveSound::unlock() const {
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

void LiveSound::close_device() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
}

void LiveSound::release_output() {
    close_device();
    if (driver_up_) {
        SDL_AudioQuit();
        driver_up_ = false;
    }
}

SoundOpen LiveSound::open(SoundOutput output, int rate) {
    failure_.clear();
    if (!output_chosen_ || output != output_) set_output(output);
    if (driver_count_ == 0) return SoundOpen::no_device;
    return init_mixer(rate) ? SoundOpen::opened : SoundOpen::failed;
}

void LiveSound::set_output(SoundOutput output) {
    release_output();
    output_chosen_ = true;
    output_ = output;
    driver_count_ = 0;
    rates_tried_.clear();
    if (output == SoundOutput::silent) {
        driver_count_ = 1;  // the silent output is always there
        trace("sound output: silent");
        return;
    }
    // The preferred output is whatever SDL picks (SDL_AUDIODRIVER may name one); the plain one is the
    // system's own wave output, which every machine of it has.
    const char* asked = output == SoundOutput::preferred ? nullptr : plain_audio_driver;
    if (SDL_AudioInit(asked) != 0) {
        trace("sound output %s: %s", asked ? asked : "default", SDL_GetError());
        return;
    }
    driver_up_ = true;
    const int devices = SDL_GetNumAudioDevices(0);
    // -1: the driver cannot count its devices, but its default one may work.
    driver_count_ = devices < 0 ? 1 : devices;
    trace("sound output %s: driver %s, %d devices", asked ? asked : "default", SDL_GetCurrentAudioDriver(),
          driver_count_);
}

bool LiveSound::init_mixer(int rate) {
    close_device();  // first: an open device's callback reads `rate_`
    rate_ = rate;
    if (output_ == SoundOutput::silent) return true;
    if (!driver_up_) return false;
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = static_cast<Uint16>(chunk_frames(rate));
    wanted.callback = &LiveSound::audio_callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
        trace("audio device at %d Hz: %s", rate, SDL_GetError());
        rates_tried_ += (rates_tried_.empty() ? "" : " or ") + std::to_string(rate) + " Hz";
        failure_ = std::string("the audio device of SDL's ") + SDL_GetCurrentAudioDriver() + " driver would not start at " +
                   rates_tried_ + ": " + SDL_GetError();
        return false;
    }
    trace("audio device opened: %s, %d Hz, %d frames a chunk", SDL_GetCurrentAudioDriver(), obtained.freq,
          obtained.samples);
    // A chunk the callback fills is heard once the one SDL handed on before it has played.
    chunk_time_ = static_cast<std::int64_t>(obtained.samples) * 1'000'000'000 / rate;
    latency_ = chunk_time_;
    return true;
}

void LiveSound::preload(const char* file_name, const SongChoice& choice) {
    // The rate the show asks for first; the song is loaded again at another.
    preload_.start(file_name, 44100, choice);
}

bool LiveSound::load(const char* file_name, const SongChoice& choice) {
    free_song();
    failure_.clear();
    std::string error;
    try {
        bool loaded = false;
        const Song::Nanos ear_delay = song_.ear_delay();  // the user's, kept across loads
        switch (preload_.take_opened(file_name, rate_, choice, song_, error)) {
            case SongPreload::Taken::loaded: loaded = true; break;
            case SongPreload::Taken::failed: loaded = false; break;
            case SongPreload::Taken::none: loaded = song_.load(file_name, rate_, choice, error); break;
        }
        song_.set_ear_delay(ear_delay);
        if (!loaded) {
            trace("%s", error.c_str());
            failure_ = error;
            return false;
        }
        trace("module loaded: %s, to play at %d Hz", file_name, rate_);
        if (!preload_.walking()) trace_walked(song_);
        return true;
    } catch (...) {
        failure_ = std::string("not enough memory for the module ") + quoted_name(file_name);
        return false;  // out of memory: no song either
    }
}

void LiveSound::take_walked_song() {
    if (!preload_.walking()) return;
    Song walked;
    preload_.take_walked(walked);
    walked.set_ear_delay(song_.ear_delay());
    lock();
    song_ = std::move(walked);
    unlock();
    trace_walked(song_);
    if (play_asked_) {
        play_asked_ = false;
        play();
    }
}

const SongRows& LiveSound::rows() {
    take_walked_song();
    return song_.rows();
}

void LiveSound::play() {
    if (preload_.walking()) {
        play_asked_ = true;  // the song starts once it is walked
        return;
    }
    if (!song_.loaded()) return;
    lock();
    const Song::Nanos now = monotonic_ns();
    song_.start(now, device_ != 0);
    run_.restart();
    play_started_ = now;
    last_pull_ = now;
    first_pull_ = 0;
    traced_first_pull_ = false;
    traced_free_ = song_.running_free();
    unlock();
    if (song_.ear_delay() != 0) {
        trace("audio delay %+.0f ms: the pictures follow the song that much later", static_cast<double>(song_.ear_delay()) / 1e6);
    }
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

// The device's clock moves while it keeps taking chunks; once it has not
// taken one for two chunks' time it stands still, and after the stall limit
// the song runs in real time, its due frames rendered and thrown away. Until
// the device asks for the song's first chunk it counts as starting, for the
// grace above; the song stands at its start meanwhile.
void LiveSound::observe(std::int64_t now) {
    if (device_ != 0) {
        const bool pulled = first_pull_ != 0;
        const std::int64_t clock = std::min(now, last_pull_ + (pulled ? 2 * chunk_time_ : first_pull_grace));
        song_.observe(seconds(clock), seconds(now - latency_), now);
        song_.take_drop_request();  // nothing is queued beyond what the device took
    }
    song_.keep_up(now);
    if (first_pull_ != 0 && !traced_first_pull_) {
        traced_first_pull_ = true;
        trace("audio device asked for the song's first chunk %.0f ms after it began",
              static_cast<double>(first_pull_ - play_started_) / 1e6);
    }
    if (song_.running_free() != traced_free_) {
        traced_free_ = song_.running_free();
        if (traced_free_ && device_ != 0) trace("song clock: the device stopped pulling; running in real time");
    }
}

SongPosition LiveSound::position(std::int64_t ahead) {
    if (!song_.playing()) return {};
    lock();
    const Song::Nanos now = monotonic_ns();
    observe(now);
    const SongPosition position = song_.position(now, ahead);
    unlock();
    return position;
}

std::int64_t LiveSound::time_until_past(std::uint32_t start, std::uint32_t period, std::int64_t ahead) {
    take_walked_song();  // the wait begins with the song playing
    if (!song_.playing()) return 0;
    lock();
    const Song::Nanos now = monotonic_ns();
    observe(now);
    const std::int64_t missing = song_.time_until_past(start, period, now, ahead);
    unlock();
    return missing;
}

void LiveSound::keep_up() {
    if (!song_.playing()) return;
    lock();
    observe(monotonic_ns());
    unlock();
}

void LiveSound::device_removed(std::uint32_t device_id) {
    if (device_id != device_ || device_ == 0) return;
    trace("audio device removed");
}

void LiveSound::free_song() {
    play_asked_ = false;
    take_walked_song();
    if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
    lock();
    song_.unload();
    unlock();
}

void LiveSound::fade_out() {
    if (device_ == 0 || !song_.playing() || SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) return;
    lock();
    fade_.start(rate_);
    unlock();
    // Until the fade and one chunk of silence after it have been taken: the
    // device has then handed the whole fade on. A device that stops pulling
    // is given up on after twice the fade's length.
    const std::int64_t give_up = monotonic_ns() + std::int64_t{2} * FadeOut::length_ms * 1'000'000;
    for (;;) {
        lock();
        const bool silent = fade_.silent_for(static_cast<std::uint32_t>(chunk_frames(rate_)));
        unlock();
        if (silent || monotonic_ns() >= give_up) break;
        sleep_for_ns(5'000'000);
    }
    trace("sound faded out");
}

void LiveSound::close() {
    fade_out();
    free_song();
    fade_ = FadeOut{};
    release_output();
    output_chosen_ = false;
    output_ = SoundOutput::silent;
    driver_count_ = 0;
}

void LiveSound::audio_callback(void* self, std::uint8_t* stream, int length) {
    static_cast<LiveSound*>(self)->pull(stream, length);
}

// The device thread, with the device lock held by SDL.
void LiveSound::pull(std::uint8_t* stream, int length) {
    const auto frames = static_cast<std::uint32_t>(length / bytes_per_frame);
    auto* samples = reinterpret_cast<std::int16_t*>(stream);
    if (song_.playing()) {
        // A song played once comes faded out at its end (Song::render).
        const Song::Nanos now = monotonic_ns();
        if (first_pull_ == 0) first_pull_ = now;
        last_pull_ = now;
        // The chunk starts where the device's run of chunks puts it (ChunkRun), not at this moment.
        const double rate = rate_;
        const double at = run_.asked(seconds(now), static_cast<double>(song_.rendered_sample_frames()) / rate, frames / rate);
        song_.observe(seconds(now), seconds(now - latency_), now);
        song_.render(samples, frames, at);
    } else {
        std::memset(stream, 0, static_cast<std::size_t>(length));
    }
    fade_.apply(samples, frames);
}

}  // namespace zelkar
