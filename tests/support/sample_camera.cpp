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
    const float at[3] = {static_cast<float>(place[0]), static_cast<float>(place[1]), static_cast<float>(place[2])};
    position.set_floats(0x3000000B, at, 3);
    camera->set_property(0x3000000B, position);
    core::Property rotation;
    rotation.set_floats(0x4100000C, turn.data(), 4);
    camera->set_property(0x4100000C, rotation);
}

}  // namespace zolt::test
