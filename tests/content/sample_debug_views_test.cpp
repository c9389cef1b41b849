// The debug views and the warm-up in the whole program, on the built sample
// at 320 x 240 without a display, in one run the tests share. As a script
// would, the run lays a path over room A's floor and shows it with a
// debug-draw object of the navigation type; F4 switches the light volumes'
// outlines on; room A's point light changes its range; and the renderer is
// warmed up once the level stands. The path's line lies where the level's
// camera projects the path's points, the spot light's pyramid where the
// camera projects its edges (and neither before), the visuals of room A
// choose their lights again and those of room B do not, and the warm-up
// drew every mesh's sub-parts once, and once more where their shader's
// setups come in pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/input/fake_input_backend.h"
#include "support/builtin_call.h"
#include "support/sample_capture.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/navigation/navigational_mesh.h"
#include "zolt/navigation/path.h"
#include "zolt/program/frame_loop.h"
#include "zolt/renderer/debug_draw/debug_draw_server.h"
#include "zolt/renderer/debug_draw/debug_draw_world_outlines.h"
#include "zolt/renderer/lights/light_server.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/mesh/mesh_resource_format.h"
#include "zolt/renderer/mesh/mesh_server.h"
#include "zolt/renderer/shaders/shader_library_format.h"
#include "zolt/renderer/visuals/visual_server.h"

namespace zolt {
namespace {

constexpr uint32_t width = 320;
constexpr uint32_t height = 240;
// After the self-check's save and load at the start.
constexpr uint32_t path_frame = 20;
constexpr uint32_t sentinel_frame = 21;
constexpr uint32_t range_frame = 22;
constexpr uint32_t relit_frame = 25;
constexpr uint32_t plain_frame = 30;
constexpr uint32_t f4_down_frame = 31;
constexpr uint32_t f4_up_frame = 34;
constexpr uint32_t outlined_frame = 45;
constexpr uint32_t warm_up_frame = 50;
constexpr uint32_t last_frame = 55;

constexpr uint32_t scan_f4 = 0x3E;
constexpr uint32_t path_colour = 0xFF00FF00u;
constexpr uint32_t path_mask = 0x1;
constexpr uint32_t warm_up_renderer_builtin = 623;
constexpr uint32_t set_debug_draw_mask_builtin = 564;
constexpr uint32_t get_debug_draw_mask_builtin = 565;
constexpr uint64_t selection_sentinel = 0x5A5A5A5A5A5A5A5Aull;

// Where the path goes: over room A's floor, in front of the camera.
constexpr geometry::Vector3 path_from{5.0f, 3.5f, 0.5f};
constexpr geometry::Vector3 path_to{7.5f, 5.2f, 0.5f};
// The sample's spot light over room A's floor: apex, range and a quarter
// turn cone (a base half as wide as the range), shining straight down.
constexpr geometry::Vector3 spot_apex{5.5f, 2.5f, 2.9f};
constexpr float spot_range = 5.0f;
// Room A's point light, the table in room A and the pillar in room B.
constexpr geometry::Vector3 room_a_light{4.0f, 6.0f, 2.6f};
constexpr geometry::Vector3 room_a_table{5.2f, 5.9f, 0.0f};
constexpr geometry::Vector3 room_b_pillar{12.5f, 4.8f, 0.0f};

platform::FakeInputBackend keyboard;
uint32_t frames_presented = 0;
uint32_t frames_acted = 0;

bool is_near(const geometry::Vector3& a, const geometry::Vector3& b) {
    return geometry::length(a - b) < 0.05f;
}

renderer::VisualRender* find_visual_render(const geometry::Vector3& position) {
    renderer::VisualRender* found = nullptr;
    core::for_each_live_object(&renderer::visual_server, [&](core::ServerObject* object) {
        auto* const visual = static_cast<renderer::Visual*>(object);
        if (is_near(visual->get_position(), position)) {
            found = &renderer::visual_server.get_render(*visual);
        }
    });
    return found;
}

void print_selection_caches(const char* when) {
    const renderer::VisualRender* const table = find_visual_render(room_a_table);
    const renderer::VisualRender* const pillar = find_visual_render(room_b_pillar);
    std::fprintf(stderr, "%s: table %d pillar %d\n", when,
                 table != nullptr && table->light_selection_cache == selection_sentinel ? 1 : 0,
                 pillar != nullptr && pillar->light_selection_cache == selection_sentinel ? 1 : 0);
}

core::Property make_word(uint32_t id, uint32_t value) {
    core::Property property;
    property.set_u32(id, value);
    return property;
}

// Two points on navigation mesh 1, and a debug-draw object that shows them.
void lay_path() {
    navigation::NavigationalMesh* mesh = navigation::navigational_mesh_server.get_mesh(1);
    if (mesh == nullptr) {
        mesh = navigation::navigational_mesh_server.create_mesh(1);
    }
    navigation::Path* const path = navigation::path_server.create_path();
    for (const geometry::Vector3& point : {path_from, path_to}) {
        path->append_location(0, 0, navigation::navigational_mesh_server.locate_point(mesh, 0, point));
    }
    std::fprintf(stderr, "path points %u\n", path->get_point_count());
    for (const navigation::PathPoint* point = path->get_first_point(); point != nullptr;
         point = point->next != path->get_first_point() ? point->next : nullptr) {
        std::fprintf(stderr, "path point %.4f %.4f %.4f\n", point->position.x, point->position.y, point->position.z);
    }
    core::ServerObject* const object = renderer::debug_draw_server.create_object_internal(0);
    namespace p = renderer::debug_draw_property;
    object->set_property(p::type,
                         make_word(p::type, static_cast<uint32_t>(renderer::DebugDrawType::navigation_object)));
    object->set_property(p::colour, make_word(p::colour, path_colour));
    object->set_property(p::blending_mode, make_word(p::blending_mode, 0));
    object->set_property(p::depth_mode, make_word(p::depth_mode, 2));
    object->set_property(p::mask, make_word(p::mask, path_mask));
    object->set_property(p::navigation_object, make_word(p::navigation_object, path->get_handle()));
    const uint32_t mask = test::BuiltinCall().call(get_debug_draw_mask_builtin).word();
    test::BuiltinCall().call(set_debug_draw_mask_builtin, {mask | path_mask});
}

void change_room_a_light_range() {
    core::for_each_live_object(&renderer::light_server, [](core::ServerObject* object) {
        auto* const light = static_cast<renderer::Light*>(object);
        if (light->type == static_cast<uint8_t>(renderer::LightType::point) && is_near(light->position, room_a_light)) {
            core::Property range;
            range.set_float(renderer::light_property::range, 6.5f);
            std::fprintf(stderr, "range changed %d\n", light->set_property(renderer::light_property::range, range));
        }
    });
}

// Every sub-part once, and again where its material's setups come in pairs.
void warm_up_and_count() {
    uint32_t expected = 0;
    uint32_t paired = 0;
    core::for_each_live_object(&renderer::mesh_server, [&](core::ServerObject* object) {
        const renderer::MeshRender& record = static_cast<renderer::Mesh*>(object)->get_render();
        if (!record.in_use || record.resource_data == nullptr) {
            return;
        }
        for (uint32_t index = 0; index < record.header.sub_part_count; ++index) {
            const renderer::MeshSubPart sub_part =
                renderer::read_mesh_sub_part(record.resource_data, record.header, index);
            const renderer::Material* const material = record.materials[sub_part.material_index];
            if (material == nullptr) {
                continue;
            }
            const bool pairs = (material->selected_entry_flags & renderer::shader_library::entry_flag_setup_pairs) != 0;
            expected += pairs ? 2 : 1;
            paired += pairs ? 1 : 0;
        }
    });
    const uint32_t result = test::BuiltinCall().call(warm_up_renderer_builtin).word();
    const renderer::MeshServer::WarmUpDraws& draws = renderer::mesh_server.get_last_warm_up_draws();
    std::fprintf(stderr, "warm-up %u sub-part draws %u expected %u paired %u pass draws %u\n", result,
                 draws.sub_part_draws, expected, paired, draws.pass_draws);
}

// What a script of the level does, on the main thread between the frames:
// each action at the first frame run at or after its own, one a frame and
// in order. On a busy machine the self-check's load at the start may
// still be showing its screen when the first action's frame is presented,
// and no frame runs until it is done.
struct FrameAction {
    uint32_t frame;
    void (*act)();
};
void set_selection_sentinels() {
    for (const geometry::Vector3& position : {room_a_table, room_b_pillar}) {
        if (renderer::VisualRender* const record = find_visual_render(position)) {
            record->light_selection_cache = selection_sentinel;
        }
    }
}
const FrameAction frame_actions[] = {
    {path_frame, &lay_path},
    {sentinel_frame, &set_selection_sentinels},
    {range_frame,
     [] {
         print_selection_caches("before the change");
         change_room_a_light_range();
     }},
    {relit_frame, [] { print_selection_caches("after the change"); }},
    {warm_up_frame, &warm_up_and_count},
};
size_t next_action = 0;

void act_at_frame(core::FrameLoopState state, void*) {
    if (state != core::FrameLoopState::run_clocks || frames_acted == frames_presented) {
        return;
    }
    frames_acted = frames_presented;
    if (next_action < std::size(frame_actions) && frame_actions[next_action].frame <= frames_presented) {
        frame_actions[next_action++].act();
    }
}

void on_presented(uint32_t frame) {
    frames_presented = frame;
    if (frame == f4_down_frame || frame == f4_up_frame) {
        keyboard.set_key(scan_f4, frame == f4_down_frame);
    }
}

struct SampleRun {
    test::ChildResult result;
    test::Frame plain;
    test::Frame outlined;
};

const SampleRun& get_sample_run() {
    static const SampleRun run = [] {
        SampleRun made;
        test::SampleCapture request;
        request.width = width;
        request.height = height;
        request.frames = {plain_frame, outlined_frame, last_frame};
        // The glow would spread the lines over their neighbours.
        request.settings = {{"compatibility_fix_disable_glow", "1"}};
        request.before_start = [] {
            platform::set_input_backend(&keyboard);
            core::set_frame_loop_observer(&act_at_frame, nullptr);
        };
        request.on_frame = &on_presented;
        const std::vector<test::Frame> frames = test::run_sample_and_capture(request, &made.result);
        made.plain = frames[0];
        made.outlined = frames[1];
        return made;
    }();
    return run;
}

struct ScreenPoint {
    double x, y;
    bool in_front;
};

// The level's camera on the player standing at its start: eye (1.6, 4,
// 1.6), 0.7 m above the capsule's centre, looking along +X, 60 degrees high
// at 4:3, right is -Y; rows count from the bottom.
ScreenPoint project(const geometry::Vector3& p) {
    const double depth = p.x - 1.6;
    const double tan_half_height = std::tan(3.14159265358979 / 6);
    const double tan_half_width = tan_half_height * width / height;
    return {(1 + (4.0 - p.y) / depth / tan_half_width) * width / 2,
            (1 + (p.z - 1.6) / depth / tan_half_height) * height / 2, depth > 0.5};
}

// Whether the crate stack (edge-1 crates three high on (5, 4)) stands
// between the eye and the point, hiding what is drawn there.
bool is_behind_the_stack(const geometry::Vector3& p) {
    const double eye[3] = {1.6, 4.0, 1.6};
    const double to[3] = {p.x, p.y, p.z};
    const double low[3] = {4.45, 3.45, 0.0};
    const double high[3] = {5.55, 4.55, 3.05};
    double enter = 0.0;
    double leave = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double along = to[axis] - eye[axis];
        if (std::fabs(along) < 1e-9) {
            if (eye[axis] < low[axis] || eye[axis] > high[axis]) {
                return false;
            }
            continue;
        }
        double first = (low[axis] - eye[axis]) / along;
        double second = (high[axis] - eye[axis]) / along;
        if (first > second) {
            std::swap(first, second);
        }
        enter = std::max(enter, first);
        leave = std::min(leave, second);
    }
    return enter < leave;
}

bool is_on_screen(const ScreenPoint& point, double margin) {
    return point.in_front && point.x >= margin && point.y >= margin && point.x < width - margin &&
           point.y < height - margin;
}

using Pixel = std::array<int, 3>;

Pixel pixel_at(const test::Frame& frame, int x, int y) {
    const uint8_t* const at = frame.rgba.data() + (size_t(y) * frame.width + size_t(x)) * 4;
    return {at[0], at[1], at[2]};
}

template <typename Test>
bool any_pixel_around(const test::Frame& frame, const ScreenPoint& point, int reach, Test test) {
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            if (test(pixel_at(frame, static_cast<int>(point.x) + dx, static_cast<int>(point.y) + dy))) {
                return true;
            }
        }
    }
    return false;
}

bool is_path_colour(const Pixel& pixel) {
    return pixel[1] > 200 && pixel[0] < 60 && pixel[2] < 60;
}

bool is_light_volume_colour(const Pixel& pixel) {
    return pixel[0] > 200 && pixel[2] > 200 && pixel[1] < 140;
}

geometry::Vector3 read_vector(const std::string& text, const std::string& key, size_t* from) {
    geometry::Vector3 v;
    const size_t at = text.find(key, *from);
    if (at == std::string::npos) {
        return v;
    }
    std::sscanf(text.c_str() + at + key.size(), "%f %f %f", &v.x, &v.y, &v.z);
    *from = at + key.size();
    return v;
}

void expect_run_ended_well(const SampleRun& run) {
    ASSERT_EQ(run.result.exit_code, 0) << run.result.standard_error;
    ASSERT_EQ(run.plain.rgba.size(), size_t{width} * height * 4) << run.result.standard_error;
    ASSERT_EQ(run.outlined.rgba.size(), size_t{width} * height * 4) << run.result.standard_error;
}

TEST(SampleDebugViews, ADebugDrawObjectDrawsAPathAlongItsProjectedPoints) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    const SampleRun& run = get_sample_run();
    expect_run_ended_well(run);
    const std::string& output = run.result.standard_error;
    ASSERT_NE(output.find("path points 2\n"), std::string::npos) << output;
    size_t from = 0;
    const geometry::Vector3 first = read_vector(output, "path point ", &from);
    const geometry::Vector3 second = read_vector(output, "path point ", &from);
    ASSERT_TRUE(is_near(geometry::Vector3{first.x, first.y, 0}, geometry::Vector3{path_from.x, path_from.y, 0}))
        << output;
    ASSERT_TRUE(is_near(geometry::Vector3{second.x, second.y, 0}, geometry::Vector3{path_to.x, path_to.y, 0}))
        << output;
    // Along the line between the two projected points, and nowhere a
    // little beside it; in the frame before F4, whose outlines cross it.
    uint32_t checked = 0;
    for (const double t : {0.2, 0.35, 0.5, 0.65, 0.8}) {
        const geometry::Vector3 on = first + (second - first) * static_cast<float>(t);
        const ScreenPoint point = project(on);
        ASSERT_TRUE(is_on_screen(point, 12)) << t;
        EXPECT_TRUE(any_pixel_around(run.plain, point, 2, is_path_colour)) << t;
        const ScreenPoint beside{point.x, point.y + 10, true};
        EXPECT_FALSE(any_pixel_around(run.plain, beside, 2, is_path_colour)) << t;
        ++checked;
    }
    EXPECT_EQ(checked, 5u);
}

TEST(SampleDebugViews, F4OutlinesTheSpotLightsPyramidWhereTheCameraProjectsItsEdges) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    const SampleRun& run = get_sample_run();
    expect_run_ended_well(run);
    // The apex edges above the floor; the base lies under it.
    const float half_width = spot_range * std::tan(3.14159265f * 0.25f);
    uint32_t on_screen = 0;
    uint32_t outlined = 0;
    for (const float sx : {-1.0f, 1.0f}) {
        for (const float sy : {-1.0f, 1.0f}) {
            const geometry::Vector3 corner{spot_apex.x + sx * half_width, spot_apex.y + sy * half_width,
                                           spot_apex.z - spot_range};
            for (const float t : {0.1f, 0.2f, 0.3f, 0.4f}) {
                const geometry::Vector3 on_edge = spot_apex + (corner - spot_apex) * t;
                const ScreenPoint point = project(on_edge);
                if (!is_on_screen(point, 3) || is_behind_the_stack(on_edge)) {
                    continue;
                }
                ++on_screen;
                EXPECT_FALSE(any_pixel_around(run.plain, point, 2, is_light_volume_colour)) << sx << sy << t;
                outlined += any_pixel_around(run.outlined, point, 2, is_light_volume_colour) ? 1 : 0;
            }
        }
    }
    ASSERT_GE(on_screen, 6u);
    EXPECT_EQ(outlined, on_screen);
}

TEST(SampleDebugViews, ChangingAStaticLightRelightsTheVisualsOfItsSectorOnly) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    const SampleRun& run = get_sample_run();
    expect_run_ended_well(run);
    const std::string& output = run.result.standard_error;
    EXPECT_NE(output.find("range changed 1\n"), std::string::npos) << output;
    EXPECT_NE(output.find("before the change: table 1 pillar 1\n"), std::string::npos) << output;
    EXPECT_NE(output.find("after the change: table 0 pillar 1\n"), std::string::npos) << output;
}

TEST(SampleDebugViews, TheWarmUpDrawsEachSubPartOnceAndPairedOnesTwice) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    const SampleRun& run = get_sample_run();
    expect_run_ended_well(run);
    const std::string& output = run.result.standard_error;
    const size_t at = output.find("warm-up ");
    ASSERT_NE(at, std::string::npos) << output;
    uint32_t result = 0, draws = 0, expected = 0, paired = 0, passes = 0;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "warm-up %u sub-part draws %u expected %u paired %u pass draws %u",
                          &result, &draws, &expected, &paired, &passes),
              5);
    EXPECT_EQ(result, 1u);
    // The figure's skinned mesh asks for the second setups.
    EXPECT_GE(paired, 1u);
    EXPECT_GT(expected, paired);
    EXPECT_EQ(draws, expected);
    EXPECT_GT(passes, draws);
}

}  // namespace
}  // namespace zolt
