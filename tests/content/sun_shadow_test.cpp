// The sun's cascaded shadow in the whole program: the sample's camera is
// moved into room C, looking straight down on the patch of floor that the
// sun lights through the roof window and on the pillar standing in it, and
// the frame is taken once as the level leaves it and once with the
// viewport's split count (property 280) at 0. Where the sun reaches the
// floor and where a pillar's shadow falls follow from the sun's direction,
// the window and the pillar's box alone; in that shadow the frame with
// cascades lacks the sun's share of the floor's light times the shadow
// strength, and in the open patch the two agree. Besides room C's own
// pillar, the one on the roof by the window casts its shadow in: the roof
// is a sector the camera cannot see, which room C's cascades take in
// because the sun enters room C through the window from there. A third
// frame, with cascades, has room C's pillar at half its size (its uniform
// scale, about its foot): its shadow is the half pillar's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/sample_camera.h"
#include "support/sample_capture.h"
#include "zolt/core/object_server/property.h"
#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/renderer/viewport/viewport_server.h"
#include "zolt/renderer/visuals/visual_server.h"

namespace zolt {
namespace {

constexpr uint32_t frame_width = 320;
constexpr uint32_t frame_height = 240;
// The level, its meshes and textures are loaded and drawn by then.
constexpr uint32_t captured_frame = 40;

// What the level sets: the sun's direction, colour x intensity and shadow
// strength; room C's pillar (1 x 1 x 3 m) standing at (2.5, 10.5) and its
// roof window, a square opening in the ceiling 3 m up.
constexpr std::array<double, 3> sun_direction = {0.3, 0.4, -0.866};
constexpr std::array<double, 3> sun_colour = {0.3, 0.32, 0.4};
constexpr double shadow_strength = 0.8;
struct Pillar {
    std::array<double, 3> minimum;
    std::array<double, 3> maximum;
};
constexpr Pillar room_c_pillar = {{2.0, 10.0, 0.0}, {3.0, 11.0, 3.0}};
constexpr std::array<double, 3> room_c_pillar_foot = {2.5, 10.5, 0.0};
// Room C's pillar at that scale about its foot.
constexpr double pillar_scale = 0.5;
constexpr Pillar scale_pillar(const Pillar& pillar, const std::array<double, 3>& foot, double scale) {
    Pillar scaled{};
    for (int axis = 0; axis < 3; ++axis) {
        scaled.minimum[axis] = foot[axis] + (pillar.minimum[axis] - foot[axis]) * scale;
        scaled.maximum[axis] = foot[axis] + (pillar.maximum[axis] - foot[axis]) * scale;
    }
    return scaled;
}
constexpr Pillar half_pillar = scale_pillar(room_c_pillar, room_c_pillar_foot, pillar_scale);
// Standing on the roof at (3.5, 8.5), just south of the window.
constexpr Pillar roof_pillar = {{3.0, 8.0, 3.0}, {4.0, 9.0, 6.0}};
constexpr std::array<double, 2> window_minimum = {1.0, 9.0};
constexpr std::array<double, 2> window_maximum = {4.0, 12.0};
constexpr double ceiling_height = 3.0;
// The floor's tiles before their checker and speckle (0.88 to 1.04 of it).
constexpr std::array<double, 3> floor_albedo = {178, 166, 140};

// The camera above room C's floor, looking down with +Y up on the screen
// and +X to the right, 60 degrees high at 4:3; it stands more than one and
// a half near distances (0.2 m) under the window, so that it does not look
// through the window as a camera standing in it would.
constexpr std::array<double, 3> eye = {3.6, 11.4, 2.4};

test::FramePixel project_floor_point(double x, double y) {
    return test::project_camera_point(x - eye[0], y - eye[1], eye[2], frame_width, frame_height);
}

// Whether the ray from a floor point towards the sun meets the pillar.
bool is_in_pillar_shadow(const Pillar& pillar, double x, double y) {
    const std::array<double, 3>& pillar_minimum = pillar.minimum;
    const std::array<double, 3>& pillar_maximum = pillar.maximum;
    const std::array<double, 3> start = {x, y, 0.0};
    double enter = 0;
    double leave = 1e9;
    for (int axis = 0; axis < 3; ++axis) {
        const double towards_sun = -sun_direction[axis];
        if (std::abs(towards_sun) < 1e-12) {
            if (start[axis] < pillar_minimum[axis] || start[axis] > pillar_maximum[axis]) {
                return false;
            }
            continue;
        }
        double near = (pillar_minimum[axis] - start[axis]) / towards_sun;
        double far = (pillar_maximum[axis] - start[axis]) / towards_sun;
        if (near > far) {
            std::swap(near, far);
        }
        enter = std::max(enter, near);
        leave = std::min(leave, far);
    }
    return enter < leave;
}

// Whether the ray from a floor point towards the sun leaves through the
// roof window rather than meeting the ceiling.
bool is_under_open_sky(double x, double y) {
    const double rise = ceiling_height / -sun_direction[2];
    const double at_x = x - sun_direction[0] * rise;
    const double at_y = y - sun_direction[1] * rise;
    return at_x > window_minimum[0] && at_x < window_maximum[0] && at_y > window_minimum[1] && at_y < window_maximum[1];
}

bool is_under_pillar(double x, double y) {
    return x >= room_c_pillar.minimum[0] && x <= room_c_pillar.maximum[0] && y >= room_c_pillar.minimum[1] &&
           y <= room_c_pillar.maximum[1];
}

void set_unsigned(core::ServerObject& object, uint32_t number, uint32_t value) {
    const uint32_t id = core::make_property_id(core::property_type::unsigned_integer, number);
    core::Property property;
    property.set_u32(id, value);
    object.set_property(id, property);
}

// Room C's pillar, once the level has placed it, at the scale.
void scale_room_c_pillar(float scale) {
    const geometry::Vector3 foot{static_cast<float>(room_c_pillar_foot[0]), static_cast<float>(room_c_pillar_foot[1]),
                                 static_cast<float>(room_c_pillar_foot[2])};
    core::for_each_live_object(&renderer::visual_server, [&](core::ServerObject* object) {
        auto* const visual = static_cast<renderer::Visual*>(object);
        if (geometry::length(visual->get_position() - foot) < 0.05f) {
            core::Property value;
            value.set_float(renderer::visual_property::uniform_scale, scale);
            visual->set_property(renderer::visual_property::uniform_scale, value);
        }
    });
}

// The sample at captured_frame from the camera above room C; without
// cascades, or with room C's pillar scaled, when asked. The glow is off so
// that a pixel is its lights alone.
test::Frame capture_room_c(bool cascades, float scale, test::ChildResult* result) {
    test::SampleCapture request;
    request.width = frame_width;
    request.height = frame_height;
    request.frames = {captured_frame};
    request.settings = {{"compatibility_fix_disable_glow", "1"}};
    request.on_frame = [cascades, scale](uint32_t) {
        // A quarter turn about X: the camera's forward (+Y) points down.
        test::place_sample_camera(eye, {-0.70710678f, 0, 0, 0.70710678f});
        renderer::Viewport* const viewport = renderer::viewport_server.get_active_head();
        if (viewport != nullptr && !cascades) {
            set_unsigned(*viewport, 280, 0);
        }
        if (scale != 1) {
            scale_room_c_pillar(scale);
        }
    };
    return test::run_sample_and_capture(request, result)[0];
}

// The frames, taken once for the suite: without cascades, with them, and
// with them and the pillar scaled.
class SampleSunShadow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::is_fresh_process()) {
            return;
        }
        struct Run {
            size_t frame;
            bool cascades;
            float scale;
        };
        for (const Run& run : {Run{without_cascades_frame, false, 1}, Run{cascades_frame, true, 1},
                               Run{scaled_pillar_frame, true, static_cast<float>(pillar_scale)}}) {
            test::ChildResult result;
            frames_[run.frame] = capture_room_c(run.cascades, run.scale, &result);
            failure_ += result.exit_code != 0 ? result.standard_error : "";
            if (frames_[run.frame].rgba.size() != size_t{frame_width} * frame_height * 4) {
                failure_ += "no frame " + std::to_string(captured_frame) + ": " + result.standard_error;
            }
        }
    }

    void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }

    // A floor point, clear of the grout, where the sun reaches the floor
    // through the window, inside one pillar's shadow and no other's, as far
    // 0.1 m around, more than a pixel's rounding; or in the open patch.
    // Room C's pillar is the one given.
    static void expect_point(double x, double y, const Pillar* shadowing, const Pillar& room_c = room_c_pillar) {
        for (const double dx : {-0.1, 0.0, 0.1}) {
            for (const double dy : {-0.1, 0.0, 0.1}) {
                ASSERT_TRUE(is_under_open_sky(x + dx, y + dy));
                ASSERT_FALSE(is_under_pillar(x + dx, y + dy));
                for (const Pillar* pillar : {&room_c, &roof_pillar}) {
                    ASSERT_EQ(is_in_pillar_shadow(*pillar, x + dx, y + dy), pillar == shadowing);
                }
            }
        }
    }

    // The shadow at the point in the frame lacks the sun's light on the
    // floor times the shadow strength; the open patch is the same with
    // cascades or without.
    static void expect_shadow_as_projected(const double (&shadow)[2], const double (&open)[2],
                                           size_t with_cascades = cascades_frame) {
        const test::Frame& shadowed = frames_[with_cascades];
        const test::Frame& unshadowed = frames_[without_cascades_frame];
        const double length = std::sqrt(sun_direction[0] * sun_direction[0] + sun_direction[1] * sun_direction[1] +
                                        sun_direction[2] * sun_direction[2]);
        const double cosine = -sun_direction[2] / length;
        const test::FramePixel in_shadow = project_floor_point(shadow[0], shadow[1]);
        const test::FramePixel in_sun = project_floor_point(open[0], open[1]);
        const std::array<int, 3> dark = test::read_frame_pixel(shadowed, in_shadow);
        const std::array<int, 3> bright = test::read_frame_pixel(unshadowed, in_shadow);
        const std::array<int, 3> open_with = test::read_frame_pixel(shadowed, in_sun);
        const std::array<int, 3> open_without = test::read_frame_pixel(unshadowed, in_sun);
        for (int channel = 0; channel < 3; ++channel) {
            const double missing = shadow_strength * sun_colour[channel] * cosine * floor_albedo[channel];
            const int lost = bright[channel] - dark[channel];
            // The checker and speckle of the tile, a little haze and rounding.
            EXPECT_GE(lost, 0.8 * missing)
                << "channel " << channel << " in the shadow: " << bright[channel] << " to " << dark[channel];
            EXPECT_LE(lost, 1.1 * missing) << "channel " << channel << " in the shadow";
            EXPECT_LE(std::abs(open_with[channel] - open_without[channel]), 2)
                << "channel " << channel << " in the sun";
        }
    }

    static constexpr size_t without_cascades_frame = 0;
    static constexpr size_t cascades_frame = 1;
    static constexpr size_t scaled_pillar_frame = 2;
    static test::Frame frames_[3];
    static std::string failure_;
};

test::Frame SampleSunShadow::frames_[3];
std::string SampleSunShadow::failure_;

// Tile middles: one in the shadow of room C's pillar, one in the open patch.
constexpr double open_patch[2] = {4.25, 11.25};

TEST_F(SampleSunShadow, ThePillarShadowsRoomCsFloorWhereTheSunProjectsItAndNotWithoutCascades) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    const double inside[2] = {3.25, 11.75};
    expect_point(inside[0], inside[1], &room_c_pillar);
    expect_point(open_patch[0], open_patch[1], nullptr);
    expect_shadow_as_projected(inside, open_patch);
}

// The camera, looking down from under the ceiling, sees neither the window
// nor the roof: the roof's pillar is outside the view's sectors, and what
// stands on the roof casts its shadow only because room C asks for the
// sectors the sun enters it from.
TEST_F(SampleSunShadow, ThePillarOnTheRoofTheCameraCannotSeeShadowsTheFloorThroughTheWindow) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    const double inside[2] = {4.75, 10.75};
    expect_point(inside[0], inside[1], &roof_pillar);
    expect_shadow_as_projected(inside, open_patch);
}

// Room C's pillar at half its size casts the half pillar's shadow: a point
// in it, by the half pillar's foot, is dark; the point the whole pillar
// darkens further out is lit as without cascades.
TEST_F(SampleSunShadow, ARoomCPillarAtHalfScaleCastsTheHalfPillarsShadow) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    const double inside[2] = {3.1, 11.2};
    expect_point(inside[0], inside[1], &half_pillar, half_pillar);
    expect_shadow_as_projected(inside, open_patch, scaled_pillar_frame);

    const double beyond[2] = {3.25, 11.75};
    expect_point(beyond[0], beyond[1], &room_c_pillar);
    expect_point(beyond[0], beyond[1], nullptr, half_pillar);
    const test::FramePixel at = project_floor_point(beyond[0], beyond[1]);
    const std::array<int, 3> scaled = test::read_frame_pixel(frames_[scaled_pillar_frame], at);
    const std::array<int, 3> unshadowed = test::read_frame_pixel(frames_[without_cascades_frame], at);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_LE(std::abs(scaled[channel] - unshadowed[channel]), 2) << "channel " << channel;
    }
}

}  // namespace
}  // namespace zolt
