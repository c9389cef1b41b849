// The sample's doorway trigger in the whole program: the built sample runs
// on Mesa's software renderer with a keyboard the test holds W on, so the
// player walks east from room A, the camera following, through the door
// into room B. The camera's aura meets the trigger in the doorway during the
// auras' pass; the trigger's overlap message reaches the level's game
// object, whose handler shows "Room B" in green at the top of the screen
// for two seconds and fades it out over one; walking back into room A and
// through the door again shows it again. The walks are timed by the real
// clock the player walks by, every frame is read back, and the child notes
// when each was presented.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/input/fake_input_backend.h"
#include "support/sample_capture.h"

namespace zolt {
namespace {

using DoorwayClock = std::chrono::steady_clock;

constexpr uint32_t doorway_width = 160;
constexpr uint32_t doorway_height = 120;
constexpr uint32_t doorway_walk_start_frame = 31;
// Every frame from the walk's start lasts at least 50 ms, so this many
// frames last at least 16 seconds: room for the four doorway_phases below.
constexpr uint32_t doorway_last_frame = 350;
constexpr std::chrono::milliseconds doorway_paced_frame{50};
constexpr uint32_t doorway_scan_code_w = 0x11;
constexpr uint32_t doorway_scan_code_s = 0x1F;

// Seconds of real time from the walk's start: east through the door (3 m/s
// from 6 m before it), a stand while the name shows and fades, back west
// into room A and east through the door again.
struct DoorwayPhase {
    double until;
    uint32_t key;
};
constexpr std::array<DoorwayPhase, 4> doorway_phases = {
    {{3.0, doorway_scan_code_w}, {7.0, 0}, {11.0, doorway_scan_code_s}, {14.0, doorway_scan_code_w}}};

platform::FakeInputBackend doorway_keyboard;
DoorwayClock::time_point doorway_walk_start;
DoorwayClock::time_point doorway_last_presented;
uint32_t doorway_held_key = 0;

void walk_through_doorway(uint32_t frame) {
    const DoorwayClock::time_point now = DoorwayClock::now();
    if (frame < doorway_walk_start_frame) {
        return;
    }
    if (frame == doorway_walk_start_frame) {
        doorway_walk_start = now;
    } else if (now - doorway_last_presented < doorway_paced_frame) {
        std::this_thread::sleep_until(doorway_last_presented + doorway_paced_frame);
    }
    doorway_last_presented = DoorwayClock::now();
    const double seconds = std::chrono::duration<double>(doorway_last_presented - doorway_walk_start).count();
    std::fprintf(stderr, "frame %u at %.3f\n", frame, seconds);
    uint32_t key = 0;
    for (const DoorwayPhase& phase : doorway_phases) {
        if (seconds < phase.until) {
            key = phase.key;
            break;
        }
    }
    if (key != doorway_held_key) {
        if (doorway_held_key != 0) {
            doorway_keyboard.set_key(doorway_held_key, false);
        }
        if (key != 0) {
            doorway_keyboard.set_key(key, true);
        }
        doorway_held_key = key;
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

TEST(SampleDoorway, WalkingThroughTheDoorToRoomBShowsItsNameWhichFadesAndShowsAgainNextTime) {
    if (test::run_in_fresh_process()) {
        return;
    }
    test::ChildResult result;
    test::SampleCapture request;
    request.width = doorway_width;
    request.height = doorway_height;
    for (uint32_t frame = doorway_walk_start_frame; frame <= doorway_last_frame; ++frame) {
        request.frames.push_back(frame);
    }
    request.before_start = [] { platform::set_input_backend(&doorway_keyboard); };
    request.on_frame = &walk_through_doorway;
    const std::vector<test::Frame> frames = test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    std::vector<double> seconds(doorway_last_frame + 1, -1.0);
    for (size_t at = result.standard_error.find("frame "); at != std::string::npos;
         at = result.standard_error.find("frame ", at + 1)) {
        uint32_t frame = 0;
        double time = 0.0;
        if (std::sscanf(result.standard_error.c_str() + at, "frame %u at %lf", &frame, &time) == 2 &&
            frame <= doorway_last_frame) {
            seconds[frame] = time;
        }
    }
    // The health bar's green fill reaches into the region and stays as it is.
    ASSERT_EQ(frames.front().rgba.size(), size_t{doorway_width} * doorway_height * 4) << result.standard_error;
    const uint32_t bar_only = count_green_at_top(frames.front());
    std::vector<bool> named;
    for (const test::Frame& frame : frames) {
        ASSERT_EQ(frame.rgba.size(), size_t{doorway_width} * doorway_height * 4) << "a frame was not reached";
        named.push_back(count_green_at_top(frame) > bar_only + 20);
    }
    const auto first_from = [&](size_t start, bool value) {
        size_t index = start;
        while (index < named.size() && named[index] != value) {
            ++index;
        }
        return index;
    };
    const size_t shown = first_from(0, true);
    ASSERT_LT(shown, named.size()) << "the room's name never showed";
    const size_t gone = first_from(shown, false);
    ASSERT_LT(gone, named.size()) << "the room's name never went";
    // The name came after the frame before the first that shows it and went
    // after the last that shows it: under load frames are far apart, so the
    // bounds are taken between those frames, not at the frames that show it.
    const size_t first = doorway_walk_start_frame + shown;
    const size_t after = doorway_walk_start_frame + gone;
    const double longest = seconds[after] - seconds[first - 1];
    const double shortest = seconds[after - 1] - seconds[first];
    // Two seconds whole and a fading one, in which it drops below the test's
    // threshold somewhere.
    EXPECT_GT(longest, 2.0) << "the name went too soon";
    EXPECT_LT(shortest, 3.6) << "the name stayed too long";
    EXPECT_LT(first_from(gone, true), named.size()) << "the name did not show again on the next walk through";
}

}  // namespace
}  // namespace zolt
