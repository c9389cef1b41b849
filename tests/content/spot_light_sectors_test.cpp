// A spot light's sector list in the whole program: the sample's spot light
// names the area's light sector list 0, which holds room A alone. The test
// moves it to room A's side of the door to room B, aimed through the door
// past the pillar in room B at room B's east wall, lets it reach room B (an
// instance there, as a level would give it) and looks at that wall from
// behind the pillar. Frame 40 is as the level leaves the list, frame 50
// without the list, frame 60 with the light off. The light's shadow passes
// are counted with the sectors they walk: with the list none walks into
// room B, so the pillar casts none of its shadow there and the wall behind
// it is lit as beside it; without the list its shadow takes the light away.
// Where that shadow falls follows from the light and the pillar's box.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/sample_camera.h"
#include "support/sample_capture.h"
#include "support/sample_spot_light.h"
#include "zolt/navigation/loadable_area.h"
#include "zolt/navigation/sector.h"
#include "zolt/renderer/lights/light_server.h"
#include "zolt/renderer/view/view_hooks.h"
#include "zolt/renderer/view/visibility_context.h"
#include "zolt/renderer/viewport/viewport_server.h"

namespace zolt {
namespace {

constexpr uint32_t frame_width = 320;
constexpr uint32_t frame_height = 240;
constexpr uint32_t restricted_frame = 40;
constexpr uint32_t unrestricted_frame = 50;
constexpr uint32_t dark_frame = 60;

constexpr uint32_t room_a_record = 0;
constexpr uint32_t room_b_record = 1;

// The light half a metre from the door (x = 8, y 3 to 5, up to 2.2 m),
// aimed along +x past room B's pillar (1 x 1 x 3 m at (12.5, 4.8)) at the
// east wall (x = 16).
constexpr std::array<double, 3> light_position = {7.5, 4.8, 2.0};
constexpr std::array<double, 3> pillar_minimum = {12.0, 4.3, 0.0};
constexpr std::array<double, 3> pillar_maximum = {13.0, 5.3, 3.0};
constexpr double door_x = 8.0;
constexpr double door_minimum_y = 3.0, door_maximum_y = 5.0, door_top = 2.2;
constexpr double wall_x = 16.0;

// The camera between the pillar and the wall, looking along +x with +Z up
// on the screen and -Y to the right, 60 degrees high at 4:3; the points
// looked at lie clear of the HUD's crosshair in the middle.
constexpr std::array<double, 3> eye = {13.8, 4.5, 1.8};

test::FramePixel project_wall_point(double y, double z) {
    return test::project_camera_point(eye[1] - y, z - eye[2], wall_x - eye[0], frame_width, frame_height);
}

// Whether the light reaches the wall point through the door, and whether
// the pillar stands in the way, stepping along the segment to the light.
struct WallPoint {
    bool through_door = false;
    bool behind_pillar = false;
};

WallPoint trace(double y, double z) {
    WallPoint point;
    const auto towards_light = [y, z](double t) {
        return std::array<double, 3>{wall_x + (light_position[0] - wall_x) * t, y + (light_position[1] - y) * t,
                                     z + (light_position[2] - z) * t};
    };
    const std::array<double, 3> door = towards_light((wall_x - door_x) / (wall_x - light_position[0]));
    point.through_door = door[1] > door_minimum_y && door[1] < door_maximum_y && door[2] < door_top;
    for (int step = 0; step <= 1000; ++step) {
        const std::array<double, 3> p = towards_light(step / 1000.0);
        bool inside = true;
        for (int axis = 0; axis < 3; ++axis) {
            inside = inside && p[axis] >= pillar_minimum[axis] && p[axis] <= pillar_maximum[axis];
        }
        point.behind_pillar = point.behind_pillar || inside;
    }
    return point;
}

// In the child: the walks of light views since the last presented frame,
// with the sectors of area 1 they gave views.
struct LightWalks {
    uint32_t walks = 0;
    uint32_t room_a = 0;
    uint32_t room_b = 0;
};
LightWalks light_walks;
void (*program_walk)(renderer::VisibilityContext& context) = nullptr;

void counting_walk(renderer::VisibilityContext& context) {
    program_walk(context);
    if ((context.flags & renderer::context_flag_light_view) == 0) {
        return;
    }
    ++light_walks.walks;
    for (uint32_t index = 0; index < context.sector_view_count; ++index) {
        const servers::SectorRender* const sector = context.sector_views[index].sector;
        if (sector != nullptr && sector->area != nullptr && sector->area->get_number() == 1) {
            light_walks.room_a += sector->record_index == room_a_record ? 1 : 0;
            light_walks.room_b += sector->record_index == room_b_record ? 1 : 0;
        }
    }
}

bool aimed = false;

// The light moved and reaching room B, once the level has made it.
void aim_the_light() {
    if (!aimed) {
        aimed = test::aim_spot_light(light_position, 16.0f, 3.0f, room_b_record);
    }
}

void look_at_room_bs_wall() {
    // A quarter turn clockwise about Z: the camera's forward (+Y) points
    // along +x.
    test::place_sample_camera(eye, {0, 0, -0.70710678f, 0.70710678f});
}

void on_frame(uint32_t frame) {
    // Around the program's own walk, whenever the program installs it.
    if (renderer::view_hooks.traverse_visible_sectors != nullptr &&
        renderer::view_hooks.traverse_visible_sectors != &counting_walk) {
        program_walk = renderer::view_hooks.traverse_visible_sectors;
        renderer::view_hooks.traverse_visible_sectors = &counting_walk;
    }
    if (frame == restricted_frame || frame == unrestricted_frame) {
        std::printf("frame %u walks %u room_a %u room_b %u\n", frame, light_walks.walks, light_walks.room_a,
                    light_walks.room_b);
        std::fflush(stdout);
    }
    light_walks = {};
    aim_the_light();
    look_at_room_bs_wall();
    if (renderer::Light* const light = test::find_spot_light()) {
        if (frame == restricted_frame) {
            test::set_word(*light, 0x030000E1, 0xFFFFFFFF);
        } else if (frame == unrestricted_frame) {
            test::set_word(*light, 0x0300005B, 0);  // off
        }
    }
}

TEST(SampleSpotLightSectors, ARestrictedLightWalksNoOtherRoomAndCastsNoShadowThere) {
    if (test::run_in_fresh_process()) {
        return;
    }
    test::SampleCapture request;
    request.width = frame_width;
    request.height = frame_height;
    request.frames = {restricted_frame, unrestricted_frame, dark_frame};
    // The glow is off so that a pixel is its lights alone.
    request.settings = {{"compatibility_fix_disable_glow", "1"}};
    request.on_frame = on_frame;
    test::ChildResult result;
    const std::vector<test::Frame> frames = test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    for (const test::Frame& frame : frames) {
        ASSERT_EQ(frame.rgba.size(), size_t{frame_width} * frame_height * 4) << result.standard_error;
    }

    // The light's shadow passes of the two frames: the level's list keeps
    // them in room A; without it they walk on into room B.
    std::map<uint32_t, LightWalks> walks;
    std::istringstream lines(result.standard_output);
    std::string line;
    while (std::getline(lines, line)) {
        uint32_t frame = 0;
        LightWalks counted;
        if (std::sscanf(line.c_str(), "frame %u walks %u room_a %u room_b %u", &frame, &counted.walks, &counted.room_a,
                        &counted.room_b) == 4) {
            walks[frame] = counted;
        }
    }
    ASSERT_EQ(walks.size(), 2u) << result.standard_output;
    EXPECT_GE(walks[restricted_frame].walks, 1u);
    EXPECT_EQ(walks[restricted_frame].room_a, walks[restricted_frame].walks);
    EXPECT_EQ(walks[restricted_frame].room_b, 0u);
    EXPECT_GE(walks[unrestricted_frame].room_b, 1u);

    // Points of the wall: one behind the pillar as the light sees it, one
    // beside that shadow, both lit through the door; each keeps its side
    // for 0.1 m around.
    const double behind[2] = {4.8, 1.5};
    const double beside[2] = {3.4, 1.5};
    for (const double dy : {-0.1, 0.0, 0.1}) {
        for (const double dz : {-0.1, 0.0, 0.1}) {
            const WallPoint shadowed = trace(behind[0] + dy, behind[1] + dz);
            const WallPoint open = trace(beside[0] + dy, beside[1] + dz);
            ASSERT_TRUE(shadowed.through_door && shadowed.behind_pillar);
            ASSERT_TRUE(open.through_door && !open.behind_pillar);
        }
    }
    const test::Frame& restricted = frames[0];
    const test::Frame& unrestricted = frames[1];
    const test::Frame& dark = frames[2];
    for (const auto& [where, point, shadow_there] :
         {std::tuple{"behind the pillar", behind, true}, std::tuple{"beside its shadow", beside, false}}) {
        const test::FramePixel pixel = project_wall_point(point[0], point[1]);
        const std::array<int, 3> with_list = test::read_frame_pixel(restricted, pixel);
        const std::array<int, 3> without_list = test::read_frame_pixel(unrestricted, pixel);
        const std::array<int, 3> off = test::read_frame_pixel(dark, pixel);
        int light = 0;
        for (int channel = 0; channel < 3; ++channel) {
            light += with_list[channel] - off[channel];
            if (shadow_there) {
                // Without the list, the spot light's share is gone there.
                EXPECT_LE(std::abs(without_list[channel] - off[channel]), 3) << where << ", channel " << channel;
            } else {
                EXPECT_LE(std::abs(without_list[channel] - with_list[channel]), 2) << where << ", channel " << channel;
            }
        }
        // With the list the pillar shadows nothing in room B: the light's
        // share is plain to see behind it as beside it.
        EXPECT_GE(light, 60) << where << ": " << with_list[0] << " " << with_list[1] << " " << with_list[2]
                             << " against " << off[0] << " " << off[1] << " " << off[2] << " at " << pixel.column
                             << ", " << pixel.row;
    }
}

}  // namespace
}  // namespace zolt
