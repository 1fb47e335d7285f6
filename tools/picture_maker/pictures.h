// The show's built-in pictures, drawn from the descriptions in this folder.
#pragma once

#include "image_files.h"
#include "lettering.h"

namespace picture_maker {

// 320 x 200: lettering 0 on background 255, every phrase in its own box.
IndexedImage make_title_sheet(Font& font);

// 128 x 128: a shaded cartoon face on background 0, with its own palette.
IndexedImage make_texture();

// 80 x 60 additive glow spot, values 0..30, row-major.
Bytes make_glow_sprite();

// The program's icon in 16 colours, drawn at `size` x `size` pixels: 32, or 16
// for the smallest size. Larger sizes are these scaled up.
IndexedImage make_icon(Font& font, int size);

// Each pixel becomes a block of `factor` x `factor`: sharp pixels at any whole size.
IndexedImage scale_up(const IndexedImage& image, int factor);

}  // namespace picture_maker
