// The sample's banner in the whole program: the built sample with the
// banner's pack runs on Mesa's software renderer at 60 frames a second, the
// test holding W, A and D so that the player walks from room A around the
// crate stack and through the door up to the banner in room B, letting go
// once the cloth, read where it hangs every frame, has been pushed, and
// stepping back for a moment. Two frames read back after the player
// stopped, from a camera that no longer moves, show the banner's pixels
// still changing. Every step waits on frames the program presents.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "libs/opengl/opengl_capabilities.h"
#include "platform/display/sdl_window.h"
#include "platform/input/fake_input_backend.h"
#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_controller.h"
#include "platform/system/clock.h"
#include "support/sample_capture.h"
#include "support/sample_walk.h"
#include "zcontent/lib/png_writer.h"
#include "zolt/physics/physx_cloth_server.h"
#include "zolt/physics/physx_controller.h"
#include "zolt/physics/physx_controller_server.h"

namespace zolt {
namespace {

constexpr uint32_t banner_width = 160;
constexpr uint32_t banner_height = 120;
constexpr uint32_t walk_start = 31;
// The player stops as soon as the banner has been pushed this far, and
// the banner is read 4 and 10 frames later, the camera still.
constexpr float pushed_distance = 0.3f;
constexpr uint32_t first_still = 4, second_still = 10;
// Frames enough to walk to the banner on any machine; the run ends earlier.
constexpr uint32_t frame_limit = walk_start + 900;

// The crate stack stands on the straight way from the start, (1.5, 4), to
// the door, and a player walking into it shoves it on ahead, where its
// crates tumble one way or another, at times on into the banner. So the
// walk goes around it: left (+Y) into the gap between the stack (Y < 4.5)
// and the table (Y > 5.5), ahead past the stack (X < 5.5), right onto the
// door's middle (Y 3 to 5), then ahead to the banner. A level's frame walks
// 0.3 m at most: the player's body reaches 0.4 m, and in the gap it slides
// along the table's corner while its middle stays short of Y 5.5.
test::LegWalk banner_walk({
    {test::walk_key_a, [](const geometry::Vector3& player) { return player.y > 5.0f; }},
    {test::walk_key_w, [](const geometry::Vector3& player) { return player.x > 6.2f; }},
    {test::walk_key_d, [](const geometry::Vector3& player) { return player.y < 4.15f; }},
    {test::walk_key_w, nullptr},  // until the banner is pushed
});

// After the push the player steps back this long (about 0.9 m at 3 m/s of
// real time; on frames too slow to step the world in full, 0.4 m a frame
// at most), so that the camera does not end pressed into the cloth.
constexpr std::chrono::milliseconds banner_back_step{300};

platform::FakeInputBackend banner_keyboard;
std::string banner_track_path;
// Milliseconds every presented frame lasts at least, 0 for none: slow
// frames, longer than the eight steps of the world the crates task takes a
// frame, as on a machine that cannot keep up.
uint32_t banner_frame_sleep = 0;

std::string banner_still_path;
uint32_t stop_frame = 0;
// The frame the player stood still again after stepping back.
uint32_t still_frame = 0;
std::chrono::steady_clock::time_point back_start;

void read_still(const char* name) {
    std::vector<uint8_t> pixels(size_t{banner_width} * banner_height * 4);
    opengl::gl.glReadPixels(0, 0, banner_width, banner_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::ofstream(banner_still_path + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
}

// From walk_start on, the walk steered until the banner is pushed.
void steer(uint32_t frame) {
    const auto* const player =
        static_cast<const physics::PhysXController*>(physics::physx_controller_server.get_live_list().get_head());
    if (frame >= walk_start && player != nullptr && player->get_sdk_controller() != nullptr) {
        banner_walk.steer(banner_keyboard, player->get_position());
    }
}

// Each frame: the largest distance of a cloth vertex from where it hung at
// the first frame the cloth was seen; the walk steered from walk_start
// until the banner is pushed, then S for a moment, then two frames read.
void follow_banner(uint32_t frame) {
    if (banner_frame_sleep != 0) {
        platform::sleep_milliseconds(banner_frame_sleep);
    }
    steer(frame);
    if (stop_frame != 0 && still_frame == 0 && std::chrono::steady_clock::now() - back_start >= banner_back_step) {
        banner_keyboard.set_key(test::walk_key_s, false);
        still_frame = frame;
    }
    if (still_frame != 0 && frame == still_frame + first_still) {
        read_still("a");
    }
    if (still_frame != 0 && frame == still_frame + second_still) {
        read_still("b");
        platform::post_window_event(platform::WindowEventKind::close);
    }
    static std::vector<geometry::Vector3> rest;
    const auto* const cloth =
        static_cast<const physics::PhysXCloth*>(physics::physx_cloth_server.get_live_list().get_head());
    if (cloth == nullptr || cloth->get_sdk_cloth() == nullptr) {
        return;
    }
    const platform::physics::Cloth& sdk = *cloth->get_sdk_cloth();
    if (rest.empty()) {
        for (uint32_t index = 0; index < sdk.get_vertex_count(); ++index) {
            rest.push_back(sdk.get_vertex_position(index));
        }
    }
    float moved = 0.0f;
    for (uint32_t index = 0; index < sdk.get_vertex_count() && index < rest.size(); ++index) {
        moved = std::max(moved, geometry::length(sdk.get_vertex_position(index) - rest[index]));
    }
    if (stop_frame == 0 && frame > walk_start && moved > pushed_distance) {
        stop_frame = frame;
        banner_walk.stop(banner_keyboard);
        banner_keyboard.set_key(test::walk_key_s, true);
        back_start = std::chrono::steady_clock::now();
    }
    const auto* const player =
        static_cast<const physics::PhysXController*>(physics::physx_controller_server.get_live_list().get_head());
    geometry::Vector3 at;
    if (player != nullptr && player->get_sdk_controller() != nullptr) {
        at = player->get_position();
    }
    std::ofstream(banner_track_path, std::ios::app) << frame << ' ' << moved << ' ' << (cloth->get_mesh_object() != 0)
                                                    << ' ' << banner_walk.get_leg() << ' ' << at.x << ' ' << at.y
                                                    << ' ' << stop_frame << ' ' << still_frame << '\n';
}

test::Frame read_still_file(const std::string& path) {
    test::Frame frame;
    frame.width = banner_width;
    frame.height = banner_height;
    std::ifstream in(path, std::ios::binary);
    frame.rgba.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return frame;
}

bool is_banner_red(const uint8_t* pixel) {
    return pixel[0] > 40 && pixel[0] > pixel[1] * 2 && pixel[0] > pixel[2] * 2;
}

void save_frame(const test::Frame& frame, const char* name) {
    tools::PngPicture picture;
    picture.width = frame.width;
    picture.height = frame.height;
    for (uint32_t row = frame.height; row-- > 0;) {
        const uint8_t* const begin = frame.rgba.data() + size_t{row} * frame.width * 4;
        picture.samples.insert(picture.samples.end(), begin, begin + size_t{frame.width} * 4);
    }
    std::vector<uint8_t> bytes;
    std::string error;
    const std::filesystem::path folder =
        std::filesystem::path(ZOLT_BINARY_PATH).parent_path().parent_path() / "test-output";
    if (tools::encode_png(picture, &bytes, &error)) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

// The walk to the banner, its push and the two frames read, each frame
// lasting at least frame_sleep milliseconds.
void check_banner_walk(uint32_t frame_sleep) {
    banner_frame_sleep = frame_sleep;
    const test::TemporaryFolder folder;
    banner_track_path = folder.get_path("track.txt");
    banner_still_path = folder.get_path("still_");
    test::ChildResult result;
    test::SampleCapture request;
    request.width = banner_width;
    request.height = banner_height;
    request.frames = {walk_start, frame_limit};
    request.with_banner = true;
    request.before_start = [] { platform::set_input_backend(&banner_keyboard); };
    request.on_frame = &follow_banner;
    request.settings = {{"initial_frame_rate", "60"}};
    const std::vector<test::Frame> frames = test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    ASSERT_EQ(frames.size(), 2u);
    const test::Frame a = read_still_file(banner_still_path + "a");
    const test::Frame b = read_still_file(banner_still_path + "b");

    // The cloth hung still, was drawn through its mesh, and moved as the
    // player reached it.
    std::vector<float> moved(frame_limit + 1, -1.0f);
    std::vector<std::string> steps(frame_limit + 1);
    bool linked = false;
    size_t leg = 0;
    uint32_t push_frame = 0;
    {
        std::ifstream in(banner_track_path);
        uint32_t frame = 0;
        float distance = 0;
        int link = 0;
        float x = 0, y = 0;
        uint32_t stopped = 0, still = 0;
        while (in >> frame >> distance >> link >> leg >> x >> y >> stopped >> still) {
            if (frame < moved.size()) {
                moved[frame] = distance;
                steps[frame] = "leg " + std::to_string(leg) + " at " + std::to_string(x) + " " + std::to_string(y) +
                               " stopped " + std::to_string(stopped) + " still " + std::to_string(still);
            }
            linked = linked || link != 0;
            push_frame = stopped;
        }
    }
    const auto print_track = [&] {
        for (uint32_t frame = walk_start; frame < moved.size() && moved[frame] >= 0; frame += 10) {
            std::fprintf(stderr, "frame %u: moved %.3f %s\n", frame, moved[frame], steps[frame].c_str());
        }
    };
    if (a.rgba.size() != size_t{banner_width} * banner_height * 4) {
        print_track();
    }
    ASSERT_EQ(a.rgba.size(), size_t{banner_width} * banner_height * 4) << "the banner was never pushed";
    save_frame(frames[0], "sample_banner_from_room_a.png");
    save_frame(a, "sample_banner_pushed.png");
    EXPECT_TRUE(linked);
    EXPECT_EQ(leg, banner_walk.get_leg_count() - 1) << "the banner was pushed before the walk reached the door";
    ASSERT_GE(moved[walk_start], 0.0f) << "no banner";
    EXPECT_LT(moved[walk_start], 0.05f);
    EXPECT_GT(*std::max_element(moved.begin() + walk_start, moved.end()), 0.1f);
    // The frame the push was seen in: the player's body came through the
    // cloth at the walking speed, at most a frame's eight steps of it
    // (0.4 m) beyond the push looked for, give or take the cloth's swing.
    // A player that ran ahead of its body has it come through at a run,
    // flinging the cloth a metre and more.
    ASSERT_GT(push_frame, walk_start);
    EXPECT_LT(moved[push_frame], pushed_distance + 0.6f) << "the banner was flung at the push";

    // The camera stands still now; the banner fills the middle of the view
    // and its pixels there change from one frame to the next.
    ASSERT_EQ(a.rgba.size(), b.rgba.size());
    uint32_t banner_pixels = 0, changed = 0, middle = 0;
    for (uint32_t y = banner_height / 4; y < banner_height * 3 / 4; ++y) {
        for (uint32_t x = banner_width / 4; x < banner_width * 3 / 4; ++x) {
            const size_t at = (size_t{y} * banner_width + x) * 4;
            ++middle;
            if (!is_banner_red(&a.rgba[at]) && !is_banner_red(&b.rgba[at])) {
                continue;
            }
            ++banner_pixels;
            const int difference = std::abs(a.rgba[at] - b.rgba[at]) + std::abs(a.rgba[at + 1] - b.rgba[at + 1]) +
                                   std::abs(a.rgba[at + 2] - b.rgba[at + 2]);
            changed += difference > 6 ? 1 : 0;
        }
    }
    EXPECT_GT(banner_pixels, middle / 3) << "the banner does not fill the view";
    EXPECT_GT(changed, banner_pixels / 20) << changed << " of " << banner_pixels << " banner pixels changed";
    // From room A, the banner shows through the door.
    uint32_t seen = 0;
    for (size_t at = 0; at < frames[0].rgba.size(); at += 4) {
        seen += is_banner_red(&frames[0].rgba[at]) ? 1 : 0;
    }
    EXPECT_GT(seen, 20u);
    if (::testing::Test::HasFailure()) {
        print_track();
    }
}

TEST(SampleBanner, MovesWhileThePlayerWalksThroughIt) {
    if (test::run_in_fresh_process()) {
        return;
    }
    check_banner_walk(0);
}

// A machine too slow to step the world in real time, every frame lasting
// longer than the eight steps of it the crates task takes: the player slows
// with the world, and its body meets the banner at the walking speed, not
// at a run.
TEST(SampleBanner, MovesWhileThePlayerWalksThroughItOnSlowFrames) {
    if (test::run_in_fresh_process()) {
        return;
    }
    check_banner_walk(300);
}

}  // namespace
}  // namespace zolt
