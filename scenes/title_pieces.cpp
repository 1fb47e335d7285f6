#include "scenes/title_pieces.h"

#include "display/frame_buffer.h"
#include "raster/primitives.h"

namespace zelkar {

void paint_title_pieces(std::span<const TitlePiece> pieces, std::int32_t n, int colour) {
    for (const TitlePiece& piece : pieces) {
        if (n < piece.first_frame || n > piece.last_frame) continue;
        blit_masked(piece.left, piece.top, piece.right, piece.bottom, piece.at_column, piece.at_row, colour,
                    FrameBuffer);
    }
}

}  // namespace zelkar
