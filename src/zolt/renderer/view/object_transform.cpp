/*
 * Keeps the current object matrix and its inverse in one global state, built from a rotation and a
 * position or from a placement. The placement path goes through set_object_matrix, which clears
 * the cached handle, so it can store its own handle only after that call.
 */
#include "zolt/renderer/view/object_transform.h"

#include "zolt/core/placement/placement_server.h"

namespace zolt::renderer {

ObjectTransformState object_transform;

void set_object_matrix(const geometry::Quaternion& orientation, const geometry::Vector3& position) {
    object_transform.object = geometry::make_transform_matrix(orientation, position);
    // The transform's first three rows are the rotation's.
    const geometry::Matrix4& rotation = object_transform.object;
    geometry::Matrix4& inverse = object_transform.inverse;
    inverse = {};
    // A rotation's inverse is its transpose, so each source row is written as a column.
    for (int row = 0; row < 3; ++row) {
        const float* const source = &rotation.rows[row].x;
        (&inverse.rows[0].x)[row] = source[0];
        (&inverse.rows[1].x)[row] = source[1];
        (&inverse.rows[2].x)[row] = source[2];
    }
    // The position is turned by the inverse rotation just built: without rotation, position (1, 2,
    // 3) gives the last row (-1, -2, -3, 1).
    const geometry::Vector3 back = geometry::transform_direction(-position, inverse);
    inverse.rows[3] = {back.x, back.y, back.z, 1};
    object_transform.changed = true;
    object_transform.cached_placement = 0;
}

void set_object_matrix_from_placement(core::ObjectHandle placement) {
    core::Placement* const found = placement != 0 && core::placement_server.is_registered()
                                       ? core::placement_server.get_typed_object(placement)
                                       : nullptr;
    // Looked up first: a destroyed placement's handle must not match.
    if (found != nullptr && placement == object_transform.cached_placement) {
        return;
    }
    if (found == nullptr) {
        set_object_matrix(geometry::identity_quaternion(), {});
        return;
    }
    set_object_matrix(found->get_world_rotation(), found->get_world_position());
    object_transform.cached_placement = placement;
}

}  // namespace zolt::renderer
