// The monitor on room A's south wall: the whole program with the movies'
// pack, the intro stopped at once and the camera turned to face the screen.
// Its pixels show the looping movie's frames: the frame-number blocks read
// from the screen advance with time and start again after the last frame,
// and the picture's colours are the movie's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "support/sample_capture.h"
#include "zcontent/lib/movie_encoder.h"
#include "zolt/core/object_server/property.h"
#include "zolt/renderer/camera/camera.h"
#include "zolt/renderer/viewport/viewport.h"
#include "zolt/renderer/viewport/viewport_server.h"
#include "zolt/video/video.h"
#include "zolt/video/video_server.h"

namespace zolt {
namespace {

constexpr uint32_t monitor_width = 640;
constexpr uint32_t monitor_height = 480;
// The monitor's movie: 30 generated frames of 640 x 400 at 25 a second.
constexpr uint32_t movie_frames = 30;
constexpr uint32_t movie_width = 640;
constexpr uint32_t movie_height = 400;
// The screen: 2 m wide, x 2.8 to 4.8 with texel column 0 at x = 4.8, z 0.95
// to 2.2, on the wall's plane y = 0.02.
constexpr double screen_left_x = 4.8, screen_width = 2.0, screen_top = 2.2, screen_height = 1.25, screen_y = 0.02;
// The camera, moved to stand in front of the screen's middle at its height
// and turned half round from looking along +X to looking along -Y.
constexpr float eye[3] = {3.8f, 4.0f, 1.575f};
// Theora's coding and the texture's filtering.
constexpr int colour_tolerance = 28;

struct ScreenPixel {
    uint32_t x, y;
};

// The pixel showing movie texel (tx, ty): looking along -Y with +Z up,
// right is -X; 60 degrees high; rows count from the bottom.
ScreenPixel monitor_pixel(double tx, double ty) {
    const double world_x = screen_left_x - tx / movie_width * screen_width;
    const double world_z = screen_top - ty / movie_height * screen_height;
    const double depth = eye[1] - screen_y;
    const double tan_half_height = std::tan(3.14159265358979 / 6);
    const double tan_half_width = tan_half_height * monitor_width / monitor_height;
    return {static_cast<uint32_t>((1 + (eye[0] - world_x) / depth / tan_half_width) * monitor_width / 2),
            static_cast<uint32_t>((1 + (world_z - eye[2]) / depth / tan_half_height) * monitor_height / 2)};
}

struct Rgb {
    int r, g, b;
};

Rgb frame_rgb(const test::Frame& frame, ScreenPixel at) {
    const uint8_t* const texel = frame.rgba.data() + (size_t{at.y} * frame.width + at.x) * 4;
    return {texel[0], texel[1], texel[2]};
}

int clamp_channel(double value) {
    return static_cast<int>(std::clamp(std::lround(value), 0L, 255L));
}

Rgb to_rgb(int y, int cb, int cr) {
    const double luma = 1.164383 * (y - 16);
    return {clamp_channel(luma + 1.596027 * (cr - 128)),
            clamp_channel(luma - 0.391762 * (cb - 128) - 0.812968 * (cr - 128)),
            clamp_channel(luma + 2.017232 * (cb - 128))};
}

bool is_near(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) <= colour_tolerance && std::abs(a.g - b.g) <= colour_tolerance &&
           std::abs(a.b - b.b) <= colour_tolerance;
}

// The frame number shown, when every block's middle is the movie's light or
// dark grey; nothing while the screen shows something else.
std::optional<uint32_t> read_shown_number(const test::Frame& frame) {
    const Rgb light = to_rgb(224, 128, 128), dark = to_rgb(32, 128, 128);
    uint32_t number = 0;
    for (uint32_t bit = 0; bit < tools::frame_number_bits; ++bit) {
        const double middle = (bit + 0.5) * tools::frame_number_block;
        const Rgb seen = frame_rgb(frame, monitor_pixel(middle, tools::frame_number_block / 2.0));
        if (is_near(seen, light)) {
            number |= 1u << bit;
        } else if (!is_near(seen, dark)) {
            return std::nullopt;
        }
    }
    return number;
}

// Away from the blocks, the colour ramps of frame k: points whose luma and
// chroma are not near a ramp's wrap, where filtering mixes its two ends.
int count_ramp_mismatches(const test::Frame& frame, uint32_t k, int* compared) {
    int mismatches = 0;
    for (uint32_t ty = 80; ty < movie_height - 40; ty += 48) {
        for (uint32_t tx = 40; tx < movie_width - 40; tx += 56) {
            const uint32_t luma_phase = (tx + ty + k * 8) % 160;
            const uint32_t blue_phase = (tx / 2 * 2 + k) % 128;
            const uint32_t red_phase = (ty / 2 * 3 + k * 2) % 128;
            if (luma_phase < 12 || luma_phase > 148 || blue_phase < 12 || blue_phase > 116 || red_phase < 12 ||
                red_phase > 116) {
                continue;
            }
            const ScreenPixel at = monitor_pixel(tx + 0.5, ty + 0.5);
            // The HUD's crosshair covers the middle of the view.
            if (std::abs(static_cast<int>(at.x) - static_cast<int>(monitor_width / 2)) <= 12 &&
                std::abs(static_cast<int>(at.y) - static_cast<int>(monitor_height / 2)) <= 12) {
                continue;
            }
            const Rgb expected =
                to_rgb(tools::get_generated_luma(k, tx, ty), tools::get_generated_blue(k, tx / 2, ty / 2),
                       tools::get_generated_red(k, tx / 2, ty / 2));
            ++*compared;
            if (!is_near(frame_rgb(frame, at), expected)) {
                ++mismatches;
            }
        }
    }
    return mismatches;
}

// Once a frame in the program: the intro stopped, the camera facing the
// monitor, and the frame the monitor's movie has decoded appended to the
// log (the movie's timing follows the clock, not the frame count).
void face_the_monitor(std::FILE* log) {
    const core::ObjectList& live = video::video_server.get_live_list();
    for (core::ServerObject* object = live.get_head(); object != nullptr;) {
        core::ServerObject* const next =
            core::ObjectList::get_next(object) != live.get_head() ? core::ObjectList::get_next(object) : nullptr;
        auto* const movie = static_cast<video::Video*>(object);
        if (movie->is_fullscreen() && movie->is_playing()) {
            core::Property stopped;
            stopped.set_u32(video::video_property::playing, 0);
            movie->set_property(video::video_property::playing, stopped);
        } else if (!movie->is_fullscreen() && movie->get_decoded_frame() >= 0) {
            std::fprintf(log, "%d\n", movie->get_decoded_frame());
            std::fflush(log);
        }
        object = next;
    }
    renderer::Viewport* const viewport = renderer::viewport_server.get_active_head();
    renderer::Camera* const camera = viewport != nullptr ? viewport->find_camera() : nullptr;
    if (camera == nullptr) {
        return;
    }
    constexpr uint32_t position_id = 0x3000000B, rotation_id = 0x4100000C;
    core::Property position;
    position.set_floats(position_id, eye, 3);
    camera->set_property(position_id, position);
    // A half turn about +Z from looking along +Y: x, y, z, w.
    const float half_turn[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    core::Property rotation;
    rotation.set_floats(rotation_id, half_turn, 4);
    camera->set_property(rotation_id, rotation);
}

TEST(SampleMonitor, TheScreenShowsTheMovieFramesAdvancingAndLoopingAfterTheLast) {
    if (test::run_in_fresh_process()) {
        return;
    }
    test::SampleCapture request;
    request.width = monitor_width;
    request.height = monitor_height;
    request.with_movies = true;
    // The glow would spread the screen's light over its own picture.
    request.settings = {{"compatibility_fix_disable_glow", "1"}};
    const test::TemporaryFolder folder;
    const std::string log_path = folder.get_path("decoded.txt");
    std::FILE* log = nullptr;
    request.on_frame = [&](uint32_t) {
        if (log == nullptr) {
            log = std::fopen(log_path.c_str(), "w");
        }
        face_the_monitor(log);
    };
    // Every third frame: the frame clock moves one fixed step a frame, a
    // movie frame or two between captures, over more than two loops.
    for (uint32_t frame = 40; frame <= 250; frame += 3) {
        request.frames.push_back(frame);
    }
    test::ChildResult result;
    const std::vector<test::Frame> frames = test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    ASSERT_EQ(frames.size(), request.frames.size());

    std::vector<uint32_t> shown;
    int ramp_mismatches = 0, ramp_compared = 0;
    for (const test::Frame& frame : frames) {
        ASSERT_EQ(frame.rgba.size(), size_t{monitor_width} * monitor_height * 4) << result.standard_error;
        const std::optional<uint32_t> number = read_shown_number(frame);
        if (!number.has_value()) {
            // Only before the level and its monitor are up.
            EXPECT_TRUE(shown.empty()) << "the screen stopped showing the movie after frame " << shown.back();
            continue;
        }
        ASSERT_LT(*number, movie_frames);
        shown.push_back(*number);
        ramp_mismatches += count_ramp_mismatches(frame, *number, &ramp_compared);
    }
    ASSERT_GE(shown.size(), 40u) << "the monitor shows its movie soon after the level starts";
    EXPECT_GT(ramp_compared, 200);
    // A few points may meet an edge of Theora's blocks or a neighbour frame.
    EXPECT_LE(ramp_mismatches * 20, ramp_compared) << ramp_mismatches << " of " << ramp_compared;

    // The screen's picture changes and starts again, again and again.
    size_t changes = 0, restarts = 0;
    for (size_t i = 1; i < shown.size(); ++i) {
        changes += shown[i] != shown[i - 1] ? 1 : 0;
        restarts += shown[i] < shown[i - 1] ? 1 : 0;
    }
    EXPECT_GE(changes, shown.size() / 2) << "the picture changes between captures";
    EXPECT_GE(restarts, 2u);

    // Frame by frame, the movie runs forward to its last frame, and only
    // from there does it start again at its first.
    std::ifstream decoded_log(log_path);
    std::vector<int> decoded;
    for (int number = 0; decoded_log >> number;) {
        decoded.push_back(number);
    }
    ASSERT_GT(decoded.size(), 100u);
    size_t loops = 0;
    for (size_t i = 1; i < decoded.size(); ++i) {
        if (decoded[i] < decoded[i - 1]) {
            EXPECT_EQ(decoded[i - 1], static_cast<int>(movie_frames) - 1) << "restarted at frame " << i;
            EXPECT_LE(decoded[i], 3) << "restarted at frame " << i;
            ++loops;
        }
    }
    EXPECT_GE(loops, 2u);
}

}  // namespace
}  // namespace zolt
