// Putting the picture and the palette on the display.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace zelkar {

// Copies a 64000-byte picture into the back buffer, row by row at the buffer's pitch.
void present_frame(const std::uint8_t* image);
// Shows the back buffer; restores the chain if the display lost it.
void flip_pages();
// Gives the flip chain its memory back after a loss; the pictures in it are gone
// until the next frame is presented.
DisplayResult restore_surfaces();
// Waits for the vertical blank, then sets all 256 display colours from `table`.
DisplayResult upload_palette(const PaletteEntry* table);

}  // namespace zelkar
