/*
 * Paints every piece whose frame window holds n by masked blits from the sheet, in table order, so
 * later pieces cover earlier ones.
 */
#include "scenes/title_pieces.h"

#include "raster/primitives.h"

namespace zelkar {

void paint_title_pieces(std::span<const TitlePiece> pieces, const Picture& sheet, std::int32_t n, int colour,
                        Picture& picture) {
    for (const TitlePiece& piece : pieces) {
        // Both ends count: a piece with window 201..1499 shows on frames 201 and 1499.
        if (n < piece.first_frame || n > piece.last_frame) continue;
        blit_masked(sheet, piece.left, piece.top, piece.right, piece.bottom, piece.at_column, piece.at_row, colour,
                    picture);
    }
}

}  // namespace zelkar
