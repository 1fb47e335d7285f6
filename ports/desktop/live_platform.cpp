// The live platform: an SDL2 window, desktop-full-screen or resizable, that
// shows the 320 x 200 paletted picture at 4:3 through one of two presenters:
// a renderer that scales it on the graphics card, or (where the renderer
// would draw in software anyway) the CPU writing it straight at the shown
// size into the window's own pixels. SDL message boxes for the start prompt
// and errors, SDL events, and the sound of live_sound.cpp. A failure is
// reported with the show's own text, then one line on standard error with
// its cause.
#include "ports/desktop/live_platform.h"

#include <SDL.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#include <d3d9.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "assets/app_icon.h"
#include "ports/system/box_process.h"
#include "ports/desktop/graphics_device.h"
#include "ports/desktop/live_sound.h"
#include "ports/desktop/monotonic_clock.h"
#include "music/present_lead.h"
#include "ports/desktop/present_pacing.h"
#include "ports/desktop/scaled_picture.h"
#include "music/song_wait.h"
#include "ports/system/stop_signals.h"
#include "ports/desktop/trace.h"
#include "base/quoted.h"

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

// The keys the show reacts to, as its key codes; 0 for the rest.
int key_code(SDL_Keycode key) {
    if (key == SDLK_ESCAPE) return key_escape;
    if (key == SDLK_F12) return key_f12;
    return 0;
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

// The largest window, 320 x 240 times this, as for --scale.
constexpr int max_scale = 16;

// A window's frame, for a window size that leaves room for it before the
// window manager has told its own.
constexpr int frame_width_guess = 16;
constexpr int frame_height_guess = 48;

#ifdef _WIN32
// What a window's thread draws may wait before it reaches the screen: GDI
// batches its calls (GdiFlush hands them on), and Wine keeps the window's
// pixels in a surface of its own until the thread next finds its message
// queue empty. A peek for a message that is never sent finds it so. Without
// it two pictures written one after the other (the black one of a switch and
// the new scene) reach the screen as one: the last.
void hand_window_to_screen() {
    GdiFlush();
    constexpr UINT never_sent = WM_APP + 0x3A5;
    MSG message;
    PeekMessageW(&message, nullptr, never_sent, never_sent, PM_NOREMOVE | PM_NOYIELD);
}

// Direct3D queues presents: one returns once it is queued, and its picture
// may reach the screen several presents later (Wine's Direct3D over a
// software GL: most of a second on a busy machine, the black picture of a
// switch lost in the queue). An event query issued after a present is done
// once the device has carried out everything before it, the present too.
// Waits for that, 100 ms at most. The query lives only for the wait: a
// device cannot be reset while one is held.
void wait_for_present_done(SDL_Renderer* renderer) {
    IDirect3DDevice9* device = SDL_RenderGetD3D9Device(renderer);
    if (device == nullptr) return;
    IDirect3DQuery9* query = nullptr;
    if (SUCCEEDED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query)) && SUCCEEDED(query->Issue(D3DISSUE_END))) {
        const std::int64_t give_up = monotonic_ns() + 100'000'000;
        while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE && monotonic_ns() < give_up) sleep_for_ns(500'000);
    }
    if (query != nullptr) query->Release();
    device->Release();
}

// DwmFlush, which returns once the compositor has shown what the windows drew
// before it: the refresh that shows a picture. Null where it is missing.
using DwmFlushCall = HRESULT(WINAPI*)();
DwmFlushCall find_dwm_flush() {
    const HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    if (dwm == nullptr) return nullptr;
    return reinterpret_cast<DwmFlushCall>(reinterpret_cast<void (*)()>(GetProcAddress(dwm, "DwmFlush")));
}
#endif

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
        if (!settings.preload_module.empty()) sound_.preload(settings.preload_module.c_str(), settings.song);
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
        window_scale_ = settings_.window_scale;
        if (settings_.window && window_scale_ <= 0) window_scale_ = fitting_scale(frame_width_guess, frame_height_guess);
        const int width = settings_.window ? 320 * window_scale_ : 640;
        const int height = settings_.window ? shown_height * window_scale_ : 480;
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
        if (sound_.load(file_name, settings_.song)) return true;
        cause_ = sound_.failure();
        if (sound_.subsong_missing()) return false;
        // A name without a folder is looked for in the working folder.
        if (file_name[0] != '/') cause_ += "; the working folder is " + quoted_name(working_folder());
        if (!settings_.module_also_looked.empty()) cause_ += "; also looked " + settings_.module_also_looked;
        return false;
    }
    void play_song() override { sound_.play(); }
    SongRows song_rows() override { return sound_.rows(); }
    // The song as it will be heard when this frame's picture is seen (after
    // a black one, at a switch): the estimate stays for the frame's wait.
    SongPosition song_position() override {
        read_at_ = monotonic_ns();
        lead_.read(read_at_);
        frame_lead_ = lead_.lead();
        read_ = sound_.position(frame_lead_);
        return read_;
    }
    // Sleeps until shortly before the period is due, then reads the clock
    // closely: about one wake-up a frame, and the frame still starts on the
    // millisecond. The margin covers the usual lateness of a timed sleep.
    void wait_song(std::uint32_t start, std::uint32_t period) override {
        constexpr std::int64_t close_ns = 200'000;
        wait_song_by_sleeping(
            start, period, close_ns,
            [this](std::uint32_t from, std::uint32_t length) {
                return sound_.time_until_past(from, length, frame_lead_);
            },
            sleep_for_ns);
    }
    void close_sound() override { sound_.close(); }

    // --- Display ---------------------------------------------------------
    // The steps of taking the display: a renderer on the window, the window
    // full screen, a 4:3 logical size for the 320 x 200 picture, and the
    // texture each picture is converted into. Colours come with each picture.
    // Where the renderer would draw in software, the CPU presenter takes its
    // place: the window's own pixels, at the window's size.
    DisplayOpen open_display(const Palette&) override {
        if (window_ == nullptr) return DisplayOpen::device_failed;
        if (settings_.window && settings_.window_scale <= 0) fit_to_frame();
        const Presenter asked = asked_presenter();
        if (asked == Presenter::cpu) {
            trace("renderer none: ZELKAR_PRESENTER=cpu");
            return open_cpu_display("asked for by ZELKAR_PRESENTER");
        }
        if (asked == Presenter::either && !has_graphics_device()) {
            trace("renderer none: no graphics device (no render node in /dev/dri, no NVIDIA device)");
            return open_cpu_display("OpenGL could only draw in software here");
        }
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (renderer_ == nullptr) {
            trace("accelerated renderer: %s; trying the software one", SDL_GetError());
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        }
        if (renderer_ == nullptr) {
            trace("renderer: %s", SDL_GetError());
            cause_ = std::string("no renderer for the window: ") + SDL_GetError();
            if (asked == Presenter::gpu) return DisplayOpen::device_failed;
            return open_cpu_display("no renderer");
        }
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        std::string reason;
        const bool software = draws_in_software(renderer_, info, reason);
        trace("renderer %s%s (%s)", info.name, (info.flags & SDL_RENDERER_PRESENTVSYNC) ? " with vsync" : "",
              reason.c_str());
        if (software && asked != Presenter::gpu) {
            SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
            return open_cpu_display((reason + " draws in software").c_str());
        }
        trace("presenter gpu: %s", asked == Presenter::gpu ? "asked for by ZELKAR_PRESENTER" : reason.c_str());
        // Presents that do not wait for the refresh (PresentWaitCheck) are
        // paced as the CPU presenter's are, from the first one found out.
        refresh_period_ = 0;
        paced_ = false;
        wait_check_.start(1'000'000'000 / refresh_rate());
#ifdef _WIN32
        direct3d_ = std::strcmp(info.name, "direct3d") == 0;
#endif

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
    Presented present(const Picture& picture, const Palette& colours, const FrameStamp& stamp) override {
        if (renderer_ == nullptr && !on_cpu_) return Presented::lost;
        if (check_lost()) {
            restore();
            return Presented::lost;
        }
        if (on_cpu_) return present_on_cpu(picture, colours, stamp);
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
        lead_.presenting(monotonic_ns());
        if (paced_) hold_last_picture();
        SDL_RenderPresent(renderer_);  // waits for the refresh where vsync is on
#ifdef _WIN32
        if (direct3d_ && paced_) wait_for_present_done(renderer_);
#endif
        last_up_ = monotonic_ns();
        if (!paced_ && wait_check_.returned(monotonic_ns())) {
            paced_ = true;
            trace("the renderer's presents do not wait for the refresh: the show waits for it");
        }
        if (paced_) wait_for_refresh();
        picture_shown(stamp);
        return Presented::shown;
    }

    void close_display() override {
        if (pictures_shown_ > 1) {
            const double seconds = static_cast<double>(monotonic_ns() - first_picture_at_) / 1e9;
            trace("%llu pictures shown in %.1f s", static_cast<unsigned long long>(pictures_shown_), seconds);
        }
        pictures_shown_ = 0;
        on_cpu_ = false;
        paced_ = false;
#ifdef _WIN32
        direct3d_ = false;
#endif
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

    // The largest window scale that fits the usable area of the display the
    // window is on (or the first), with a frame of that size around it.
    int fitting_scale(int frame_width, int frame_height) const {
        const int display = window_ != nullptr ? std::max(0, SDL_GetWindowDisplayIndex(window_)) : 0;
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(display, &usable) != 0) {
            trace("usable display area: %s", SDL_GetError());
            return 1;
        }
        const int scale = fitting_window_scale(usable.w, usable.h, frame_width, frame_height, max_scale);
        trace("usable display area %d x %d, frame %d x %d: window scale %d", usable.w, usable.h, frame_width,
              frame_height, scale);
        return scale;
    }

    // Once shown, the window manager has said how large the frame is: the
    // window takes the size that fits with it, if that is another one.
    void fit_to_frame() {
        int top = 0, left = 0, bottom = 0, right = 0;
        SDL_PumpEvents();  // takes in the window manager's word on the frame
        if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return;
        trace("window frame: %d above, %d below, %d left, %d right", top, bottom, left, right);
        if (top + left + bottom + right == 0) return;  // not told (yet): the guess stays
        const int scale = fitting_scale(left + right, top + bottom);
        if (scale == window_scale_) return;
        window_scale_ = scale;
        SDL_SetWindowSize(window_, 320 * scale, shown_height * scale);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        trace("window %d x %d", 320 * scale, shown_height * scale);
    }

    // The CPU presenter: the window full screen (unless a window was asked
    // for) and its own pixels, taken at the first present.
    DisplayOpen open_cpu_display(const char* why) {
        trace("presenter cpu: %s", why);
        cause_.clear();
        if (!settings_.window && SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            cause_ = std::string("the window would not go full screen: ") + SDL_GetError();
            return DisplayOpen::full_screen_failed;
        }
        on_cpu_ = true;
        repaint_ = true;
        refresh_period_ = 0;
        wait_check_.start(1'000'000'000 / refresh_rate());
        return DisplayOpen::opened;
    }

    // Writes the picture at the window's size into the window's pixels and
    // hands the display server the rows that changed. A new size, or a window
    // painted over, first makes the whole window black around the picture.
    Presented present_on_cpu(const Picture& picture, const Palette& colours, const FrameStamp& stamp) {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr || surface->format->BytesPerPixel != 4) {
            if (surface == nullptr) trace("window pixels: %s", SDL_GetError());
            if (surface != nullptr) trace("window pixels of %d bytes", surface->format->BytesPerPixel);
            repaint_ = true;
            return Presented::lost;
        }
        if (surface != surface_ || surface->w != surface_width_ || surface->h != surface_height_) repaint_ = true;
        if (repaint_) {
            surface_ = surface;
            surface_width_ = surface->w;
            surface_height_ = surface->h;
            box_ = place_picture(surface->w, surface->h);
            scaler_.resize(box_.width, box_.height);
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
            trace("picture %d x %d at %d, %d in a window of %d x %d", box_.width, box_.height, box_.x, box_.y, surface->w,
                  surface->h);
        }
        for (int i = 0; i < 256; ++i) {
            mapped_[static_cast<std::size_t>(i)] = SDL_MapRGB(surface->format, colours[i].red, colours[i].green, colours[i].blue);
        }
        auto* origin = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(box_.y) * surface->pitch +
                       static_cast<std::ptrdiff_t>(box_.x) * 4;
        const auto bands = scaler_.expand(picture, mapped_, origin, surface->pitch);
        int result = 0;
        lead_.presenting(monotonic_ns());
        const bool changed = repaint_ || !bands.empty();
        if (changed) hold_last_picture();
        if (repaint_) {
            result = SDL_UpdateWindowSurface(window_);
        } else if (!bands.empty()) {
            for (std::size_t i = 0; i < bands.size(); ++i) {
                rects_[i] = {box_.x, box_.y + bands[i].first, box_.width, bands[i].count};
            }
            result = SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(bands.size()));
        }
        repaint_ = result != 0;
        if (result != 0) {
            trace("window pixels not shown: %s", SDL_GetError());
            return Presented::lost;
        }
        if (changed) last_up_ = monotonic_ns();
#ifdef _WIN32
        hand_window_to_screen();
#endif
        wait_for_refresh();
        picture_shown(stamp);
        return Presented::shown;
    }

    // A picture went to the screen: how long that took after the song was
    // read feeds the estimate, and the first one of each scene is traced.
    void picture_shown(const FrameStamp& stamp) {
        const PresentLead::Nanos shown_at = monotonic_ns();
        lead_.presented(shown_at);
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
    // is that refresh where it tells (DwmFlush, for the window's pixels);
    // otherwise the refreshes are counted from the first picture at the
    // display's rate (60 Hz where it tells none).
    void wait_for_refresh() {
#ifdef _WIN32
        // Where it returns at once (Wine's), the check finds it out.
        if (on_cpu_ && dwm_flush_ != nullptr) {
            const HRESULT flushed = dwm_flush_();
            if (SUCCEEDED(flushed) && !wait_check_.returned(monotonic_ns())) return;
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
            return;
        }
        const std::int64_t periods = (now - first_refresh_) / refresh_period_ + 1;
        sleep_until_ns(first_refresh_ + periods * refresh_period_);
    }

    // Where the show paces the pictures itself (refreshes counted, not waited
    // for), a picture stays up a whole refresh before the next replaces it,
    // so that whenever the screen refreshes in that time, it shows it: the
    // black one of a scene switch, which is followed at once by the new
    // scene's, included.
    void hold_last_picture() const {
        if (refresh_period_ == 0) return;
        sleep_until_ns(last_up_ + refresh_period_);
    }

    // The display's refreshes a second; 60 where it tells none.
    int refresh_rate() const {
        SDL_DisplayMode mode{};
        return SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    }

    // Brings the texture back after a renderer reset; stays lost while minimised.
    void restore() {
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
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        repaint_ = true;  // the CPU presenter paints the whole window again
                        return false;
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
    int window_scale_ = 0;
    // The CPU presenter: the picture's place in the window's pixels, and its
    // maps, made again when the window's size changes.
    bool on_cpu_ = false;
    bool repaint_ = true;
    SDL_Surface* surface_ = nullptr;
    int surface_width_ = 0;
    int surface_height_ = 0;
    PixelBox box_;
    PictureScaler scaler_;
    PixelColours mapped_{};
    std::array<SDL_Rect, screen_height> rects_{};
    // A renderer whose presents do not wait for the refresh: the show waits
    // after each (wait_for_refresh), as it does after the CPU presenter's.
    bool paced_ = false;
    // Whether the renderer's presents, or on Windows the compositor's wait
    // the CPU presenter takes for the refresh, wait for it.
    PresentWaitCheck wait_check_;
    // Read on the one clock (monotonic_clock.h), in ns.
    std::int64_t refresh_period_ = 0;  // 0 until the pictures are paced
    std::int64_t first_refresh_ = 0;
    std::int64_t last_up_ = 0;  // when the last picture went up
#ifdef _WIN32
    DwmFlushCall dwm_flush_ = find_dwm_flush();
    bool direct3d_ = false;  // the renderer is SDL's Direct3D 9 one
#endif
    std::uint64_t pictures_shown_ = 0;
    std::int64_t first_picture_at_ = 0;
    PresentLead lead_;                 // how long after a read its picture is seen
    PresentLead::Nanos frame_lead_ = 0;  // the estimate the current frame read the song with
    PresentLead::Nanos read_at_ = 0;     // when the current frame read the song
    SongPosition read_;                  // what it read
    char last_scene_ = '-';              // the scene of the picture presented last
    LiveSound sound_;
};

}  // namespace

std::unique_ptr<Platform> make_live_platform(const LiveSettings& settings) {
    return std::make_unique<LivePlatform>(settings);
}

}  // namespace zelkar
