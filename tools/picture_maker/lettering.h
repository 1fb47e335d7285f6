// Lettering set in a TrueType font with FreeType and cut to two values.
#pragma once

#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace picture_maker {

// A cut-out of lettering: true where the glyphs cover a pixel at least half.
// Cropped to the ink, so width and height are the ink's extent.
struct InkMask {
    int width = 0;
    int height = 0;
    std::vector<bool> ink;  // row-major
    bool at(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x]; }
};

class Font {
public:
    explicit Font(const std::string& path);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The text set at a pixel size of `em_width` x `em_height` (the width may
    // differ from the height, which condenses or widens the letters).
    InkMask set(const std::string& text, int em_width, int em_height);

    // The largest setting of `text` whose ink fits `box_width` x `box_height`:
    // the tallest size first, condensed down to `narrowest` times its height
    // before a smaller size is tried.
    InkMask fit(const std::string& text, int box_width, int box_height, double narrowest);

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace picture_maker
