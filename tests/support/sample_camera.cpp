/*
 * Moves and reads the active viewport's camera through its properties, and turns world points into
 * that camera's space. Placing and reading take the same path: the viewport's link property gives
 * a handle, the handle gives the camera, and the same two property ids carry place and turn. What
 * read_sample_camera returns can go to to_camera_space, and its result on to project_camera_point.
 */
#include "support/sample_camera.h"

#include "zolt/core/object_server/property.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/renderer/viewport/viewport_server.h"

namespace zolt::test {

void place_sample_camera(const std::array<double, 3>& place, const std::array<float, 4>& turn) {
    renderer::Viewport* const viewport = renderer::viewport_server.get_active_head();
    if (viewport == nullptr) {
        return;
    }
    core::Property camera_handle;
    viewport->get_property(core::make_property_id(core::property_type::object_link, 251), camera_handle);
    core::ServerObject* const camera = core::resolve_handle(camera_handle.get_u32());
    if (camera == nullptr) {
        return;
    }
    core::Property position;
    // The camera is given floats, so a place such as 0.1 is rounded before it is stored.
    const float at[3] = {static_cast<float>(place[0]), static_cast<float>(place[1]), static_cast<float>(place[2])};
    position.set_floats(0x3000000B, at, 3);
    camera->set_property(0x3000000B, position);
    core::Property rotation;
    rotation.set_floats(0x4100000C, turn.data(), 4);
    camera->set_property(0x4100000C, rotation);
}

bool read_sample_camera(std::array<float, 3>* place, std::array<float, 4>* turn) {
    renderer::Viewport* const viewport = renderer::viewport_server.get_active_head();
    if (viewport == nullptr) {
        return false;
    }
    core::Property camera_handle;
    viewport->get_property(core::make_property_id(core::property_type::object_link, 251), camera_handle);
    core::ServerObject* const camera = core::resolve_handle(camera_handle.get_u32());
    // Nothing is written to place or turn until both lookups succeed, so after false they hold
    // what the caller left there.
    if (camera == nullptr) {
        return false;
    }
    core::Property position;
    camera->get_property(0x3000000B, position);
    core::Property rotation;
    camera->get_property(0x4100000C, rotation);
    for (int lane = 0; lane < 3; ++lane) {
        (*place)[lane] = position.get_float(lane);
    }
    for (int lane = 0; lane < 4; ++lane) {
        (*turn)[lane] = rotation.get_float(lane);
    }
    return true;
}

std::array<double, 3> to_camera_space(const std::array<double, 3>& point, const std::array<float, 3>& place,
                                      const std::array<float, 4>& turn) {
    // The offset turned back by the conjugate: v' = v + 2 w (u x v) + 2 u x (u x v), u = -(x, y, z).
    const double v[3] = {point[0] - place[0], point[1] - place[1], point[2] - place[2]};
    const double u[3] = {-turn[0], -turn[1], -turn[2]};
    const double w = turn[3];
    const auto cross = [](const double* a, const double* b, double* out) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    double uv[3], uuv[3];
    cross(u, v, uv);
    cross(u, uv, uuv);
    double turned[3];
    for (int axis = 0; axis < 3; ++axis) {
        // Holds only for a turn of unit length. For a camera at the origin turned 90 degrees about
        // Z, (0, 0, 0.7071, 0.7071), the point (-5, 0, 0) becomes (0, 5, 0): straight ahead.
        turned[axis] = v[axis] + 2 * w * uv[axis] + 2 * uuv[axis];
    }
    // Y is ahead and Z is up in the unturned view, so the last two swap to give right, up, ahead.
    return {turned[0], turned[2], turned[1]};
}

}  // namespace zolt::test
