// Scene D's own table, state and drawing steps, open to the tests.
#pragma once

#include <cstdint>

namespace zelkar {

// Wave values 0..79 by 8-bit index, falling to 0 around index 128.
extern std::int32_t PlasmaWave[256];

struct PlasmaState {
    // Start indices of the two row and two column lookups; only their low 8 bits
    // index PlasmaWave. Zero at program start and only ever moved on.
    std::int32_t row_phase_a = 0;
    std::int32_t row_phase_b = 0;
    std::int32_t column_phase_a = 0;
    std::int32_t column_phase_b = 0;
    // Drives row_phase_b and column_phase_a; a triangle between -5 and 5.
    std::int32_t plasma_speed = 0;
    // +1 or -1, added to plasma_speed every 20th frame.
    std::int32_t speed_step = 0;
    // Changes of plasma_speed since speed_step last turned, 0..10.
    std::int32_t speed_changes = 0;
};
extern PlasmaState plasma;

// Fills PlasmaWave.
void build_plasma_table();
// Overwrites the whole FrameBuffer with the plasma of the current phases.
void plasma_frame();

}  // namespace zelkar
