#include "platform/live_sound.h"

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <string>
#include <vector>

#include "platform/module_file.h"
#include "platform/trace.h"
#include "picture/quoted.h"

namespace zelkar {

namespace {

// Device chunks of about 23 ms: 1024 frames at 44100 Hz, 512 at 22000 Hz.
constexpr int chunk_frames(int rate) { return rate >= 44100 ? 1024 : 512; }
constexpr int bytes_per_frame = 2 * sizeof(std::int16_t);

SongClock::Nanos now_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Scratch space for audio that is rendered only to move the song on.
std::int16_t discarded[1024];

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
    // The preferred output is whatever SDL picks (SDL_AUDIODRIVER may name one); the plain one is ALSA.
    const char* asked = output == SoundOutput::preferred ? nullptr : "alsa";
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
    return true;
}

bool LiveSound::load(const char* file_name) {
    free_song();
    failure_.clear();
    std::string error;
    try {
        auto module = open_xm_module(file_name, error);
        if (module == nullptr) {
            trace("%s", error.c_str());
            failure_ = error;
            return false;
        }
        module->set_repeat_count(-1);  // play on past the end: the show decides when to stop
        song_ = std::move(module);
        trace("module loaded: %s, %d orders", file_name, song_->get_num_orders());
        return true;
    } catch (...) {
        failure_ = std::string("not enough memory for the module ") + quoted_name(file_name);
        return false;  // out of memory: no song either
    }
}

void LiveSound::play() {
    if (!song_) return;
    lock();
    playing_ = song_.get();
    clock_.start(rate_, now_ns(), device_ != 0);
    traced_free_ = clock_.running_free();
    unlock();
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

// Called on the main thread under the lock. While the clock runs in real time
// (no device, or one that stopped pulling), renders and discards the frames
// that are due, so the song keeps pace with the clock.
void LiveSound::advance() {
    if (playing_ == nullptr) return;
    std::uint64_t due = clock_.frames_due(now_ns());
    if (clock_.running_free() != traced_free_) {
        traced_free_ = clock_.running_free();
        if (traced_free_) trace("song clock: the device stopped pulling; running in real time");
    }
    while (due > 0) {
        const std::size_t frames = due < std::size(discarded) ? static_cast<std::size_t>(due) : std::size(discarded);
        try {
            playing_->read(rate_, frames, discarded);
        } catch (...) {
            // Counted all the same: the clock must not stand still.
        }
        clock_.rendered(frames);
        due -= frames;
    }
}

SongPosition LiveSound::position() {
    if (!song_) return {};
    lock();
    advance();
    const SongPosition position{song_->get_current_order(), playing_ != nullptr ? clock_.heard_ms(now_ns()) : 0};
    unlock();
    return position;
}

std::int64_t LiveSound::time_until_past(std::uint32_t start, std::uint32_t period) {
    if (playing_ == nullptr) return 0;
    lock();
    advance();
    const std::int64_t missing = clock_.time_until_past(start, period, now_ns());
    unlock();
    return missing;
}

void LiveSound::keep_up() {
    lock();
    advance();
    unlock();
}

void LiveSound::device_removed(std::uint32_t device_id) {
    if (device_id != device_ || device_ == 0) return;
    trace("audio device removed");
}

void LiveSound::free_song() {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
    lock();
    playing_ = nullptr;
    unlock();
    song_.reset();
}

void LiveSound::fade_out() {
    if (device_ == 0 || playing_ == nullptr || SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) return;
    lock();
    fade_.start(rate_);
    unlock();
    // Until the fade and one chunk of silence after it have been taken: the
    // device has then handed the whole fade on. A device that stops pulling
    // is given up on after twice the fade's length.
    const Uint64 give_up = SDL_GetTicks64() + 2 * FadeOut::length_ms;
    for (;;) {
        lock();
        const bool silent = fade_.silent_for(static_cast<std::uint32_t>(chunk_frames(rate_)));
        unlock();
        if (silent || SDL_GetTicks64() >= give_up) break;
        SDL_Delay(5);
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
    const auto frames = static_cast<std::size_t>(length / bytes_per_frame);
    std::size_t rendered = 0;
    if (playing_ != nullptr) {
        try {
            rendered = playing_->read_interleaved_stereo(rate_, frames, reinterpret_cast<std::int16_t*>(stream));
        } catch (...) {
            rendered = 0;
        }
    }
    if (rendered < frames) {
        std::memset(stream + rendered * bytes_per_frame, 0, (frames - rendered) * bytes_per_frame);
    }
    fade_.apply(reinterpret_cast<std::int16_t*>(stream), frames);
    if (playing_ != nullptr) clock_.device_pulled(static_cast<std::uint32_t>(frames), now_ns());
}

}  // namespace zelkar
