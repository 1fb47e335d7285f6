// The eye and the light a scene draws its objects with.
#pragma once

#include <cstdint>

namespace zelkar {

struct Camera {
    // CameraDistance: the eye stands at z = -distance and looks along +z (scenes use 400).
    std::int32_t distance = 0;
    // LightVector: the light's direction in camera space; scenes use (0, 0, -1).
    std::int32_t light_vector[3] = {0, 0, 0};
    // UnitLightVector: light_vector scaled to length 1, written by compute_normals.
    float unit_light_vector[3] = {0.0f, 0.0f, 0.0f};
};

}  // namespace zelkar
