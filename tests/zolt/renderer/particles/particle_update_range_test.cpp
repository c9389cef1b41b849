/*
 * Checks how test_update_range sets a generator's in_range flag from the distance between its
 * emitter and the cameras. Each table row fills a new state and camera set, makes one call and
 * compares the flag. Because some situations keep the earlier answer, the flag's value before the
 * call is part of the row's input.
 */
#include <gtest/gtest.h>

#include "zolt/renderer/particles/particle_update_range.h"

namespace zolt::renderer {
namespace {

// A generator at (10, 0, 0) with particles within 1 of it and a margin of 2:
// cameras within 3 (plus the far cut) keep it in range.
TEST(ParticleUpdateRange, MeasuresTheEmitterAgainstEveryDrawnCamera) {
    const geometry::Vector3 near_camera{7.0f, 0.0f, 0.0f};  // exactly at the limit
    const geometry::Vector3 far_camera{6.9f, 0.0f, 0.0f};   // just beyond it
    const geometry::Vector3 cut_camera{2.0f, 0.0f, 0.0f};   // in range only with a far cut of 5
    // Distances of 3.1 and 10, both over the limit of 3.
    const geometry::Vector3 two_far[] = {far_camera, {20.0f, 0.0f, 0.0f}};
    const geometry::Vector3 far_then_near[] = {{30.0f, 0.0f, 0.0f}, near_camera};
    struct Case {
        const char* name;
        float margin;
        bool emitter;
        bool drawn;
        const geometry::Vector3* cameras;
        uint32_t camera_count;
        // Zero means the generator has no cut of its own and the default applies. The cut camera
        // is 8 away: a default of 5 gives a limit of 1 + 2 + 5 = 8 and includes it, while an own
        // cut of 1 gives 4 and excludes it even though the default is still 5.
        float own_far_cut;
        float default_far_cut;
        // Rows that expect a decision start from the opposite value, so a call that did nothing
        // would fail them; rows that expect the flag to be kept start from the expected one.
        uint8_t before;
        uint8_t expected;
    };
    const Case cases[] = {
        {"no margin: always in range", 0.0f, true, true, two_far, 2, 0, 0, 0, 1},
        {"a negative margin counts as none", -1.0f, true, false, nullptr, 0, 0, 0, 0, 1},
        {"no viewport drawn: keeps in range", 2.0f, true, false, two_far, 2, 0, 0, 1, 1},
        {"no viewport drawn: keeps out of range", 2.0f, true, false, &near_camera, 1, 0, 0, 0, 0},
        {"no camera: keeps out of range", 2.0f, true, true, nullptr, 0, 0, 0, 0, 0},
        {"no emitter: in range", 2.0f, false, true, two_far, 2, 0, 0, 0, 1},
        {"camera at the limit", 2.0f, true, true, &near_camera, 1, 0, 0, 0, 1},
        {"every camera beyond the limit", 2.0f, true, true, two_far, 2, 0, 0, 1, 0},
        {"a later viewport's camera is near", 2.0f, true, true, far_then_near, 2, 0, 0, 0, 1},
        {"the viewport's far cut widens the range", 2.0f, true, true, &cut_camera, 1, 0, 5.0f, 0, 1},
        {"the generator's own far cut wins", 2.0f, true, true, &cut_camera, 1, 1.0f, 5.0f, 1, 0},
    };
    for (const Case& test_case : cases) {
        ParticleGeneratorState state;
        state.params.update_margin = test_case.margin;
        state.params.bounding_radius = 1.0f;
        state.params.far_cut_distance = test_case.own_far_cut;
        state.emitter_present = test_case.emitter ? 1 : 0;
        state.emitter_position = {10.0f, 0.0f, 0.0f};
        state.in_range = test_case.before;
        UpdateRangeCameras cameras;
        cameras.drawn = test_case.drawn;
        cameras.positions = test_case.cameras;
        cameras.count = test_case.camera_count;
        test_update_range(state, cameras, test_case.default_far_cut);
        EXPECT_EQ(state.in_range, test_case.expected) << test_case.name;
    }
}

}  // namespace
}  // namespace zolt::renderer
