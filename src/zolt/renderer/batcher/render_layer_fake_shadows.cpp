/*
 * Draws the current view's fake shadows one after another with a single material. update chooses
 * that material, and while it is null both warm_up and the pass return at once. For each shadow
 * the pass binds its shadow map, marks its box in the stencil buffer, draws the same box with the
 * material and cleans the stencil for the next one. The texture slot, depth bounds and scissors
 * are shared by the whole loop, so they are set or put back around it rather than per shadow.
 */
#include "zolt/renderer/batcher/render_layer_fake_shadows.h"

#include <algorithm>

#include "libs/opengl/depth_bounds.h"
#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/simple_drawing.h"
#include "libs/utility/fatal_error.h"
#include "zolt/renderer/backend/frame_buffer.h"
#include "zolt/renderer/batcher/render_layer_table.h"
#include "zolt/renderer/batcher/render_view_hooks.h"
#include "zolt/renderer/fake_shadows/fake_shadow.h"
#include "zolt/renderer/fake_shadows/fake_shadow_admission.h"
#include "zolt/renderer/fake_shadows/fake_shadow_volume.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/materials/material_warm_up.h"
#include "zolt/renderer/shaders/shader_attribute_targets.h"
#include "zolt/renderer/shaders/shader_fake_shadow_parameters.h"
#include "zolt/renderer/shaders/shader_gl_state.h"
#include "zolt/renderer/shaders/shader_light_stencil.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shaders/shader_tags.h"
#include "zolt/renderer/shadows/shadow_atlas.h"
#include "zolt/renderer/texture/texture_object.h"
#include "zolt/renderer/texture/texture_server.h"
#include "zolt/renderer/view/object_transform.h"
#include "zolt/renderer/view/visibility_context.h"

namespace zolt::renderer {

namespace {

namespace library = shader_library;
using opengl::gl;

constexpr uint32_t first_screen_copy_slot = 1;
constexpr uint32_t shadow_map_slot = 2;
constexpr uint32_t position_attribute_slot = 0;
// Floor for the divisors in draw_fake_shadow, which keeps the quotients finite: an extension of 2
// over an extent of 0 gives 2 * 65536 = 131072.
constexpr float smallest_depth = 1.0f / 65536;
constexpr float warm_up_far_distance = 10;

// Null when the texture server is not registered or the tile's map index is past the last shadow
// map; draw_fake_shadow then skips the shadow.
TextureObject* find_shadow_map(const ShadowTile& tile) {
    if (!texture_server.is_registered() || tile.map_index >= texture_server.get_shadowmap_texture_count()) {
        return nullptr;
    }
    return texture_server.find_texture(get_shadowmap_texture_id(tile.map_index));
}

void upload_warm_up_parameters() {
    library::FakeShadowParameters parameters;
    parameters.strength = {0, 0, 0, 1};
    parameters.far_distance = warm_up_far_distance;
    library::set_fake_shadow_parameters(parameters);
}

}  // namespace

void RenderLayerFakeShadows::update(uint32_t) {
    Material* const material = get_layer_material(fake_shadow_material_alias, fake_shadow_shader_index);
    // A material without pass 0 counts as none, so the other methods need to test just the
    // pointer.
    layer_material_ = material != nullptr && material->has_pass(0) ? material : nullptr;
}

void RenderLayerFakeShadows::warm_up(uint32_t) {
    if (layer_material_ == nullptr) {
        return;
    }
    layer_material_->update_pending();
    // Asked again because update made its check before update_pending ran.
    if (layer_material_->has_pass(0)) {
        for (const uint32_t setup : {fake_shadow_draw_setup - 1, fake_shadow_draw_setup}) {
            library::ShaderLibraryContext context;
            warm_up_setup_immediate(*layer_material_, setup, context, &upload_warm_up_parameters);
        }
    }
}

bool RenderLayerFakeShadows::queue_request(uint32_t, const RenderInfo&, const Stream* const*, uint16_t, Material*,
                                           uint16_t, uint16_t) {
    ZOLT_PANIC("Should be never called");
}

void RenderLayerFakeShadows::render_request_pass(uint32_t, bool active) {
    const VisibilityContext* const view = get_current_visibility_context();
    if (!active || layer_material_ == nullptr || library::get_renderer_texture(first_screen_copy_slot) == nullptr ||
        view == nullptr || view->fake_shadow_count == 0) {
        return;
    }
    // Rectangles set by earlier layers must not cut into the shadow boxes.
    set_scissor_rectangle(0, nullptr);
    set_scissor_rectangle(1, nullptr);
    for (uint32_t entry = 0; entry < view->fake_shadow_count; ++entry) {
        draw_fake_shadow(*get_fake_shadow_entry_record(*view, entry),
                         get_fake_shadow_entry_fade(view->fake_shadows[entry].value));
    }
    // The depth bounds set for the last shadow would still reject pixels in later layers. The GL
    // state and the flag that tracks it are changed together so that they keep agreeing.
    if (opengl::is_depth_bounds_test_enabled()) {
        gl.glDisable(GL_DEPTH_BOUNDS_TEST_EXT);
        opengl::clear_depth_bounds_test_enabled();
    }
    library::invalidate_texture_cache();
    // Leaves no shadow map of this view in the slot for later layers to find.
    library::set_renderer_texture(shadow_map_slot, nullptr);
}

// Needs a current view and a layer material, both checked by render_request_pass. A shadow without
// a tile or map returns before the stencil is touched, so it leaves nothing to undo.
void RenderLayerFakeShadows::draw_fake_shadow(const FakeShadow& shadow, float fade) {
    const VisibilityContext& view = *get_current_visibility_context();
    TextureObject* const map = shadow.has_tile != 0 && shadow.tile != nullptr ? find_shadow_map(*shadow.tile) : nullptr;
    if (map == nullptr) {
        return;
    }
    library::set_renderer_texture(shadow_map_slot, map);

    geometry::Vector3 corners[8];
    get_fake_shadow_volume_corners(shadow, corners);
    // Packed x, y, z per corner, so corner 2 takes floats 6 to 8. The depth bounds, both stencil
    // steps and the final draw use this one array and therefore cover the same box.
    float positions[8 * 3];
    for (uint32_t corner = 0; corner < 8; ++corner) {
        positions[3 * corner] = corners[corner].x;
        positions[3 * corner + 1] = corners[corner].y;
        positions[3 * corner + 2] = corners[corner].z;
    }
    // The near plane can cut the box open before the eye itself is inside, so the test is given
    // twice the near distance: 0.2 for a near plane at 0.1.
    const bool camera_inside = is_eye_inside_fake_shadow_volume(shadow, view.eye, 2 * view.near);
    opengl::set_depth_bounds_from_box(view.get_view_projection_matrix(), positions);
    const opengl::StencilGeometry box{positions, 8, fake_shadow_box_indices, fake_shadow_box_triangle_count};
    library::render_light_stencil_volume(camera_inside, box);

    // The corners need no object transform of their own, so the identity replaces whatever the
    // last drawn object left; its texture matrix is uploaded only if that was a change.
    set_object_matrix(geometry::identity_quaternion(), {});
    if (object_transform.changed) {
        object_transform.changed = false;
        library::set_object_texture_matrix(object_transform.object);
    }
    library::ShaderLibraryContext context = make_view_context();
    layer_material_->setup_pass(fake_shadow_draw_setup, context);

    const FakeShadowSettings& settings = shadow.settings;
    const ShadowTileRectangle tile = get_shadow_tile_rectangle(shadow.tile);
    library::FakeShadowParameters parameters;
    parameters.strength = shadow.strength;
    // The fade scales w alone: a w of 0.8 at fade 0.5 becomes 0.4, while x, y and z stay as they
    // are.
    parameters.strength.w *= fade;
    parameters.texture_matrix = make_fake_shadow_texture_matrix(shadow);
    parameters.tile_rectangle = {tile.x, tile.y, tile.scale_x, tile.scale_y};
    // The size of one texel in texture coordinates, 1/1024 for a map 1024 wide; a reported size of
    // 0 is taken as 1 to avoid dividing by zero.
    parameters.texel_width = 1.0f / static_cast<float>(std::max(map->get_width(), 1u));
    parameters.texel_height = 1.0f / static_cast<float>(std::max(map->get_height(), 1u));
    parameters.extension_ratio = settings.volume_extension / std::max(shadow.projection_extents.z, smallest_depth);
    parameters.parameter_4_inverse = 1.0f / std::max(settings.parameter_4, smallest_depth);
    parameters.far_distance = view.far;
    library::set_fake_shadow_parameters(parameters);
    library::upload_cached_lighting_state();

    opengl::set_position_array(positions, 8, fake_shadow_box_indices, fake_shadow_box_triangle_count);
    opengl::draw_indexed_triangles();
    // The array points at a local variable, so it must be cleared before this function returns.
    opengl::clear_position_array();

    library::reset_state();
    // Has to follow the draw, which still needs the marked pixels, and come before the next
    // shadow, whose box must start from a clean stencil.
    library::render_light_stencil_mask(box);
    // Drawing from a position array can leave the attribute's current value undefined, so the
    // cached copy is marked stale.
    library::get_constant_vertex_attribute(position_attribute_slot).valid = false;
}

}  // namespace zolt::renderer
