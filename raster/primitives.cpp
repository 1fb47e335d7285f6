#include "raster/primitives.h"

#include <cstdint>

#include "assets/pcx.h"

namespace zelkar {

namespace {

// Truncates toward zero, pinned to the int range first so that no value
// (however far off-screen) makes the conversion undefined.
int truncate_to_int(double value) {
    if (value >= 2147483647.0) return 2147483647;
    if (value > -2147483648.0) return static_cast<int>(value);
    return -2147483647 - 1;
}

// start + along * across / span, truncated toward zero. The product is
// formed exactly as long as it stays below 2^53, which covers every end
// point of 16 bits; beyond that it is only rounded, never undefined.
int clip_coordinate(std::int64_t start, std::int64_t along, std::int64_t across,
                    std::int64_t span) {
    const double product = static_cast<double>(along) * static_cast<double>(across);
    return truncate_to_int(static_cast<double>(start) + product / static_cast<double>(span));
}

}  // namespace

void draw_line(int x0, int y0, int x1, int y1, int colour, std::uint8_t* image) {
    if (y0 > y1) {
        const int tx = x0, ty = y0;
        x0 = x1; y0 = y1;
        x1 = tx; y1 = ty;
    }
    if (y1 < 0 || y0 > 199) return;

    // Differences are taken in 64 bits: two ints can be 2^32 apart.
    if (y0 < 0) {
        x0 = clip_coordinate(x0, -static_cast<std::int64_t>(y0),
                             static_cast<std::int64_t>(x1) - x0,
                             static_cast<std::int64_t>(y1) - y0);
        y0 = 0;
    }
    if (y1 > 199) {
        x1 = clip_coordinate(x0, 199 - static_cast<std::int64_t>(y0),
                             static_cast<std::int64_t>(x1) - x0,
                             static_cast<std::int64_t>(y1) - y0);
        y1 = 199;
    }

    if (x0 > x1) {
        if (x0 < 0 || x1 > 319) return;
        if (x0 > 319) {
            y0 = clip_coordinate(y0, 319 - static_cast<std::int64_t>(x0),
                                 static_cast<std::int64_t>(y1) - y0,
                                 static_cast<std::int64_t>(x1) - x0);
            x0 = 319;
        }
        if (x1 < 0) {
            y1 = clip_coordinate(y0, -static_cast<std::int64_t>(x0),
                                 static_cast<std::int64_t>(y1) - y0,
                                 static_cast<std::int64_t>(x1) - x0);
            x1 = 0;
        }
    }
    if (x0 <= x1) {
        if (x0 > 319 || x1 < 0) return;
        if (x0 < 0) {
            y0 = clip_coordinate(y0, -static_cast<std::int64_t>(x0),
                                 static_cast<std::int64_t>(y1) - y0,
                                 static_cast<std::int64_t>(x1) - x0);
            x0 = 0;
        }
        if (x1 > 319) {
            y1 = clip_coordinate(y0, 319 - static_cast<std::int64_t>(x0),
                                 static_cast<std::int64_t>(y1) - y0,
                                 static_cast<std::int64_t>(x1) - x0);
            x1 = 319;
        }
    }

    // Both ends now lie inside the picture, so the stepping below stays there:
    // every intermediate position lies between the two ends.
    int dx = x1 - x0;
    int dy = y1 - y0;
    const int adx = dx < 0 ? -dx : dx;
    const int ady = dy < 0 ? -dy : dy;
    if (adx < ady) {
        const int step = (dx * 65536) / dy;
        int x = x0 * 65536;
        for (int y = y0; y <= y1; ++y) {
            put_pixel(x >> 16, y, colour, image);
            x += step;
        }
    } else {
        if (x1 < x0) {
            const int tx = x0, ty = y0;
            x0 = x1; y0 = y1;
            x1 = tx; y1 = ty;
            dx = -dx;
            dy = -dy;
        }
        const int step = dx == 0 ? 0 : (dy * 65536) / dx;
        int y = y0 * 65536;
        for (int x = x0; x <= x1; ++x) {
            put_pixel(x, y >> 16, colour, image);
            y += step;
        }
    }
}

void blit_masked(int srcLeft, int srcTop, int srcRight, int srcBottom, int dstLeft, int dstTop,
                 int colour, std::uint8_t* image) {
    if (srcTop > srcBottom) return;
    const auto value = static_cast<std::uint8_t>(colour & 0xFF);
    for (int sy = srcTop; sy <= srcBottom; ++sy) {
        const int dy = dstTop + (sy - srcTop);
        for (int sx = srcLeft; sx <= srcRight; ++sx) {
            const int dx = dstLeft + (sx - srcLeft);
            if (TitlePicture[sy * 320 + sx] == 0) image[dy * 320 + dx] = value;
        }
    }
}

}  // namespace zelkar
