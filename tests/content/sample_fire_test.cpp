// The sample's fire in room B in the whole program: it is simulated only
// while the viewport's camera stands within its update range. The camera
// starts in room A, out of range; the test walks it to the fire, back to
// room A and to the fire again, and follows the fire's generators frame by
// frame in the program's own states.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/sample_capture.h"
#include "zolt/core/object_server/property.h"
#include "zolt/renderer/camera/camera.h"
#include "zolt/renderer/particles/particle_generator_server.h"
#include "zolt/renderer/viewport/viewport_server.h"

namespace zolt {
namespace {

// Presented frames, counted from 1: the camera moves after these frames.
constexpr uint32_t first_visit = 40;
constexpr uint32_t first_leave = 80;
constexpr uint32_t second_visit = 120;
constexpr uint32_t last_frame = 150;

struct FireFrame {
    uint32_t generators = 0;
    uint32_t particles = 0;
    uint32_t elapsed_ticks = 0;
    uint32_t suspended = 0;
};

// The fire's generators are the sample's only ones with an update margin.
FireFrame read_fire() {
    FireFrame fire;
    for (const renderer::ParticleGeneratorState* state = renderer::particle_generator_server.get_first_state();
         state != nullptr; state = state->update_next) {
        if (state->params.update_margin > 0.0f) {
            ++fire.generators;
            fire.particles += state->particle_count;
            fire.elapsed_ticks += state->elapsed_ticks;
            fire.suspended += state->suspended;
        }
    }
    return fire;
}

// Frames are presented on the main thread, which owns the camera.
void move_camera(float x, float y, float z) {
    renderer::Viewport* const viewport = renderer::viewport_server.get_active_head();
    if (viewport == nullptr) {
        return;
    }
    core::Property camera;
    viewport->get_property(core::make_property_id(core::property_type::object_link, 251), camera);
    renderer::Camera* const object = renderer::camera_server.get_typed_object(camera.get_u32());
    if (object == nullptr) {
        return;
    }
    const float position[3] = {x, y, z};
    core::Property value;
    value.set_floats(core::make_property_id(core::property_type::vector3, 11), position, 3);
    object->set_property(value.id, value);
}

void follow_fire(uint32_t frame) {
    const FireFrame fire = read_fire();
    std::fprintf(stderr, "fire %u %u %u %u %u\n", frame, fire.generators, fire.particles, fire.elapsed_ticks,
                 fire.suspended);
    if (frame == first_visit || frame == second_visit) {
        move_camera(11.0f, 5.0f, 1.5f);  // room B, 2.7 m from the hearth
    } else if (frame == first_leave) {
        move_camera(1.6f, 4.0f, 1.5f);  // back where the level put it
    }
}

std::vector<FireFrame> parse_fire_frames(const std::string& output) {
    std::vector<FireFrame> frames(last_frame + 1);
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        uint32_t frame = 0;
        FireFrame fire;
        if (std::sscanf(line.c_str(), "fire %u %u %u %u %u", &frame, &fire.generators, &fire.particles,
                        &fire.elapsed_ticks, &fire.suspended) == 5 &&
            frame <= last_frame) {
            frames[frame] = fire;
        }
    }
    return frames;
}

TEST(SampleFire, UpdatesOnlyWhileTheCameraIsWithinItsRange) {
    if (test::run_in_fresh_process()) {
        return;
    }
    test::ChildResult result;
    test::SampleCapture request;
    request.frames = {last_frame};
    request.on_frame = &follow_fire;
    test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    const std::vector<FireFrame> frames = parse_fire_frames(result.standard_error);

    // The camera moved at the end of a frame is measured in the next one;
    // a frame later the generators have taken it in.
    const auto expect_frozen = [&](uint32_t from, uint32_t to, const char* where) {
        for (uint32_t frame = from; frame <= to; ++frame) {
            ASSERT_EQ(frames[frame].generators, 3u) << where << ", frame " << frame;
            EXPECT_EQ(frames[frame].particles, 0u) << where << ", frame " << frame;
            EXPECT_EQ(frames[frame].suspended, 3u) << where << ", frame " << frame;
            EXPECT_EQ(frames[frame].elapsed_ticks, frames[from].elapsed_ticks) << where << ", frame " << frame;
        }
    };
    // The fire's task hands out a frame's time per frame of its own clock,
    // which now and then skips a presented frame: the time moves on over
    // the stay, not necessarily in every frame.
    const auto expect_burning = [&](uint32_t from, uint32_t to, const char* where) {
        for (uint32_t frame = from; frame <= to; ++frame) {
            ASSERT_EQ(frames[frame].generators, 3u) << where << ", frame " << frame;
            EXPECT_EQ(frames[frame].suspended, 0u) << where << ", frame " << frame;
        }
        EXPECT_GE(frames[to].elapsed_ticks, frames[from].elapsed_ticks + (to - from) / 2 * 3 * 1667) << where;
        EXPECT_GT(frames[to].particles, 10u) << where;
    };
    expect_frozen(first_visit - 10, first_visit, "camera in room A");
    expect_burning(first_visit + 2, first_leave, "camera at the fire");
    expect_frozen(first_leave + 2, second_visit, "camera back in room A");
    expect_burning(second_visit + 2, last_frame, "camera at the fire again");
    // Back at the fire the generators start a fresh cycle.
    EXPECT_LT(frames[second_visit + 2].elapsed_ticks, frames[first_leave].elapsed_ticks);
}

}  // namespace
}  // namespace zolt
