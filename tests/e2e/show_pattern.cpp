// Shows one fixed picture through the live platform, full screen, for the
// given number of milliseconds, and prints "shown" once it is on screen: for
// screenshots of the presenters (ZELKAR_PRESENTER) to compare. Pixel (x, y)
// has index (x mod 16) + 16 (y mod 16), whose colour has red 16 (x mod 16) + 8
// and green 16 (y mod 16) + 8, so a screenshot tells which source column and
// row each shown pixel took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ports/desktop/live_platform.h"

int main(int argc, char** argv) {
    using namespace zelkar;
    const long milliseconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 3000;
    Picture picture{};
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) picture[static_cast<std::size_t>(y * screen_width + x)] = static_cast<std::uint8_t>((x & 15) | (y & 15) << 4);
    }
    Palette colours{};
    for (int i = 0; i < 256; ++i) {
        colours[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>((i & 15) * 16 + 8), static_cast<std::uint8_t>((i >> 4) * 16 + 8), 0x55, 0};
    }
    LiveSettings settings;
    settings.ask_at_start = false;
    const auto live = make_live_platform(settings);
    if (!live->open_window("zelkar pattern")) return 1;
    live->run_start_prompt({"", "", "", ""});
    if (live->open_display(colours) != DisplayOpen::opened) return 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (int shown = 0; std::chrono::steady_clock::now() < end; ++shown) {
        PlatformEvent event;
        while (live->poll_event(event)) {
        }
        live->present(picture, colours, FrameStamp{});
        if (shown == 10) {
            std::puts("shown");
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    live->close_display();
    live->close_window();
    return 0;
}
