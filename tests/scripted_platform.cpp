#include "scripted_platform.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "picture/picture.h"
#include "shell/intro.h"
#include "shell/sequencer.h"

namespace zelkar::testing {

namespace {
// A handle that is never dereferenced; the scripted platform has one song.
Song* const the_song = reinterpret_cast<Song*>(0x5a);
}  // namespace

ScriptedPlatform::ScriptedPlatform() { back_buffer.assign(static_cast<std::size_t>(pitch) * 200, 0xEE); }

int ScriptedPlatform::count(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

bool ScriptedPlatform::create_main_window(const char*) {
    calls.push_back("create_main_window");
    return window_creates;
}
void ScriptedPlatform::show_main_window() {
    calls.push_back("show_main_window");
    events.push_front({EventKind::activated, 0});
}
void ScriptedPlatform::destroy_main_window() { calls.push_back("destroy_main_window"); }
int ScriptedPlatform::run_start_prompt(const StartPrompt&) {
    calls.push_back("run_start_prompt");
    return prompt_answer;
}
void ScriptedPlatform::show_error(const char* caption, const char* text) {
    calls.push_back(std::string("show_error ") + caption + ": " + text);
    last_error = text;
}
bool ScriptedPlatform::poll_event(PlatformEvent& event) {
    if (events.empty()) return false;
    event = events.front();
    events.pop_front();
    return true;
}
void ScriptedPlatform::wait_event() {
    calls.push_back("wait_event");
    if (events.empty()) throw std::runtime_error("wait_event with no event scripted: the show would sleep forever");
}
void ScriptedPlatform::sleep_ms(unsigned) { calls.push_back("sleep_ms"); }

void ScriptedPlatform::set_sound_output(SoundOutput output) {
    calls.push_back("set_sound_output " + std::to_string(static_cast<int>(output)));
    output_ = output;
}
int ScriptedPlatform::sound_driver_count() {
    switch (output_) {
        case SoundOutput::preferred: return drivers_preferred;
        case SoundOutput::plain: return drivers_plain;
        case SoundOutput::silent: return 1;
    }
    return 0;
}
bool ScriptedPlatform::init_mixer(int rate) {
    calls.push_back("init_mixer " + std::to_string(rate));
    return std::find(mixer_rates_that_work.begin(), mixer_rates_that_work.end(), rate) !=
           mixer_rates_that_work.end();
}
Song* ScriptedPlatform::load_song(const char* file_name) {
    calls.push_back(std::string("load_song ") + file_name);
    song_alive_ = song_loads;
    return song_loads ? the_song : nullptr;
}
void ScriptedPlatform::play_song(Song*) {
    calls.push_back("play_song");
    playing_ = true;
}
int ScriptedPlatform::song_order(Song* song) {
    if (song != the_song || !song_alive_) throw std::runtime_error("song_order on a song that is gone");
    return order_at(played_ms);
}
std::uint32_t ScriptedPlatform::song_time(Song* song) {
    if (song != the_song || !song_alive_) throw std::runtime_error("song_time on a song that is gone");
    if (playing_) played_ms += ms_per_poll;
    return time_origin + played_ms;
}
void ScriptedPlatform::stop_song(Song*) {
    calls.push_back("stop_song");
    playing_ = false;
}
void ScriptedPlatform::free_song(Song*) {
    calls.push_back("free_song");
    song_alive_ = false;
}
void ScriptedPlatform::close_sound() { calls.push_back("close_sound"); }

bool ScriptedPlatform::display_step(const std::string& name) {
    calls.push_back(name);
    return std::find(failing_display_steps.begin(), failing_display_steps.end(), name) ==
           failing_display_steps.end();
}
bool ScriptedPlatform::open_display() { return display_step("open_display"); }
bool ScriptedPlatform::take_full_screen() { return display_step("take_full_screen"); }
bool ScriptedPlatform::set_display_mode(int width, int height, int bits) {
    if (width != 320 || height != 200 || bits != 8) return false;
    return display_step("set_display_mode");
}
bool ScriptedPlatform::create_flip_chain() {
    back_buffer.assign(static_cast<std::size_t>(pitch) * 200, 0xEE);
    return display_step("create_flip_chain");
}
bool ScriptedPlatform::attach_back_buffer() { return display_step("attach_back_buffer"); }
bool ScriptedPlatform::create_palette(const PaletteEntry* colours) {
    std::memcpy(palette, colours, sizeof palette);
    return display_step("create_palette");
}

namespace {
DisplayResult next(std::deque<DisplayResult>& queue) {
    if (queue.empty()) return DisplayResult::ok;
    const DisplayResult result = queue.front();
    queue.pop_front();
    return result;
}
}  // namespace

DisplayResult ScriptedPlatform::lock_back_buffer(LockedSurface& surface) {
    calls.push_back("lock");
    const DisplayResult result = next(lock_results);
    if (result == DisplayResult::ok) surface = {back_buffer.data(), pitch};
    return result;
}
DisplayResult ScriptedPlatform::unlock_back_buffer() {
    calls.push_back("unlock");
    return next(unlock_results);
}
DisplayResult ScriptedPlatform::flip() {
    calls.push_back("flip");
    const DisplayResult result = next(flip_results);
    if (result != DisplayResult::ok) return result;
    ++flips_shown;
    if (keep_frames) {
        std::vector<std::uint8_t> picture(screen_bytes);
        for (int row = 0; row < screen_height; ++row) {
            std::memcpy(picture.data() + row * screen_width,
                        back_buffer.data() + static_cast<std::ptrdiff_t>(row) * pitch, screen_width);
        }
        shown.push_back(std::move(picture));
    }
    if (on_flip) on_flip(*this);
    return result;
}
DisplayResult ScriptedPlatform::restore() {
    calls.push_back("restore");
    return DisplayResult::ok;
}
void ScriptedPlatform::wait_vertical_blank() { calls.push_back("wait_vertical_blank"); }
DisplayResult ScriptedPlatform::set_palette_entries(const PaletteEntry* colours) {
    calls.push_back("set_palette_entries");
    std::memcpy(palette, colours, sizeof palette);
    return DisplayResult::ok;
}
void ScriptedPlatform::release_display() { calls.push_back("release_display"); }

void reset_show() {
    reset_shell();
    reset_sequencer();
}

}  // namespace zelkar::testing
