#include "raster/primitives.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace zelkar {

namespace {

// Truncates toward zero, pinned to the int range first so that no value
// (however far off-screen) makes the conversion undefined.
int truncate_to_int(double value) {
    if (value >= 2147483647.0) return 2147483647;
    if (value > -2147483648.0) return static_cast<int>(value);
    return -2147483647 - 1;
}

// Where the line from (a0, b0) to (a1, b1) meets a = target, as a b coordinate:
// b0 + (target - a0) * (b1 - b0) / (a1 - a0), truncated toward zero. The
// differences are taken in 64 bits (two ints can be 2^32 apart) and the
// product in double, exact for every end point of 16 bits; beyond that it is
// only rounded, never undefined.
int cut(int a0, int b0, int a1, int b1, int target) {
    const double along = static_cast<double>(static_cast<std::int64_t>(target) - a0);
    const double across = static_cast<double>(static_cast<std::int64_t>(b1) - b0);
    const double span = static_cast<double>(static_cast<std::int64_t>(a1) - a0);
    return truncate_to_int(static_cast<double>(b0) + along * across / span);
}

// Cuts the line to the picture: false when none of it lies there; else both
// ends inside it, the first on the upper row (or the same one), and every
// position between them inside as well.
bool clip_line(int& x0, int& y0, int& x1, int& y1) {
    if (y0 > y1) {
        const int tx = x0, ty = y0;
        x0 = x1; y0 = y1;
        x1 = tx; y1 = ty;
    }
    if (y1 < 0 || y0 > 199) return false;

    // Clip to rows 0..199 (x found where the line crosses the row), then to
    // columns 0..319 (y found where it crosses the column).
    if (y0 < 0) {
        x0 = cut(y0, x0, y1, x1, 0);
        y0 = 0;
    }
    if (y1 > 199) {
        x1 = cut(y0, x0, y1, x1, 199);
        y1 = 199;
    }

    if (x0 > x1) {
        if (x0 < 0 || x1 > 319) return false;
        if (x0 > 319) {
            y0 = cut(x0, y0, x1, y1, 319);
            x0 = 319;
        }
        if (x1 < 0) {
            y1 = cut(x0, y0, x1, y1, 0);
            x1 = 0;
        }
    }
    if (x0 <= x1) {
        if (x0 > 319 || x1 < 0) return false;
        if (x0 < 0) {
            y0 = cut(x0, y0, x1, y1, 0);
            x0 = 0;
        }
        if (x1 > 319) {
            y1 = cut(x0, y0, x1, y1, 319);
            x1 = 319;
        }
    }
    return true;
}

}  // namespace

void draw_line(int x0, int y0, int x1, int y1, int colour, Picture& picture) {
    // Both ends then lie inside the picture, so the stepping below stays there:
    // every intermediate position lies between the two ends.
    if (!clip_line(x0, y0, x1, y1)) return;
    const auto value = static_cast<std::uint8_t>(colour & 0xFF);
    int dx = x1 - x0;
    int dy = y1 - y0;
    const int adx = dx < 0 ? -dx : dx;
    const int ady = dy < 0 ? -dy : dy;
    if (adx < ady) {
        const int step = (dx * 65536) / dy;
        int x = x0 * 65536;
        // One row down per pixel: the row's start moves by a whole row.
        // Four pixels a round, each placed from the round's start: the same
        // positions as stepping one at a time, which all lie on the line.
        std::uint8_t* row = picture.data() + static_cast<std::ptrdiff_t>(y0) * screen_width;
        int n = y1 - y0 + 1;
        for (; n >= 4; n -= 4) {
            row[x >> 16] = value;
            row[screen_width + ((x + step) >> 16)] = value;
            row[2 * screen_width + ((x + 2 * step) >> 16)] = value;
            row[3 * screen_width + ((x + 3 * step) >> 16)] = value;
            row += 4 * screen_width;
            x += 4 * step;
        }
        for (; n > 0; --n) {
            row[x >> 16] = value;
            row += screen_width;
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
        std::uint8_t* column = picture.data() + x0;
        const auto row_of = [](int fixed) { return static_cast<std::ptrdiff_t>(fixed >> 16) * screen_width; };
        int n = x1 - x0 + 1;
        for (; n >= 4; n -= 4) {
            column[row_of(y)] = value;
            column[1 + row_of(y + step)] = value;
            column[2 + row_of(y + 2 * step)] = value;
            column[3 + row_of(y + 3 * step)] = value;
            column += 4;
            y += 4 * step;
        }
        for (; n > 0; --n) {
            column[row_of(y)] = value;
            ++column;
            y += step;
        }
    }
}

void blit_masked(const Picture& sheet, int source_left, int source_top, int source_right, int source_bottom,
                 int destination_left, int destination_top, int colour, Picture& picture) {
    if (source_top > source_bottom) return;
    const auto value = static_cast<std::uint8_t>(colour & 0xFF);
    const int width = source_right - source_left + 1;
    if (width <= 0) return;  // no columns
    for (int sy = source_top; sy <= source_bottom; ++sy) {
        const int dy = destination_top + (sy - source_top);
        const std::uint8_t* in = sheet.data() + static_cast<std::ptrdiff_t>(sy) * screen_width + source_left;
        std::uint8_t* out = picture.data() + static_cast<std::ptrdiff_t>(dy) * screen_width + destination_left;
        // Every byte of the row is written, most with the value it had, so
        // the row goes through as a whole rather than pixel by pixel.
        for (int i = 0; i < width; ++i) out[i] = in[i] == 0 ? value : out[i];
    }
}

// ----------------------------------------------------------- Plain forms

void plain_draw_line(int x0, int y0, int x1, int y1, int colour, Picture& picture) {
    if (!clip_line(x0, y0, x1, y1)) return;
    const int dx = x1 - x0, dy = y1 - y0;
    if ((dx < 0 ? -dx : dx) < (dy < 0 ? -dy : dy)) {
        // Steep: one pixel a row, x stepped in 16.16.
        const int step = (dx * 65536) / dy;
        int x = x0 * 65536;
        for (int y = y0; y <= y1; ++y) {
            put_pixel(x >> 16, y, colour, picture);
            x += step;
        }
        return;
    }
    // Flat: one pixel a column from the left end, y stepped in 16.16.
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int step = x1 == x0 ? 0 : ((y1 - y0) * 65536) / (x1 - x0);
    int y = y0 * 65536;
    for (int x = x0; x <= x1; ++x) {
        put_pixel(x, y >> 16, colour, picture);
        y += step;
    }
}

void plain_blit_masked(const Picture& sheet, int source_left, int source_top, int source_right, int source_bottom,
                       int destination_left, int destination_top, int colour, Picture& picture) {
    for (int sy = source_top; sy <= source_bottom; ++sy)
        for (int sx = source_left; sx <= source_right; ++sx)
            if (sheet[static_cast<std::size_t>(sy * screen_width + sx)] == 0)
                put_pixel(destination_left + sx - source_left, destination_top + sy - source_top, colour, picture);
}

}  // namespace zelkar
