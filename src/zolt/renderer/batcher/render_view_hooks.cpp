/*
 * Wraps the installed hooks so that callers get an answer even when one is null: 0 for a parameter
 * or the far distance, a null view for the context.
 */
#include "zolt/renderer/batcher/render_view_hooks.h"

#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/shaders/shader_tags.h"

namespace zolt::renderer {

RenderViewHooks render_view_hooks;

namespace {

constexpr uint32_t first_depth_rendering_parameter = 273;

}  // namespace

float get_layer_parameter(uint32_t id) {
    return render_view_hooks.get_layer_parameter != nullptr ? render_view_hooks.get_layer_parameter(id) : 0.0f;
}

shader_library::ShaderLibraryContext make_view_context() {
    shader_library::ShaderLibraryContext context;
    context.view = render_view_hooks.get_current_view != nullptr ? render_view_hooks.get_current_view() : nullptr;
    context.fibre_parameter = -1;
    return context;
}

void set_view_depth_rendering_parameters() {
    const float far_distance =
        render_view_hooks.get_far_distance != nullptr ? render_view_hooks.get_far_distance() : 0.0f;
    const uint32_t first = first_depth_rendering_parameter;
    // The ids run from 273 to 273 + 4 = 277 and are passed in that order, after the far distance.
    // Each is looked up on its own, so without the parameter hook all five are 0.
    shader_library::set_depth_rendering_parameters(far_distance, get_layer_parameter(first),
                                                   get_layer_parameter(first + 1), get_layer_parameter(first + 2),
                                                   get_layer_parameter(first + 3), get_layer_parameter(first + 4));
}

}  // namespace zolt::renderer
