// Scene A's own buffers and drawing steps, open to the tests.
#pragma once

#include <cstdint>

namespace zelkar {

// The fire's heat: 320 columns x 224 rows, row-major like the FrameBuffer
// (fire row r lies on picture row r). Only rows 160..201 take part; the rows
// below give the spark's lowest cells somewhere to land.
inline constexpr int fire_buffer_bytes = 320 * 224;
// The heat as of the end of the previous frame.
extern std::uint8_t FireBuffer[fire_buffer_bytes];
// The heat being computed this frame: seed rows 200..201 and fire rows 160..199.
extern std::uint8_t FireNextBuffer[fire_buffer_bytes];

struct GlowPosition {
    int x;
    int y;
};
inline constexpr int glow_count = 15;

// Where the fifteen glows stand on scene frame n.
void glow_positions(std::int32_t n, GlowPosition (&positions)[glow_count]);

// Adds the GlowSprite into the FrameBuffer, byte by byte with 8-bit
// wrap-around, over columns x - 80..x - 1 and rows y + 1..y + 60.
void add_glow(int x, int y);

// Paints the title pieces whose frame window contains n, in colour 254.
void draw_intro_title(std::int32_t n);

// Random heat 1..50 into seed rows 200 and 201, and one spark of 55.
void fire_sparks();

// The next fire rows 160..199 from the FireBuffer into the FireNextBuffer.
void fire_step();

}  // namespace zelkar
