/*
 * Sets up the context's perspective view from a camera snapshot. The two view angles are completed
 * from the context's size, so the size must be set before this call.
 */
#include "zolt/renderer/camera/camera.h"
#include "zolt/renderer/camera/view_matrices.h"
#include "zolt/renderer/view/visibility_context.h"

namespace zolt::renderer {

void VisibilityContext::set_camera_view(const CameraSnapshot& camera) {
    const FieldsOfView fields =
        complete_fields_of_view(camera.horizontal_field_of_view, camera.vertical_field_of_view, size.x, size.y);
    set_perspective_view(camera.last_sector, camera.position, camera.rotation, camera.near, camera.far,
                         fields.horizontal, fields.vertical, false);
}

}  // namespace zolt::renderer
