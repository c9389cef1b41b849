/*
 * Defines the one joint server and has each live joint forget its SDK joint on request; the cast
 * relies on the pool holding only PhysXJoint objects.
 */
#include "zolt/physics/physx_joint_server.h"

namespace zolt::physics {

PhysXJointServer physx_joint_server;

PhysXJointServer::PhysXJointServer() : PooledServer(core::server_type::physx_joint) {}

void PhysXJointServer::forget_scene_joints() {
    core::for_each_live_object(
        this, [](core::ServerObject* object) { static_cast<PhysXJoint*>(object)->forget_sdk_joint(); });
}

}  // namespace zolt::physics
