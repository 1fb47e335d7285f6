// Scene D: a moving plasma under a spinning wireframe star, with greetings.
#pragma once

#include <array>
#include <cstdint>

#include "assets/pcx.h"
#include "engine3d/camera.h"
#include "engine3d/scene_object.h"
#include "picture/picture.h"
#include "scenes/scene.h"
#include "scenes/title_pieces.h"

namespace zelkar {

// Wave values 0..79 by 8-bit index, falling to 0 around index 128 (PlasmaWave).
using PlasmaWave = std::array<std::int32_t, 256>;
// The one plasma wave, built on first use.
const PlasmaWave& plasma_wave();

struct PlasmaState {
    // Start indices of the two row and two column lookups; only their low 8 bits
    // index the wave. Zero when the scene is made and only ever moved on.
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

// Overwrites the whole picture with the plasma of the given phases.
void plasma_frame(const PlasmaWave& wave, const PlasmaState& state, Picture& picture);
// Its plain form, the same picture pixel by pixel: pixel (x, y) sums the wave
// at the low 8 bits of row_phase_a + 2y, row_phase_b + y, column_phase_a + x
// and column_phase_b + x, and shows the sum's low byte, a sum of exactly 255
// as 0. For reading, and for the tests, which compare plasma_frame with it.
void plain_plasma_frame(const PlasmaWave& wave, const PlasmaState& state, Picture& picture);

class PlasmaScene final : public Scene {
public:
    // The pieces of the title sheet the scene paints, in colour 128. Frames
    // 101..389, 111..249, 251..389 and from 391 on: the frames 100, 110, 250
    // and 390 themselves show none of the pieces that start or end there.
    static constexpr TitlePiece greetings[] = {
        {101, 389, 1, 52, 64, 69, 20, 20},
        {111, 249, 72, 54, 136, 70, 70, 45},
        {111, 249, 129, 54, 148, 68, 70, 70},
        {251, 389, 149, 54, 213, 68, 70, 45},
        {251, 389, 216, 54, 289, 68, 70, 70},
        {251, 389, 1, 75, 47, 84, 148, 74},
        {251, 389, 48, 72, 107, 88, 70, 95},
        {391, until_the_end, 6, 5, 68, 19, 100, 80},
        {391, until_the_end, 120, 22, 163, 35, 190, 81},
    };

    explicit PlasmaScene(const Picture& title_sheet = title_picture(), const PlasmaWave& wave = plasma_wave());

    const Palette& palette() const override { return palette_; }
    // Restarts the speed and builds the star afresh; the phases carry on from
    // wherever they stand.
    void start() override;
    // The plasma, the star's edges over it, then the greetings.
    void draw(std::int32_t frame, Picture& picture) override;

    // Open to the tests.
    const PlasmaState& state() const { return state_; }
    const SceneObject& star() const { return star_; }

private:
    void move_plasma();
    void change_speed(std::int32_t frame);

    const Picture& title_sheet_;
    const PlasmaWave& wave_;
    Palette palette_;
    PlasmaState state_{};
    SceneObject star_{};  // the scene's one object, drawn as a wireframe
    Camera camera_{};
};

}  // namespace zelkar
