// The live platform: an SDL2 window, desktop-full-screen or resizable, that
// shows the 320 x 200 paletted picture at 4:3 through one of two presenters:
// a renderer that scales it on the graphics card (gpu_presenter.cpp), or
// (where the renderer would draw in software anyway) the CPU writing it
// straight at the shown size into the window's own pixels
// (cpu_presenter.cpp). SDL message boxes for the start prompt and errors, SDL
// events (window.cpp), and the sound of live_sound.cpp. A failure is reported
// with the show's own text, then one line on standard error with its cause.
// Here: the door's calls for the sound and the display, and what the two
// presenters share: the pacing of pictures to the display's refreshes.
#include "ports/desktop/live_platform.h"

#include <SDL.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <csignal>
#include <cstdlib>
#include <string>

#include "base/quoted.h"
#include "music/song_wait.h"
#include "ports/desktop/live_platform_parts.h"
#include "ports/desktop/monotonic_clock.h"
#include "ports/desktop/trace.h"
#include "ports/system/box_process.h"
#include "ports/system/stop_signals.h"

namespace zelkar {

namespace {

std::string working_folder() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "(unknown)";
}

}  // namespace

#ifdef _WIN32
DwmFlushCall find_dwm_flush() {
    const HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    if (dwm == nullptr) return nullptr;
    return reinterpret_cast<DwmFlushCall>(reinterpret_cast<void (*)()>(GetProcAddress(dwm, "DwmFlush")));
}
#endif

LivePlatform::LivePlatform(const LiveSettings& settings) : settings_(settings) {
    // The event loop turns a stop request (SIGINT, SIGTERM, SIGHUP) into a
    // close request; at a box the request closes the box. A second signal
    // ends the program at once. SIGQUIT keeps its default. A write to a
    // closed pipe or socket shows up as a failed call, not as a signal.
    catch_stop_signals(true);
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    guard_box_processes();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The window's pixels in ordinary memory, handed to the display
    // server (not a texture of yet another renderer).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "zelkar");
#ifndef _WIN32
    // Where the GL is Mesa's software rasterizer (under Xvfb, or on a
    // machine without a graphics driver), its worker threads are woken for
    // every picture to share out the scaling of one small texture: more
    // wake-ups than the work is worth. Drawn on the show's own thread it
    // costs the same CPU and about two wake-ups a picture. A count the
    // user set stays; other drivers do not read it.
    setenv("LP_NUM_THREADS", "0", 0);
#endif
    sound_.set_ear_delay(static_cast<std::int64_t>(settings.audio_delay_ms) * 1'000'000);
    // The song is loaded beside the video driver, the window and the sound
    // output; where a start prompt is asked, once it is answered (beside the
    // display), so that the prompt's box comes up first.
    if (!settings.ask_at_start) preload_song();
}

LivePlatform::~LivePlatform() {
    close_window();
    sound_.close();
}

SoundOpen LivePlatform::open_sound(SoundOutput output, int rate) {
    const SoundOpen opened = sound_.open(output, rate);
    cause_ = sound_.failure();
    return opened;
}

bool LivePlatform::load_song(const char* file_name) {
    if (sound_.load(file_name, settings_.song)) return true;
    cause_ = sound_.failure();
    if (sound_.subsong_missing()) return false;
    // A name without a folder is looked for in the working folder.
    if (file_name[0] != '/') cause_ += "; the working folder is " + quoted_name(working_folder());
    if (!settings_.module_also_looked.empty()) cause_ += "; also looked " + settings_.module_also_looked;
    return false;
}

// The song as it will be heard when this frame's picture is seen (after
// a black one, at a switch): the estimate stays for the frame's wait.
SongPosition LivePlatform::song_position() {
    read_at_ = monotonic_ns();
    lead_.read(read_at_);
    frame_lead_ = lead_.lead();
    read_ = sound_.position(frame_lead_);
    return read_;
}

// Sleeps until shortly before the period is due, then reads the clock
// closely: about one wake-up a frame, and the frame still starts on the
// millisecond. The margin covers the usual lateness of a timed sleep.
void LivePlatform::wait_song(std::uint32_t start, std::uint32_t period) {
    constexpr std::int64_t close_ns = 200'000;
    wait_song_by_sleeping(
        start, period, close_ns,
        [this](std::uint32_t from, std::uint32_t length) {
            return sound_.time_until_past(from, length, frame_lead_);
        },
        sleep_for_ns);
}

// The GPU presenter (gpu_presenter.cpp) where the machine has a graphics
// device; where it has none, or the renderer would draw in software, the
// CPU presenter (cpu_presenter.cpp) takes its place: the window's own
// pixels, at the window's size. Colours come with each picture.
DisplayOpen LivePlatform::open_display(const Palette&) {
    finish_blackening();  // before anything that may give the window new pixels
    if (window_ == nullptr) return DisplayOpen::device_failed;
    if (settings_.window && settings_.window_scale <= 0) fit_to_frame();
    const Presenter asked = asked_;
    if (asked == Presenter::cpu) {
        trace("renderer none: ZELKAR_PRESENTER=cpu");
        return open_cpu_display("asked for by ZELKAR_PRESENTER");
    }
    if (asked == Presenter::either && !has_graphics_device()) {
        trace("renderer none: no graphics device (no render node in /dev/dri, no NVIDIA device)");
        return open_cpu_display("OpenGL could only draw in software here");
    }
    return open_gpu_display(asked);
}

// A display that is away is restored here, and that picture is not shown.
Presented LivePlatform::present(const Picture& picture, const Palette& colours, const FrameStamp& stamp) {
    if (renderer_ == nullptr && !on_cpu_) return Presented::lost;
    if (check_lost()) {
        restore();
        return Presented::lost;
    }
    const Presented presented =
        on_cpu_ ? present_on_cpu(picture, colours, stamp) : present_on_gpu(picture, colours, stamp);
    sound_.let_song_walk();  // the first picture is up: the song's walk has the processors
    return presented;
}

void LivePlatform::close_display() {
    finish_blackening();
    if (pictures_shown_ > 1) {
        const double seconds = static_cast<double>(monotonic_ns() - first_picture_at_) / 1e9;
        trace("%llu pictures shown in %.1f s", static_cast<unsigned long long>(pictures_shown_), seconds);
    }
    pictures_shown_ = 0;
    on_cpu_ = false;
    pixels_ready_ = false;
    paced_ = false;
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    lost_ = false;
    device_reset_ = false;
}

// A present returned, its picture seen at `seen`: how long that took after
// the song was read feeds the estimate, and the first one of each scene is
// traced.
void LivePlatform::picture_shown(const FrameStamp& stamp, std::int64_t seen) {
    const PresentLead::Nanos shown_at = monotonic_ns();
    lead_.presented(shown_at, seen);
    if (stamp.scene != last_scene_) {
        // For measuring the sync: when a scene's first picture went to the screen.
        trace("scene %c shown at %.4f s, read at %.4f s with %.1f ms ahead (order %d, %u ms)", stamp.scene,
              static_cast<double>(shown_at) / 1e9, static_cast<double>(read_at_) / 1e9,
              static_cast<double>(frame_lead_) / 1e6, read_.order, read_.ms);
        last_scene_ = stamp.scene;
    }
    if (pictures_shown_++ > 0) return;
    first_picture_at_ = monotonic_ns();
    trace("first picture shown");
}

// As a present with vsync does: returns at the display's next refresh,
// so the show draws no more pictures than the screen shows, and each
// stays up until a refresh has shown it. On Windows the compositor's pass
// is that refresh where it tells (DwmFlush, for the window's pixels): true,
// the picture handed over before it is on the screen as it returns.
// Otherwise the refreshes are counted from the first picture at the
// display's rate (60 Hz where it tells none): false, the picture went to the
// display as it was handed over, before the wait (seen_after).
bool LivePlatform::wait_for_refresh() {
#ifdef _WIN32
    // Where it returns at once (Wine's), the check finds it out.
    if (on_cpu_ && dwm_flush_ != nullptr) {
        const HRESULT flushed = dwm_flush_();
        if (SUCCEEDED(flushed) && !wait_check_.returned(monotonic_ns())) return true;
        if (SUCCEEDED(flushed)) {
            trace("DwmFlush does not wait for the compositor: the refreshes are counted instead");
        } else {
            trace("DwmFlush: error 0x%08lx; the refreshes are counted instead", static_cast<unsigned long>(flushed));
        }
        dwm_flush_ = nullptr;
    }
#endif
    const std::int64_t now = monotonic_ns();
    if (refresh_period_ == 0) {
        const int hz = refresh_rate();
        refresh_period_ = 1'000'000'000 / hz;
        first_refresh_ = now;
        trace("pictures paced at %d Hz", hz);
        return false;
    }
    const std::int64_t periods = (now - first_refresh_) / refresh_period_ + 1;
    sleep_until_ns(first_refresh_ + periods * refresh_period_);
    return false;
}

// Where the show paces the pictures itself (refreshes counted, not waited
// for), a picture stays up a whole refresh before the next replaces it,
// so that whenever the screen refreshes in that time, it shows it: the
// black one of a scene switch, which is followed at once by the new
// scene's, included.
void LivePlatform::hold_last_picture() const {
    if (refresh_period_ == 0) return;
    sleep_until_ns(last_up_ + refresh_period_);
}

// The display's refreshes a second; 60 where it tells none.
int LivePlatform::refresh_rate() const {
    SDL_DisplayMode mode{};
    return SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
}

// Brings the texture back after a renderer reset; stays lost while minimised.
void LivePlatform::restore() {
    if (minimised()) return;
    if (on_cpu_) {
        repaint_ = true;
    } else if (device_reset_ || texture_ == nullptr) {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        if (!create_texture()) return;
        device_reset_ = false;
    }
    if (lost_) trace("display restored");
    lost_ = false;
}

// A minimised window or a renderer reset loses the picture until restored.
bool LivePlatform::check_lost() {
    if (minimised()) lost_ = true;
    return lost_;
}

std::unique_ptr<Platform> make_live_platform(const LiveSettings& settings) {
    return std::make_unique<LivePlatform>(settings);
}

}  // namespace zelkar
