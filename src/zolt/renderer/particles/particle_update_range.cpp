/*
 * Decides from the distance between emitter and cameras whether a generator is simulated, leaving
 * the answer in in_range for update_generator to act on.
 */
#include "zolt/renderer/particles/particle_update_range.h"

namespace zolt::renderer {

void test_update_range(ParticleGeneratorState& state, const UpdateRangeCameras& cameras, float default_far_cut) {
    const ParticleDescription& p = state.params;
    if (p.update_margin <= 0.0f) {
        state.in_range = 1;
        return;
    }
    // With no camera to measure from, the generator keeps the range it had.
    if (!cameras.drawn || cameras.count == 0) {
        return;
    }
    // Without an emitter there is no position to measure, so the generator counts as in range.
    if (state.emitter_present == 0) {
        state.in_range = 1;
        return;
    }
    const float far_cut = p.far_cut_distance > 0.0f ? p.far_cut_distance : default_far_cut;
    // Radius 5, margin 10 and far cut 100 reach 115 units; one camera within that is enough.
    const float limit = p.bounding_radius + p.update_margin + far_cut;
    state.in_range = 0;
    for (uint32_t index = 0; index < cameras.count; ++index) {
        if (geometry::length(state.emitter_position - cameras.positions[index]) <= limit) {
            state.in_range = 1;
            return;
        }
    }
}

}  // namespace zolt::renderer
