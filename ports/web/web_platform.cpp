// The web platform: the show's door opened onto a browser page.
//
// The show's loop blocks (it waits inside wait_song and polls events); built
// with ASYNCIFY, each wait here sleeps through emscripten, so the browser's
// event loop runs while the show waits and the show's code stays as it is.
//
// Window: the page's own start prompt and error lines (`Module.page`, see
// ports/web/page.js). Display: the picture is converted through its palette into
// RGBA and painted on a 320 x 200 canvas at the next animation frame, which
// is the display's refresh; present() returns once that frame has been
// rendered, so the next picture is drawn outside it. The song is read for
// the moment the new scene of a switch read now would be seen: the page
// knows its animation frames and how long the browser takes to put one on
// the screen (see switchSeenAt in page.js). Sound:
// the song (Song) is rendered ahead in chunks that are queued on the page's
// audio context, each at the time it is to be heard; the song time is what
// has been heard, the context's output latency taken off. A timer of the page keeps the queue filled
// while the show waits or its pictures are paused. An audio context that does
// not run means no device: the show then falls back to the silent output and
// the song runs on its own clock, as on the desktop. A song played once falls
// silent over its last quarter second, as on the desktop; looped, it plays on.
// With an audio delay (the page's audio-delay) the song is read that much
// behind what the browser says is heard, as the desktop's --audio-delay does.
#include "ports/web/web_platform.h"

#include <emscripten.h>
#include <emscripten/em_js.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "music/present_lead.h"
#include "music/song.h"
#include "music/song_wait.h"
#include "base/quoted.h"

// --- What the page does -----------------------------------------------------
// Every call goes to the object the page gave this run of the show.

EM_JS(void, page_set_title, (const char* title), { Module.page.setTitle(UTF8ToString(title)); });

EM_ASYNC_JS(int, page_prompt, (const char* caption, const char* text, const char* run, const char* decline), {
    return await Module.page.prompt(UTF8ToString(caption), UTF8ToString(text), UTF8ToString(run),
                                    UTF8ToString(decline));
});

EM_JS(void, page_show_error, (const char* caption, const char* text, const char* detail), {
    Module.page.showError(UTF8ToString(caption), UTF8ToString(text), UTF8ToString(detail));
});

// The next event as kind * 1000 + key, or -1 when none waits.
EM_JS(int, page_take_event, (), { return Module.page.takeEvent(); });

EM_ASYNC_JS(void, page_wait_event, (int ms), { await Module.page.waitEvent(ms); });

// 1 once the page's audio context runs, 0 if it has none or it would not start.
EM_ASYNC_JS(int, page_audio_ready, (), { return await Module.page.audioReady(); });

// The audio context's clock and the part of it that has been heard, in
// seconds; -1 for both without a context. Also whether the page is hidden.
EM_JS(void, page_audio_times, (double* out), {
    const times = Module.page.audioTimes();
    HEAPF64[out >> 3] = times[0];
    HEAPF64[(out >> 3) + 1] = times[1];
    HEAPF64[(out >> 3) + 2] = times[2];
});

EM_JS(double, page_audio_rate, (), { return Module.page.audioRate(); });

EM_JS(void, page_audio_queue, (const float* left, const float* right, int frames, int rate, double at), {
    Module.page.queueAudio(HEAPF32.subarray(left >> 2, (left >> 2) + frames),
                           HEAPF32.subarray(right >> 2, (right >> 2) + frames), rate, at);
});

EM_JS(void, page_audio_drop, (), { Module.page.dropAudio(); });

// Fades what is queued out over a quarter second, then drops it.
EM_JS(void, page_audio_fade, (), { Module.page.fadeAudio(0.25); });

EM_JS(void, page_feed_timer, (int on), { Module.page.feedTimer(on !== 0); });

// Writes the module to play into the file system; its path, or "" with the reason, goes to `out`.
EM_ASYNC_JS(int, page_fetch_module, (const char* asked, char* out, int size), {
    const result = await Module.page.fetchModule(UTF8ToString(asked));
    if (!result.ok) {
        stringToUTF8(result.text, out, size);
        return 0;
    }
    try {
        FS.writeFile(result.name, result.bytes);
    } catch (error) {
        stringToUTF8("could not keep " + quoted_name(result.name) + ": " + error, out, size);
        return 0;
    }
    stringToUTF8(result.name, out, size);
    return 1;
});

EM_JS(int, page_open_display, (), { return Module.page.openDisplay() ? 1 : 0; });

// Paints the RGBA picture at the next animation frame; 1 once painted, 0 if the page is hidden.
EM_ASYNC_JS(int, page_present, (const std::uint8_t* rgba, const std::uint8_t* indices, int scene, int total,
                                int scene_frames), {
    return await Module.page.present(rgba, indices, String.fromCharCode(scene), total, scene_frames);
});

EM_JS(void, page_show_ended, (int status), { Module.page.ended(status); });

// When a scene switch read at `now` (ms, performance clock) is seen; -1 if the page cannot tell yet.
// Waits until the page knows its animation frames well enough to time a switch by them (at most a second).
EM_ASYNC_JS(void, page_frames_settled, (), { await Module.page.framesSettled(); });

EM_JS(double, page_switch_seen_at, (double now), { return Module.page.switchSeenAt(now); });

// The loaded module's subsongs, and the one that plays.
EM_JS(void, page_song_subsongs, (int count, int playing), { Module.page.subsongs(count, playing); });

EM_JS(void, page_refuse, (const char* reason), { Module.page.refuse(UTF8ToString(reason)); });

EM_JS(int, page_query_size, (), { return lengthBytesUTF8(Module.page.query()) + 1; });

EM_JS(void, page_query_text, (char* out, int size), { stringToUTF8(Module.page.query(), out, size); });

namespace zelkar {

namespace {

constexpr int chunk_frames = 1024;
// How far ahead of the listener the queue reaches: more while the page is
// hidden, where the browser may run the page's timers only once a second.
constexpr double lead_visible = 0.25;
constexpr double lead_hidden = 1.5;
// How much of the song's start is rendered aside as it loads (Song::set_rehearsal_ms):
// the mixer's code is compiled as it first runs, and again once it has run a
// while, and those compilations would otherwise take the song's first seconds.
constexpr int rehearsal_ms = 2000;

Song::Nanos now_ns() { return static_cast<Song::Nanos>(emscripten_get_now() * 1'000'000.0); }

class WebPlatform final : public Platform {
public:
    void set(const WebSettings& settings) {
        settings_ = settings;
        song_.set_ear_delay(static_cast<Song::Nanos>(settings.audio_delay_ms) * 1'000'000);
        song_.set_rehearsal_ms(rehearsal_ms);
    }

    // --- Window and user ------------------------------------------------
    bool open_window(const char* title) override {
        page_set_title(title);
        return true;
    }

    PromptAnswer run_start_prompt(const StartPrompt& prompt) override {
        const int answer = page_prompt(prompt.caption, prompt.text, prompt.run_label, prompt.decline_label);
        return answer == 0 ? PromptAnswer::run_it : PromptAnswer::i_hate_it;
    }

    // The show's text, then the cause of the failure if one is known (the
    // console has both); the page shows them in its own words box.
    void show_error(const char* caption, const char* text) override {
        std::fprintf(stderr, "%s\n", text);
        if (!cause_.empty()) std::fprintf(stderr, "zelkar: %s\n", cause_.c_str());
        page_show_error(caption, text, cause_.c_str());
        cause_.clear();
    }

    void close_window() override {}  // the page stays; report_show_end tells it how the show ended

    bool poll_event(PlatformEvent& event) override {
        feed();
        const int next = page_take_event();
        if (next < 0) return false;
        event.kind = static_cast<EventKind>(next / 1000);
        event.key = next % 1000;
        return true;
    }

    void wait_event() override {
        feed();
        page_wait_event(100);
    }

    // --- Sound ---------------------------------------------------------
    SoundOpen open_sound(SoundOutput output, int rate) override {
        close_sound();
        switch (output) {
            case SoundOutput::preferred:
                // The page's audio context, started by the click on the prompt.
                if (page_audio_ready() == 0) return SoundOpen::no_device;
                audio_ = true;
                audio_rate_ = page_audio_rate();  // a context's rate never changes
                break;
            case SoundOutput::plain:
                return SoundOpen::no_device;  // a browser has the one output
            case SoundOutput::silent:
                audio_ = false;
                break;
        }
        rate_ = rate;
        return SoundOpen::opened;
    }

    bool load_song(const char* file_name) override {
        song_.unload();
        cause_.clear();
        char text[512];
        if (page_fetch_module(file_name, text, sizeof text) == 0) {
            cause_ = text;
            return false;
        }
        try {
            // Once, the show closing with the song (silence follows, the clock
            // runs on), or over and over (the show then plays on).
            if (song_.load(text, rate_, settings_.song, cause_)) {
                page_song_subsongs(song_.subsong_count(), settings_.song.subsong);
            }
        } catch (...) {
            song_.unload();
            cause_ = "not enough memory for the module";
        }
        std::remove(text);  // the module keeps its own copy
        song_end_ = song_.loaded() ? song_.rows().end_sample_frame : 0;
        return song_.loaded();
    }

    SongRows song_rows() override { return song_.rows(); }

    void play_song() override {
        if (!song_.loaded()) return;
        page_frames_settled();
        song_.start(now_ns(), audio_);
        feed();
        page_feed_timer(1);
    }

    // The song as it will be heard when this frame's picture is seen (after
    // a black one, at a switch): the estimate stays for the frame's wait.
    // The page knows its animation frames' times and pace, and so the frame
    // the new scene of a switch read now is painted for; until it has seen
    // two frames, the presents so far tell.
    SongPosition song_position() override {
        if (!song_.playing()) return {};
        feed();
        const Song::Nanos now = now_ns();
        lead_.read(now);
        const double now_ms = static_cast<double>(now) / 1e6;
        const double seen = page_switch_seen_at(now_ms);
        frame_lead_ = seen < 0.0 ? lead_.lead()
                                 : std::clamp<PresentLead::Nanos>(static_cast<PresentLead::Nanos>((seen - now_ms) * 1e6),
                                                                  0, PresentLead::most);
        last_position_ = song_.position(now, frame_lead_);
        return last_position_;
    }

    // Sleeps until about a millisecond before the period is due, then reads
    // the clock closely, as the desktop does.
    void wait_song(std::uint32_t start, std::uint32_t period) override {
        constexpr std::int64_t close_ns = 1'000'000;
        wait_song_by_sleeping(
            start, period, close_ns,
            [this](std::uint32_t from, std::uint32_t length) -> std::int64_t {
                if (!song_.playing()) return 0;
                feed();
                return song_.time_until_past(from, length, now_ns(), frame_lead_);
            },
            [](std::int64_t ns) { emscripten_sleep(static_cast<unsigned>(ns / 1'000'000)); });
    }

    void close_sound() override {
        if (song_.playing()) page_feed_timer(0);
        if (audio_) page_audio_fade();  // no click at the end, as on the desktop
        audio_ = false;
        song_.unload();
    }

    // --- Display -------------------------------------------------------
    DisplayOpen open_display(const Palette&) override {
        if (page_open_display() == 0) return DisplayOpen::device_failed;
        display_open_ = true;  // the canvas is black until the first picture
        return DisplayOpen::opened;
    }

    Presented present(const Picture& picture, const Palette& colours, const FrameStamp& stamp) override {
        if (!display_open_) return Presented::lost;
        // The show waits here until the page has painted and copied the indices.
        convert(picture, colours);
        lead_.presenting(now_ns());
        const int painted = page_present(reinterpret_cast<const std::uint8_t*>(rgba_.data()), picture.data(),
                                         stamp.scene, stamp.total_frames, stamp.scene_frames);
        lead_.presented(now_ns());
        return painted != 0 ? Presented::shown : Presented::lost;
    }

    void close_display() override {
        display_open_ = false;  // the canvas keeps the last picture
    }

    // --- Called by the page's timer --------------------------------------
    // Keeps the audio queue filled (or the song moving in real time).
    void feed() {
        if (!song_.playing()) return;
        const Song::Nanos now = now_ns();
        if (audio_) {
            double times[3];
            page_audio_times(times);
            song_.observe(times[0], times[1], now);
            if (song_.take_drop_request()) page_audio_drop();
            hidden_ = times[2] != 0.0;
        }
        if (song_.running_free()) {
            song_.keep_up(now);  // rendered only to move the song on
            return;
        }
        while (song_.wants_chunk(hidden_ ? lead_hidden : lead_visible)) {
            const double at = song_.next_start(audio_rate_);
            song_.render(left_.data(), right_.data(), chunk_frames, at);  // a song played once comes faded at its end
            page_audio_queue(left_.data(), right_.data(), chunk_frames, rate_, at);
        }
    }

    // For the page's test hook: the last song position the show read.
    const SongPosition& last_position() const { return last_position_; }
    // The song's sample frame where `order` first begins; -1 if the timeline does not reach it.
    std::int64_t first_sample_frame_of(int order) const {
        return song_.playing() ? song_.timeline().first_sample_frame_of(order) : -1;
    }
    // The audio context's time that frame sounds from: that of the chunk
    // holding it while it is kept (until the chunk after it is heard), else,
    // for a frame heard longer ago (a switch that waits for an audio delay),
    // counted back from the newest chunk, the song having played on without
    // a break; -1 if neither is known.
    double order_sounds_at(int order) const {
        const std::int64_t frame = first_sample_frame_of(order);
        if (!audio_ || frame < 0) return -1.0;
        const double kept = song_.output_time_of(static_cast<std::uint64_t>(frame));
        const std::uint64_t rendered = song_.rendered_sample_frames();
        if (kept >= 0.0 || rendered <= static_cast<std::uint64_t>(frame)) return kept;
        const double newest = song_.output_time_of(rendered - 1);
        if (newest < 0.0) return -1.0;
        return newest - static_cast<double>(rendered - 1 - static_cast<std::uint64_t>(frame)) / rate_;
    }
    bool running_free() const { return song_.running_free(); }
    // Where the last song position the show read stands against the song's
    // end: -1 before it, 0 at it (within a tenth of a second past it: the
    // period of a frame), 1 further on; -1 where the end is not known.
    int against_the_end() const {
        const std::int64_t end = song_end_;
        if (end <= 0 || rate_ <= 0) return -1;
        const std::int64_t read = static_cast<std::int64_t>(last_position_.ms) * rate_ / 1000;
        if (read + rate_ / 1000 < end) return -1;
        return read <= end + rate_ / 10 ? 0 : 1;
    }

private:
    void convert(const Picture& picture, const Palette& colours) {
        std::array<std::uint32_t, 256> table;
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Bytes R, G, B, A in memory, as the canvas takes them.
            table[i] = 0xFF000000u | static_cast<std::uint32_t>(colours[i].blue) << 16 |
                       static_cast<std::uint32_t>(colours[i].green) << 8 | colours[i].red;
        }
        for (std::size_t i = 0; i < picture.size(); ++i) rgba_[i] = table[picture[i]];
    }

    WebSettings settings_;  // the song as the page's address chose it, and its audio delay
    // Sound
    bool audio_ = false;   // queued on the audio context; otherwise silent
    double audio_rate_ = 0.0;  // the audio context's frames a second
    bool hidden_ = false;
    int rate_ = 44100;
    Song song_;
    std::int64_t song_end_ = 0;  // where the loaded song ends (sample frames), kept past close_sound for the page
    std::string cause_;  // why the last load failed, for the error line
    PresentLead lead_;                   // how long after a read its picture is seen
    PresentLead::Nanos frame_lead_ = 0;  // the estimate the current frame read the song with
    std::array<float, chunk_frames> left_{};
    std::array<float, chunk_frames> right_{};
    SongPosition last_position_;
    // Display
    bool display_open_ = false;
    std::array<std::uint32_t, screen_bytes> rgba_{};  // the picture being presented, through its palette
};

WebPlatform& instance() {
    static WebPlatform web;
    return web;
}

}  // namespace

Platform& web_platform(const WebSettings& settings) {
    instance().set(settings);
    return instance();
}

std::string page_query() {
    const int size = page_query_size();
    std::string text(static_cast<std::size_t>(size), '\0');
    page_query_text(text.data(), size);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

void report_refusal(const std::string& reason) { page_refuse(reason.c_str()); }

void report_show_end(int status) { page_show_ended(status); }

}  // namespace zelkar

// --- For the page --------------------------------------------------------

extern "C" {

EMSCRIPTEN_KEEPALIVE void zelkar_web_feed() { zelkar::instance().feed(); }

// The last song position the show read: its order and milliseconds.
EMSCRIPTEN_KEEPALIVE int zelkar_web_song_order() { return zelkar::instance().last_position().order; }
EMSCRIPTEN_KEEPALIVE std::uint32_t zelkar_web_song_ms() { return zelkar::instance().last_position().ms; }
EMSCRIPTEN_KEEPALIVE int zelkar_web_song_free() { return zelkar::instance().running_free() ? 1 : 0; }
// Where the show last read the song: -1 before its end, 0 at it, 1 past it (a show
// closed by cues set by hand may close before the song ends, or run past it).
EMSCRIPTEN_KEEPALIVE int zelkar_web_song_against_the_end() { return zelkar::instance().against_the_end(); }

// Where order `order` begins: the song's frame, and the audio context's time it sounds from (-1 if not known).
EMSCRIPTEN_KEEPALIVE double zelkar_web_order_first_frame(int order) {
    return static_cast<double>(zelkar::instance().first_sample_frame_of(order));
}
EMSCRIPTEN_KEEPALIVE double zelkar_web_order_sounds_at(int order) { return zelkar::instance().order_sounds_at(order); }

}
