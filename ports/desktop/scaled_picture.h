// The 320 x 200 picture enlarged on the CPU: where it goes in a window of a
// given size (4:3, centred, as large as fits, black around it) and its
// palette indices expanded to 32-bit pixels straight at that size, nearest
// neighbour through a column map and a row map made once per size. Free of
// SDL: the live platform hands in the window's pixels and the 32-bit colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/picture.h"

namespace zelkar {

// A rectangle in window pixels.
struct PixelBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelBox&) const = default;
};

// The picture's place in a window of that size: a 4:3 box (a source row 1.2
// times as tall as a column is wide) filling the window's height or width,
// centred, with the same whole-pixel rounding as the renderer's letterbox.
PixelBox place_picture(int window_width, int window_height);

// The largest whole n, from 1 to `most`, for which a window of 320n x 240n
// with its frame (`frame_width` and `frame_height` added) fits a screen area
// of `usable_width` x `usable_height`; 1 if none does.
int fitting_window_scale(int usable_width, int usable_height, int frame_width, int frame_height, int most);

// Rows of the shown picture written by one expansion: `count` rows from `first`.
struct RowBand {
    int first = 0;
    int count = 0;
    bool operator==(const RowBand&) const = default;
};

// 32-bit pixel values of the 256 palette entries, in the window's format.
using PixelColours = std::array<std::uint32_t, 256>;

class PictureScaler {
public:
    // Makes the maps for a picture shown `width` x `height` (0 x 0: nothing
    // shown). Allocates only when the size changes; the next expansion writes
    // every row.
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    // The source column of each shown column and the source row of each shown
    // row: the one under the shown pixel's centre.
    std::span<const std::uint16_t> columns() const { return columns_; }
    std::span<const std::uint16_t> rows() const { return rows_; }

    // The next expansion writes every row, whatever it held before (after
    // the window's pixels were lost or painted over).
    void forget() { have_last_ = false; }

    // Writes the shown picture to `out` (its top-left pixel; rows `pitch`
    // bytes apart), only the rows whose source row or colours changed since
    // the last expansion. Returns the bands of shown rows written, fewest
    // possible, top to bottom.
    std::span<const RowBand> expand(const Picture& picture, const PixelColours& colours, std::uint8_t* out,
                                    std::ptrdiff_t pitch);

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint16_t> columns_;
    std::vector<std::uint16_t> rows_;
    std::array<int, screen_height + 1> first_row_{};  // the first shown row of each source row
    std::array<std::uint32_t, screen_width> line_{};  // one source row in 32 bits
    std::array<RowBand, screen_height> bands_{};
    Picture last_{};
    PixelColours last_colours_{};
    bool have_last_ = false;
};

}  // namespace zelkar
