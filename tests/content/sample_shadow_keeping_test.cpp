// Shadow maps kept from frame to frame in the whole program: the sample's
// figure stands in room A playing its idle animation (its skinned pose new
// every frame) under room A's spot light, with the sun's cascades and the
// room lights' fake shadows of the props drawn into the maps too. Once the
// figure is in, the child goes through steps, each of a few frames with the
// level's clocks running and then three compared ones:
// - a moving frame: the figure's pose is new since the frame before, and
//   in every other step the camera above the figure has turned about it and
//   the spot light has moved round it too (a frame earlier);
// - the same moment again with every map forced to be drawn afresh (the
//   clocks stopped, so that nothing moves between the two): the moving
//   frame must be this picture, byte for byte;
// - the same moment once more with keeping on: nothing changed, so every
//   map is kept, and the picture is still the same.
// (A walking figure's place settles in the picture a frame after its pose,
// maps drawn afresh alike, so it has no two frames of one moment to
// compare: the player is left out of the bot's sight, and the figure waits.)
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "libs/opengl/opengl_capabilities.h"
#include "platform/display/sdl_window.h"
#include "support/sample_camera.h"
#include "support/sample_capture.h"
#include "support/sample_spot_light.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/renderer/shadows/shadow_map_keeping.h"

namespace zolt {
namespace {

constexpr uint32_t frame_width = 320;
constexpr uint32_t frame_height = 240;
// The bot's placement, named by content/bot.zasm once the figure is in the
// level, where it stands until it sees the player.
constexpr uint32_t bot_placement_alias = 0x00100200;
// Frames after the figure comes in before the first step.
constexpr uint32_t settle_frames = 20;
// Frames with the clocks running before each step's compared one.
constexpr uint32_t frames_between_steps = 3;
constexpr uint32_t step_count = 8;
constexpr uint32_t last_frame = 1500;
// The spot light and the camera (looking straight down) turn about the
// figure by this much in every odd step; in the even ones they stay, and
// only the figure's pose changes.
constexpr float turn_per_step = 0.6f;
constexpr float light_distance = 0.4f;
constexpr float light_height = 2.9f;
constexpr float camera_distance = 0.6f;
constexpr float camera_height = 2.6f;

enum Shot : uint32_t { moving, forced, kept, shot_count };
constexpr const char* shot_names[shot_count] = {"moving", "forced", "kept"};

std::string shot_file(const std::string& folder, uint32_t step, Shot shot) {
    return folder + "/step" + std::to_string(step) + "." + shot_names[shot];
}

std::string counts_file(const std::string& folder) { return folder + "/counts"; }

// The child's side.
struct Run {
    std::string folder;
    uint32_t came_in = 0;
    uint32_t step = 0;
    uint32_t step_frame = 0;
    float turn = 0;
    renderer::ShadowMapDrawingCounts last_counts;
    std::ofstream counts;
};
Run child_run;

// The level's clocks other than real time stop or run on. A clock's whole
// seconds follow its steps a frame late: stopping them too keeps the next
// frame from moving what reads them.
void stop_clocks(bool stopped) {
    uint32_t clocks = 0;
    for (uint32_t clock = 1; clock < core::clock_count; ++clock) {
        clocks |= core::get_clock_mask_bit(clock);
        if (stopped) {
            core::event_server.get_clock(clock).last_step = 0;
        }
    }
    core::event_server.set_scale_2_mask(clocks);
    core::event_server.set_scale_2(stopped ? 0.0f : 1.0f);
}

void write_shot(Shot shot) {
    std::vector<uint8_t> rgba(size_t{frame_width} * frame_height * 4);
    opengl::gl.glReadPixels(0, 0, frame_width, frame_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::ofstream(shot_file(child_run.folder, child_run.step, shot), std::ios::binary)
        .write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
}

// The spot light and the camera about the figure at the current turn.
void place_light(core::Placement& figure) {
    const geometry::Vector3 at = figure.get_world_position();
    if (renderer::Light* const spot = test::find_spot_light()) {
        test::set_floats(*spot, 0x3000000B,  // position
                         {at.x + light_distance * std::cos(child_run.turn),
                          at.y + light_distance * std::sin(child_run.turn), light_height});
    }
}

void place_camera(core::Placement& figure) {
    const geometry::Vector3 at = figure.get_world_position();
    // A quarter turn about X: the camera's forward (+Y) points down.
    test::place_sample_camera({at.x - camera_distance * std::cos(child_run.turn),
                               at.y - camera_distance * std::sin(child_run.turn), camera_height},
                              {-0.70710678f, 0, 0, 0.70710678f});
}

void on_frame(uint32_t frame) {
    // What this frame's maps drew and kept.
    const renderer::ShadowMapDrawingCounts now = renderer::get_shadow_map_drawing_counts();
    const uint64_t drawn = now.drawn - child_run.last_counts.drawn;
    const uint64_t kept_maps = now.kept - child_run.last_counts.kept;
    child_run.last_counts = now;
    core::ServerObject* const placement = core::resolve_handle(bot_placement_alias);
    core::Placement* const figure = placement != nullptr ? core::find_placement(placement->get_handle()) : nullptr;
    if (figure == nullptr || child_run.step == step_count) {
        return;
    }
    if (child_run.came_in == 0) {
        child_run.came_in = frame;
    }
    if (frame < child_run.came_in + settle_frames) {
        place_light(*figure);
        place_camera(*figure);
        return;
    }
    // Stage of the step this frame ends. A light's new place takes two
    // frames to settle in the picture, maps drawn afresh alike: it moves a
    // frame before the moving frame, the camera right before it.
    const uint32_t stage = child_run.step_frame++;
    const bool turning = child_run.step % 2 == 1;
    if (turning && stage + 2 == frames_between_steps) {
        child_run.turn += turn_per_step;
        place_light(*figure);
    }
    if (stage + 1 < frames_between_steps) {
        return;
    }
    if (stage + 1 == frames_between_steps) {
        if (turning) {
            place_camera(*figure);
        }
        return;
    }
    const Shot shot = static_cast<Shot>(stage - frames_between_steps);
    write_shot(shot);
    child_run.counts << child_run.step << " " << shot_names[shot] << " " << drawn << " " << kept_maps << std::endl;
    if (shot == moving) {
        // The next frame shows this moment again, every map drawn afresh.
        stop_clocks(true);
        renderer::forget_kept_shadow_maps();
    } else if (shot == kept) {
        stop_clocks(false);
        child_run.step_frame = 0;
        if (++child_run.step == step_count) {
            platform::post_window_event(platform::WindowEventKind::close);
        }
    }
}

struct StepCounts {
    uint64_t drawn[shot_count] = {};
    uint64_t kept[shot_count] = {};
};

class SampleShadowKeeping : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::is_fresh_process()) {
            return;
        }
        const test::TemporaryFolder folder;
        test::SampleCapture request;
        request.width = frame_width;
        request.height = frame_height;
        request.frames = {last_frame};
        const std::string path = folder.get_folder().string();
        request.before_start = [path] {
            child_run.folder = path;
            child_run.counts.open(counts_file(path));
        };
        request.on_frame = &on_frame;
        test::ChildResult result;
        test::run_sample_and_capture(request, &result);
        if (result.exit_code != 0) {
            failure_ = result.standard_error;
            return;
        }
        std::ifstream counts(counts_file(path));
        uint32_t step = 0;
        std::string name;
        uint64_t drawn = 0;
        uint64_t kept = 0;
        while (counts >> step >> name >> drawn >> kept) {
            for (uint32_t shot = 0; shot < shot_count; ++shot) {
                if (step < step_count && name == shot_names[shot]) {
                    counts_[step].drawn[shot] = drawn;
                    counts_[step].kept[shot] = kept;
                }
            }
        }
        for (uint32_t step = 0; step < step_count; ++step) {
            for (uint32_t shot = 0; shot < shot_count; ++shot) {
                std::vector<uint8_t>& rgba = shots_[step][shot];
                rgba.resize(size_t{frame_width} * frame_height * 4);
                std::ifstream file(shot_file(path, step, static_cast<Shot>(shot)), std::ios::binary);
                file.read(reinterpret_cast<char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
                if (!file) {
                    failure_ += "no " + std::string(shot_names[shot]) + " frame of step " + std::to_string(step) +
                                "; " + result.standard_error;
                    return;
                }
            }
        }
    }

    void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }

    static size_t count_differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        size_t different = 0;
        for (size_t at = 0; at < a.size(); at += 4) {
            different += a[at] != b[at] || a[at + 1] != b[at + 1] || a[at + 2] != b[at + 2] ? 1 : 0;
        }
        return different;
    }

    static inline std::vector<uint8_t> shots_[step_count][shot_count];
    static inline StepCounts counts_[step_count];
    static inline std::string failure_;
};

// Even steps change only the figure's pose: the figure is in each map in
// use, so all of them are drawn, as many as a forced frame draws.
TEST_F(SampleShadowKeeping, AFrameWithANewPoseIsTheFrameWithEveryMapDrawnAfresh) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    for (uint32_t step = 0; step < step_count; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (step % 2 == 0) {
            EXPECT_EQ(counts_[step].kept[moving], 0u) << "a map was kept while the pose changed";
            EXPECT_EQ(counts_[step].drawn[moving], counts_[step].drawn[forced]);
        }
        EXPECT_GT(counts_[step].drawn[moving], 0u);
        EXPECT_EQ(count_differences(shots_[step][moving], shots_[step][forced]), 0u) << "pixels differ";
    }
    // Steps 1 and 2 share the light and camera: the pose shows.
    EXPECT_NE(count_differences(shots_[1][forced], shots_[2][forced]), 0u);
}

TEST_F(SampleShadowKeeping, WithEverythingStillEveryMapIsKeptAndThePictureStaysTheSame) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    for (uint32_t step = 0; step < step_count; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        EXPECT_EQ(counts_[step].drawn[kept], 0u);
        EXPECT_EQ(counts_[step].kept[kept], counts_[step].drawn[forced]);
        EXPECT_EQ(count_differences(shots_[step][kept], shots_[step][forced]), 0u) << "pixels differ";
    }
}

}  // namespace
}  // namespace zolt
