// The desktop port's platform, in parts a reader finds by their file names:
//   live_platform.cpp   the door's calls for the sound and the display, the
//                       choice of presenter, the pacing of pictures to the
//                       display's refreshes, and make_live_platform
//   window.cpp          the window, the start prompt, error boxes and events
//   gpu_presenter.cpp   the picture scaled on the graphics card by a renderer
//   cpu_presenter.cpp   the picture written by the CPU at the shown size into
//                       the window's own pixels
//   graphics_device.cpp whether there is a graphics device to draw with
//   live_sound.cpp      the sound: SDL's audio device playing the Song
// All of it reads one clock, monotonic_clock.h. Only the desktop port
// includes this header.
#pragma once

#include <SDL.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "music/present_lead.h"
#include "platform/platform.h"
#include "ports/desktop/graphics_device.h"
#include "ports/desktop/live_platform.h"
#include "ports/desktop/live_sound.h"
#include "ports/desktop/present_pacing.h"
#include "ports/desktop/scaled_picture.h"

namespace zelkar {

// A 320 x 200 picture filled a 4:3 screen: shown 320 x 240 in logical units.
inline constexpr int shown_height = 240;

#ifdef _WIN32
// DwmFlush, which returns once the compositor has shown what the windows drew
// before it: the refresh that shows a picture. Null where it is missing.
using DwmFlushCall = HRESULT(WINAPI*)();
DwmFlushCall find_dwm_flush();
#endif

// How many rows from the top of the window's pixels one thread has made
// black, for another that waits to hand them to the display server.
class RowsMade {
public:
    void reset() { rows_ = 0; }  // only while neither thread runs
    void made(int rows) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            rows_ = rows;
        }
        changed_.notify_all();
    }
    void wait_for(int rows) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this, rows] { return rows_ >= rows; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int rows_ = 0;
};

class LivePlatform : public Platform {
public:
    explicit LivePlatform(const LiveSettings& settings);
    ~LivePlatform() override;
    LivePlatform(const LivePlatform&) = delete;
    LivePlatform& operator=(const LivePlatform&) = delete;

    // --- Window and user (window.cpp) -------------------------------------
    bool open_window(const char* title) override;
    PromptAnswer run_start_prompt(const StartPrompt& prompt) override;
    void show_error(const char* caption, const char* text) override;
    void close_window() override;
    bool poll_event(PlatformEvent& event) override;
    void wait_event() override;

    // --- Sound (live_platform.cpp, over live_sound.cpp) -------------------
    SoundOpen open_sound(SoundOutput output, int rate) override;
    bool load_song(const char* file_name) override;
    void play_song() override { sound_.play(); }
    SongRows song_rows() override { return sound_.rows(); }
    SongPosition song_position() override;
    void wait_song(std::uint32_t start, std::uint32_t period) override;
    void close_sound() override { sound_.close(); }
    // Starts reading and walking the module the show will load, if it was named (LiveSettings).
    void preload_song() {
        if (!settings_.preload_module.empty()) sound_.preload(settings_.preload_module.c_str(), settings_.song);
    }

    // --- Display (live_platform.cpp) ---------------------------------------
    DisplayOpen open_display(const Palette& colours) override;
    Presented present(const Picture& picture, const Palette& colours, const FrameStamp& stamp) override;
    void close_display() override;

private:
    // window.cpp
    PromptAnswer ask(const StartPrompt& prompt);
    void show_window();
    int fitting_scale(int frame_width, int frame_height) const;
    void fit_to_frame();
    void quit_video();
    bool translate(const SDL_Event& sdl_event, PlatformEvent& event);
    bool minimised() const { return window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0; }

    // gpu_presenter.cpp
    DisplayOpen open_gpu_display(Presenter asked);
    Presented present_on_gpu(const Picture& picture, const Palette& colours, const FrameStamp& stamp);
    bool create_texture();

    // cpu_presenter.cpp
    DisplayOpen open_cpu_display(const char* why);
    void prepare_pixels();
    // Waits until the pixels prepare_pixels made are black (and handed over).
    void finish_blackening();
    void lay_out_pixels(SDL_Surface* surface);
    Presented present_on_cpu(const Picture& picture, const Palette& colours, const FrameStamp& stamp);

    // live_platform.cpp: what both presenters share
    void picture_shown(const FrameStamp& stamp, std::int64_t seen);
    bool wait_for_refresh();
    // When a picture handed to the display at `handed` is seen, where the
    // show counts the refreshes rather than waits for them: at the display's
    // next refresh, of which it knows the rate but not the moment, so half a
    // refresh later on average (a display server without a screen, Xvfb,
    // shows it at once).
    std::int64_t seen_after(std::int64_t handed) const { return handed + refresh_period_ / 2; }
    void hold_last_picture() const;
    int refresh_rate() const;
    void restore();
    bool check_lost();

    const LiveSettings settings_;
    const Presenter asked_ = asked_presenter();  // what ZELKAR_PRESENTER asks for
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
    bool pixels_ready_ = false;  // laid out and made black before the display opened (prepare_pixels)
    std::thread blackening_;     // makes them black meanwhile, a band of rows at a time
    RowsMade rows_black_;        // how far it has come
    std::thread handing_;        // hands each black band to the display server (X11)
    bool handed_ = false;        // the display server has the whole black window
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
    bool direct3d_ = false;  // the renderer is SDL's Direct3D 9 one (Windows)
    // Read on the one clock (monotonic_clock.h), in ns.
    std::int64_t refresh_period_ = 0;  // 0 until the pictures are paced
    std::int64_t first_refresh_ = 0;
    std::int64_t last_up_ = 0;  // when the last picture went up
#ifdef _WIN32
    DwmFlushCall dwm_flush_ = find_dwm_flush();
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

}  // namespace zelkar
