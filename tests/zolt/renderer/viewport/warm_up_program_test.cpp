// The warm-up command in the started engine, as it wires it: the steps
// between the view's begin and end find a default view at the origin
// current, its projection loaded into GL, the viewport block filled and the
// screen copies in the shader library's slots; afterwards nothing of it is
// left in place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "libs/opengl/opengl_capabilities.h"
#include "support/child_process.h"
#include "support/game_folder.h"
#include "zolt/core/object_server/property.h"
#include "zolt/program/engine.h"
#include "zolt/renderer/backend/rendering_commands.h"
#include "zolt/renderer/batcher/light_source.h"
#include "zolt/renderer/batcher/screen_copies.h"
#include "zolt/renderer/camera/camera.h"
#include "zolt/renderer/graphics_library/display_mode.h"
#include "zolt/renderer/shaders/shader_tags.h"
#include "zolt/renderer/view/visibility_context.h"
#include "zolt/renderer/viewport/viewport_server.h"

namespace zolt::renderer {
namespace {

namespace library = shader_library;

// What the warm-up steps saw of their view.
struct SeenView {
    bool current = false;
    geometry::Vector3 eye{1, 1, 1};
    float fov_y = 0;
    float far = 0;
    uint32_t target_width = 0;
    float gl_projection_x = 0;
    float user_vector_3[4] = {};
    bool scene_copy_in_slot = false;
    bool depth_copy_in_slot = false;
    bool shadow_in_slot = false;
};

SeenView seen;
void (*engine_decal_warm_up)() = nullptr;

// Wraps the last warm-up step to look at the view it draws in.
void look_at_view() {
    const VisibilityContext* const context = get_current_visibility_context();
    seen.current = context != nullptr;
    if (context != nullptr) {
        seen.eye = context->eye;
        seen.fov_y = context->fov_y;
        seen.far = context->far;
        seen.target_width = context->target_width;
    }
    float projection[16] = {};
    opengl::gl.glGetFloatv(GL_PROJECTION_MATRIX, projection);
    seen.gl_projection_x = projection[0];
    for (uint32_t lane = 0; lane < 4; ++lane) {
        seen.user_vector_3[lane] = library::get_viewport_constants().vectors[3].get_float(lane);
    }
    seen.scene_copy_in_slot = library::get_renderer_texture(0) != nullptr &&
                              library::get_renderer_texture(0) == get_screen_copy(ScreenCopy::scene_so_far);
    seen.depth_copy_in_slot = library::get_renderer_texture(1) != nullptr &&
                              library::get_renderer_texture(1) == get_screen_copy(ScreenCopy::depth_layer_colour);
    TextureObject* const shadow =
        light_source.get_global_shadow_texture != nullptr ? light_source.get_global_shadow_texture() : nullptr;
    seen.shadow_in_slot = library::get_renderer_texture(2) == shadow;
    if (engine_decal_warm_up != nullptr) {
        engine_decal_warm_up();
    }
}

void report(const char* what) {
    std::fprintf(stderr,
                 "%s: current %d eye %g %g %g fov_y %g far %g width %u projection_x %g vector_3 %g %g %g %g "
                 "copies %d %d shadow %d\n",
                 what, seen.current ? 1 : 0, seen.eye.x, seen.eye.y, seen.eye.z, seen.fov_y, seen.far,
                 seen.target_width, seen.gl_projection_x, seen.user_vector_3[0], seen.user_vector_3[1],
                 seen.user_vector_3[2], seen.user_vector_3[3], seen.scene_copy_in_slot ? 1 : 0,
                 seen.depth_copy_in_slot ? 1 : 0, seen.shadow_in_slot ? 1 : 0);
}

TEST(WarmUpProgram, StepsDrawInADefaultViewWithTheFirstViewportsVectors) {
    const test::ChildResult result = test::run_in_child([] {
        test::enter_game_folder();
        core::start_engine();
        engine_decal_warm_up = rendering_command_hooks.warm_up_decals;
        rendering_command_hooks.warm_up_decals = &look_at_view;
        const DisplayMode& mode = get_current_display_mode();
        std::fprintf(stderr, "display %u x %u\n", mode.width, mode.height);

        issue_rendering_command(warm_up_command);
        report("without viewport");
        std::fprintf(stderr, "after: current %d slots %d %d %d\n", get_current_visibility_context() != nullptr,
                     library::get_renderer_texture(0) != nullptr, library::get_renderer_texture(1) != nullptr,
                     library::get_renderer_texture(2) != nullptr);

        // A viewport with a camera: its vectors, once a frame has taken them.
        Camera* const camera = camera_server.create_camera();
        auto* const viewport = static_cast<Viewport*>(viewport_server.create_object_internal(0));
        core::Property handle;
        handle.set_u32(0x10000FB, camera->get_handle());
        viewport->set_property(0x10000FB, handle);
        viewport->user_vector(3) = {7, 8, 9, 10};
        issue_rendering_command(update_frame_command);
        issue_rendering_command(warm_up_command);
        report("with viewport");
        rendering_command_hooks.warm_up_decals = engine_decal_warm_up;
        core::stop_engine();
    });
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    const std::string& out = result.standard_error;
    unsigned width = 0, height = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("display "), "display %u x %u", &width, &height), 2) << out;

    // A new camera's lens at the origin: 60 degrees high, the horizontal
    // angle from the window's aspect, GL's projection the same.
    const double tan_half_y = std::tan(3.14159265358979 / 6);
    const double projection_x = height / (width * tan_half_y);
    char expected_view[160];
    std::snprintf(expected_view, sizeof expected_view, "current 1 eye 0 0 0 fov_y %g far 1400 width %u projection_x",
                  1.0 / 6, width);
    EXPECT_NE(out.find(std::string("without viewport: ") + expected_view), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("with viewport: ") + expected_view), std::string::npos) << out;
    const size_t at = out.find("without viewport: ");
    ASSERT_NE(at, std::string::npos) << out;
    const size_t number = out.find("projection_x ", at) + 13;
    EXPECT_NEAR(std::stod(out.substr(number)), projection_x, 1e-3) << out;

    // Without a viewport vector i is (i + 1.0, i + 1.1, i + 1.2, i + 1.3).
    EXPECT_NE(out.find("vector_3 4 4.1 4.2 4.3 copies 1 1 shadow 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("with viewport: current 1"), std::string::npos) << out;
    EXPECT_NE(out.find("vector_3 7 8 9 10 copies 1 1 shadow 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("after: current 0 slots 0 0 0"), std::string::npos) << out;
}

}  // namespace
}  // namespace zolt::renderer
