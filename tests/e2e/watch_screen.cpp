// Watches the X screen for the show's scenes, on the monotonic clock: polls
// the middle of the root window (a 32-bit TrueColor screen, as Xvfb's) with
// XGetImage as fast as it can and prints "nanoseconds class before" whenever what
// is on screen changes: "black" for an all-black screen, a scene's letter when that
// scene's own colours cover 2 % of it, "-" otherwise; `before` is when the poll
// before it began (nanoseconds, 0 for the first), so the change came on screen
// between the two. Runs until killed.
//
// Usage: watch_screen SIGNATURES   (lines "LETTER r,g,b r,g,b ...": each scene's own colours)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <unordered_set>
#include <sstream>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t stop = 0;

long long now_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: watch_screen SIGNATURES\n");
        return 2;
    }
    std::vector<std::pair<std::string, std::unordered_set<unsigned long>>> scenes;
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string letter;
        if (!(words >> letter)) continue;
        std::unordered_set<unsigned long> colours;
        unsigned r, g, b;
        char comma;
        while (words >> r >> comma >> g >> comma >> b) colours.insert(r << 16 | g << 8 | b);
        scenes.emplace_back(letter, colours);
    }
    std::signal(SIGTERM, [](int) { stop = 1; });
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    const int width = std::min(256, attributes.width);
    const int height = std::min(192, attributes.height);
    const int left = (attributes.width - width) / 2;
    const int top = (attributes.height - height) / 2;
    std::string last;
    long long polls = 0;
    long long previous = 0;  // when the poll before this one began
    const long long began = now_ns();
    while (stop == 0) {
        ++polls;
        const long long at = now_ns();
        // The middle of the screen, where the show's picture is in a window or full screen.
        XImage* image = XGetImage(display, root, left, top, width, height, AllPlanes, ZPixmap);
        if (image == nullptr) break;
        std::vector<int> counts(scenes.size(), 0);
        int samples = 0;
        bool black = true;
        for (int y = 0; y < height; y += 4) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<long>(y) * image->bytes_per_line);
            for (int x = 0; x < width; x += 4) {
                const unsigned long pixel = row[x] & 0xFFFFFF;
                ++samples;
                if (pixel != 0) black = false;
                for (std::size_t s = 0; s < scenes.size(); ++s) counts[s] += scenes[s].second.count(pixel) ? 1 : 0;
            }
        }
        XDestroyImage(image);
        std::string now = black ? "black" : "-";
        int best = 0;
        for (std::size_t s = 0; s < scenes.size(); ++s) {
            if (!black && counts[s] > best && counts[s] * 50 >= samples) {
                best = counts[s];
                now = scenes[s].first;
            }
        }
        if (now != last) {
            std::printf("%lld %s %lld\n", at, now.c_str(), previous);
            std::fflush(stdout);
            last = now;
        }
        previous = at;
    }
    XCloseDisplay(display);
    std::fprintf(stderr, "%lld polls in %.1f s\n", polls, static_cast<double>(now_ns() - began) / 1e9);
    return 0;
}
