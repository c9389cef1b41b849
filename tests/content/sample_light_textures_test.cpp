// The light textures of the sample in the whole program. The spot light's
// gobo: the camera is moved above room A's floor, looking straight down
// into the spot light's cone, and the frame is taken once as the level
// leaves it and once with the light's projected object cleared. Where a
// bar of the gobo's window frame falls follows from the light's place, its
// cone and the gobo's pattern alone: there the frame with the gobo lacks
// the spot light's share of the floor's light, and in a pane the two frames
// agree. The scorch on room A's wall: its material's fourth texture is the
// sector's lightmap, and the scorch is drawn in the lightmap's light.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "support/sample_camera.h"
#include "support/sample_capture.h"
#include "zcontent/lib/png_reader.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/object_server/property.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/navigation/sector.h"
#include "zolt/renderer/decals/decal_server.h"
#include "zolt/renderer/lights/light_server.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/viewport/viewport_server.h"

namespace zolt {
namespace {

constexpr uint32_t frame_width = 320;
constexpr uint32_t frame_height = 240;
// The level, its meshes and textures are loaded and drawn by then.
constexpr uint32_t captured_frame = 40;

// What the level sets: the spot light 2.9 m over room A's floor, shining
// straight down in a cone of a quarter turn (the cone's square reaches as
// far out as the light is high), its colour x intensity and range.
constexpr std::array<double, 3> spot_position = {5.5, 2.5, 2.9};
constexpr std::array<double, 3> spot_colour = {0.95 * 1.5, 1.0 * 1.5, 1.0 * 1.5};
constexpr double spot_range = 5.0;
// The floor's tiles before their checker and speckle (0.88 to 1.04 of it).
constexpr std::array<double, 3> floor_albedo = {178, 166, 140};

// The gobo (scripts/make-gobo-texture.py): 64 texels square, its rows
// stored top first, which texture coordinate t = 0 reads; a texel lets no
// light through on a bar, where x mod 16 < 4 or y mod 32 < 4.
constexpr int gobo_size = 64;

bool is_gobo_bar(int column, int row) {
    return column % 16 < 4 || row % 32 < 4;
}

// The light looks down with +X to the right of its texture and +Y up it:
// its texture matrix maps the cone's square on the floor to 0..1.
std::array<double, 2> project_into_gobo(double x, double y) {
    const double half_side = spot_position[2];
    return {0.5 + 0.5 * (x - spot_position[0]) / half_side, 0.5 + 0.5 * (y - spot_position[1]) / half_side};
}

// Whether every texel the floor point's filtering reads is of one kind.
bool is_gobo_region(double x, double y, bool bar) {
    for (const double dx : {-0.08, 0.0, 0.08}) {
        for (const double dy : {-0.08, 0.0, 0.08}) {
            const std::array<double, 2> st = project_into_gobo(x + dx, y + dy);
            const int column = static_cast<int>(std::floor(st[0] * gobo_size));
            const int row = static_cast<int>(std::floor(st[1] * gobo_size));
            if (column < 0 || row < 0 || column >= gobo_size || row >= gobo_size || is_gobo_bar(column, row) != bar) {
                return false;
            }
        }
    }
    return true;
}

// The camera above room A's floor, looking down with +Y up on the screen
// and +X to the right, 60 degrees high at 4:3.
constexpr std::array<double, 3> eye = {4.9, 2.0, 2.7};

test::FramePixel project_floor_point(double x, double y) {
    return test::project_camera_point(x - eye[0], y - eye[1], eye[2], frame_width, frame_height);
}

// The spot light's share of a floor point's colour: its light falling off
// to the range, at the cosine to the floor's normal.
double spot_share(double x, double y, int channel) {
    const double dx = x - spot_position[0];
    const double dy = y - spot_position[1];
    const double distance = std::sqrt(dx * dx + dy * dy + spot_position[2] * spot_position[2]);
    const double falloff = 1 - distance / spot_range;
    const double cosine = spot_position[2] / distance;
    return spot_colour[channel] * falloff * cosine * floor_albedo[channel];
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

// The sample at captured_frame from the camera above room A; the spot light
// without its gobo when asked. The glow is off so that a pixel is its
// lights alone.
test::Frame capture_room_a(bool gobo, test::ChildResult* result) {
    test::SampleCapture request;
    request.width = frame_width;
    request.height = frame_height;
    request.frames = {captured_frame};
    request.settings = {{"compatibility_fix_disable_glow", "1"}};
    request.on_frame = [gobo](uint32_t) {
        // A quarter turn about X: the camera's forward (+Y) points down.
        test::place_sample_camera(eye, {-0.70710678f, 0, 0, 0.70710678f});
        renderer::Light* const spot = find_spot_light();
        if (spot == nullptr) {
            return;
        }
        if (!gobo) {
            core::Property none;
            none.set_u32(0x010000E3, 0);
            spot->set_property(0x010000E3, none);
        }
    };
    return test::run_sample_and_capture(request, result)[0];
}

TEST(SampleLightTextures, TheSpotLightsGoboDarkensTheFloorWhereItsBarsProject) {
    if (test::run_in_fresh_process()) {
        return;
    }
    test::Frame frames[2];
    for (const bool gobo : {false, true}) {
        test::ChildResult result;
        frames[gobo] = capture_room_a(gobo, &result);
        ASSERT_EQ(result.exit_code, 0) << result.standard_error;
        ASSERT_EQ(frames[gobo].rgba.size(), size_t{frame_width} * frame_height * 4) << result.standard_error;
    }
    const test::Frame& with_gobo = frames[1];
    const test::Frame& without_gobo = frames[0];

    // Floor points clear of the props and their shadows: two in panes, a
    // vertical bar and a horizontal one, each keeping its kind for 8 cm
    // around, more than a pixel's rounding and the filter's reach.
    struct Point {
        double x, y;
        bool bar;
    } const points[] = {
        {4.95, 1.6, false}, {4.95, 1.0, false}, {4.23, 1.6, true}, {5.68, 1.3, true}, {3.9, 2.68, true},
    };
    for (const Point& point : points) {
        SCOPED_TRACE(testing::Message() << "floor point (" << point.x << ", " << point.y << ")");
        ASSERT_TRUE(is_gobo_region(point.x, point.y, point.bar));
        const test::FramePixel at = project_floor_point(point.x, point.y);
        const std::array<int, 3> lit = test::read_frame_pixel(without_gobo, at);
        const std::array<int, 3> through = test::read_frame_pixel(with_gobo, at);
        for (int channel = 0; channel < 3; ++channel) {
            const int lost = lit[channel] - through[channel];
            if (!point.bar) {
                EXPECT_LE(std::abs(lost), 2) << "channel " << channel << " in a pane";
                continue;
            }
            // The checker and speckle of the tile, a little haze and rounding.
            const double missing = spot_share(point.x, point.y, channel);
            EXPECT_GE(lost, 0.8 * missing)
                << "channel " << channel << " under a bar: " << lit[channel] << " to " << through[channel];
            EXPECT_LE(lost, 1.1 * missing) << "channel " << channel << " under a bar";
        }
    }
}

// The scorch: the level's shooting task fires at room A's east wall once
// the level's frame clock (11) passes twenty seconds; the texture and the
// lightmap (level.json gives every room's walls the same one) as built.
constexpr uint32_t frame_clock = 11;
constexpr uint32_t first_shot_ticks = 2000000;
constexpr uint32_t rooms_lightmap = 0x20000040;
constexpr uint32_t frame_before_shot = 30;
constexpr uint32_t frame_after_shot = 40;
// The first shot lands at (7.99, 5.5, 1.2); the camera stands two metres
// before it, looking along +X (+Y to its left), 60 degrees high at 4:3, so
// that a pixel is about a texel of the scorch (0.6 m over 64 texels).
constexpr std::array<double, 3> shot = {7.99, 5.5, 1.2};
constexpr std::array<double, 3> wall_eye = {shot[0] - 2, shot[1], shot[2]};
// Read a little off the middle, clear of the HUD's crosshair.
constexpr uint32_t scorch_column = frame_width / 2 + 6;
constexpr uint32_t scorch_row = frame_height / 2 + 6;

// What a pixel near the scorch's middle can be: the texels within ten of
// the middle, which the pixel, its footprint and its filtering reach
// whichever way the quad is turned, each blended over the wall in the
// lightmap's light.
std::array<double, 2> get_scorch_range(const tools::SourceImage& scorch, double lit, int wall) {
    std::array<double, 2> range = {1e9, -1e9};
    for (uint32_t y = 22; y < 42; ++y) {
        for (uint32_t x = 22; x < 42; ++x) {
            const double alpha = scorch.get(x, y, 3) / 257.0 / 255.0;
            const double red = scorch.get(x, y, 0) / 257.0;
            const double value = wall * (1 - alpha) + red * lit * alpha;
            range = {std::min(range[0], value), std::max(range[1], value)};
        }
    }
    return range;
}

TEST(SampleLightTextures, TheScorchOnRoomAsWallIsDrawnInTheSectorsLightmap) {
    if (test::run_in_fresh_process()) {
        return;
    }
    const test::TemporaryFolder folder;
    const std::string report = folder.get_path("fourth_texture.txt");
    test::SampleCapture request;
    request.width = frame_width;
    request.height = frame_height;
    request.frames = {frame_before_shot, frame_after_shot};
    request.settings = {{"compatibility_fix_disable_glow", "1"}};
    request.on_frame = [&report](uint32_t frame) {
        // A quarter turn about Z: the camera's forward (+Y) points along +X.
        test::place_sample_camera(wall_eye, {0, 0, -0.70710678f, 0.70710678f});
        if (frame == frame_before_shot + 1) {
            core::event_server.set_clock_time(frame_clock,
                                              core::event_server.get_clock_time(frame_clock) + first_shot_ticks);
        }
        if (frame != frame_after_shot) {
            return;
        }
        // The set on the wall's sector: its material's fourth texture and the
        // sector's lightmap, as the child sees them.
        core::for_each_live_object(&renderer::decal_server, [&](core::ServerObject* object) {
            const auto* const set = static_cast<renderer::Decal*>(object);
            const auto* const sector = static_cast<const servers::Sector*>(core::resolve_handle(set->sector));
            const renderer::Material* const material = renderer::material_server.find_material(set->material);
            if (sector == nullptr || material == nullptr || material->description.textures.count < 4) {
                return;
            }
            if (FILE* const out = std::fopen(report.c_str(), "w")) {
                std::fprintf(out, "%" PRIu32 " %" PRIu32, material->description.textures.data[3],
                             sector->get_lightmap_texture());
                std::fclose(out);
            }
        });
    };
    test::ChildResult result;
    const std::vector<test::Frame> frames = test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    ASSERT_EQ(frames.size(), 2u);
    for (const test::Frame& frame : frames) {
        ASSERT_EQ(frame.rgba.size(), size_t{frame_width} * frame_height * 4) << result.standard_error;
    }
    uint32_t fourth = 0;
    uint32_t lightmap = 0;
    ASSERT_EQ(std::sscanf(test::read_file_bytes(report).c_str(), "%" SCNu32 " %" SCNu32, &fourth, &lightmap), 2)
        << "no scorch set on a sector";
    EXPECT_EQ(lightmap, rooms_lightmap);
    EXPECT_EQ(fourth, lightmap);

    // A quad has no place in its surface's lightmap of its own: it reads the
    // lightmap's first texel, over the middle of the scorch's texels.
    tools::SourceImage scorch;
    tools::SourceImage light;
    std::string error;
    const std::string textures = std::string(ZOLT_CONTENT_SOURCE_PATH) + "/textures/";
    ASSERT_TRUE(tools::read_png_file(textures + "scorch.png", 64, &scorch, &error)) << error;
    ASSERT_TRUE(tools::read_png_file(textures + "lightmap.png", 64, &light, &error)) << error;
    const double lit = light.get(0, 0, 0) / 257.0 / 255.0;
    const test::FramePixel at{scorch_column, scorch_row};
    // The red channel, where the soot differs most from the wall.
    const int wall = test::read_frame_pixel(frames[0], at)[0];
    const int scorched = test::read_frame_pixel(frames[1], at)[0];
    const std::array<double, 2> range = get_scorch_range(scorch, lit, wall);
    EXPECT_GE(scorched, range[0] - 3) << "the wall " << wall;
    EXPECT_LE(scorched, range[1] + 3) << "the wall " << wall;
}

}  // namespace
}  // namespace zolt
