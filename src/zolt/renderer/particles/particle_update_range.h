#pragma once
// Whether a generator with an update margin is near enough to a camera to be
// simulated this frame. A generator out of range drops its particles at its
// next update and stays suspended until a camera comes back. Main thread,
// before the frame's update list is published.
#include <cstdint>

#include "libs/geometry/vector.h"
#include "zolt/renderer/particles/particle_generator_state.h"

namespace zolt::renderer {

// The cameras of the frame's drawn viewports, in viewport order; drawn is
// false when the frame draws no viewport, and then nothing is measured.
struct UpdateRangeCameras {
    bool drawn = false;
    const geometry::Vector3* positions = nullptr;
    uint32_t count = 0;
};

// Sets state.in_range. default_far_cut is the viewport's particle far cut as
// last drawn, used when the generator has none of its own.
void test_update_range(ParticleGeneratorState& state, const UpdateRangeCameras& cameras, float default_far_cut);

}  // namespace zolt::renderer
