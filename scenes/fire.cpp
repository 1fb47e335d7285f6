// Scene A: fifteen drifting glows over a fire, with the title pieces.
#include "scenes/fire.h"

#include <cmath>
#include <cstring>

#include "scenes/palettes.h"

namespace zelkar {

namespace {

constexpr int fire_top = 160;     // first picture row the fire covers
constexpr int fire_bottom = 199;  // last picture row the fire covers
constexpr int seed_row = 200;     // rows 200 and 201 hold the seeds
constexpr int cooling_rows_end = 180;  // rows 160..179 lose a step of heat, rows from 180 on do not
constexpr int title_colour = 254;

// One term of a path: amplitude * sin or cos(T / divisor). The division is a
// multiplication by the reciprocal, which for a whole divisor is rounded to
// single precision and for a half one kept in double; on some frames that
// choice moves a glow by a pixel.
struct Wave {
    double amplitude;
    double divisor;
};

double reciprocal(double divisor) {
    if (divisor == std::floor(divisor)) return 1.0f / static_cast<float>(divisor);
    return 1.0 / divisor;
}

double sine(double t, Wave w) { return w.amplitude * std::sin(t * reciprocal(w.divisor)); }
double cosine(double t, Wave w) { return w.amplitude * std::cos(t * reciprocal(w.divisor)); }

// A cluster centre: column + amplitude * sin(T / divisor),
// row + amplitude * cos(T / divisor).
struct Centre {
    double column;
    Wave x;
    double row;
    Wave y;
};

constexpr Centre centres[3] = {
    {160, {15, 28}, 60, {10, 26}},
    {190, {15, 23}, 40, {10, 27}},
    {220, {15, 25}, 80, {10, 29}},
};

struct GlowPath {
    int centre;  // index into centres
    Wave x;  // x offset: amplitude * sin(T / divisor)
    Wave y;  // y offset: amplitude * cos(T / divisor)
};

constexpr GlowPath glow_paths[glow_count] = {
    {0, {18, 25}, {18, 25}},     {0, {18, 24}, {18, 26}},     {0, {18, 23}, {18, 26.5}},
    {0, {10, 23}, {10, 20}},     {0, {10, 24}, {10, 20.5}},   {1, {18, 26}, {18, 22}},
    {1, {18, 27}, {18, 23.5}},   {1, {18, 27.5}, {18, 23}},   {1, {10, 26.5}, {10, 25}},
    {1, {10, 26}, {10, 25.5}},   {2, {18, 21}, {18, 21.5}},   {2, {18, 22}, {18, 22.5}},
    {2, {18, 23}, {18, 23.5}},   {2, {10, 29}, {10, 28.5}},   {2, {10, 29.5}, {10, 28.5}},
};

}  // namespace

void glow_positions(std::int32_t n, GlowPosition (&positions)[glow_count]) {
    const double t = static_cast<float>(n + 500);  // the animation time T, in single precision
    double column[3];
    double row[3];
    for (int c = 0; c < 3; ++c) {
        column[c] = centres[c].column + sine(t, centres[c].x);
        row[c] = centres[c].row + cosine(t, centres[c].y);
    }
    for (int g = 0; g < glow_count; ++g) {
        const GlowPath& path = glow_paths[g];
        // Summed in double, then truncated (every sum is positive).
        positions[g].x = static_cast<int>(column[path.centre] + sine(t, path.x));
        positions[g].y = static_cast<int>(row[path.centre] + cosine(t, path.y));
    }
}

void add_glow(int x, int y, Picture& picture) {
    // The sprite's first row starts 240 bytes past (x, y): one row down, 80 columns left.
    std::uint8_t* target = picture.data() + 320 * y + x + 240;
    const std::uint8_t* source = glow_sprite;
    for (int row = 0; row < 60; ++row, target += 320, source += 80)
        for (int column = 0; column < 80; ++column)
            target[column] = static_cast<std::uint8_t>(target[column] + source[column]);
}

FireScene::FireScene(const Picture& title_sheet) : title_sheet_(title_sheet), palette_(fire_palette()) {}

void FireScene::start() {
    fire_buffer_.fill(0);
    fire_next_buffer_.fill(0);
}

void FireScene::draw_title(std::int32_t n, Picture& picture) const {
    paint_title_pieces(title_pieces, title_sheet_, n, title_colour, picture);
}

void FireScene::fire_sparks() {
    std::uint8_t* seeds = fire_next_buffer_.data() + seed_row * 320;
    for (int c = 0; c < 320; ++c) {
        seeds[c] = static_cast<std::uint8_t>(random_.next() % 50 + 1);
        seeds[320 + c] = static_cast<std::uint8_t>(random_.next() % 50 + 1);
    }
    // A 3 x 3 spark centred on row 201, addressed linearly: at the first and
    // last columns it runs over into the neighbouring row's other end.
    const int centre = (seed_row + 1) * 320 + random_.next() % 320;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) fire_next_buffer_[centre + dy * 320 + dx] = 55;
}

void FireScene::fire_step() {
    const std::uint8_t* heat = fire_buffer_.data();
    std::uint8_t* next = fire_next_buffer_.data();
    // Each cell averages the three cells below it and the one two rows below;
    // the neighbours of the first and last columns are taken linearly. The
    // cooled rows lose a step of heat where they have any. Two plain loops,
    // one per kind of row, so that the compiler can work on many cells at once.
    const auto average = [heat](int at) {
        const int below = at + 320;
        return (heat[below - 1] + heat[below] + heat[below + 1] + heat[below + 320]) / 4;
    };
    for (int at = fire_top * 320; at < cooling_rows_end * 320; ++at) {
        const int a = average(at);
        next[at] = static_cast<std::uint8_t>(a != 0 ? a - 1 : 0);
    }
    for (int at = cooling_rows_end * 320; at < (fire_bottom + 1) * 320; ++at)
        next[at] = static_cast<std::uint8_t>(average(at));
}

void FireScene::draw(std::int32_t frame, Picture& picture) {
    GlowPosition glows[glow_count];
    glow_positions(frame, glows);
    for (const GlowPosition& glow : glows) add_glow(glow.x, glow.y, picture);
    draw_title(frame, picture);

    fire_sparks();
    fire_step();
    constexpr std::size_t fire_start = fire_top * 320;
    std::memcpy(picture.data() + fire_start, fire_next_buffer_.data() + fire_start,
                (fire_bottom + 1 - fire_top) * 320);
    std::memcpy(fire_buffer_.data() + fire_start, fire_next_buffer_.data() + fire_start,
                (seed_row + 2 - fire_top) * 320);
}

}  // namespace zelkar
