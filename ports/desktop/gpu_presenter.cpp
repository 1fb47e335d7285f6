// The desktop port's GPU presenter: an SDL renderer on the window that
// converts each picture through its colours into a texture and scales it to
// 4:3 on the graphics card, showing it at the display's next refresh (vsync).
#include <SDL.h>
#ifdef _WIN32
#include <d3d9.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>

#include "ports/desktop/live_platform_parts.h"
#include "ports/desktop/monotonic_clock.h"
#include "ports/desktop/trace.h"

namespace zelkar {

namespace {

#ifdef _WIN32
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
#endif

}  // namespace

// The steps of taking the display with the GPU presenter: a renderer on
// the window, the window full screen, a 4:3 logical size for the 320 x
// 200 picture, and the texture each picture is converted into; the CPU
// presenter instead where there is no renderer or it draws in software,
// unless the GPU one was asked for.
DisplayOpen LivePlatform::open_gpu_display(Presenter asked) {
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
    direct3d_ = std::strcmp(info.name, "direct3d") == 0;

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
// at the next refresh (where vsync is on).
Presented LivePlatform::present_on_gpu(const Picture& picture, const Palette& colours, const FrameStamp& stamp) {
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
    if (direct3d_) wait_for_present_done(renderer_);
#endif
    last_up_ = monotonic_ns();
    if (!paced_ && wait_check_.returned(monotonic_ns())) {
        paced_ = true;
        trace("the renderer's presents do not wait for the refresh: the show waits for it");
    }
    // Paced by the show, the picture was handed over with the present, before
    // the wait; with vsync it is seen as the present returns.
    if (paced_) wait_for_refresh();
    picture_shown(stamp, paced_ ? seen_after(last_up_) : last_up_);
    return Presented::shown;
}

bool LivePlatform::create_texture() {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screen_width,
                                 screen_height);
    if (texture_ == nullptr) return false;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    return true;
}

}  // namespace zelkar
