// Lettering cut from the title sheet: every scene paints rectangles of the
// title sheet over its picture during fixed windows of its frames.
#pragma once

#include <cstdint>
#include <limits>
#include <span>

#include "picture/picture.h"

namespace zelkar {

// Last frame of a piece that stays up until the scene ends.
inline constexpr std::int32_t until_the_end = std::numeric_limits<std::int32_t>::max();

struct TitlePiece {
    std::int32_t first_frame, last_frame;  // shown while first_frame <= n <= last_frame
    int left, top, right, bottom;          // in the title sheet, inclusive
    int at_column, at_row;                 // where its top left corner lands
};

// Paints the pieces of `sheet` whose window holds scene frame n, in table
// order, in one colour.
void paint_title_pieces(std::span<const TitlePiece> pieces, const Picture& sheet, std::int32_t n, int colour,
                        Picture& picture);

}  // namespace zelkar
