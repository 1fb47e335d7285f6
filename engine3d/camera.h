// The eye and the light a scene draws its objects with.
#pragma once

#include <cmath>
#include <cstdint>

namespace zelkar {

struct Camera {
    // CameraDistance: the eye stands at z = -distance and looks along +z (scenes use 400).
    std::int32_t distance = 0;
    // LightVector: the light's direction in camera space; scenes use (0, 0, -1).
    std::int32_t light_vector[3] = {0, 0, 0};
    // UnitLightVector: light_vector scaled to length 1, written by set_light.
    float unit_light_vector[3] = {0.0f, 0.0f, 0.0f};
};

// The length of the camera's light vector: its squares summed exactly, the
// root taken in single precision.
inline float light_length(const Camera& camera) {
    const std::int32_t* light = camera.light_vector;
    const std::int64_t squares = static_cast<std::int64_t>(light[0]) * light[0] +
                                 static_cast<std::int64_t>(light[1]) * light[1] +
                                 static_cast<std::int64_t>(light[2]) * light[2];
    return std::sqrt(static_cast<float>(squares));
}

// Points the light along (x, y, z): light_vector as given, and
// unit_light_vector the same direction at length 1 (each component times the
// single-precision reciprocal of the length).
inline void set_light(Camera& camera, std::int32_t x, std::int32_t y, std::int32_t z) {
    camera.light_vector[0] = x;
    camera.light_vector[1] = y;
    camera.light_vector[2] = z;
    const float inverse_light = 1.0f / light_length(camera);
    for (int k = 0; k < 3; ++k)
        camera.unit_light_vector[k] = static_cast<float>(camera.light_vector[k]) * inverse_light;
}

// The camera scenes B to D draw with: the eye 400 units before the origin,
// lit from the eye's side (light (0, 0, -1)).
inline Camera scene_camera() {
    Camera camera;
    camera.distance = 400;
    set_light(camera, 0, 0, -1);
    return camera;
}

}  // namespace zelkar
