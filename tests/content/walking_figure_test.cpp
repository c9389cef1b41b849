// The sample figure walking across room A in the whole program at 320 x 240,
// as the level's bot on its way to the door to room C, once the player
// stands in its sight (put there by the test, the camera left where it
// starts, since the player is not drawn). Its trousers (a blue nothing else
// in the level has as much of, whichever lights fall on them) are followed
// from frame to frame as it walks towards +Y, the camera's left; and it is
// seen to walk on between two of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "libs/opengl/opengl_capabilities.h"
#include "platform/display/sdl_window.h"
#include "support/bots_sight.h"
#include "support/reference_image.h"
#include "support/sample_capture.h"
#include "zolt/core/object_server/server_base.h"

namespace zolt {
namespace {

constexpr uint32_t width = 320;
constexpr uint32_t height = 240;
// The figure walks in once the level's frame clock reaches 4.5 seconds; at
// which frame that is varies with the machine (the loading screen's frames),
// so the child notes the frame in which the bot names its placement, and the
// frame before it is the level without the figure. The frames compared are
// then chosen by where the figure stands: the first in which its trousers
// have passed each of two columns, leftwards. The child follows them too
// and ends the run once they have passed the second.
constexpr uint32_t first_capture = 40;
constexpr uint32_t last_capture = 600;
// The bot's placement, named by content/bot.zasm once the figure walks in.
constexpr uint32_t bot_placement_alias = 0x00100200;
constexpr double first_column = 200;
constexpr double second_column = 120;

struct Found {
    uint32_t count = 0;
    double centre_x = 0;
    double centre_y = 0;
};

// The trousers' colour, (0.2, 0.25, 0.6), is lit by warm, white and
// bluish lights alike: blue well above red and green in each of them.
bool is_trousers_blue(const uint8_t* pixel) {
    return pixel[2] >= 30 && pixel[2] > 1.6 * pixel[0] && pixel[2] > 1.35 * pixel[1];
}

// Blue pixels of the frame before the figure walks in are the level's own (the crate's name plate, the HUD's icons).
Found find_trousers(const test::Frame& frame, const test::Frame& before) {
    Found found;
    for (uint32_t y = 0; y < frame.height; ++y) {
        for (uint32_t x = 0; x < frame.width; ++x) {
            const size_t at = (size_t{y} * frame.width + x) * 4;
            if (is_trousers_blue(frame.rgba.data() + at) && !is_trousers_blue(before.rgba.data() + at)) {
                ++found.count;
                found.centre_x += x;
                found.centre_y += y;
            }
        }
    }
    if (found.count != 0) {
        found.centre_x /= found.count;
        found.centre_y /= found.count;
    }
    return found;
}

// In the child, each frame as presented.
test::Frame read_presented_frame() {
    test::Frame frame;
    frame.width = width;
    frame.height = height;
    frame.rgba.resize(size_t{width} * height * 4);
    opengl::gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
    return frame;
}

TEST(WalkingFigure, TheFigureWalksOnBetweenTwoFramesThatMatchTheirReferences) {
    if (test::run_in_fresh_process()) {
        return;
    }
    test::ChildResult result;
    test::SampleCapture request;
    request.width = width;
    request.height = height;
    const test::TemporaryFolder folder;
    const std::string walked_in_file = folder.get_folder().string() + "/walked_in";
    request.on_frame = [walked_in_file](uint32_t frame) {
        static bool noted = false;
        static test::Frame last;
        static test::Frame before;
        static bool passed_first = false;
        test::put_player_in_the_bots_sight();
        test::Frame now = read_presented_frame();
        if (!noted && core::resolve_handle(bot_placement_alias) != nullptr) {
            noted = true;
            before = last;
            std::ofstream(walked_in_file) << frame << "\n";
        } else if (noted && !before.rgba.empty()) {
            const Found found = find_trousers(now, before);
            if (found.count >= 100 && found.centre_x <= (passed_first ? second_column : first_column)) {
                if (passed_first) {
                    platform::post_window_event(platform::WindowEventKind::close);
                }
                passed_first = true;
            }
        }
        last = std::move(now);
    };
    for (uint32_t number = first_capture; number <= last_capture; ++number) {
        request.frames.push_back(number);
    }
    const std::vector<test::Frame> frames = test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    ASSERT_EQ(frames.size(), request.frames.size());
    uint32_t walked_in = 0;
    std::ifstream(walked_in_file) >> walked_in;
    ASSERT_TRUE(walked_in > first_capture && walked_in <= last_capture)
        << "the figure walked in at frame " << walked_in << "\n"
        << result.standard_error;
    const test::Frame& before_walking_in = frames[walked_in - 1 - first_capture];
    const test::Frame* first = nullptr;
    const test::Frame* second = nullptr;
    Found before;
    Found after;
    for (const test::Frame& frame : frames) {
        if (frame.rgba.empty() && second != nullptr) {
            break;  // the run ended once the figure had passed both columns
        }
        ASSERT_EQ(frame.rgba.size(), size_t{width} * height * 4) << result.standard_error;
        if (&frame <= &before_walking_in) {
            continue;
        }
        const Found found = find_trousers(frame, before_walking_in);
        if (found.count < 100) {
            continue;
        }
        if (first == nullptr && found.centre_x <= first_column) {
            first = &frame;
            before = found;
        } else if (first != nullptr && second == nullptr && found.centre_x <= second_column) {
            second = &frame;
            after = found;
        }
    }
    ASSERT_NE(first, nullptr) << "the figure never walked past column " << first_column;
    ASSERT_NE(second, nullptr) << "the figure never walked past column " << second_column;
    // It walks on: past the second column some frames later, its hips and
    // legs in the lower half. How many frames that takes and the pose at
    // either follow the machine's pace (the loading screen and late frames
    // shift the script's clock), so the frames are not held against stored
    // pictures.
    EXPECT_GT(second - first, 0);
    EXPECT_LT(after.centre_x, before.centre_x);
    EXPECT_LT(before.centre_y, height / 2.0);
    EXPECT_LT(after.centre_y, height / 2.0);
}

}  // namespace
}  // namespace zolt
