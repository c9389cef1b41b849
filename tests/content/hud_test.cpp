// The sample's HUD in the whole program: the built sample packs, run
// without a display on Mesa's software renderer at 160 x 120, with a
// keyboard the test presses and two frames read back as they are presented.
// The first frame's pixels are checked against the layout the HUD's script
// computes (the crosshair on the screen's middle pixel, the health bar's
// frame and its fill clipped to 75 points, the icon strip and its selected
// slot, in the colours the script gives them), then against the stored
// reference image of the whole frame; the second against what H and 3 change.
// The level shows through wherever the HUD draws nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/input/fake_input_backend.h"
#include "support/reference_image.h"
#include "support/sample_capture.h"
#include "zolt/core/script_objects/string_server.h"

namespace zolt {
namespace {

constexpr uint32_t width = 160;
constexpr uint32_t height = 120;
// Frames of the level, the loading picture's passed over. Late enough for
// the HUD task's first run and the frame after it, and for the fake shadows,
// which fade in from the level's first frame, to have reached their strength.
constexpr uint32_t first_frame = 21;
// H and 3 are held for a few frames after the first frame is read, and the
// second frame is read well after they are let go.
constexpr uint32_t keys_released_frame = 27;
constexpr uint32_t second_frame = 36;
constexpr uint32_t scan_code_h = 0x23;
constexpr uint32_t scan_code_3 = 0x04;
constexpr uint32_t scan_code_t = 0x14;
// llvmpipe's blending of the translucent parts may round either way.
constexpr uint32_t reference_tolerance = 2;

platform::FakeInputBackend keyboard;

// H, 3 and T pressed right after the first frame is read, let go a few
// frames later.
void press_keys(uint32_t frame) {
    if (frame == first_frame + 1 || frame == keys_released_frame) {
        const bool down = frame == first_frame + 1;
        keyboard.set_key(scan_code_h, down);
        keyboard.set_key(scan_code_3, down);
        keyboard.set_key(scan_code_t, down);
    }
}

using Pixel = std::array<uint8_t, 3>;

Pixel pixel_at(const test::Frame& frame, uint32_t x, uint32_t y) {
    const uint8_t* const at = frame.rgba.data() + (size_t{y} * frame.width + x) * 4;
    return {at[0], at[1], at[2]};
}

// Pixels of white text ink in [x0, x1) x [y0, y1); the level there is
// never this bright.
uint32_t count_white(const test::Frame& frame, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    uint32_t count = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            const Pixel pixel = pixel_at(frame, x, y);
            count += pixel[0] > 200 && pixel[1] > 200 && pixel[2] > 200 ? 1 : 0;
        }
    }
    return count;
}

// The slots' border: grey at half alpha, so over the level at least this.
constexpr Pixel half_grey{80, 80, 80};
constexpr Pixel white{255, 255, 255};
constexpr Pixel amber{255, 224, 64};
constexpr Pixel green{48, 208, 64};
constexpr Pixel yellow{232, 192, 32};

struct Point {
    const char* name;
    uint32_t x, y;
    Pixel expected;
    // The level shows through where the HUD draws nothing: such a pixel only
    // has to differ from the HUD colour next to it.
    bool differs = false;
};

// Far enough from a HUD colour that no rounding of it comes this far.
constexpr int distinct_colour_distance = 24;

void expect_pixels(const test::Frame& frame, const std::vector<Point>& points, const char* when) {
    for (const Point& point : points) {
        const Pixel seen = pixel_at(frame, point.x, point.y);
        if (point.differs) {
            int distance = 0;
            for (int channel = 0; channel < 3; ++channel) {
                distance = std::max(distance, std::abs(seen[channel] - point.expected[channel]));
            }
            EXPECT_GT(distance, distinct_colour_distance)
                << when << ": " << point.name << " at (" << point.x << ", " << point.y << ") shows the HUD colour";
            continue;
        }
        if (point.expected == half_grey) {
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_GE(seen[channel] + 1, half_grey[channel])
                    << when << ": " << point.name << " at (" << point.x << ", " << point.y << ") channel " << channel;
            }
            continue;
        }
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(seen[channel], point.expected[channel], 1)
                << when << ": " << point.name << " at (" << point.x << ", " << point.y << ") channel " << channel;
        }
    }
}

TEST(SampleHud, TheHudIsDrawnWhereItsScriptPutsItFollowsTheKeysAndMatchesItsReference) {
    if (test::run_in_fresh_process()) {
        return;
    }
    test::ChildResult result;
    test::SampleCapture request;
    request.width = width;
    request.height = height;
    request.frames = {first_frame, second_frame};
    request.count_from_level = true;
    request.before_start = [] { platform::set_input_backend(&keyboard); };
    request.on_frame = &press_keys;
    const std::vector<test::Frame> frames = test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    ASSERT_EQ(frames[0].rgba.size(), size_t{width} * height * 4) << result.standard_error;
    ASSERT_EQ(frames[1].rgba.size(), size_t{width} * height * 4) << result.standard_error;
    const test::Frame& frame = frames[0];

    // The crosshair: its middle texel on the screen's middle pixel (80, 60),
    // arms from 3 to 8 pixels out, nothing between.
    expect_pixels(frame,
                  {
                      {"crosshair middle", 80, 60, amber},
                      {"crosshair gap right", 81, 60, amber, true},
                      {"crosshair gap below", 80, 58, amber, true},
                      {"crosshair arm right", 83, 60, amber},
                      {"crosshair arm end right", 88, 60, amber},
                      {"past the right arm", 89, 60, amber, true},
                      {"crosshair arm left", 72, 60, amber},
                      {"crosshair arm up", 80, 68, amber},
                      {"crosshair arm down", 80, 52, amber},
                      {"crosshair diagonal", 83, 63, amber, true},
                      // The bar's frame: 104 x 12 from (8, 100), a white border.
                      {"frame lower left", 8, 100, white},
                      {"frame upper right", 111, 111, white},
                      {"left of the frame", 7, 105, white, true},
                      // The fill: 100 x 8 from (10, 102), clipped to 75 pixels.
                      {"fill first column", 10, 102, green},
                      {"fill last column", 84, 109, green},
                      {"fill clipped away", 85, 105, green, true},
                      {"inside the frame past the fill", 109, 105, green, true},
                      // The strip: slots 20 x 20 from x = 72 every 20 pixels at y = 8; the
                      // first one selected (amber), the others grey at half alpha.
                      {"selected slot's border", 72, 8, amber},
                      {"second slot's border", 92, 8, half_grey},
                      {"fourth slot's border", 151, 27, half_grey},
                      {"right of the strip", 152, 8, half_grey, true},
                      // The icons over the slots, 16 x 16 from 2 pixels in, in their own
                      // colours: inside the heart, the shield and the potion.
                      {"heart", 82, 18, {220, 40, 60}},
                      {"shield", 102, 18, {60, 110, 230}},
                      {"potion", 142, 12, {60, 200, 90}},
                  },
                  "at start");
    EXPECT_TRUE(test::matches_reference_image("content", "sample_hud_160x120", frame, reference_tolerance));
    // The texts: the health beside the bar; the frame-time counter below it
    // hidden until T.
    EXPECT_GT(count_white(frame, 114, 99, 140, 112), 5u) << "the health as a number";
    EXPECT_EQ(count_white(frame, 112, 84, 160, 98), 0u) << "the frame-time counter starts hidden";
    EXPECT_GT(count_white(frames[1], 112, 84, 160, 98), 10u) << "T shows the frame-time counter";

    // H took 25 health once, though it was held for frames: the fill is 50
    // pixels long and yellow. Key 3 selected the third slot.
    expect_pixels(frames[1],
                  {
                      {"fill last column", 59, 105, yellow},
                      {"fill clipped away", 60, 105, yellow, true},
                      {"first slot's border", 72, 8, half_grey},
                      {"third slot's border", 112, 8, amber},
                      {"crosshair middle", 80, 60, amber},
                  },
                  "after H and 3");
}

// The frame-time counter in the whole program: T shows it, and once it has
// counted a while its string (read in the child, where the program runs)
// holds the average time between the frames the program presented, as the
// test measured those frames' arrival, and the frames a second that
// average makes.
constexpr uint32_t counter_on_frame = 10;
constexpr uint32_t counter_read_frame = 90;
constexpr uint32_t measured_frames = 40;

std::vector<std::chrono::steady_clock::time_point> frame_times;

std::string find_counter_text() {
    core::ServerStatistics statistics{};
    core::string_server.get_statistics(statistics);
    for (uint32_t slot = 0; slot < statistics.high_water_count; ++slot) {
        const core::String& string = core::string_server.get_slot(slot);
        if (string.get_text() == nullptr || string.get_length() == 0) {
            continue;
        }
        std::string text;
        for (uint32_t index = 0; index < string.get_length(); ++index) {
            text += static_cast<char>(string.get_text()[index] < 0x80 ? string.get_text()[index] : '?');
        }
        if (text.size() > 4 && text.compare(text.size() - 4, 4, " fps") == 0) {
            return text;
        }
    }
    return "";
}

void count_frames(uint32_t frame) {
    frame_times.push_back(std::chrono::steady_clock::now());
    if (frame == counter_on_frame || frame == counter_on_frame + 3) {
        keyboard.set_key(scan_code_t, frame == counter_on_frame);
    }
    if (frame == counter_read_frame) {
        const double seconds =
            std::chrono::duration<double>(frame_times.back() - frame_times[frame_times.size() - 1 - measured_frames])
                .count();
        std::fprintf(stderr, "counter: [%s] measured: %.3f ms\n", find_counter_text().c_str(),
                     seconds * 1000.0 / measured_frames);
    }
}

TEST(SampleHud, TheFrameTimeCounterShowsTheTimeBetweenPresentedFrames) {
    if (test::run_in_fresh_process()) {
        return;
    }
    test::ChildResult result;
    test::SampleCapture request;
    request.width = width;
    request.height = height;
    request.frames = {counter_read_frame};
    request.before_start = [] { platform::set_input_backend(&keyboard); };
    request.on_frame = &count_frames;
    const std::vector<test::Frame> frames = test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    float shown_ms = 0.0f;
    float shown_fps = 0.0f;
    float measured_ms = 0.0f;
    const size_t at = result.standard_error.find("counter: [");
    ASSERT_NE(at, std::string::npos) << result.standard_error;
    ASSERT_EQ(std::sscanf(result.standard_error.c_str() + at, "counter: [%f ms %f fps] measured: %f ms", &shown_ms,
                          &shown_fps, &measured_ms),
              3)
        << result.standard_error.substr(at, 120);
    // The counter averages half a second that ended up to half a second
    // before the test's own window: on a loaded machine frames vary, so
    // the two agree within a factor, never as 0.0 against a real frame.
    EXPECT_GT(shown_ms, measured_ms / 3.0f) << result.standard_error.substr(at, 120);
    EXPECT_LT(shown_ms, measured_ms * 3.0f) << result.standard_error.substr(at, 120);
    EXPECT_NEAR(shown_fps, 1000.0f / shown_ms, 1.0f + 0.02f * shown_fps) << result.standard_error.substr(at, 120);
}

}  // namespace
}  // namespace zolt
