#include "zolt/physics/physx_cloth_server.h"

namespace zolt::physics {

PhysXClothServer physx_cloth_server;

PhysXClothServer::PhysXClothServer() : PooledServer(core::server_type::physx_cloth) {}

void PhysXClothServer::update_after_scene_step() {
    core::for_each_live_object(this,
                               [](core::ServerObject* object) { static_cast<PhysXCloth*>(object)->update_mesh(); });
}

void PhysXClothServer::forget_scene_cloths() {
    core::for_each_live_object(
        this, [](core::ServerObject* object) { static_cast<PhysXCloth*>(object)->forget_sdk_cloth(); });
}

}  // namespace zolt::physics
