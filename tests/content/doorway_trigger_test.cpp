// The sample's doorway trigger in the whole program: the built sample runs
// on Mesa's software renderer with a keyboard the test holds W on, so the
// player walks east from room A, the camera following, through the door
// into room B. The camera's aura meets the trigger in the doorway during the
// auras' pass; the trigger's overlap message reaches the level's game
// object, whose handler shows "Room B" in green at the top of the screen.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/input/fake_input_backend.h"
#include "support/sample_capture.h"

namespace zolt {
namespace {

constexpr uint32_t doorway_width = 160;
constexpr uint32_t doorway_height = 120;
constexpr uint32_t before_frame = 30;
// Three metres a second: 6 m from the camera to the doorway in 2 s.
constexpr uint32_t walk_start_frame = 31;
constexpr uint32_t walk_end_frame = 171;
constexpr uint32_t after_frame = 180;
constexpr uint32_t scan_code_w = 0x11;

platform::FakeInputBackend doorway_keyboard;

void hold_w(uint32_t frame) {
    if (frame == walk_start_frame || frame == walk_end_frame) {
        doorway_keyboard.set_key(scan_code_w, frame == walk_start_frame);
    }
}

// Green in the top third, around the middle column.
uint32_t count_green_at_top(const test::Frame& frame) {
    uint32_t count = 0;
    for (uint32_t y = doorway_height * 2 / 3; y < doorway_height; ++y) {
        for (uint32_t x = doorway_width / 2 - 30; x < doorway_width / 2 + 40; ++x) {
            const uint8_t* const at = frame.rgba.data() + (size_t{y} * frame.width + x) * 4;
            count += at[1] > 180 && at[0] < 90 && at[2] < 90 ? 1 : 0;
        }
    }
    return count;
}

TEST(SampleDoorway, WalkingThroughTheDoorToRoomBShowsItsName) {
    test::ChildResult result;
    test::SampleCapture request;
    request.width = doorway_width;
    request.height = doorway_height;
    request.frames = {before_frame, after_frame};
    request.before_start = [] { platform::set_input_backend(&doorway_keyboard); };
    request.on_frame = &hold_w;
    const std::vector<test::Frame> frames = test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    ASSERT_EQ(frames[0].rgba.size(), size_t{doorway_width} * doorway_height * 4) << result.standard_error;
    ASSERT_EQ(frames[1].rgba.size(), size_t{doorway_width} * doorway_height * 4) << result.standard_error;
    // The health bar's green fill reaches into the region and stays as it is.
    EXPECT_GT(count_green_at_top(frames[1]), count_green_at_top(frames[0]) + 20) << "the room's name after the doorway";
}

}  // namespace
}  // namespace zolt
