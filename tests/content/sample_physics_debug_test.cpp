// The physics scene's debug geometry in the whole program: a static box is
// added to the sample's main scene in mid-air in front of room A's east
// wall, through the physics builtins as a script adds one, and the frame is
// taken once with the visualization off and once with the collision shapes
// switched on (builtin 401). Only the second shows the box's outline, where
// the level's camera projects its edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "support/builtin_call.h"
#include "support/reference_image.h"
#include "support/sample_capture.h"
#include "zolt/physics/physx_actor_server.h"

namespace zolt {
namespace {

constexpr uint32_t width = 320;
constexpr uint32_t height = 240;
// The box comes after the self-check's save and load at the start.
constexpr uint32_t box_frame = 20;
constexpr uint32_t frame_number = 40;

// The box: 0.6 m on each side about (5, 2.2, 1).
constexpr double box_x = 5.0, box_y = 2.2, box_z = 1.0, box_half = 0.3;

uint32_t float_word(double value) {
    return std::bit_cast<uint32_t>(static_cast<float>(value));
}

uint32_t call(uint32_t id, std::initializer_list<uint32_t> arguments_top_first) {
    return test::BuiltinCall().call(id, arguments_top_first).word();
}

// Builtins 412 acquire, 414 position, 426 box, 368 create, 413 release.
void add_static_box() {
    const uint32_t owner = call(412, {});
    call(414, {owner, float_word(box_x), float_word(box_y), float_word(box_z)});
    const uint32_t half = float_word(box_half);
    call(426, {owner, half, half, half, float_word(1.0), 0, 0, 0, 0, 0, 0, 0, 0, float_word(1.0), float_word(1.0)});
    core::ServerObject* const actor = physics::physx_actor_server.create_object_internal(0);
    call(368, {actor->get_handle(), 0, owner});
    call(413, {owner});
}

void add_box_at_its_frame(uint32_t frame) {
    if (frame == box_frame) {
        add_static_box();
    }
}

void add_box_and_visualize(uint32_t frame) {
    add_box_at_its_frame(frame);
    if (frame >= box_frame) {
        call(401, {9, float_word(1.0)});   // the scale
        call(401, {39, float_word(1.0)});  // collision shapes
    }
}

struct ScreenPoint {
    double x, y;
};

// The level's camera: eye (1.6, 4, 1.5) looking along +X, 60 degrees high
// at 4:3, right is -Y; rows count from the bottom.
ScreenPoint project(double px, double py, double pz) {
    const double depth = px - 1.6;
    const double tan_half_height = std::tan(3.14159265358979 / 6);
    const double tan_half_width = tan_half_height * width / height;
    return {(1 + (4.0 - py) / depth / tan_half_width) * width / 2,
            (1 + (pz - 1.5) / depth / tan_half_height) * height / 2};
}

using Pixel = std::array<int, 3>;

Pixel pixel_at(const test::Frame& frame, int x, int y) {
    const uint8_t* const at = frame.rgba.data() + (size_t(y) * frame.width + size_t(x)) * 4;
    return {at[0], at[1], at[2]};
}

int largest_difference(const Pixel& a, const Pixel& b) {
    int largest = 0;
    for (int channel = 0; channel < 3; ++channel) {
        largest = std::max(largest, std::abs(a[channel] - b[channel]));
    }
    return largest;
}

// The static shapes' outline colour is a mid grey.
bool is_grey_line(const Pixel& pixel) {
    return std::abs(pixel[0] - pixel[2]) <= 24 && std::abs(pixel[0] - pixel[1]) <= 24 && pixel[1] >= 90;
}

test::Frame capture(bool visualized, test::ChildResult* result) {
    test::SampleCapture request;
    request.width = width;
    request.height = height;
    request.frames = {frame_number};
    // The glow would spread the outlines over their neighbours.
    request.settings = {{"compatibility_fix_disable_glow", "1"}};
    request.on_frame = visualized ? &add_box_and_visualize : &add_box_at_its_frame;
    return test::run_sample_and_capture(request, result)[0];
}

TEST(SamplePhysicsDebug, TheBoxOutlineIsDrawnOnlyWithTheVisualizationOn) {
    if (test::run_in_fresh_process()) {
        return;
    }
    test::ChildResult results[2];
    const test::Frame plain = capture(false, &results[0]);
    const test::Frame outlined = capture(true, &results[1]);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(results[run].exit_code, 0) << results[run].standard_error;
    }
    ASSERT_EQ(plain.rgba.size(), size_t{width} * height * 4) << results[0].standard_error;
    ASSERT_EQ(outlined.rgba.size(), size_t{width} * height * 4) << results[1].standard_error;

    // The box's two near vertical edges, across the row of its centre: a
    // grey line within a few pixels (the shape carries the skin), over the
    // dark wall and crate that the plain frame shows there.
    const int row = static_cast<int>(project(box_x - box_half, box_y, box_z).y);
    for (const double edge_y : {box_y - box_half, box_y + box_half}) {
        const int column = static_cast<int>(project(box_x - box_half, edge_y, box_z).x);
        ASSERT_GT(column, 6);
        ASSERT_LT(column, static_cast<int>(width) - 7);
        int lines = 0;
        for (int x = column - 6; x <= column + 6; ++x) {
            EXPECT_FALSE(is_grey_line(pixel_at(plain, x, row))) << "plain frame at column " << x;
            const Pixel line = pixel_at(outlined, x, row);
            lines += is_grey_line(line) && largest_difference(line, pixel_at(plain, x, row)) > 40 ? 1 : 0;
        }
        EXPECT_GE(lines, 1) << "edge at y = " << edge_y;
    }
    // Elsewhere the level's own collision shapes, kept through the
    // self-check's load, are outlined too: nothing to compare there.
}

}  // namespace
}  // namespace zolt
