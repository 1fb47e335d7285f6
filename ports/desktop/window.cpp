// The desktop port's window and its user: the SDL window, desktop-full-screen
// or resizable at a whole multiple of 320 x 240, its icon, the start prompt
// and the error boxes (SDL's message boxes), and SDL's events as the show's.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/app_icon.h"
#include "base/quoted.h"
#include "ports/desktop/live_platform_parts.h"
#include "ports/desktop/monotonic_clock.h"
#include "ports/desktop/trace.h"
#include "ports/system/box_process.h"
#include "ports/system/stop_signals.h"

namespace zelkar {

namespace {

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

}  // namespace

bool LivePlatform::open_window(const char* title) {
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

PromptAnswer LivePlatform::run_start_prompt(const StartPrompt& prompt) {
    const PromptAnswer answer = settings_.ask_at_start ? ask(prompt) : PromptAnswer::run_it;
    if (settings_.ask_at_start && answer == PromptAnswer::run_it) preload_song();
    show_window();
    return answer;
}

// The show's text, then the cause of the failure if one is known, each a
// line on standard error; then the box. A stop signal closes the box.
void LivePlatform::show_error(const char* caption, const char* text) {
    std::fprintf(stderr, "%s\n", text);
    if (!cause_.empty()) std::fprintf(stderr, "zelkar: %s\n", cause_.c_str());
    std::fflush(stderr);
    cause_.clear();
    const ShownBox shown;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, window_);
}

void LivePlatform::close_window() {
    close_display();  // the renderer belongs to the window
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    quit_video();
}

bool LivePlatform::poll_event(PlatformEvent& event) {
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

void LivePlatform::wait_event() {
    sound_.keep_up();
    if (stop_requested() || activated_waiting_) return;
    if (video_up_) {
        SDL_WaitEventTimeout(nullptr, 100);  // peeks only; poll_event takes it
    } else {
        SDL_Delay(100);
    }
}

PromptAnswer LivePlatform::ask(const StartPrompt& prompt) {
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

void LivePlatform::show_window() {
    if (window_ == nullptr) return;
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    activated_waiting_ = true;
}

// The largest window scale that fits the usable area of the display the
// window is on (or the first), with a frame of that size around it.
int LivePlatform::fitting_scale(int frame_width, int frame_height) const {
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
void LivePlatform::fit_to_frame() {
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

void LivePlatform::quit_video() {
    if (!video_up_) return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_up_ = false;
}

bool LivePlatform::translate(const SDL_Event& sdl_event, PlatformEvent& event) {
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

}  // namespace zelkar
