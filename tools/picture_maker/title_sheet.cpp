// The title sheet. The scenes cut fixed rectangles out of it, so every phrase
// is set inside a box that lies within its rectangle with a pixel to spare:
//
//   scene A  (6,5)-(68,19) (71,6)-(175,20) (5,22)-(163,35) (177,6)-(290,20)
//   scene B  (168,22)-(215,35) (221,22)-(245,35) (252,22)-(295,35)
//   scene C  (1,38)-(155,51) (159,42)-(211,51)
//   scene D  (1,52)-(64,69) (72,54)-(136,70) (129,54)-(148,68) (149,54)-(213,68)
//            (216,54)-(289,68) (1,75)-(47,84) (48,72)-(107,88)
//            and again (6,5)-(68,19) and (120,22)-(163,35)
//
// Scene D shows columns 120..163 of scene A's third rectangle on their own, so
// that rectangle is set as two phrases, the second one alone in those columns.
// Scene D's (72,54)-(136,70) and (129,54)-(148,68) share columns 129..136;
// they are left blank there, so each piece shows only its own name.
#include <cstdint>

#include "pictures.h"

namespace picture_maker {

namespace {

struct Phrase {
    int left, top, right, bottom;  // the box the ink must stay in, inclusive
    const char* text;
    double narrowest;  // how far the letters may be condensed
};

constexpr Phrase phrases[] = {
    // Scene A: the title and the credits.
    {7, 6, 67, 18, "ZELKAR", 0.7},
    {72, 7, 174, 19, "40QD INTRO", 0.7},
    {6, 23, 116, 34, "CODE & GFX BY", 0.7},
    {121, 23, 162, 34, "MOTH", 0.7},
    {178, 7, 289, 19, "MUSIC BY HOLM", 0.7},
    // Scene B: a tag line of three words.
    {169, 23, 214, 34, "KEEP", 0.7},
    {222, 23, 244, 34, "IT", 0.7},
    {253, 23, 294, 34, "RAW", 0.7},
    // Scene C: one line in two pieces.
    {2, 39, 154, 50, "A FACE ON EVERY", 0.7},
    {160, 43, 210, 50, "SIDE", 0.7},
    // Scene D: greetings.
    {2, 53, 63, 68, "GREETS", 0.7},
    {73, 55, 128, 69, "ORBIT", 0.7},
    {137, 55, 147, 67, "K2", 0.5},
    {150, 55, 212, 67, "MIRAGE", 0.7},
    {217, 55, 288, 67, "SPECTRA", 0.7},
    {2, 76, 46, 83, "CREW", 0.7},
    {49, 73, 106, 87, "TANGO", 0.7},
};

}  // namespace

IndexedImage make_title_sheet(Font& font) {
    IndexedImage sheet;
    sheet.width = 320;
    sheet.height = 200;
    sheet.pixels.assign(320 * 200, 255);
    // Its palette is never shown; a grey ramp keeps the file viewable.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) sheet.palette.push_back(static_cast<std::uint8_t>(i));

    for (const Phrase& phrase : phrases) {
        const int box_width = phrase.right - phrase.left + 1;
        const int box_height = phrase.bottom - phrase.top + 1;
        const InkMask mask = font.fit(phrase.text, box_width, box_height, phrase.narrowest);
        const int left = phrase.left + (box_width - mask.width) / 2;
        const int top = phrase.top + (box_height - mask.height) / 2;
        for (int y = 0; y < mask.height; ++y)
            for (int x = 0; x < mask.width; ++x)
                if (mask.at(x, y)) sheet.pixels[static_cast<std::size_t>(top + y) * 320 + left + x] = 0;
    }
    return sheet;
}

}  // namespace picture_maker
