// The sample's walking figure in the light it stands in, in the whole
// program. Once the player stands in the bot's sight and the bot has walked
// the figure onto open floor in room A, the level's clocks stop (so it keeps
// its pose) and room A's spot light is put beside it, at a third of its
// intensity and without its gobo, so that no channel of the figure
// saturates. Frames are
// then taken from two cameras looking straight down, each with the spot
// light on and off and with the figure shown and hidden; every frame's
// depth is read back with it, which gives each pixel's point.
// - From the light's own place the spot adds to the top of the figure's
//   head what the test computes from the light's colour, intensity, range
//   and cone, the head's colour and the head's upward face.
// - Seen from the light, the figure hides its whole shadow; seen from a
//   camera beside it, every point the spot reaches is dark in the spot
//   light exactly where the light's view of the figure covers it.
// - The layers clear to a colour nothing in the level has, and no frame
//   shows it: wherever the figure's depth pass puts it, its light passes
//   draw it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "libs/geometry/quaternion.h"
#include "libs/io/temporary_folder.h"
#include "libs/opengl/opengl_capabilities.h"
#include "platform/display/sdl_window.h"
#include "support/bots_sight.h"
#include "support/sample_camera.h"
#include "support/sample_capture.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/object_server/property.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/renderer/lights/light_server.h"
#include "zolt/renderer/viewport/viewport_server.h"
#include "zolt/renderer/visuals/visual.h"
#include "zolt/renderer/visuals/visual_server.h"

namespace zolt {
namespace {

constexpr uint32_t frame_width = 320;
constexpr uint32_t frame_height = 240;
// The bot's placement, named by content/bot.zasm once the figure walks in.
constexpr uint32_t bot_placement_alias = 0x00100200;
// A phase's settings are set for this many frames before its frame is read:
// long enough for the fake shadows of the table and the crates, whose
// strength follows the lights at most 1 a second and 40 ms a frame, to
// settle after the spot light is switched.
constexpr uint32_t settle_frames = 30;
constexpr uint32_t last_frame = 1500;

// What the level sets: the spot light over room A's floor, shining straight
// down in a cone whose square reaches as far out as the light is high.
constexpr std::array<double, 3> spot_colour = {1.0, 1.0, 0.95};
constexpr double spot_range = 5.0;
constexpr float spot_intensity = 0.5f;
// The figure (scripts/make-figure-gltf.py): its skin colour, and the top
// of its head, 1.86 m up standing, a few centimetres lower in a step.
constexpr std::array<double, 3> skin_colour = {0.9, 0.75, 0.6};
constexpr double lowest_head_top = 1.78;
// Neighbouring pixels of the head's top lie within this height of each other.
constexpr double level_step = 0.005;
// The places are taken from where the figure stands when the clocks stop:
// the light (and the first camera) 0.4 m along the figure's own X axis from
// it, so that its head is clear of the HUD's crosshair in the middle of the
// light's view; its poses only turn about that axis, which then points at
// the light, so the head's top faces the light as it faces up. The second
// camera, 0.9 m the other way, sees the floor around the figure.
constexpr double light_offset = 0.4;
constexpr double light_height = 2.9;
constexpr double side_offset = -0.9;
constexpr double side_height = 2.6;
// The clocks stop once the bot, on its way through room A, stands on open
// floor: its feet this far from the room's walls and doorways and from the
// table, and the floor its shadow falls on (from its feet away from the
// light, towards the second camera) clear of the walls and of the props
// standing in the room, where the level puts them (nothing shoves them
// here): the shadow is seen on the floor, not across a crate's edges. The
// light goes to whichever side of the figure leaves that floor open. Where
// the bot walks, and so which frame that is, follows the machine's pace.
struct Footprint {
    double west, south, east, north;
};
constexpr Footprint room_a = {0, 0, 8, 8};
constexpr Footprint table = {4.6, 5.5, 5.8, 6.3};
constexpr Footprint props_in_room_a[] = {
    table,
    {4.5, 3.5, 5.5, 4.5},  // the stack
    {5.7, 2.1, 6.7, 3.1},  // the crate by the wall
};
constexpr double feet_from_walls = 1.5;
constexpr double feet_from_table = 1.0;
// The shadow reaches some 0.75 m from the feet; the floor is checked a
// little further.
constexpr double shadow_reach = 1.0;
constexpr double shadow_from_walls = 1.0;
constexpr double shadow_from_props = 0.3;
// The places as the child took them, read back by the tests.
std::array<double, 3> spot_position{};
std::array<double, 3> side_camera{};
std::array<double, 2> figure_feet{};

constexpr float camera_near = 0.2f;
constexpr float camera_far = 30.0f;
// A clear colour nothing in the level has.
constexpr uint32_t marker_clear_colour = 0xFFFF00FF;
// The default layers without 12 to 14, which draw only geometry in front of
// the scene (there is none) and clear the depth the test reads back.
constexpr uint32_t layers_keeping_depth = 0x1F3FF & ~0x7000u;

struct Phase {
    bool from_light;
    bool spot_on;
    bool figure_shown;
    bool spot_shadowed = true;
};
enum PhaseName : uint32_t {
    light_on_shown,
    light_on_hidden,
    light_off_shown,
    light_off_hidden,
    side_on_shown,
    side_on_hidden,
    side_off_shown,
    side_off_hidden,
    light_on_unshadowed_shown,
    phase_count
};
constexpr Phase phases[phase_count] = {
    {true, true, true},   {true, true, false},  {true, false, true},   {true, false, false},      {false, true, true},
    {false, true, false}, {false, false, true}, {false, false, false}, {true, true, true, false},
};

struct Shot {
    std::vector<uint8_t> rgba;  // bottom row first
    std::vector<float> depth;
    const std::array<double, 3>* eye = nullptr;

    const uint8_t* pixel(uint32_t column, uint32_t row) const {
        return rgba.data() + (size_t{row} * frame_width + column) * 4;
    }
    float depth_at(uint32_t column, uint32_t row) const { return depth[size_t{row} * frame_width + column]; }
    // The point the pixel's centre shows, from its depth, for a camera
    // looking straight down with +X right and +Y up.
    std::array<double, 3> point_at(uint32_t column, uint32_t row) const {
        const double ndc_depth = 2.0 * depth_at(column, row) - 1.0;
        const double distance =
            2.0 * camera_near * camera_far / (camera_far + camera_near - ndc_depth * (camera_far - camera_near));
        const double tan_half_height = std::tan(3.14159265358979 / 6);
        const double tan_half_width = tan_half_height * frame_width / frame_height;
        const double x = (column + 0.5) / frame_width * 2 - 1;
        const double y = (row + 0.5) / frame_height * 2 - 1;
        return {(*eye)[0] + x * tan_half_width * distance, (*eye)[1] + y * tan_half_height * distance,
                (*eye)[2] - distance};
    }
};

// Where the light's view (a camera at the light, looking down as the shots
// do) sees a point; false outside the frame.
bool project_from_light(const std::array<double, 3>& point, int* column, int* row) {
    const double ahead = spot_position[2] - point[2];
    const double tan_half_height = std::tan(3.14159265358979 / 6);
    const double tan_half_width = tan_half_height * frame_width / frame_height;
    const double x = (1 + (point[0] - spot_position[0]) / (ahead * tan_half_width)) * frame_width / 2;
    const double y = (1 + (point[1] - spot_position[1]) / (ahead * tan_half_height)) * frame_height / 2;
    if (!(ahead > 0) || !(x >= 0 && x < frame_width) || !(y >= 0 && y < frame_height)) {
        return false;
    }
    *column = static_cast<int>(x);
    *row = static_cast<int>(y);
    return true;
}

std::string shot_file(const std::string& folder, uint32_t phase, const char* kind) {
    return folder + "/phase" + std::to_string(phase) + "." + kind;
}

// The child's side: what it has found and which phase it is in.
struct Run {
    std::string folder;
    std::array<double, 3> light{};
    std::array<double, 3> side_eye{};
    bool frozen = false;
    uint32_t phase = 0;
    uint32_t phase_frames = 0;
};
Run child_run;

void set_word(core::ServerObject& object, uint32_t id, uint32_t value) {
    core::Property property;
    property.set_u32(id, value);
    object.set_property(id, property);
}

void set_floats(core::ServerObject& object, uint32_t id, const float* values, uint32_t count) {
    core::Property property;
    property.set_floats(id, values, count);
    object.set_property(id, property);
}

renderer::Light* find_spot_light() {
    renderer::LightServer& lights = renderer::light_server;
    for (uint32_t slot = 0; slot < lights.get_built_slot_count(); ++slot) {
        renderer::Light& light = lights.get_slot(slot);
        if (light.state == renderer::light_state::live &&
            light.type == static_cast<uint8_t>(renderer::LightType::spot)) {
            return &light;
        }
    }
    return nullptr;
}

renderer::Visual* find_figure(core::ObjectHandle placement) {
    renderer::Visual* found = nullptr;
    core::for_each_live_object(&renderer::visual_server, [&](core::ServerObject* object) {
        auto* const visual = static_cast<renderer::Visual*>(object);
        if (visual->get_placement() == placement) {
            found = visual;
        }
    });
    return found;
}

// The level as the phases want it; set again every frame, since nothing
// else changes it while the clocks stand.
void apply_phase(const Phase& phase, core::ServerObject& placement) {
    if (renderer::Visual* const figure = find_figure(placement.get_handle())) {
        set_word(*figure, 0x0300005B, phase.figure_shown ? 1 : 0);
    }
    if (renderer::Light* const spot = find_spot_light()) {
        const float at[3] = {static_cast<float>(child_run.light[0]), static_cast<float>(child_run.light[1]),
                             static_cast<float>(child_run.light[2])};
        set_floats(*spot, 0x3000000B, at, 3);
        set_word(*spot, 0x010000E3, 0);
        set_floats(*spot, 0x050000DA, &spot_intensity, 1);
        set_word(*spot, 0x0300005B, phase.spot_on ? 1 : 0);
        set_word(*spot, 0x030000E5, phase.spot_shadowed ? 1 : 0);
    }
    // A quarter turn about X: the camera's forward (+Y) points down.
    test::place_sample_camera(phase.from_light ? child_run.light : child_run.side_eye,
                              {-0.70710678f, 0, 0, 0.70710678f});
    renderer::Viewport* const viewport = renderer::viewport_server.get_active_head();
    if (viewport == nullptr) {
        return;
    }
    set_word(*viewport, 0x030000FE, layers_keeping_depth);
    // No haze: user vector 2's density 0.
    const float no_fog[4] = {0.5f, 0.56f, 0.62f, 0.0f};
    set_floats(*viewport, 0x40000122, no_fog, 4);
    core::Property camera_handle;
    viewport->get_property(core::make_property_id(core::property_type::object_link, 251), camera_handle);
    if (core::ServerObject* const camera = core::resolve_handle(camera_handle.get_u32())) {
        set_floats(*camera, 0x05000041, &camera_near, 1);
        set_floats(*camera, 0x05000043, &camera_far, 1);
    }
    renderer::viewport_server.set_clear_colour(marker_clear_colour);
}

void write_shot(uint32_t phase) {
    std::vector<uint8_t> rgba(size_t{frame_width} * frame_height * 4);
    std::vector<float> depth(size_t{frame_width} * frame_height);
    opengl::gl.glReadPixels(0, 0, frame_width, frame_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    opengl::gl.glReadPixels(0, 0, frame_width, frame_height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    std::ofstream(shot_file(child_run.folder, phase, "rgba"), std::ios::binary)
        .write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
    std::ofstream(shot_file(child_run.folder, phase, "depth"), std::ios::binary)
        .write(reinterpret_cast<const char*>(depth.data()), static_cast<std::streamsize>(depth.size() * 4));
}

double distance_to(const Footprint& footprint, double x, double y) {
    const double dx = std::max({footprint.west - x, 0.0, x - footprint.east});
    const double dy = std::max({footprint.south - y, 0.0, y - footprint.north});
    return std::sqrt(dx * dx + dy * dy);
}

double distance_to_walls(double x, double y) {
    return std::min({x - room_a.west, room_a.east - x, y - room_a.south, room_a.north - y});
}

// Whether the figure at (x, y) stands on open floor with the light along
// (axis_x, axis_y) from it, its shadow falling the other way.
bool stands_clear(double x, double y, double axis_x, double axis_y) {
    if (distance_to_walls(x, y) < feet_from_walls || distance_to(table, x, y) < feet_from_table) {
        return false;
    }
    constexpr int samples = 8;
    for (int sample = 0; sample <= samples; ++sample) {
        const double at_x = x - shadow_reach * axis_x * sample / samples;
        const double at_y = y - shadow_reach * axis_y * sample / samples;
        if (distance_to_walls(at_x, at_y) < shadow_from_walls) {
            return false;
        }
        for (const Footprint& prop : props_in_room_a) {
            if (distance_to(prop, at_x, at_y) < shadow_from_props) {
                return false;
            }
        }
    }
    return true;
}

void on_frame(uint32_t) {
    test::put_player_in_the_bots_sight();
    core::ServerObject* const placement = core::resolve_handle(bot_placement_alias);
    if (placement == nullptr || child_run.phase == phase_count) {
        return;
    }
    if (!child_run.frozen) {
        core::Placement* const figure = core::find_placement(placement->get_handle());
        const geometry::Vector3 at = figure->get_world_position();
        // Its poses only turn about its own X axis: the light may stand on
        // either side along it.
        geometry::Vector3 axis = geometry::rotate(figure->get_world_rotation(), {1, 0, 0});
        if (!stands_clear(at.x, at.y, axis.x, axis.y)) {
            axis = axis * -1.0f;
            if (!stands_clear(at.x, at.y, axis.x, axis.y)) {
                return;
            }
        }
        uint32_t clocks = 0;
        for (uint32_t clock = 1; clock < core::clock_count; ++clock) {
            clocks |= core::get_clock_mask_bit(clock);
        }
        core::event_server.set_scale_2_mask(clocks);
        core::event_server.set_scale_2(0.0f);
        child_run.light = {at.x + light_offset * axis.x, at.y + light_offset * axis.y, light_height};
        child_run.side_eye = {at.x + side_offset * axis.x, at.y + side_offset * axis.y, side_height};
        std::ofstream places(child_run.folder + "/places");
        places.precision(9);
        for (const double value : {child_run.light[0], child_run.light[1], child_run.light[2], child_run.side_eye[0],
                                   child_run.side_eye[1], child_run.side_eye[2], double(at.x), double(at.y)}) {
            places << value << "\n";
        }
        child_run.frozen = true;
        apply_phase(phases[0], *placement);
        return;
    }
    if (++child_run.phase_frames < settle_frames) {
        apply_phase(phases[child_run.phase], *placement);
        return;
    }
    write_shot(child_run.phase);
    child_run.phase_frames = 0;
    if (++child_run.phase == phase_count) {
        platform::post_window_event(platform::WindowEventKind::close);
        return;
    }
    apply_phase(phases[child_run.phase], *placement);
}

class SampleFigureLight : public ::testing::Test {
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
        request.settings = {{"compatibility_fix_disable_glow", "1"}};
        const std::string path = folder.get_folder().string();
        request.before_start = [path] { child_run.folder = path; };
        request.on_frame = &on_frame;
        test::ChildResult result;
        test::run_sample_and_capture(request, &result);
        if (result.exit_code != 0) {
            failure_ = result.standard_error;
            return;
        }
        std::ifstream places(path + "/places");
        for (double* value : {&spot_position[0], &spot_position[1], &spot_position[2], &side_camera[0], &side_camera[1],
                              &side_camera[2], &figure_feet[0], &figure_feet[1]}) {
            places >> *value;
        }
        if (!places) {
            failure_ = "the figure never stood on open floor in room A; " + result.standard_error;
            return;
        }
        for (uint32_t phase = 0; phase < phase_count; ++phase) {
            Shot& shot = shots_[phase];
            shot.eye = phases[phase].from_light ? &spot_position : &side_camera;
            shot.rgba.resize(size_t{frame_width} * frame_height * 4);
            shot.depth.resize(size_t{frame_width} * frame_height);
            std::ifstream colour(shot_file(path, phase, "rgba"), std::ios::binary);
            std::ifstream depth(shot_file(path, phase, "depth"), std::ios::binary);
            colour.read(reinterpret_cast<char*>(shot.rgba.data()), static_cast<std::streamsize>(shot.rgba.size()));
            depth.read(reinterpret_cast<char*>(shot.depth.data()), static_cast<std::streamsize>(shot.depth.size() * 4));
            if (!colour || !depth) {
                failure_ += "no frame of phase " + std::to_string(phase) + "; " + result.standard_error;
                return;
            }
        }
    }

    void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }

    static const Shot& shot(PhaseName phase) { return shots_[phase]; }

    // Where the figure is drawn in a view: nearer than the view without it.
    static std::vector<uint8_t> find_figure_pixels(const Shot& shown, const Shot& hidden) {
        std::vector<uint8_t> mask(size_t{frame_width} * frame_height);
        for (uint32_t row = 0; row < frame_height; ++row) {
            for (uint32_t column = 0; column < frame_width; ++column) {
                mask[size_t{row} * frame_width + column] =
                    shown.depth_at(column, row) < hidden.depth_at(column, row) - 1e-5f ? 1 : 0;
            }
        }
        return mask;
    }

    // Whether every pixel within the margin holds the value (1: all of them
    // figure, 0: none of them).
    static bool is_uniform_around(const std::vector<uint8_t>& mask, int column, int row, int margin, uint8_t value) {
        for (int y = row - margin; y <= row + margin; ++y) {
            for (int x = column - margin; x <= column + margin; ++x) {
                if (x < 0 || y < 0 || x >= int(frame_width) || y >= int(frame_height)) {
                    return false;
                }
                if (mask[size_t(y) * frame_width + x] != value) {
                    return false;
                }
            }
        }
        return true;
    }

    static int get_difference(const uint8_t* a, const uint8_t* b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    }

    static inline Shot shots_[phase_count];
    static inline std::string failure_;
};

TEST_F(SampleFigureLight, TheSpotLightAddsWhatItsDistanceAndAngleGiveToTheTopOfTheFiguresHead) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    const Shot& on = shot(light_on_unshadowed_shown);
    const Shot& off = shot(light_off_shown);
    const std::vector<uint8_t> figure = find_figure_pixels(on, shot(light_on_hidden));
    uint32_t checked = 0;
    for (uint32_t row = 1; row + 1 < frame_height; ++row) {
        for (uint32_t column = 1; column + 1 < frame_width; ++column) {
            if (!is_uniform_around(figure, int(column), int(row), 1, 1)) {
                continue;
            }
            // The head's top, away from its edges: level with the pixels
            // around it, where the side facing the light falls away.
            const std::array<double, 3> point = on.point_at(column, row);
            bool on_head = point[2] > lowest_head_top;
            for (const auto& [x, y] :
                 {std::array<uint32_t, 2>{column - 1, row}, {column + 1, row}, {column, row - 1}, {column, row + 1}}) {
                on_head = on_head && std::abs(on.point_at(x, y)[2] - point[2]) < level_step;
            }
            if (!on_head) {
                continue;
            }
            const double dx = spot_position[0] - point[0];
            const double dy = spot_position[1] - point[1];
            const double dz = spot_position[2] - point[2];
            const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            const double falloff = 1 - distance / spot_range;
            const double cosine = dz / distance;
            for (int channel = 0; channel < 3; ++channel) {
                const double expected =
                    255 * skin_colour[channel] * spot_colour[channel] * spot_intensity * falloff * cosine;
                const int added = on.pixel(column, row)[channel] - off.pixel(column, row)[channel];
                ASSERT_NEAR(added, expected, 3 + expected * 0.02)
                    << "channel " << channel << " at " << column << ", " << row << " (" << point[0] << ", " << point[1]
                    << ", " << point[2] << ")";
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 200u) << "too little of the head's top was seen";
}

TEST_F(SampleFigureLight, TheFiguresShadowFallsWhereTheLightsViewOfItCoversTheFloor) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    // Pixels this close to the figure's outline in either view are left to
    // the shadow map's texels and the rasteriser.
    constexpr int margin = 4;
    const std::vector<uint8_t> seen_by_light = find_figure_pixels(shot(light_off_shown), shot(light_off_hidden));
    // From beside the figure: each point the spot reaches is in the shadow
    // when the line from it to the light meets the figure, which is where
    // the light's view of the figure covers the point.
    const Shot& side_hidden = shot(side_on_hidden);
    const std::vector<uint8_t> side_figure = find_figure_pixels(shot(side_off_shown), shot(side_off_hidden));
    uint32_t shadowed = 0;
    uint32_t lit = 0;
    uint32_t wrong = 0;
    for (uint32_t row = 0; row < frame_height; ++row) {
        for (uint32_t column = 0; column < frame_width; ++column) {
            if (!is_uniform_around(side_figure, int(column), int(row), margin, 0)) {
                continue;
            }
            const uint8_t* const with_figure = shot(side_on_shown).pixel(column, row);
            const uint8_t* const without_figure = side_hidden.pixel(column, row);
            if (get_difference(without_figure, shot(side_off_hidden).pixel(column, row)) < 30) {
                continue;  // the spot does not reach it
            }
            const std::array<double, 3> point = side_hidden.point_at(column, row);
            int seen_column = 0;
            int seen_row = 0;
            if (!project_from_light(point, &seen_column, &seen_row)) {
                continue;
            }
            if (is_uniform_around(seen_by_light, seen_column, seen_row, margin, 1)) {
                ++shadowed;
                // In the shadow the spot adds nothing.
                wrong += get_difference(with_figure, shot(side_off_shown).pixel(column, row)) > 9 ? 1 : 0;
            } else if (is_uniform_around(seen_by_light, seen_column, seen_row, margin, 0)) {
                ++lit;
                wrong += get_difference(with_figure, without_figure) > 9 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(shadowed, 500u) << "too little of the shadow was seen";
    EXPECT_GT(lit, 5000u);
    // A few pixels along the shadow's edge are left to the shadow map's
    // texels where they are coarser than the margin.
    EXPECT_LE(wrong, (shadowed + lit) / 100) << "of " << shadowed << " shadowed and " << lit << " lit pixels";
}

TEST_F(SampleFigureLight, NoFrameShowsTheClearColourThroughTheFigure) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    for (uint32_t phase = 0; phase < phase_count; ++phase) {
        const Shot& frame = shots_[phase];
        uint32_t holes = 0;
        for (uint32_t row = 0; row < frame_height; ++row) {
            for (uint32_t column = 0; column < frame_width; ++column) {
                const uint8_t* const pixel = frame.pixel(column, row);
                holes += pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 255 ? 1 : 0;
            }
        }
        EXPECT_EQ(holes, 0u) << "phase " << phase;
    }
    // The figure is seen in both views.
    for (const auto& [shown, hidden] : {std::array<PhaseName, 2>{light_on_shown, light_on_hidden},
                                        std::array<PhaseName, 2>{side_on_shown, side_on_hidden}}) {
        const std::vector<uint8_t> figure = find_figure_pixels(shot(shown), shot(hidden));
        EXPECT_GT(std::count(figure.begin(), figure.end(), 1), 500) << "phase " << shown;
    }
}

}  // namespace
}  // namespace zolt
