/*
 * Connects the batcher's hook table to whichever view is current at the moment a hook runs. The
 * installed functions capture nothing: apart from set_object_matrix, they look up the current
 * visibility context or viewport render afresh on every call, so one installation serves
 * successive views. With no current view the queries give false, zero or null, and the shader
 * transforms are reset. The table view_hooks starts with its steps empty.
 */
#include "zolt/renderer/view/view_hooks.h"

#include "zolt/renderer/batcher/render_view_hooks.h"
#include "zolt/renderer/shaders/shader_parameter_blocks.h"
#include "zolt/renderer/view/object_transform.h"
#include "zolt/renderer/view/visibility_context.h"
#include "zolt/renderer/viewport/viewport_server.h"

namespace zolt::renderer {

ViewHooks view_hooks;

void apply_current_view_matrices() {
    if (const VisibilityContext* const context = get_current_visibility_context()) {
        shader_library::set_projection_matrix(context->view_projection, context->view);
    } else {
        // Without this reset the shader library would keep the matrices set last.
        shader_library::reset_transforms();
    }
}

void install_view_render_hooks() {
    RenderViewHooks& hooks = render_view_hooks;
    hooks.apply_current_view_matrices = &apply_current_view_matrices;
    hooks.set_object_matrix = [](const geometry::Quaternion& rotation, const geometry::Vector3& position,
                                 geometry::Matrix4* changed_matrix) {
        // The copy below reads object_transform only after this call, so the caller gets the
        // matrix that belongs to the new rotation and position.
        set_object_matrix(rotation, position);
        *changed_matrix = object_transform.object;
        return true;
    };
    hooks.get_eye_position = [](geometry::Vector3* eye) {
        const VisibilityContext* const context = get_current_visibility_context();
        if (context != nullptr) {
            *eye = context->eye;
        }
        // On false the caller's eye has not been written and must not be used.
        return context != nullptr;
    };
    hooks.get_far_distance = [] {
        const VisibilityContext* const context = get_current_visibility_context();
        return context != nullptr ? context->far : 0.0f;
    };
    hooks.get_layer_parameter = [](uint32_t id) {
        const ViewportRender* const record = viewport_server.get_current_render();
        return record != nullptr ? record->get_layer_parameter(id) : 0.0f;
    };
    hooks.get_current_view = [] { return static_cast<const ViewportRender*>(viewport_server.get_current_render()); };
}

void remove_view_render_hooks() {
    // Only the view's own hooks: the mesh draw and the debug primitives
    // belong to servers that may outlive the views.
    RenderViewHooks& hooks = render_view_hooks;
    hooks.apply_current_view_matrices = nullptr;
    hooks.set_object_matrix = nullptr;
    hooks.get_eye_position = nullptr;
    hooks.get_far_distance = nullptr;
    hooks.get_layer_parameter = nullptr;
    hooks.get_current_view = nullptr;
}

}  // namespace zolt::renderer
