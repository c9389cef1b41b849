/*
 * Drives the pooled controllers around a scene step and puts the physics scenes into the same
 * saved stream as the controllers. Loading has to read in the order saving wrote: the pool first,
 * then the scenes.
 */
#include "zolt/physics/physx_controller_server.h"

#include "zolt/physics/physx_server.h"

namespace zolt::physics {

PhysXControllerServer physx_controller_server;

PhysXControllerServer::PhysXControllerServer() : PooledServer(core::server_type::physx_controller) {}

void PhysXControllerServer::save(storage::SaveStream& stream) {
    PooledServer::save(stream);
    // Loading makes the same test, so the physics server must be registered at both times or at
    // neither for the stream to be read as it was written.
    if (physx_server.is_registered()) {
        physx_server.save_scenes(stream);
    }
}

bool PhysXControllerServer::load(storage::LoadStream& stream) {
    if (!PooledServer::load(stream)) {
        return false;
    }
    return !physx_server.is_registered() || physx_server.load_scenes(stream);
}

void PhysXControllerServer::update_before_scene_step(uint32_t steps_left) {
    core::for_each_live_object(this, [steps_left](core::ServerObject* object) {
        static_cast<PhysXController*>(object)->update_before_scene_step(steps_left);
    });
}

void PhysXControllerServer::update_after_scene_step() {
    // Three full passes are needed. In a single loop, the first controller would follow its actor
    // while later ones had not yet held their interaction.
    core::for_each_live_object(
        this, [](core::ServerObject* object) { static_cast<PhysXController*>(object)->hold_interaction(); });
    core::for_each_live_object(
        this, [](core::ServerObject* object) { static_cast<PhysXController*>(object)->follow_pushed_actor(); });
    core::for_each_live_object(
        this, [](core::ServerObject* object) { static_cast<PhysXController*>(object)->restore_interaction(); });
}

}  // namespace zolt::physics
