// The sample's player in the whole program: the built sample runs on Mesa's
// software renderer at a fixed frame period of 60 frames a second, the
// level script's own rate, with a keyboard and a mouse the test drives.
// Each presented frame the game's own character controller is read where it
// stands, so the test follows the player frame by frame: off the crate
// stack's line, S held long enough walks it back until room A's west wall
// stops it, and W held for two seconds walks it forward at the walking
// speed. The mouse turns it; it then walks along its new heading, and its
// clicks shoot the door to room C open, the door's visual following the
// door's actor as it swings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "platform/display/sdl_window.h"
#include "platform/input/fake_input_backend.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_controller.h"
#include "platform/system/clock.h"
#include "support/sample_capture.h"
#include "support/sample_walk.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_controller.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/physics/physx_server.h"
#include "zolt/renderer/visuals/visual.h"
#include "zolt/renderer/visuals/visual_server.h"

namespace zolt {
namespace {

constexpr uint32_t player_width = 160;
constexpr uint32_t player_height = 120;
constexpr uint32_t frames_per_second = 60;
constexpr float walking_speed = 3.0f;
// The west wall of room A at x = 0, the capsule's radius and skin from it.
constexpr float stop_at_west_wall = 0.3f + 0.1f;
// Room A's east wall at x = 8 beside the doorway, as near as the player
// comes to it.
constexpr float stop_at_east_wall = 8.0f - stop_at_west_wall;

// The crate stack stands on the straight way east from the start, and the
// crates a walk shoves tumble against the player one way or another. So the
// player first steps right (-Y) off its line, past the mark onto a clear
// one: its body south of the stack and of the crate by the wall (Y > 2.1),
// north of the south wall, whatever a slow frame's step. Then S walks it
// back until the west wall stops it, and W held for two seconds walks it
// forward at the walking speed.
constexpr float clear_line_mark = 1.2f;
constexpr float clear_of_the_crates = 2.1f - stop_at_west_wall;
constexpr uint32_t aside_start = 31;
// On time, the step aside takes about 56 frames.
constexpr uint32_t back_start = aside_start + 90;
constexpr uint32_t back_end = back_start + 2 * frames_per_second;
constexpr uint32_t forward_start = back_end + 10;
constexpr uint32_t forward_end = forward_start + 2 * frames_per_second;
constexpr uint32_t last_frame = forward_end + 5;

platform::FakeInputBackend player_keyboard;
std::string player_track_path;
test::LegWalk player_aside({{test::walk_key_d, [](const geometry::Vector3& at) { return at.y < clear_line_mark; }}});

// The real time the level's scripts run by: clock 0's.
double get_game_seconds() {
    return core::event_server.get_clock_time(0) * 0.00001;
}

// The time the world stepped, which the player's walk keeps pace with: the
// real time, but for what frames too slow to step it all drop.
double get_world_seconds() {
    return physics::physx_server.get_simulation_time() * 0.00001;
}

void drive_player(uint32_t frame) {
    if (frame == back_start || frame == back_end) {
        player_keyboard.set_key(test::walk_key_s, frame == back_start);
    }
    if (frame == forward_start || frame == forward_end) {
        player_keyboard.set_key(test::walk_key_w, frame == forward_start);
    }
    const core::ObjectList& live = physics::physx_controller_server.get_live_list();
    const auto* const player = static_cast<const physics::PhysXController*>(live.get_head());
    if (player == nullptr) {
        return;
    }
    const geometry::Vector3 at = player->get_position();
    if (frame >= aside_start && frame < back_start) {
        player_aside.steer(player_keyboard, at);
    }
    std::ofstream(player_track_path, std::ios::app) << frame << ' ' << get_world_seconds() << ' ' << at.x << ' ' << at.y
                                                    << ' ' << at.z << ' ' << player_aside.is_over() << '\n';
}

struct Placement {
    double seconds = 0;
    float x = -1000, y = -1000, z = -1000;
    int aside = 0;
};

std::vector<Placement> read_track(const std::string& path) {
    std::vector<Placement> track(last_frame + 1);
    std::ifstream in(path);
    uint32_t frame = 0;
    Placement at;
    while (in >> frame >> at.seconds >> at.x >> at.y >> at.z >> at.aside) {
        if (frame < track.size()) {
            track[frame] = at;
        }
    }
    return track;
}

TEST(SamplePlayer, WalksForwardAtItsSpeedAndStopsAtTheWall) {
    if (test::run_in_fresh_process()) {
        return;
    }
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

    // Standing still on the floor of room A until D goes down, then on the
    // clear line before S.
    const Placement start = track[aside_start];
    ASSERT_GT(start.x, -1000) << "no player";
    EXPECT_NEAR(start.z, 0.9f, 0.02f);
    const Placement aside = track[back_start];
    ASSERT_EQ(aside.aside, 1) << "the player never stepped aside";
    ASSERT_LT(aside.y, clear_of_the_crates);
    EXPECT_NEAR(aside.x, start.x, 0.05f);
    // S until the west wall: the last second stands still against it.
    const Placement back = track[back_end];
    EXPECT_NEAR(back.x, stop_at_west_wall, 0.03f);
    EXPECT_NEAR(track[back_end - frames_per_second].x, back.x, 0.01f);
    EXPECT_NEAR(back.y, aside.y, 0.05f);
    // Two seconds of W, as the frames ran them on a loaded machine: forward
    // along +X at the walking speed for the time the world stepped (a frame
    // too slow to step it all slows the walk too). The level first sees the key in the
    // frame after it went down, which may start with a walk of its own. On
    // a machine slow enough to stretch the two seconds, the walk goes on to
    // room A's east wall.
    const Placement from = track[forward_start];
    const Placement forward = track[forward_end];
    const double held = forward.seconds - from.seconds;
    const double first_frame = track[forward_start + 1].seconds - from.seconds;
    const double clear_way = stop_at_east_wall - from.x;
    EXPECT_NEAR(forward.x - from.x, std::min(walking_speed * held, clear_way), walking_speed * first_frame + 0.15)
        << held << " s held";
    EXPECT_NEAR(forward.y, from.y, 0.05f);
    if (HasFailure()) {
        std::fprintf(stderr, "%s\n", result.standard_error.c_str());
        for (uint32_t frame = aside_start; frame <= last_frame; frame += 10) {
            std::fprintf(stderr, "frame %u: %.3f %.3f %.3f\n", frame, track[frame].x, track[frame].y, track[frame].z);
        }
    }
}

// Into room B and at its steep ramp, the keys held by where the player
// stands rather than for a time, each leg's walk ended by a wall or with
// room to spare, so that slow frames change nothing: the crate stack stands
// on the straight way to the doorway (Y 3 to 5), so A walks north to the
// wall, W east along it, north of the table, to the east wall, and W with D
// slides south along that wall until the doorway lets the player through
// onto the step at x = 8 (0.25 m high, within the player's step offset,
// beyond the 2.2 m doorway). Then, in room B, A walks north to its wall
// short of its pillar (X 12 to 13), and W at the ramp along the wall, whose
// 55 degrees are steeper than the player's limit of 45.
// The walk ends once the player has pushed at the ramp for this long, or at
// the last frame at the latest.
constexpr uint32_t ramp_last_frame = aside_start + 14 * frames_per_second;
constexpr uint32_t at_the_ramp_frames = 3 * frames_per_second;
constexpr float step_height = 0.25f;
// The player's body past the doorway's wall at x = 8.
constexpr float past_the_doorway = 8.6f;
constexpr float along_the_north_wall = 6.85f;
// Where the player's skin meets the ramp's face, which rises from the step
// at x = 14.45.
constexpr float ramp_foot = 14.3f;

platform::FakeInputBackend ramp_input;
std::string ramp_track_path;
test::LegWalk ramp_walk({
    {test::walk_key_a, [](const geometry::Vector3& at) { return at.y > along_the_north_wall; }},
    {test::walk_key_w, [](const geometry::Vector3& at) { return at.x > 6.8f; }},
    {test::walk_key_w, [](const geometry::Vector3& at) { return at.x > past_the_doorway; }, test::walk_key_d},
    {test::walk_key_a, [](const geometry::Vector3& at) { return at.y > along_the_north_wall; }},
    {test::walk_key_w, nullptr},
});

void drive_ramp(uint32_t frame) {
    const core::ObjectList& live = physics::physx_controller_server.get_live_list();
    const auto* const player = static_cast<const physics::PhysXController*>(live.get_head());
    if (frame < aside_start || player == nullptr) {
        return;
    }
    const geometry::Vector3 at = player->get_position();
    ramp_walk.steer(ramp_input, at);
    std::ofstream(ramp_track_path, std::ios::app)
        << frame << ' ' << ramp_walk.get_leg() << ' ' << at.x << ' ' << at.y << ' ' << at.z << '\n';
    static uint32_t ramp_leg_frame = 0;
    if (ramp_leg_frame == 0 && ramp_walk.get_leg() + 1 == ramp_walk.get_leg_count()) {
        ramp_leg_frame = frame;
    }
    if (ramp_leg_frame != 0 && frame == ramp_leg_frame + at_the_ramp_frames) {
        platform::post_window_event(platform::WindowEventKind::close);
    }
}

TEST(SamplePlayer, ClimbsTheStepIntoRoomBButNotItsSteepRamp) {
    if (test::run_in_fresh_process()) {
        return;
    }
    const test::TemporaryFolder folder;
    ramp_track_path = folder.get_path("ramp.txt");
    test::ChildResult result;
    test::SampleCapture request;
    request.width = player_width;
    request.height = player_height;
    request.frames = {ramp_last_frame};
    request.before_start = [] { platform::set_input_backend(&ramp_input); };
    request.on_frame = &drive_ramp;
    request.settings = {{"initial_frame_rate", std::to_string(frames_per_second)}};
    test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;

    struct Sample {
        int leg = -1;
        float x = -1000, y = -1000, z = -1000;
    };
    std::vector<Sample> track(ramp_last_frame + 1);
    std::ifstream in(ramp_track_path);
    uint32_t frame = 0;
    uint32_t last_frame = 0;
    Sample at;
    while (in >> frame >> at.leg >> at.x >> at.y >> at.z) {
        if (frame < track.size()) {
            track[frame] = at;
            last_frame = std::max(last_frame, frame);
        }
    }
    const Sample start = track[aside_start];
    ASSERT_GT(start.x, -1000) << "no player";
    EXPECT_NEAR(start.z, 0.9f, 0.02f);
    // Up the step: past the doorway, standing higher by the step's height.
    // The game runs in a child: the legs come from its track.
    const int at_ramp = static_cast<int>(ramp_walk.get_leg_count()) - 1;
    uint32_t ramp_leg_frame = ramp_last_frame + 1;
    for (uint32_t index = aside_start; index <= ramp_last_frame && ramp_leg_frame > ramp_last_frame; ++index) {
        if (track[index].leg == at_ramp) {
            ramp_leg_frame = index;
        }
    }
    ASSERT_LE(ramp_leg_frame, ramp_last_frame) << "the player never reached the ramp's line in room B";
    const Sample in_room_b = track[ramp_leg_frame];
    EXPECT_GT(in_room_b.x, past_the_doorway);
    EXPECT_NEAR(in_room_b.z, start.z + step_height, 0.03f);
    // W at the ramp: stopped at its foot, no higher than the step, and
    // still there for the last second.
    const Sample end = track[last_frame];
    EXPECT_LT(end.x, ramp_foot);
    EXPECT_GT(end.x, ramp_foot - 0.3f);
    EXPECT_NEAR(end.y, in_room_b.y, 0.1f);
    EXPECT_NEAR(end.z, start.z + step_height, 0.03f);
    EXPECT_NEAR(track[last_frame - frames_per_second].x, end.x, 0.02f);
    EXPECT_LT(ramp_leg_frame + 2 * frames_per_second, last_frame) << "too little time left at the ramp";
    if (HasFailure()) {
        std::fprintf(stderr, "%s\n", result.standard_error.c_str());
        for (uint32_t index = aside_start; index <= last_frame; index += 10) {
            std::fprintf(stderr, "frame %u leg %d: %.3f %.3f %.3f\n", index, track[index].leg, track[index].x,
                         track[index].y, track[index].z);
        }
    }
}

// A mouse move 540 counts to the left (a 3600th of a turn each) turns the
// heading from +X by 0.15 turn, to face the door in the doorway to room C
// from the start; W then walks along that heading, straight at the door,
// for a metre.
constexpr int32_t turn_to_door = -540;
constexpr uint32_t turn_frame = 31;
constexpr uint32_t walk_start = 40;
constexpr uint32_t first_shot = walk_start + 30;
constexpr uint32_t shot_count = 5;
constexpr uint32_t shot_every = 10;
constexpr uint32_t door_last_frame = first_shot + shot_count * shot_every + 2 * frames_per_second;
// The door's centre while shut: its hinge at x = 3, a metre to the west.
constexpr float door_x = 4.0f, door_y = 8.0f, door_z = 1.1f;

platform::FakeInputBackend door_input;
std::string door_track_path;
core::ObjectHandle door_actor = 0;

core::Property read_property(const core::ServerObject& object, uint32_t id) {
    core::Property value;
    object.get_property(id, value);
    return value;
}

void drive_door(uint32_t frame) {
    namespace actor = core::property_id::actor;
    if (frame == turn_frame) {
        door_input.move_mouse(turn_to_door, 0, 0);
    }
    if (frame == walk_start) {
        door_input.set_key(test::walk_key_w, true);
    }
    for (uint32_t shot = 0; shot < shot_count; ++shot) {
        const uint32_t at = first_shot + shot * shot_every;
        if (frame == at || frame == at + 2) {
            door_input.set_button(0, frame == at);
        }
    }
    if (door_actor == 0) {
        core::for_each_live_object(&physics::physx_actor_server, [](core::ServerObject* object) {
            const auto* const body = static_cast<const physics::PhysXActor*>(object);
            const core::Vector4 at = read_property(*body, actor::position).get_vector();
            if (body->is_dynamic() && std::fabs(at.x - door_x) < 0.05f && std::fabs(at.y - door_y) < 0.05f &&
                std::fabs(at.z - door_z) < 0.05f) {
                door_actor = body->get_handle();
            }
        });
    }
    const core::ServerObject* const door = core::get_object(door_actor);
    const core::ServerObject* const player = physics::physx_controller_server.get_live_list().get_head();
    if (door == nullptr || player == nullptr) {
        return;
    }
    const core::Vector4 door_at = read_property(*door, actor::position).get_vector();
    const core::Vector4 turn = read_property(*door, actor::orientation).get_vector();
    const uint32_t drawn_placement = read_property(*door, actor::rendering_placement).get_u32();
    geometry::Vector3 drawn{-1000, -1000, -1000};
    core::for_each_live_object(&renderer::visual_server, [&](core::ServerObject* object) {
        const auto* const visual = static_cast<const renderer::Visual*>(object);
        if (drawn_placement != 0 && visual->get_placement() == drawn_placement) {
            drawn = visual->get_position();
        }
    });
    const geometry::Vector3 walker = static_cast<const physics::PhysXController*>(player)->get_position();
    const double seconds = get_game_seconds();
    // W goes up a metre from the start, however slowly the frames run, well
    // short of the door.
    if (frame > walk_start && frame < first_shot &&
        geometry::length(walker - geometry::Vector3{1.5f, 4.0f, walker.z}) > 1.0f) {
        door_input.set_key(test::walk_key_w, false);
    }
    // The door turns about the vertical only.
    const float yaw = 2.0f * std::atan2(turn.z, turn.w);
    std::ofstream(door_track_path, std::ios::app)
        << frame << ' ' << seconds << ' ' << walker.x << ' ' << walker.y << ' ' << door_at.x << ' ' << door_at.y << ' '
        << yaw << ' ' << drawn.x << ' ' << drawn.y << '\n';
}

struct DoorSample {
    double seconds = 0;
    float walker_x = -1000, walker_y = -1000;
    float door_x = -1000, door_y = -1000, yaw = 0;
    float drawn_x = -1000, drawn_y = -1000;
};

std::vector<DoorSample> read_door_track(const std::string& path) {
    std::vector<DoorSample> track(door_last_frame + 1);
    std::ifstream in(path);
    uint32_t frame = 0;
    DoorSample at;
    while (in >> frame >> at.seconds >> at.walker_x >> at.walker_y >> at.door_x >> at.door_y >> at.yaw >> at.drawn_x >>
           at.drawn_y) {
        if (frame < track.size()) {
            track[frame] = at;
        }
    }
    return track;
}

TEST(SamplePlayer, TheMouseTurnsItsWalkAndItsClicksShootTheDoorOpenWhileItsVisualFollows) {
    if (test::run_in_fresh_process()) {
        return;
    }
    const test::TemporaryFolder folder;
    door_track_path = folder.get_path("door.txt");
    test::ChildResult result;
    test::SampleCapture request;
    request.width = player_width;
    request.height = player_height;
    request.frames = {door_last_frame};
    request.before_start = [] { platform::set_input_backend(&door_input); };
    request.on_frame = &drive_door;
    // Every count of the mouse turns as much, however fast it moves.
    request.settings = {{"initial_frame_rate", std::to_string(frames_per_second)}, {"mouse_acceleration_factor", "1"}};
    test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    const std::vector<DoorSample> track = read_door_track(door_track_path);

    const DoorSample before = track[walk_start];
    ASSERT_GT(before.door_x, -1000) << "no door or no player";
    // W along the heading 0.15 turn left of +X, towards the door, until a
    // metre from the start.
    const DoorSample walked = track[first_shot];
    const float heading = 2.0f * static_cast<float>(M_PI) * 0.15f;
    EXPECT_NEAR(std::atan2(walked.walker_y - before.walker_y, walked.walker_x - before.walker_x), heading, 0.02f);
    EXPECT_GT(std::hypot(walked.walker_x - before.walker_x, walked.walker_y - before.walker_y), 1.0f);
    // Shut until the first shot, drawn where it stands.
    const DoorSample shut = track[first_shot];
    EXPECT_NEAR(shut.yaw, 0.0f, 0.01f);
    EXPECT_NEAR(shut.drawn_x, door_x, 0.01f);
    EXPECT_NEAR(shut.drawn_y, door_y, 0.01f);
    // The shots swing it into room C about its hinge, and its visual goes
    // with it.
    const DoorSample open = track[door_last_frame];
    EXPECT_GT(open.yaw, 0.35f);
    EXPECT_LE(open.yaw, 0.5f * static_cast<float>(M_PI) + 0.05f);
    EXPECT_NEAR(open.door_x, 3.0f + std::cos(open.yaw), 0.03f);
    EXPECT_NEAR(open.door_y, 8.0f + std::sin(open.yaw), 0.03f);
    EXPECT_NEAR(open.drawn_x, open.door_x, 0.02f);
    EXPECT_NEAR(open.drawn_y, open.door_y, 0.02f);
    if (HasFailure()) {
        std::fprintf(stderr, "%s\n", result.standard_error.c_str());
        for (uint32_t frame = turn_frame; frame <= door_last_frame; frame += 10) {
            const DoorSample& at = track[frame];
            std::fprintf(stderr, "frame %u: player %.3f %.3f door %.3f %.3f yaw %.3f drawn %.3f %.3f\n", frame,
                         at.walker_x, at.walker_y, at.door_x, at.door_y, at.yaw, at.drawn_x, at.drawn_y);
        }
    }
}

// Slow frames, made so by this test: from slow_start on, every presented
// frame lasts a quarter of a second, longer than the eight steps the
// crates task takes of the world in a frame. A held for four of them walks
// the player left (+Y), clear of the crates and walls, as far as the world
// stepped at the walking speed, not as far as the real time would carry it:
// a player running ahead of its body would have the body catch up at several
// times the walking speed and fling what it meets.
constexpr uint32_t slow_start = aside_start - 2;
constexpr uint32_t slow_frame_milliseconds = 250;
constexpr uint32_t slow_walk_start = aside_start + 3;
constexpr uint32_t slow_walk_end = slow_walk_start + 4;
constexpr uint32_t slow_last_frame = slow_walk_end + 2;

platform::FakeInputBackend slow_input;
std::string slow_track_path;

void drive_slow(uint32_t frame) {
    if (frame >= slow_start) {
        platform::sleep_milliseconds(slow_frame_milliseconds);
    }
    if (frame == slow_walk_start || frame == slow_walk_end) {
        slow_input.set_key(test::walk_key_a, frame == slow_walk_start);
    }
    const auto* const player =
        static_cast<const physics::PhysXController*>(physics::physx_controller_server.get_live_list().get_head());
    if (player == nullptr) {
        return;
    }
    const geometry::Vector3 at = player->get_position();
    // How far the player's body, which is what pushes things, stands behind.
    float lag = 0.0f;
    if (player->get_sdk_controller() != nullptr && player->get_sdk_controller()->get_actor() != nullptr) {
        lag = geometry::length(player->get_sdk_controller()->get_actor()->get_global_position() - at);
    }
    std::ofstream(slow_track_path, std::ios::app)
        << frame << ' ' << get_game_seconds() << ' ' << physics::physx_server.get_simulation_time() << ' ' << at.x
        << ' ' << at.y << ' ' << lag << '\n';
}

TEST(SamplePlayer, OnSlowFramesWalksOnlyAsFarAsTheWorldSteps) {
    if (test::run_in_fresh_process()) {
        return;
    }
    const test::TemporaryFolder folder;
    slow_track_path = folder.get_path("slow.txt");
    test::ChildResult result;
    test::SampleCapture request;
    request.width = player_width;
    request.height = player_height;
    request.frames = {slow_last_frame};
    request.before_start = [] { platform::set_input_backend(&slow_input); };
    request.on_frame = &drive_slow;
    request.settings = {{"initial_frame_rate", std::to_string(frames_per_second)}};
    test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;

    struct Sample {
        double seconds = -1;
        uint32_t steps_ticks = 0;
        float x = -1000, y = -1000, lag = 0;
    };
    std::vector<Sample> track(slow_last_frame + 1);
    std::ifstream in(slow_track_path);
    uint32_t frame = 0;
    Sample at;
    while (in >> frame >> at.seconds >> at.steps_ticks >> at.x >> at.y >> at.lag) {
        if (frame < track.size()) {
            track[frame] = at;
        }
    }
    const Sample& from = track[slow_walk_start];
    const Sample& to = track[slow_walk_end];
    ASSERT_GT(from.x, -1000) << "no player";
    ASSERT_GT(to.x, -1000) << "no player at the walk's end";
    const double real_seconds = to.seconds - from.seconds;
    const double stepped_seconds = (to.steps_ticks - from.steps_ticks) * 0.00001;
    // The frames were slow: the world stepped at most eight steps of each.
    ASSERT_GT(real_seconds, 0.001 * slow_frame_milliseconds * (slow_walk_end - slow_walk_start));
    EXPECT_NEAR(stepped_seconds, (slow_walk_end - slow_walk_start) * 8 * physics::main_step_ticks * 0.00001, 1e-6);
    // Left along +Y for the world's time, one walk's step either way: the
    // level and the crates task take turns within a frame.
    EXPECT_NEAR(to.y - from.y, walking_speed * stepped_seconds, walking_speed / frames_per_second + 0.01)
        << real_seconds << " s of real time, " << stepped_seconds << " s stepped";
    EXPECT_NEAR(to.x, from.x, 0.02f);
    // Its body kept up with it at the end of every frame, a walk's step
    // behind at most: it never had ground to make up at a run.
    for (uint32_t index = slow_walk_start; index <= slow_last_frame; ++index) {
        EXPECT_LT(track[index].lag, walking_speed / frames_per_second + 0.01f) << "frame " << index;
    }
    if (HasFailure()) {
        std::fprintf(stderr, "%s\n", result.standard_error.c_str());
        for (uint32_t index = slow_start; index <= slow_last_frame; ++index) {
            std::fprintf(stderr, "frame %u: %.3f s, %u stepped, %.3f %.3f, body %.3f behind\n", index,
                         track[index].seconds, track[index].steps_ticks, track[index].x, track[index].y,
                         track[index].lag);
        }
    }
}

}  // namespace
}  // namespace zolt
