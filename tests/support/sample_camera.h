#pragma once
// The sample level's camera as picture tests use it: moved and turned in
// the running game, and points projected as its 60-degree-high view shows
// them, so that a test computes where a world point lands on the frame.
#include <array>
#include <cmath>
#include <cstdint>

#include "support/sample_capture.h"

namespace zolt::test {

struct FramePixel {
    uint32_t column = 0;
    uint32_t row = 0;  // from the bottom, as GL reads frames back
};

// A point of the camera's space (right of, above and ahead of the eye) on
// a frame of the given size.
inline FramePixel project_camera_point(double right, double up, double ahead, uint32_t width, uint32_t height) {
    const double tan_half_height = std::tan(3.14159265358979 / 6);
    const double tan_half_width = tan_half_height * width / height;
    return {static_cast<uint32_t>((1 + right / (ahead * tan_half_width)) * width / 2),
            static_cast<uint32_t>((1 + up / (ahead * tan_half_height)) * height / 2)};
}

inline std::array<int, 3> read_frame_pixel(const Frame& frame, FramePixel at) {
    const uint8_t* const pixel = frame.rgba.data() + (size_t{at.row} * frame.width + at.column) * 4;
    return {pixel[0], pixel[1], pixel[2]};
}

// In the game: puts the active viewport's camera at the place, turned by
// the rotation (x, y, z, w); nothing without a viewport or camera.
void place_sample_camera(const std::array<double, 3>& place, const std::array<float, 4>& turn);

// In the game: the active viewport's camera's place and turn (x, y, z, w);
// false without a viewport or camera.
bool read_sample_camera(std::array<float, 3>* place, std::array<float, 4>* turn);

// A world point in the camera's space (right, up, ahead) for a camera at
// place turned by turn (x, y, z, w), whose unturned view looks along +Y
// with +Z up.
std::array<double, 3> to_camera_space(const std::array<double, 3>& point, const std::array<float, 3>& place,
                                      const std::array<float, 4>& turn);

}  // namespace zolt::test
