// Scene A: fifteen drifting glows over a fire, with the title pieces.
#pragma once

#include <array>
#include <cstdint>

#include "assets/pcx.h"
#include "picture/picture.h"
#include "scenes/scene.h"
#include "scenes/title_pieces.h"

namespace zelkar {

// The fire's heat: 320 columns x 224 rows, row-major like a picture (fire row
// r lies on picture row r). Only rows 160..201 take part; the rows below give
// the spark's lowest cells somewhere to land.
inline constexpr int fire_buffer_bytes = 320 * 224;
using FireBuffer = std::array<std::uint8_t, fire_buffer_bytes>;

// The show's own random numbers, the same sequence on every machine and C
// library: a linear congruential generator, never seeded, results 0..32767.
class FireRandom {
public:
    // state = state * 214013 + 2531011 (mod 2^32); the result is bits 16..30.
    int next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }

private:
    std::uint32_t state_ = 1;
};

struct GlowPosition {
    int x;
    int y;
};
inline constexpr int glow_count = 15;

// Where the fifteen glows stand on scene frame n.
void glow_positions(std::int32_t n, GlowPosition (&positions)[glow_count]);

// Adds the glow sprite into the picture, byte by byte with 8-bit wrap-around,
// over columns x - 80..x - 1 and rows y + 1..y + 60.
void add_glow(int x, int y, Picture& picture);

class FireScene final : public Scene {
public:
    // The pieces of the title sheet the scene paints, in colour 254.
    static constexpr TitlePiece title_pieces[] = {
        {264, 799, 6, 5, 68, 19, 160, 25},
        {529, 799, 71, 6, 175, 20, 160, 45},
        {651, 799, 5, 22, 163, 35, 160, 65},
        {801, 1199, 177, 6, 290, 20, 120, 70},
    };

    explicit FireScene(const Picture& title_sheet = title_picture());

    const Palette& palette() const override { return palette_; }
    // Both fire buffers go back to 0: the fire starts cold.
    void start() override;
    // Glows, lettering, then the fire over the bottom 40 rows.
    void draw(std::int32_t frame, Picture& picture) override;

    // The steps of a frame, open to the tests.
    // Paints the title pieces whose frame window contains n.
    void draw_title(std::int32_t n, Picture& picture) const;
    // Random heat 1..50 into seed rows 200 and 201 of the next buffer, and one
    // spark of 55, all drawn from the scene's own generator.
    void fire_sparks();
    // The next fire rows 160..199 from the fire buffer into the next buffer.
    void fire_step();
    // FireBuffer: the heat as of the end of the previous frame.
    FireBuffer& fire_buffer() { return fire_buffer_; }
    // FireNextBuffer: the heat being computed this frame: seed rows 200..201
    // and fire rows 160..199.
    FireBuffer& fire_next_buffer() { return fire_next_buffer_; }

private:
    const Picture& title_sheet_;
    Palette palette_;
    FireBuffer fire_buffer_{};
    FireBuffer fire_next_buffer_{};
    FireRandom random_;
};

}  // namespace zelkar
