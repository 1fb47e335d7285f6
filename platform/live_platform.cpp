// The live platform: an SDL2 window, desktop-full-screen or resizable, with a
// renderer that scales the 320 x 200 paletted picture into it at 4:3, SDL
// message boxes for the start prompt and errors, SDL events, and the sound of
// live_sound.cpp. A failure is reported with the show's own text, then one
// line on standard error with its cause.
#include "platform/live_platform.h"

#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "assets/app_icon.h"
#include "platform/box_process.h"
#include "platform/live_sound.h"
#include "platform/song_wait.h"
#include "platform/stop_signals.h"
#include "platform/trace.h"
#include "picture/quoted.h"

namespace zelkar {

namespace {

// A 320 x 200 picture filled a 4:3 screen: shown 320 x 240 in logical units.
constexpr int shown_height = 240;

// The start prompt's buttons.
constexpr int run_button = 1;
constexpr int decline_button = 2;

// Gives the window the program's 16-colour icon.
void set_window_icon(SDL_Window* window) {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, app_icon_size, app_icon_size, 8, SDL_PIXELFORMAT_INDEX8);
    if (icon == nullptr) return;
    SDL_Color colours[16];
    for (int i = 0; i < 16; ++i) {
        colours[i] = {app_icon_palette[3 * i], app_icon_palette[3 * i + 1], app_icon_palette[3 * i + 2], 255};
    }
    SDL_SetPaletteColors(icon->format->palette, colours, 0, 16);
    for (int row = 0; row < app_icon_size; ++row) {
        std::memcpy(static_cast<std::uint8_t*>(icon->pixels) + row * icon->pitch, app_icon_pixels + row * app_icon_size,
                    app_icon_size);
    }
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

// Virtual-key numbers for the keys the show could care about; 0 for the rest.
int key_code(SDL_Keycode key) {
    if (key == SDLK_ESCAPE) return key_escape;
    if (key >= SDLK_F1 && key <= SDLK_F12) return 112 + static_cast<int>(key - SDLK_F1);
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + static_cast<int>(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + static_cast<int>(key - SDLK_0);
    switch (key) {
        case SDLK_RETURN: return 13;
        case SDLK_SPACE: return 32;
        case SDLK_TAB: return 9;
        case SDLK_BACKSPACE: return 8;
        case SDLK_LEFT: return 37;
        case SDLK_UP: return 38;
        case SDLK_RIGHT: return 39;
        case SDLK_DOWN: return 40;
        default: return 0;
    }
}

// SDL's message boxes break lines only at line feeds; a long prompt text is
// wrapped at blanks so the box stays narrow. Returns `text` itself if it fits
// (or does not fit the buffer).
const char* wrapped(const char* text, char (&buffer)[1024]) {
    constexpr std::size_t line_length = 60;
    const std::size_t length = std::strlen(text);
    if (length <= line_length || length >= sizeof buffer) return text;
    std::memcpy(buffer, text, length + 1);
    std::size_t line_start = 0;
    std::size_t last_blank = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (buffer[i] == '\n') {
            line_start = i + 1;
        } else if (buffer[i] == ' ') {
            last_blank = i;
        }
        if (i - line_start >= line_length && last_blank > line_start) {
            buffer[last_blank] = '\n';
            line_start = last_blank + 1;
        }
    }
    return buffer;
}

// The display the environment names, for the report of a window that would not open.
std::string no_display_cause(const std::string& detail) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool has_x11 = x11 != nullptr && *x11 != '\0';
    const bool has_wayland = wayland != nullptr && *wayland != '\0';
    if (!has_x11 && !has_wayland) return "no display: DISPLAY and WAYLAND_DISPLAY are not set";
    std::string named;
    if (has_x11) named += std::string("DISPLAY=") + x11;
    if (has_wayland) named += std::string(has_x11 ? ", " : "") + "WAYLAND_DISPLAY=" + wayland;
    return "cannot open the display (" + named + "): " + detail;
}

std::string working_folder() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "(unknown)";
}

// Without a desktop SDL falls back to drivers that show nothing; those count
// only when asked for by name (as tests do).
bool video_driver_acceptable(const char* driver) {
    if (driver == nullptr) return false;
    if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return true;
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    return asked != nullptr && std::strstr(asked, driver) != nullptr;
}

class LivePlatform : public Platform {
public:
    explicit LivePlatform(const LiveSettings& settings) : settings_(settings) {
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
    }

    ~LivePlatform() override {
        close_window();
        sound_.close();
    }
    LivePlatform(const LivePlatform&) = delete;
    LivePlatform& operator=(const LivePlatform&) = delete;

    // --- Window and user ------------------------------------------------
    bool open_window(const char* title) override {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            trace("video: %s", SDL_GetError());
            cause_ = no_display_cause(SDL_GetError());
            return false;
        }
        video_up_ = true;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!video_driver_acceptable(driver)) {
            trace("video: no display (only the %s driver)", driver ? driver : "null");
            cause_ = no_display_cause(std::string("SDL has only its '") + (driver ? driver : "null") + "' driver");
            quit_video();
            return false;
        }
        // Hidden until the prompt is answered. A window is centred at its
        // size; full screen takes the desktop as it is.
        const int width = settings_.window ? 320 * settings_.window_scale : 640;
        const int height = settings_.window ? shown_height * settings_.window_scale : 480;
        const int place = settings_.window ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
        const Uint32 flags = SDL_WINDOW_HIDDEN | (settings_.window ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_FULLSCREEN_DESKTOP);
        window_ = SDL_CreateWindow(title, place, place, width, height, flags);
        if (window_ == nullptr) {
            trace("window: %s", SDL_GetError());
            cause_ = std::string("cannot create the window: ") + SDL_GetError();
            quit_video();
            return false;
        }
        if (settings_.window) trace("window %d x %d", width, height);
        set_window_icon(window_);
        SDL_ShowCursor(SDL_DISABLE);
        trace("video driver %s", driver);
        return true;
    }

    PromptAnswer run_start_prompt(const StartPrompt& prompt) override {
        const PromptAnswer answer = settings_.ask_at_start ? ask(prompt) : PromptAnswer::run_it;
        show_window();
        return answer;
    }

    // The show's text, then the cause of the failure if one is known, each a
    // line on standard error; then the box. A stop signal closes the box.
    void show_error(const char* caption, const char* text) override {
        std::fprintf(stderr, "%s\n", text);
        if (!cause_.empty()) std::fprintf(stderr, "zelkar: %s\n", cause_.c_str());
        std::fflush(stderr);
        cause_.clear();
        const ShownBox shown;
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, window_);
    }

    void close_window() override {
        close_display();  // the renderer belongs to the window
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
            window_ = nullptr;
        }
        quit_video();
    }

    bool poll_event(PlatformEvent& event) override {
        if (take_stop_request()) {
            event = {EventKind::close_request, 0};
            return true;
        }
        if (activated_waiting_) {
            activated_waiting_ = false;
            event = {EventKind::activated, 0};
            return true;
        }
        if (!video_up_) return false;
        SDL_Event sdl_event;
        while (SDL_PollEvent(&sdl_event) != 0) {
            if (translate(sdl_event, event)) return true;
        }
        return false;
    }

    void wait_event() override {
        sound_.keep_up();
        if (stop_requested() || activated_waiting_) return;
        if (video_up_) {
            SDL_WaitEventTimeout(nullptr, 100);  // peeks only; poll_event takes it
        } else {
            SDL_Delay(100);
        }
    }

    // --- Sound -----------------------------------------------------------
    SoundOpen open_sound(SoundOutput output, int rate) override {
        const SoundOpen opened = sound_.open(output, rate);
        cause_ = sound_.failure();
        return opened;
    }

    bool load_song(const char* file_name) override {
        if (sound_.load(file_name)) return true;
        // A name without a folder is looked for in the working folder.
        cause_ = sound_.failure();
        if (file_name[0] != '/') cause_ += "; the working folder is " + quoted_name(working_folder());
        if (!settings_.module_also_looked.empty()) cause_ += "; also looked " + settings_.module_also_looked;
        return false;
    }
    void play_song() override { sound_.play(); }
    SongPosition song_position() override { return sound_.position(); }
    // Sleeps until shortly before the period is due, then reads the clock
    // closely: about one wake-up a frame, and the frame still starts on the
    // millisecond. The margin covers the usual lateness of a timed sleep.
    void wait_song(std::uint32_t start, std::uint32_t period) override {
        constexpr std::int64_t close_ns = 200'000;
        wait_song_by_sleeping(
            start, period, close_ns,
            [this](std::uint32_t from, std::uint32_t length) { return sound_.time_until_past(from, length); },
            [](std::int64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); });
    }
    void close_sound() override { sound_.close(); }

    // --- Display ---------------------------------------------------------
    // The steps of taking the display: a renderer on the window, the window
    // full screen, a 4:3 logical size for the 320 x 200 picture, and the
    // texture each picture is converted into. Colours come with each picture.
    DisplayOpen open_display(const Palette&) override {
        if (window_ == nullptr) return DisplayOpen::device_failed;
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (renderer_ == nullptr) {
            trace("accelerated renderer: %s; trying the software one", SDL_GetError());
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        }
        if (renderer_ == nullptr) {
            trace("renderer: %s", SDL_GetError());
            cause_ = std::string("no renderer for the window: ") + SDL_GetError();
            return DisplayOpen::device_failed;
        }
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        trace("renderer %s%s", info.name, (info.flags & SDL_RENDERER_PRESENTVSYNC) ? " with vsync" : "");

        if (!settings_.window && SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            cause_ = std::string("the window would not go full screen: ") + SDL_GetError();
            return DisplayOpen::full_screen_failed;
        }
        // The desktop keeps its mode; the renderer letterboxes a 4:3 picture
        // into the screen or the window, at any size the window is given.
        if (SDL_RenderSetLogicalSize(renderer_, screen_width, shown_height) != 0) {
            cause_ = std::string("the renderer would not scale the picture: ") + SDL_GetError();
            return DisplayOpen::mode_failed;
        }
        if (!create_texture()) {
            cause_ = std::string("no texture for the picture: ") + SDL_GetError();
            return DisplayOpen::surface_failed;
        }
        return DisplayOpen::opened;
    }

    // Converts the picture through its colours into the texture and shows it
    // at the next refresh (where vsync is on). A display that is away is
    // restored here, and that picture is not shown.
    Presented present(const Picture& picture, const Palette& colours, const FrameStamp&) override {
        if (renderer_ == nullptr) return Presented::lost;
        if (check_lost()) {
            restore();
            return Presented::lost;
        }
        if (texture_ == nullptr) return Presented::lost;
        std::uint32_t argb[256];
        for (int i = 0; i < 256; ++i) {
            argb[i] = 0xFF000000u | static_cast<std::uint32_t>(colours[i].red) << 16 |
                      static_cast<std::uint32_t>(colours[i].green) << 8 | colours[i].blue;
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return Presented::lost;
        auto* target = static_cast<std::uint8_t*>(pixels);
        for (int row = 0; row < screen_height; ++row) {
            const std::uint8_t* in = picture.data() + row * screen_width;
            auto* out = reinterpret_cast<std::uint32_t*>(target + static_cast<std::ptrdiff_t>(row) * pitch);
            for (int x = 0; x < screen_width; ++x) out[x] = argb[in[x]];
        }
        SDL_UnlockTexture(texture_);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);  // the letterbox bars stay black
        const SDL_Rect shown = {0, 0, screen_width, shown_height};
        if (SDL_RenderCopy(renderer_, texture_, nullptr, &shown) != 0) return Presented::lost;
        SDL_RenderPresent(renderer_);  // waits for the refresh where vsync is on
        if (pictures_shown_++ == 0) first_picture_ms_ = SDL_GetTicks64();
        return Presented::shown;
    }

    void close_display() override {
        if (pictures_shown_ > 1) {
            const double seconds = static_cast<double>(SDL_GetTicks64() - first_picture_ms_) / 1000.0;
            trace("%llu pictures shown in %.1f s", static_cast<unsigned long long>(pictures_shown_), seconds);
        }
        pictures_shown_ = 0;
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        lost_ = false;
        device_reset_ = false;
    }

private:
    PromptAnswer ask(const StartPrompt& prompt) {
        // A stop asked for before or during the prompt declines the show.
        if (take_stop_request()) return PromptAnswer::i_hate_it;
        const SDL_MessageBoxButtonData buttons[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, run_button, prompt.run_label},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, decline_button, prompt.decline_label},
        };
        SDL_MessageBoxData box{};
        box.flags = SDL_MESSAGEBOX_INFORMATION;
        box.window = nullptr;  // the main window is still hidden
        box.title = prompt.caption;
        char text[1024];
        box.message = wrapped(prompt.text, text);
        box.numbuttons = 2;
        box.buttons = buttons;
        int answer = -1;
        int shown = 0;
        {
            // A stop signal while the box is up closes it, and counts as "I hate it".
            const ShownBox guard;
            shown = SDL_ShowMessageBox(&box, &answer);
        }
        if (take_stop_request()) return PromptAnswer::i_hate_it;
        if (shown != 0) {
            trace("start prompt: %s; running without it", SDL_GetError());
            return PromptAnswer::run_it;  // nobody to ask
        }
        // Closing the box answers no.
        return answer == run_button ? PromptAnswer::run_it : PromptAnswer::i_hate_it;
    }

    void show_window() {
        if (window_ == nullptr) return;
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
        activated_waiting_ = true;
    }

    // Brings the texture back after a renderer reset; stays lost while minimised.
    void restore() {
        if (minimised()) return;
        if (device_reset_ || texture_ == nullptr) {
            if (texture_ != nullptr) SDL_DestroyTexture(texture_);
            texture_ = nullptr;
            if (!create_texture()) return;
            device_reset_ = false;
        }
        if (lost_) trace("display restored");
        lost_ = false;
    }

    bool create_texture() {
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screen_width,
                                     screen_height);
        if (texture_ == nullptr) return false;
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        return true;
    }

    bool minimised() const { return window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0; }

    // A minimised window or a renderer reset loses the picture until restored.
    bool check_lost() {
        if (minimised()) lost_ = true;
        return lost_;
    }

    void quit_video() {
        if (!video_up_) return;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_up_ = false;
    }

    bool translate(const SDL_Event& sdl_event, PlatformEvent& event) {
        switch (sdl_event.type) {
            case SDL_QUIT:
                event = {EventKind::close_request, 0};
                return true;
            case SDL_WINDOWEVENT:
                switch (sdl_event.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        event = {EventKind::close_request, 0};
                        return true;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        trace("window active");
                        event = {EventKind::activated, 0};
                        return true;
                    case SDL_WINDOWEVENT_MINIMIZED:
                        lost_ = true;  // the picture is gone until restored
                        [[fallthrough]];
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        trace("window inactive");
                        event = {EventKind::deactivated, 0};
                        return true;
                    default:
                        return false;
                }
            case SDL_KEYDOWN:
                event = {EventKind::key_down, key_code(sdl_event.key.keysym.sym)};
                return true;
            case SDL_RENDER_TARGETS_RESET:
                lost_ = true;
                return false;
            case SDL_RENDER_DEVICE_RESET:
                lost_ = true;
                device_reset_ = true;
                return false;
            case SDL_AUDIODEVICEREMOVED:
                if (sdl_event.adevice.iscapture == 0) sound_.device_removed(sdl_event.adevice.which);
                return false;
            default:
                return false;
        }
    }

    const LiveSettings settings_;
    std::string cause_;  // why the last step failed, for the next error report
    bool video_up_ = false;
    SDL_Window* window_ = nullptr;
    bool activated_waiting_ = false;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool lost_ = false;
    bool device_reset_ = false;
    std::uint64_t pictures_shown_ = 0;
    std::uint64_t first_picture_ms_ = 0;
    LiveSound sound_;
};

}  // namespace

std::unique_ptr<Platform> make_live_platform(const LiveSettings& settings) {
    return std::make_unique<LivePlatform>(settings);
}

}  // namespace zelkar
