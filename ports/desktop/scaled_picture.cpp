#include "ports/desktop/scaled_picture.h"

#include <cstring>

// The two loops of the expansion are built twice, with 32-byte gathers and
// plain, the processor's fit picked when the program loads (GCC on ELF
// x86-64, as the scenes' own such paths; elsewhere the plain one alone).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_ADDRESS__)
#define ZELKAR_GATHERS __attribute__((target_clones("avx2", "default")))
#else
#define ZELKAR_GATHERS
#endif

namespace zelkar {

namespace {

// One source row through the colours. No pointer overlaps another.
ZELKAR_GATHERS void colour_row(const std::uint8_t* __restrict in, const std::uint32_t* __restrict colours,
                               std::uint32_t* __restrict out) {
    for (int x = 0; x < screen_width; ++x) out[x] = colours[in[x]];
}

// The coloured source row widened through the column map.
ZELKAR_GATHERS void widen_row(const std::uint32_t* __restrict line, const std::uint16_t* __restrict columns, int width,
                              std::uint32_t* __restrict out) {
    for (int x = 0; x < width; ++x) out[x] = line[columns[x]];
}

// The source index under the centre of shown pixel `at` of `shown`, for a
// source `source` long: floor((at + 1/2) x source / shown), exactly.
std::uint16_t under_centre(int at, int shown, int source) {
    return static_cast<std::uint16_t>((2 * static_cast<std::int64_t>(at) + 1) * source / (2 * static_cast<std::int64_t>(shown)));
}

}  // namespace

PixelBox place_picture(int window_width, int window_height) {
    if (window_width <= 0 || window_height <= 0) return {};
    // 320 x 240 units: wider windows get bars left and right, taller ones above and below.
    if (static_cast<std::int64_t>(window_width) * 3 > static_cast<std::int64_t>(window_height) * 4) {
        const int width = static_cast<int>(static_cast<std::int64_t>(window_height) * 4 / 3);
        return {(window_width - width) / 2, 0, width, window_height};
    }
    const int height = static_cast<int>(static_cast<std::int64_t>(window_width) * 3 / 4);
    return {0, (window_height - height) / 2, window_width, height};
}

int fitting_window_scale(int usable_width, int usable_height, int frame_width, int frame_height, int most) {
    int scale = 1;
    while (scale < most && screen_width * (scale + 1) + frame_width <= usable_width &&
           240 * (scale + 1) + frame_height <= usable_height) {
        ++scale;
    }
    return scale;
}

void PictureScaler::resize(int width, int height) {
    if (width <= 0 || height <= 0) width = height = 0;
    have_last_ = false;
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    columns_.resize(static_cast<std::size_t>(width));
    rows_.resize(static_cast<std::size_t>(height));
    for (int x = 0; x < width; ++x) columns_[static_cast<std::size_t>(x)] = under_centre(x, width, screen_width);
    for (int y = 0; y < height; ++y) rows_[static_cast<std::size_t>(y)] = under_centre(y, height, screen_height);
    // The map only grows, so each source row owns one run of shown rows (maybe none).
    int y = 0;
    for (int source = 0; source <= screen_height; ++source) {
        while (y < height && rows_[static_cast<std::size_t>(y)] < source) ++y;
        first_row_[static_cast<std::size_t>(source)] = y;
    }
}

std::span<const RowBand> PictureScaler::expand(const Picture& picture, const PixelColours& colours, std::uint8_t* out,
                                               std::ptrdiff_t pitch) {
    const bool all = !have_last_ || colours != last_colours_;
    const std::size_t row_bytes = static_cast<std::size_t>(width_) * 4;
    const std::uint16_t* columns = columns_.data();
    std::size_t band_count = 0;
    for (int source = 0; source < screen_height; ++source) {
        const int first = first_row_[static_cast<std::size_t>(source)];
        const int end = first_row_[static_cast<std::size_t>(source) + 1];
        if (first == end) continue;
        const std::uint8_t* in = picture.data() + source * screen_width;
        if (!all && std::memcmp(in, last_.data() + source * screen_width, screen_width) == 0) continue;

        colour_row(in, colours.data(), line_.data());
        auto* row = reinterpret_cast<std::uint32_t*>(out + first * pitch);
        widen_row(line_.data(), columns, width_, row);
        for (int y = first + 1; y < end; ++y) std::memcpy(out + y * pitch, row, row_bytes);

        if (band_count > 0 && bands_[band_count - 1].first + bands_[band_count - 1].count == first) {
            bands_[band_count - 1].count += end - first;
        } else {
            bands_[band_count++] = {first, end - first};
        }
    }
    last_ = picture;
    last_colours_ = colours;
    have_last_ = true;
    return {bands_.data(), band_count};
}

}  // namespace zelkar
