// The sample's player in the whole program: the built sample runs on Mesa's
// software renderer at a fixed frame period of 60 frames a second, the
// level script's own rate, with a keyboard the test holds keys on. Each presented frame the game's own character
// controller is read where it stands, so the test follows the player frame by frame: W held for two seconds walks it
// forward at the walking speed, and S held long enough walks it back until room A's west wall stops it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "platform/input/fake_input_backend.h"
#include "support/sample_capture.h"
#include "zolt/physics/physx_controller.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/physics/physx_server.h"

namespace zolt {
namespace {

constexpr uint32_t player_width = 160;
constexpr uint32_t player_height = 120;
constexpr uint32_t frames_per_second = 60;
constexpr uint32_t forward_start = 31;
constexpr uint32_t forward_end = forward_start + 2 * frames_per_second;
constexpr uint32_t back_start = forward_end + 10;
constexpr uint32_t back_end = back_start + 4 * frames_per_second;
constexpr uint32_t last_frame = back_end + 5;
constexpr uint32_t scan_code_w = 0x11, scan_code_s = 0x1F;
constexpr float walking_speed = 3.0f;
// The west wall of room A at x = 0, the capsule's radius and skin from it.
constexpr float stop_at_west_wall = 0.3f + 0.1f;

platform::FakeInputBackend player_keyboard;
std::string player_track_path;

void drive_player(uint32_t frame) {
    if (frame == forward_start || frame == forward_end) {
        player_keyboard.set_key(scan_code_w, frame == forward_start);
    }
    if (frame == back_start || frame == back_end) {
        player_keyboard.set_key(scan_code_s, frame == back_start);
    }
    const core::ObjectList& live = physics::physx_controller_server.get_live_list();
    const auto* const player = static_cast<const physics::PhysXController*>(live.get_head());
    if (player == nullptr) {
        return;
    }
    const geometry::Vector3 at = player->get_position();
    std::ofstream(player_track_path, std::ios::app) << frame << ' ' << at.x << ' ' << at.y << ' ' << at.z << '\n';
}

struct Placement {
    float x = -1000, y = -1000, z = -1000;
};

std::vector<Placement> read_track(const std::string& path) {
    std::vector<Placement> track(last_frame + 1);
    std::ifstream in(path);
    uint32_t frame = 0;
    Placement at;
    while (in >> frame >> at.x >> at.y >> at.z) {
        if (frame < track.size()) {
            track[frame] = at;
        }
    }
    return track;
}

TEST(SamplePlayer, WalksForwardAtItsSpeedAndStopsAtTheWall) {
    const test::TemporaryFolder folder;
    player_track_path = folder.get_path("track.txt");
    test::ChildResult result;
    test::SampleCapture request;
    request.width = player_width;
    request.height = player_height;
    request.frames = {last_frame};
    request.before_start = [] { platform::set_input_backend(&player_keyboard); };
    request.on_frame = &drive_player;
    // One frame of the level's script a presented frame.
    request.settings = {{"initial_frame_rate", std::to_string(frames_per_second)}};
    test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    const std::vector<Placement> track = read_track(player_track_path);

    // Standing still on the floor of room A until W goes down.
    const Placement start = track[forward_start];
    ASSERT_GT(start.x, -1000) << "no player";
    EXPECT_NEAR(start.z, 0.9f, 0.02f);
    // Two seconds of W: forward along +X at the walking speed.
    const Placement forward = track[forward_end];
    EXPECT_NEAR(forward.x - start.x, walking_speed * 2.0f, 0.2f);
    EXPECT_NEAR(forward.y, start.y, 0.05f);
    // S until the west wall: the last second stands still against it.
    const Placement back = track[back_end];
    EXPECT_NEAR(back.x, stop_at_west_wall, 0.03f);
    EXPECT_NEAR(track[back_end - frames_per_second].x, back.x, 0.01f);
    if (HasFailure()) {
        std::fprintf(stderr, "%s\n", result.standard_error.c_str());
        for (uint32_t frame = forward_start; frame <= back_end; frame += 10) {
            std::fprintf(stderr, "frame %u: %.3f %.3f %.3f\n", frame, track[frame].x, track[frame].y, track[frame].z);
        }
    }
}

}  // namespace
}  // namespace zolt
