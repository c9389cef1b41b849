/*
 * Runs two passes over the live cloths: one refreshes the meshes of the scene just stepped, the
 * other makes the cloths drop their SDK cloths before the scenes go.
 */
#include "zolt/physics/physx_cloth_server.h"

#include "platform/physics/physics_cloth.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

PhysXClothServer physx_cloth_server;

PhysXClothServer::PhysXClothServer() : PooledServer(core::server_type::physx_cloth) {}

void PhysXClothServer::update_after_scene_step(uint32_t scene) {
    core::for_each_live_object(this, [scene](core::ServerObject* object) {
        auto* const cloth = static_cast<PhysXCloth*>(object);
        // A cloth without an SDK cloth has no scene to compare, so the null test comes first.
        if (cloth->get_sdk_cloth() != nullptr &&
            physx_server.get_scene(scene) == &cloth->get_sdk_cloth()->get_scene()) {
            cloth->update_mesh();
        }
    });
}

void PhysXClothServer::forget_scene_cloths() {
    core::for_each_live_object(
        this, [](core::ServerObject* object) { static_cast<PhysXCloth*>(object)->forget_sdk_cloth(); });
}

}  // namespace zolt::physics
