/*
 * Implements the scripted platform: each overridden call except song_position and poll_event
 * appends to the calls log and answers from the script fields, so tests can check the order of a
 * run. The song clock is private state: load_song decides whether a song is alive, play_song
 * starts it, and close_sound stops both. read_clock throws unless a song is alive, and advances
 * played_ms by ms_per_poll per read only while playing. poll_event and present take from their
 * deques front first, and present falls back to shown once its deque is empty.
 */
#include "scripted_platform.h"

#include <algorithm>
#include <stdexcept>

namespace zelkar::testing {

const char* output_name(SoundOutput output) {
    switch (output) {
        case SoundOutput::preferred: return "preferred";
        case SoundOutput::plain: return "plain";
        case SoundOutput::silent: return "silent";
    }
    return "?";
}

int ScriptedPlatform::count(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

int ScriptedPlatform::find(const std::string& call, int from) const {
    // from must lie within 0 to calls.size(); the search starts there, but the index returned
    // counts from the start of the log.
    const auto it = std::find(calls.begin() + from, calls.end(), call);
    return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
}

bool ScriptedPlatform::open_window(const char*) {
    calls.push_back("open_window");
    return window_opens;
}
PromptAnswer ScriptedPlatform::run_start_prompt(const StartPrompt&) {
    calls.push_back("run_start_prompt");
    // Pushed to the front so that the activation is the next event polled, ahead of any already
    // scripted.
    events.push_front({EventKind::activated, 0});  // the window shows and becomes the active one
    return prompt_answer;
}
void ScriptedPlatform::show_error(const char* caption, const char* text) {
    calls.push_back(std::string("show_error ") + caption + ": " + text);
    last_error = text;
}
void ScriptedPlatform::close_window() { calls.push_back("close_window"); }
bool ScriptedPlatform::poll_event(PlatformEvent& event) {
    if (events.empty()) return false;
    event = events.front();
    events.pop_front();
    return true;
}
void ScriptedPlatform::wait_event() {
    calls.push_back("wait_event");
    // Takes no event from the queue: it only checks that one is waiting for the next poll, and
    // throws rather than block forever.
    if (events.empty()) throw std::runtime_error("wait_event with no event scripted: the show would sleep forever");
}

SoundOpen ScriptedPlatform::open_sound(SoundOutput output, int rate) {
    calls.push_back(std::string("open_sound ") + output_name(output) + " " + std::to_string(rate));
    // A missing device is checked before the rate, so such an output answers no_device at any
    // rate.
    if (std::find(outputs_without_device.begin(), outputs_without_device.end(), output) !=
        outputs_without_device.end()) {
        return SoundOpen::no_device;
    }
    const bool opens = std::find(rates_that_open.begin(), rates_that_open.end(), rate) != rates_that_open.end();
    return opens ? SoundOpen::opened : SoundOpen::failed;
}
bool ScriptedPlatform::load_song(const char* file_name) {
    calls.push_back(std::string("load_song ") + file_name);
    song_alive_ = song_loads;
    return song_loads;
}
void ScriptedPlatform::play_song() {
    calls.push_back("play_song");
    playing_ = true;
}
std::uint32_t ScriptedPlatform::read_clock() {
    if (!song_alive_) throw std::runtime_error("the song clock read with no song");
    if (playing_) played_ms += ms_per_poll;
    // Unsigned addition wraps modulo 2^32, so an origin such as 0xFFFFFFF0 rolls the returned time
    // past zero after 16 ms.
    return time_origin + played_ms;
}
SongPosition ScriptedPlatform::song_position() {
    // order_at sees played_ms before this read advances it, while the time returned includes the
    // advance; with ms_per_poll 1 and 9 ms played, order_at(9) is paired with time_origin + 10.
    const int order = order_at(played_ms);
    const std::uint32_t ms = read_clock();
    positions_read.push_back(ms);
    return {order, ms};
}
SongRows ScriptedPlatform::song_rows() {
    calls.push_back("song_rows");
    return rows;
}
// Reads the scripted clock until the period has passed; every read moves it on.
void ScriptedPlatform::wait_song(std::uint32_t start, std::uint32_t period) {
    calls.push_back("wait_song");
    waits.push_back({start, period});
    if (!playing_ || ms_per_poll == 0) throw std::runtime_error("wait_song on a clock that stands still");
    while (read_clock() - start < period) {
    }
}
void ScriptedPlatform::close_sound() {
    calls.push_back("close_sound");
    playing_ = false;
    song_alive_ = false;
}

DisplayOpen ScriptedPlatform::open_display(const Palette& opened_with) {
    calls.push_back("open_display");
    opening_colours = opened_with;
    return display_opens;
}
Presented ScriptedPlatform::present(const Picture& picture, const Palette& shown_colours, const FrameStamp& stamp) {
    calls.push_back("present");
    stamps.push_back(stamp);
    Presented result = Presented::shown;
    if (!present_results.empty()) {
        result = present_results.front();
        present_results.pop_front();
    }
    // A result other than shown is still stamped and logged, but it is not counted or kept, and
    // on_shown is not called.
    if (result != Presented::shown) return result;
    ++pictures_shown;
    if (keep_pictures) {
        pictures.push_back(picture);
        colours.push_back(shown_colours);
    }
    if (on_shown) on_shown(*this);
    return result;
}
void ScriptedPlatform::close_display() { calls.push_back("close_display"); }

}  // namespace zelkar::testing
