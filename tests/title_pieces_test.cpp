// The lettering of every scene: its title pieces, painted by
// paint_title_pieces from the scene's own table in the scene's colour, each
// only within its frame window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "picture/picture.h"
#include "scenes/fire.h"
#include "scenes/plasma.h"
#include "scenes/solids.h"
#include "scenes/textured_cube.h"

namespace zelkar::testing {
namespace {

// Frame n of a scene over a title sheet that is lettering everywhere, so that
// every piece shown fills its whole rectangle.
using DrawFrame = std::function<void(std::int32_t n, Picture& picture)>;

struct Window {
    std::int32_t n;
    int lettered;  // pixels in the scene's colour: the areas of the pieces shown
};
struct Spot {
    std::int32_t n;
    int x, y;
    bool lettered;
};
struct SceneTitles {
    const char* scene;
    int colour;
    DrawFrame draw;
    std::vector<Window> windows;
    std::vector<Spot> corners;  // a piece's first and last pixel, and one just past it
};

// The lettering sheet and the blank inputs behind each scene: nothing but the
// lettering shows in the scene's colour. Scene A's glows add up to any
// value, so only its lettering step is drawn.
const Picture& lettering_sheet() {
    static const Picture sheet{};
    return sheet;
}

DrawFrame fire_titles() {
    auto scene = std::make_shared<FireScene>(lettering_sheet());
    return [scene](std::int32_t n, Picture& picture) { scene->draw_title(n, picture); };
}

// Scenes B to D through their whole frame, started once as on their first frame.
template <typename MakeScene>
DrawFrame whole_frames(MakeScene make) {
    std::shared_ptr<Scene> scene = make();
    scene->start();
    return [scene](std::int32_t n, Picture& picture) { scene->draw(n, picture); };
}

TEST(TitlePieces, EachScenesPiecesInTheirWindows) {
    static const Texture blank_texture{};  // scene C's cube all colour 0
    static const PlasmaWave flat_wave{};   // scene D's plasma all 0, its star 121
    // Worked areas: piece width x height, the bounds included.
    const SceneTitles scenes[] = {
        // 945 = 63 x 15 from 264, + 1575 = 105 x 15 from 529, + 2226 = 159 x 14
        // from 651, all to 799; then 1710 = 114 x 15 for 801..1199.
        {"A fire",
         254,
         fire_titles(),
         {{0, 0},
          {263, 0},
          {264, 945},
          {528, 945},
          {529, 2520},
          {650, 2520},
          {651, 4746},
          {799, 4746},
          {800, 0},
          {801, 1710},
          {1199, 1710},
          {1200, 0}},
         {{799, 160, 25, true},
          {799, 222, 39, true},
          {799, 160, 65, true},
          {799, 318, 78, true},
          {799, 319, 78, false},
          {1199, 120, 70, true},
          {1199, 233, 84, true},
          {1199, 234, 84, false}}},
        // 672 = 48 x 14 from 201, + 350 = 25 x 14 from 501, + 616 = 44 x 14 from 801, all to 1499.
        {"B solids",
         1,
         whole_frames([] { return std::make_shared<SolidsScene>(lettering_sheet()); }),
         {{200, 0}, {201, 672}, {500, 672}, {501, 1022}, {800, 1022}, {801, 1638}, {1499, 1638}, {1500, 0}},
         {{1499, 220, 20, true},
          {1499, 267, 33, true},
          {1499, 268, 33, false},
          {1499, 235, 44, true},
          {1499, 259, 57, true},
          {1499, 220, 64, true},
          {1499, 263, 77, true},
          {1499, 263, 78, false}}},
        // 2170 = 155 x 14 and 530 = 53 x 10, both for 401..899.
        {"C textured cube",
         240,
         whole_frames([] { return std::make_shared<TexturedCubeScene>(lettering_sheet(), blank_texture); }),
         {{0, 0}, {400, 0}, {401, 2700}, {899, 2700}, {900, 0}},
         {{401, 100, 20, true},
          {401, 254, 33, true},
          {401, 140, 44, true},
          {401, 192, 53, true},
          {401, 192, 54, false}}},
        // 1152 = 64 x 18 for 101..389; + 1105 = 65 x 17 and 300 = 20 x 15 for
        // 111..249; + 975 = 65 x 15, 1110 = 74 x 15, 470 = 47 x 10 and 1020 =
        // 60 x 17 for 251..389; from 391 on 945 = 63 x 15 and 616 = 44 x 14.
        {"D plasma",
         128,
         whole_frames([] { return std::make_shared<PlasmaScene>(lettering_sheet(), flat_wave); }),
         {{100, 0},
          {101, 1152},
          {110, 1152},
          {111, 2557},
          {249, 2557},
          {250, 1152},
          {251, 4727},
          {389, 4727},
          {390, 0},
          {391, 1561},
          {5000, 1561},
          {until_the_end, 1561}},
         {{5000, 100, 80, true},
          {5000, 162, 94, true},
          {5000, 190, 81, true},
          {5000, 233, 94, true},
          {5000, 190, 80, false}}},
    };
    static Picture picture;
    for (const SceneTitles& s : scenes) {
        SCOPED_TRACE(s.scene);
        for (const Window& w : s.windows) {
            picture.fill(0);
            s.draw(w.n, picture);
            EXPECT_EQ(std::count(picture.begin(), picture.end(), s.colour), w.lettered) << "n = " << w.n;
        }
        for (const Spot& c : s.corners) {
            picture.fill(0);
            s.draw(c.n, picture);
            EXPECT_EQ(picture[c.y * screen_width + c.x] == s.colour, c.lettered)
                << "n = " << c.n << " at (" << c.x << ", " << c.y << ")";
        }
    }
}

}  // namespace
}  // namespace zelkar::testing
