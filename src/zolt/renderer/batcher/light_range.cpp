/*
 * Limits a light's draws to its volume and removes the limits afterwards. Opening asks the light
 * source for the volume, converts its rectangle to window pixels, then sets scissor, depth bounds
 * and, if enabled, the stencil. Closing works from the geometry kept by the opening call. A
 * triangle count of 0 marks the range as not open, so closing after a skipped or unconfined light
 * does nothing.
 */
#include "zolt/renderer/batcher/light_range.h"

#include "libs/opengl/depth_bounds.h"
#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/stencil_clear_tag.h"
#include "libs/utility/config_variable_row.h"
#include "zolt/renderer/shaders/shader_light_stencil.h"
#include "zolt/renderer/shaders/shader_target_setup.h"
#include "zolt/renderer/view/visibility_context.h"

namespace zolt::renderer {

// Consulted only on closing, and only when tagged stencil clears are not in use.
bool stencil_clear_by_redraw = true;
// Both begin and end read this, so it must not change in between: switched off while a light is
// open, it would leave that light's volume in the stencil.
bool stencil_light_ranges = true;

namespace {

namespace library = shader_library;
using library::TargetSetupField;
using opengl::gl;

// The configuration table leaves these numbers open; 119 and 120 are free.
const ConfigVariableRow<bool> stencil_clear_by_redraw_row(119, "stencil_clear_by_redraw", &stencil_clear_by_redraw,
                                                          true, false, true, 0);
const ConfigVariableRow<bool> stencil_light_ranges_row(120, "stencil_light_ranges", &stencil_light_ranges, true, false,
                                                       true, 0);

// A light pass whose stencil byte is 0 then draws only where the volume
// left the stencil non-zero; the other bytes are the passes' own.
constexpr uint8_t stencil_not_zero = 3;

// Only the stencil default varies. Opening passes the not-zero test and closing passes
// stencil_off; the other four fields are marked as not applied both times.
void set_target_setup_defaults(uint8_t stencil) {
    library::set_target_setup_default(TargetSetupField::cull, library::target_setup_not_applied);
    library::set_target_setup_default(TargetSetupField::depth, library::target_setup_not_applied);
    library::set_target_setup_default(TargetSetupField::blend, library::target_setup_not_applied);
    library::set_target_setup_default(TargetSetupField::alpha_test, library::target_setup_not_applied);
    library::set_target_setup_default(TargetSetupField::stencil, stencil);
}

// Borrows the vertex and index pointers. The redraw in end uses them again, so the index array
// must outlive the open range.
opengl::StencilGeometry make_stencil_geometry(const LightMaskGeometry& geometry) {
    return {geometry.vertices, geometry.vertex_count, geometry.indices, geometry.triangle_count};
}

// The view's rectangle in window pixels and its view-projection.
void get_view_placement(float* origin_x, float* origin_y, float* size_x, float* size_y,
                        geometry::Matrix4* view_projection) {
    if (const VisibilityContext* const context = get_current_visibility_context()) {
        *origin_x = context->origin.x;
        *origin_y = context->origin.y;
        *size_x = context->size.x;
        *size_y = context->size.y;
        *view_projection = context->get_view_projection_matrix();
        return;
    }
    // Without a view the whole viewport serves as the rectangle, with a default-constructed
    // matrix.
    const FrameBufferState& state = get_frame_buffer_state();
    *origin_x = static_cast<float>(state.viewport_x);
    *origin_y = static_cast<float>(state.viewport_y);
    *size_x = static_cast<float>(state.viewport_width);
    *size_y = static_cast<float>(state.viewport_height);
    *view_projection = geometry::Matrix4{};
}

}  // namespace

bool LightRange::begin(const LightRender& light) {
    // Starts from an empty geometry so that nothing of the previous light remains.
    geometry_ = LightMaskGeometry{};
    if (light_source.get_mask_geometry == nullptr || !light_source.get_mask_geometry(light, &geometry_)) {
        // The hook may have written part of the geometry before answering false, so the count is
        // zeroed again. The light is then drawn without limits.
        geometry_.triangle_count = 0;
        return true;
    }
    const float* const corners = geometry_.rectangle;
    // Negated so that NaN corners count as empty.
    if (!(corners[2] >= corners[0]) || !(corners[3] >= corners[1]) || geometry_.vertex_count == 0 ||
        geometry_.vertex_count > light_mask_vertex_capacity || geometry_.indices == nullptr) {
        // Zeroed so that a later end leaves the GL state alone. The vertex limit tested above
        // keeps reads within the fixed array.
        geometry_.triangle_count = 0;
        return false;
    }
    float origin_x = 0;
    float origin_y = 0;
    float size_x = 0;
    float size_y = 0;
    geometry::Matrix4 view_projection;
    get_view_placement(&origin_x, &origin_y, &size_x, &size_y, &view_projection);
    // Fractions become pixels: in a view starting at x = 100 and 800 wide, 0.25 to 0.5 becomes 300
    // to 500.
    rectangle_ = {origin_x + corners[0] * size_x, origin_y + corners[1] * size_y, origin_x + corners[2] * size_x,
                  origin_y + corners[3] * size_y};
    set_scissor_rectangle(0, nullptr);
    set_scissor_rectangle(1, &rectangle_);
    opengl::set_depth_bounds_from_points(view_projection, geometry_.vertices, geometry_.vertex_count);
    if (stencil_light_ranges) {
        const opengl::StencilGeometry stencil = make_stencil_geometry(geometry_);
        // The volume is drawn first and the default changed after it, so the not-zero test is in
        // place for the light's own passes.
        library::render_light_stencil_volume(geometry_.camera_inside, stencil);
        set_target_setup_defaults(stencil_not_zero);
    }
    return true;
}

void LightRange::end() {
    if (geometry_.triangle_count == 0) {
        return;
    }
    // Switched off before the stencil is cleaned, since the depth-bounds test would also discard
    // fragments of the redraw. The tracked flag is cleared together with the GL state.
    if (opengl::is_depth_bounds_test_enabled()) {
        gl.glDisable(GL_DEPTH_BOUNDS_TEST_EXT);
        opengl::clear_depth_bounds_test_enabled();
    }
    set_scissor_rectangle(0, nullptr);
    // The stencil is returned to zero in one of three ways: a new clear tag, redrawing the
    // volume's mask, or a real clear.
    if (stencil_light_ranges) {
        set_target_setup_defaults(library::stencil_off);
        if (opengl::are_tagged_stencil_clears_used()) {
            opengl::next_stencil_clear_tag();
        } else if (stencil_clear_by_redraw) {
            library::render_light_stencil_mask(make_stencil_geometry(geometry_));
        } else {
            // Scissor rectangle 1 still holds the light rectangle.
            gl.glClear(GL_STENCIL_BUFFER_BIT);
        }
    }
    // Released only after the cleanup, because glClear obeys the scissor and so touches just the
    // light's pixels.
    set_scissor_rectangle(1, nullptr);
    // Marks the range closed, so a second end returns at once.
    geometry_.vertex_count = 0;
    geometry_.triangle_count = 0;
}

}  // namespace zolt::renderer
