/*
 * Renders text through FreeType into a one-bit ink mask. The Font owns a library handle and a
 * face, opened in the constructor and released in the destructor. set renders each glyph at a
 * given pixel size onto a coverage canvas, advancing the pen with kerning, then crops to the
 * pixels of coverage 128 or more. fit calls set at shrinking sizes until the mask fits a box.
 */
#include "lettering.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace picture_maker {

Font::Font(const std::string& path) {
    if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("FreeType did not start");
    // The destructor does not run when a constructor throws, so the library handle is freed here
    // by hand.
    if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) {
        FT_Done_FreeType(library_);
        throw std::runtime_error("cannot open the font " + path);
    }
}

Font::~Font() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
}

InkMask Font::set(const std::string& text, int em_width, int em_height) {
    if (FT_Set_Pixel_Sizes(face_, static_cast<FT_UInt>(em_width), static_cast<FT_UInt>(em_height)) != 0)
        throw std::runtime_error("the font cannot take this size");

    // Coverage on a generous canvas; the baseline sits one em below its top.
    const int canvas_width = em_width * 2 * static_cast<int>(text.size() + 2);
    // With em_height 22 the canvas is 44 rows and the baseline sits on row 33.
    const int canvas_height = em_height * 2;
    const int baseline = em_height + em_height / 2;
    std::vector<int> coverage(static_cast<std::size_t>(canvas_width) * canvas_height, 0);

    // The pen starts half an em in, so a first glyph with a negative left bearing still lands on
    // the canvas.
    int pen = em_width / 2;
    FT_UInt previous = 0;
    for (unsigned char c : text) {
        // Each byte is read as unsigned, so bytes above 127 look up codes 128 to 255 rather than
        // negative values.
        const FT_UInt glyph = FT_Get_Char_Index(face_, c);
        if (previous != 0 && FT_HAS_KERNING(face_)) {
            FT_Vector kern{};
            FT_Get_Kerning(face_, previous, glyph, FT_KERNING_DEFAULT, &kern);
            // Kerning and advances are in 26.6 fixed point; shifting right by 6 turns them into
            // whole pixels.
            pen += static_cast<int>(kern.x >> 6);
        }
        if (FT_Load_Glyph(face_, glyph, FT_LOAD_DEFAULT) != 0 ||
            FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0)
            throw std::runtime_error("a glyph would not render");
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int x = pen + slot->bitmap_left + static_cast<int>(col);
                const int y = baseline - slot->bitmap_top + static_cast<int>(row);
                if (x < 0 || y < 0 || x >= canvas_width || y >= canvas_height) continue;
                int& cell = coverage[static_cast<std::size_t>(y) * canvas_width + x];
                // Overlapping glyphs keep the larger coverage instead of summing past 255.
                cell = std::max(cell, static_cast<int>(bitmap.buffer[row * bitmap.pitch + col]));
            }
        }
        pen += static_cast<int>(slot->advance.x >> 6);
        previous = glyph;
    }

    int left = canvas_width, right = -1, top = canvas_height, bottom = -1;
    for (int y = 0; y < canvas_height; ++y) {
        for (int x = 0; x < canvas_width; ++x) {
            if (coverage[static_cast<std::size_t>(y) * canvas_width + x] < 128) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    InkMask mask;
    // Text with no pixel at 128 or above returns an empty mask of width 0.
    if (right < 0) return mask;
    mask.width = right - left + 1;
    mask.height = bottom - top + 1;
    mask.ink.resize(static_cast<std::size_t>(mask.width) * mask.height);
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            mask.ink[static_cast<std::size_t>(y) * mask.width + x] =
                coverage[static_cast<std::size_t>(top + y) * canvas_width + left + x] >= 128;
    return mask;
}

InkMask Font::fit(const std::string& text, int box_width, int box_height, double narrowest) {
    // Heights run from twice the box height down to 4, and for each height widths from square down
    // to the narrowest ratio: for a box of 20 by 22 and 0.8, height 44 tries widths 44 to 36. The
    // first mask that fits wins, so the result is the tallest fitting size, at the widest width
    // for that height.
    for (int height = box_height * 2; height >= 4; --height) {
        const int least = static_cast<int>(std::ceil(height * narrowest));
        for (int width = height; width >= least && width >= 2; --width) {
            InkMask mask = set(text, width, height);
            // An empty mask is never accepted, even though it fits any box.
            if (mask.width > 0 && mask.width <= box_width && mask.height <= box_height) return mask;
        }
    }
    throw std::runtime_error("\"" + text + "\" does not fit its box");
}

}  // namespace picture_maker
