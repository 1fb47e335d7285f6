// The desktop port's CPU presenter, for machines where a renderer would draw
// in software anyway: the CPU writes the picture at the shown size straight
// into the window's own pixels (scaled_picture.cpp), hands the display server
// only the rows that changed, and paces the pictures to the refreshes itself.
#include <SDL.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "ports/desktop/live_platform_parts.h"
#include "ports/desktop/monotonic_clock.h"
#include "ports/desktop/trace.h"

namespace zelkar {

namespace {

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
#endif

// Asks the system to give `bytes` of fresh memory from `start` its pages in
// one go, where it can (Linux 5.14 and later): cheaper than one fault a page,
// most of all on a virtual machine.
void prefault(std::uint8_t* start, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(start) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(start) + bytes;
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);  // only a hint: a refusal costs nothing
#else
    (void)start;
    (void)bytes;
#endif
}

}  // namespace

// The CPU presenter: the window full screen (unless a window was asked
// for) and its own pixels, taken at the first present.
DisplayOpen LivePlatform::open_cpu_display(const char* why) {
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

// The picture's place in the window's pixels and its maps for that size.
void LivePlatform::lay_out_pixels(SDL_Surface* surface) {
    surface_ = surface;
    surface_width_ = surface->w;
    surface_height_ = surface->h;
    box_ = place_picture(surface->w, surface->h);
    scaler_.resize(box_.width, box_.height);
    trace("picture %d x %d at %d, %d in a window of %d x %d", box_.width, box_.height, box_.x, box_.y, surface->w,
          surface->h);
}

// Where the CPU presenter will show the pictures and the window has its size
// for good (full screen, or a window of the asked scale), the window's pixels
// are made (shared with the display server) and laid out as the window shows,
// and made black on a thread of their own while the sound output opens and
// the song is read: the first write to each page of fresh memory is what
// costs (8 MB at 1920 x 1080; on some virtual machines 50 ms and more), and
// nothing else touches the pixels until the display opens, which waits for
// it. The display server pays the same again the first time it reads them:
// on X11 a second thread hands it each band of rows as soon as it is black,
// so that the two go side by side, and the first picture then hands over
// only its own rows. Left to the first picture otherwise, as when the
// window's size changes meanwhile.
void LivePlatform::prepare_pixels() {
    finish_blackening();
    pixels_ready_ = false;
    handed_ = false;
    if (window_ == nullptr || on_cpu_ || renderer_ != nullptr) return;
    if (settings_.window && settings_.window_scale <= 0) return;  // open_display fits it to its frame first
    if (asked_ != Presenter::cpu && (asked_ != Presenter::either || has_graphics_device())) return;
    // The window manager's answer to the window's showing (its size, even an
    // unchanged one) makes SDL give the window new pixels: taken in first,
    // it leaves these ones to the first picture. The events wait for the show.
    SDL_PumpEvents();
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
    lay_out_pixels(surface);
    const std::uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
    auto* const pixels = static_cast<std::uint8_t*>(surface->pixels);
    const int pitch = surface->pitch;
    const int width = surface->w;
    const int height = surface->h;
    constexpr int band_rows = 64;
    rows_black_.reset();
    try {
        blackening_ = std::thread([this, pixels, pitch, width, height, black] {
            for (int top = 0; top < height; top += band_rows) {
                const int bottom = std::min(top + band_rows, height);
                auto* const band = pixels + static_cast<std::ptrdiff_t>(top) * pitch;
                prefault(band, static_cast<std::size_t>(pitch) * static_cast<std::size_t>(bottom - top));
                for (int y = top; y < bottom; ++y) {
                    auto* const row = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * pitch);
                    std::fill(row, row + width, black);
                }
                rows_black_.made(bottom);
            }
        });
    } catch (const std::exception&) {
        SDL_FillRect(surface, nullptr, black);  // no thread to be had
        rows_black_.made(height);
    }
    pixels_ready_ = true;
    // SDL's X11 pixels go to the server through Xlib, which SDL makes safe
    // for threads; elsewhere the window's thread hands them over.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
    try {
        handing_ = std::thread([this, width, height] {
            bool all = true;
            for (int top = 0; top < height; top += band_rows) {
                const int bottom = std::min(top + band_rows, height);
                rows_black_.wait_for(bottom);
                const SDL_Rect band{0, top, width, bottom - top};
                if (SDL_UpdateWindowSurfaceRects(window_, &band, 1) != 0) all = false;
            }
            handed_ = all;
        });
    } catch (const std::exception&) {
        // the first picture hands the whole window over
    }
}

void LivePlatform::finish_blackening() {
    if (blackening_.joinable()) blackening_.join();
    if (handing_.joinable()) handing_.join();
}

// Writes the picture at the window's size into the window's pixels and
// hands the display server the rows that changed. A new size, or a window
// painted over, first makes the whole window black around the picture.
Presented LivePlatform::present_on_cpu(const Picture& picture, const Palette& colours, const FrameStamp& stamp) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) {
        if (surface == nullptr) trace("window pixels: %s", SDL_GetError());
        if (surface != nullptr) trace("window pixels of %d bytes", surface->format->BytesPerPixel);
        repaint_ = true;
        return Presented::lost;
    }
    if (surface != surface_ || surface->w != surface_width_ || surface->h != surface_height_) {
        repaint_ = true;
        pixels_ready_ = false;
    }
    if (repaint_ && !pixels_ready_) {
        lay_out_pixels(surface);
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    }
    if (repaint_ && pixels_ready_ && handed_) repaint_ = false;  // the server has the black window: the picture's rows will do
    pixels_ready_ = false;  // laid out ahead of the first picture only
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
    // Seen as the wait returns where it is the compositor's pass, otherwise
    // after being handed over (before the wait, up to a refresh before it returns).
    const std::int64_t handed = monotonic_ns();
    const bool seen_by_wait = wait_for_refresh();
    picture_shown(stamp, seen_by_wait ? monotonic_ns() : seen_after(handed));
    return Presented::shown;
}

}  // namespace zelkar
