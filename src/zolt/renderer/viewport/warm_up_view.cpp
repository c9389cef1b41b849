/*
 * Makes a view current that has no viewport behind it, so that drawing can happen between begin
 * and end. Begin fills a context from the display mode and a default camera, makes it current,
 * then loads the eye, the user vectors and the textures into the shader library; end takes these
 * down again. The context has file scope because it stays current after begin has returned.
 */
#include "zolt/renderer/viewport/warm_up_view.h"

#include <cstdint>

#include "zolt/renderer/batcher/light_source.h"
#include "zolt/renderer/batcher/screen_copies.h"
#include "zolt/renderer/camera/camera.h"
#include "zolt/renderer/graphics_library/display_mode.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shaders/shader_tags.h"
#include "zolt/renderer/view/object_transform.h"
#include "zolt/renderer/view/view_hooks.h"
#include "zolt/renderer/view/visibility_context.h"
#include "zolt/renderer/viewport/viewport_constants.h"

namespace zolt::renderer {

namespace {

namespace library = shader_library;

// The renderer texture slots a frame's layers fill: the scene so far, the
// depth layer's colour and a shadow map.
constexpr uint32_t shadow_texture_slot = 2;

// From begin to end: the warm-up steps between them draw in it.
VisibilityContext warm_up_context;

CameraSnapshot make_default_view() {
    // Only the lens and the valid flag are set; the rest keeps what a new snapshot holds.
    CameraSnapshot camera;
    camera.valid = 1;
    camera.vertical_field_of_view = default_vertical_field_of_view;
    camera.near = default_near;
    camera.fourth_lens_value = default_fourth_lens_value;
    camera.far = default_far;
    return camera;
}

void set_shader_textures(TextureObject* scene, TextureObject* depth_colour, TextureObject* shadow) {
    library::set_renderer_texture(library::scene_texture_slot, scene);
    library::set_renderer_texture(library::depth_colour_texture_slot, depth_colour);
    library::set_renderer_texture(shadow_texture_slot, shadow);
}

}  // namespace

void begin_warm_up_view() {
    const DisplayMode& mode = get_current_display_mode();
    VisibilityContext& context = warm_up_context;
    // The context survives from one warm-up to the next, so it starts again from its defaults.
    context = VisibilityContext{};
    context.target_width = mode.width;
    context.target_height = mode.height;
    context.set_screen_rectangle(1, {0, 0, 0}, {static_cast<float>(mode.width), static_cast<float>(mode.height), 0});
    context.set_camera_view(make_default_view());

    // Comes before the matrices are applied: that call takes no argument and works on the current
    // view.
    set_current_visibility_context(&context);
    object_transform.changed = true;
    object_transform.cached_placement = 0;
    apply_current_view_matrices();
    library::set_eye_position(context.eye);
    load_viewport_user_vectors();
    // The copies have to be taken before they are fetched for the texture slots below.
    take_screen_copies();
    set_shader_textures(
        get_screen_copy(ScreenCopy::scene_so_far), get_screen_copy(ScreenCopy::depth_layer_colour),
        light_source.get_global_shadow_texture != nullptr ? light_source.get_global_shadow_texture() : nullptr);
}

void end_warm_up_view() {
    // The slots let go of the textures first, so none still names a screen copy once the copies
    // are cleared.
    set_shader_textures(nullptr, nullptr, nullptr);
    clear_screen_copies();
    library::reset_transforms();
    set_current_visibility_context(nullptr);
    object_transform.changed = true;
    object_transform.cached_placement = 0;
}

}  // namespace zolt::renderer
