/*
 * Gives scripts the calls that build a physics actor, add or remove its shapes, and push it with
 * forces and torques. Creation comes first: it turns the shared actor descriptor into an SDK
 * actor, and the other calls do nothing until a dynamic one exists. Input is checked here before
 * it reaches the SDK, and a refused call returns false or simply has no effect.
 */
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_scene.h"
#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_builtins.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using core::bind_builtin;
using core::BuiltinId;
using geometry::Vector3;
using PhysXActorHandle = core::BuiltinHandle<core::BuiltinKind::physx_actor_handle>;

namespace {

// The dynamic SDK actor of a handle, or null.
ps::Actor* get_dynamic_sdk_actor(core::ObjectHandle handle) {
    // One null result covers a handle without an actor, an actor with no dynamic body and a static
    // one, so callers need a single check.
    PhysXActor* const actor = physx_actor_server.get_actor(handle);
    return actor != nullptr && actor->is_dynamic() ? actor->get_sdk_actor() : nullptr;
}

// Must pass before a script word is cast to ForceMode, since the word can hold a value outside the
// enumeration.
bool is_force_mode(uint32_t mode) {
    return mode < ps::force_mode_count;
}

}  // namespace

bool physx_create_actor(PhysXActorHandle handle, uint32_t scene, uint32_t owner) {
    PhysXActor* const actor = physx_actor_server.get_actor(handle);
    // An object that already has an SDK actor is refused, so a second create call cannot replace
    // the first actor and lose its pointer.
    if (actor == nullptr || actor->get_sdk_actor() != nullptr || scene >= scene_count) {
        return false;
    }
    // The descriptor is shared, so only the owner it is lent to may build from it; another caller
    // would get someone else's shapes and body.
    if (!physx_server.is_actor_descriptor_owner(owner)) {
        return false;
    }
    PhysXActorDescriptor& descriptor = physx_server.get_actor_descriptor();
    if (!ps::is_valid(descriptor.actor)) {
        return false;
    }
    // The secondary scene's bodies are pose-driven: a fixed unit mass.
    if (scene == secondary_scene && descriptor.is_dynamic()) {
        // These writes go through a reference into the shared descriptor, so they are still there
        // after the call. Density drops to 0 so that the mass of 1 stands instead of one worked
        // out from the shapes.
        descriptor.body.mass = 1.0f;
        descriptor.body.mass_space_inertia = {1, 1, 1};
        descriptor.body.mass_local_pose = {};
        descriptor.actor.density = 0.0f;
    }
    return actor->create_sdk_actor(scene, descriptor.actor);
}

bool physx_add_actor_descriptor_shapes_to_actor(PhysXActorHandle handle, uint32_t owner) {
    ps::Actor* const actor = get_dynamic_sdk_actor(handle);
    if (actor == nullptr || !physx_server.is_actor_descriptor_owner(owner)) {
        return false;
    }
    const PhysXActorDescriptor& descriptor = physx_server.get_actor_descriptor();
    // Checks the whole list before creating anything: if the third shape is invalid, the actor is
    // left as it was, not with two new shapes.
    for (const ps::ShapeDescriptor& shape : descriptor.actor.shapes) {
        if (!ps::is_valid(shape)) {
            return false;
        }
    }
    bool all_created = true;
    for (const ps::ShapeDescriptor& shape : descriptor.actor.shapes) {
        // create_shape stands left of && so that it runs even after a failure. With three shapes
        // and the second refused, the first and third are still attached and the result is false.
        all_created = actor->create_shape(shape) != nullptr && all_created;
    }
    // Only main scene bodies get their mass recomputed, at density 1; secondary scene bodies keep
    // the unit mass set at creation.
    if (&actor->get_scene() == physx_server.get_scene(main_scene)) {
        actor->update_mass_from_shapes(1.0f, 0.0f);
    }
    // Walks old and new shapes alike, so the new ones follow the body's visualization setting.
    const bool visible = actor->read_body_flag(ps::body_flag::visualization);
    for (uint32_t index = 0; index < actor->get_shape_count(); ++index) {
        actor->get_shape(index)->set_flag(ps::shape_flag::visualization, visible);
    }
    return all_created;
}

void physx_remove_actor_shapes(PhysXActorHandle handle) {
    if (ps::Actor* const actor = get_dynamic_sdk_actor(handle)) {
        PhysXServer::remove_shapes_from_actor(*actor);
    }
}

void physx_add_actor_force(PhysXActorHandle handle, Vector3 force, uint32_t mode) {
    ps::Actor* const actor = get_dynamic_sdk_actor(handle);
    // A NaN or infinite force would spread into the body's velocity and pose. The trailing true
    // wakes a sleeping body.
    if (actor != nullptr && is_force_mode(mode) && is_finite(force)) {
        actor->add_force(force, static_cast<ps::ForceMode>(mode), true);
    }
}

void physx_add_actor_force_at_position(PhysXActorHandle handle, Vector3 position, Vector3 force, uint32_t mode) {
    ps::Actor* const actor = get_dynamic_sdk_actor(handle);
    // Scripts pass the position first, while the SDK call takes the force first.
    if (actor != nullptr && is_force_mode(mode) && is_finite(force) && is_finite(position)) {
        actor->add_force_at_position(force, position, static_cast<ps::ForceMode>(mode), true);
    }
}

void physx_add_actor_torque(PhysXActorHandle handle, Vector3 torque, uint32_t mode) {
    ps::Actor* const actor = get_dynamic_sdk_actor(handle);
    if (actor != nullptr && is_force_mode(mode) && is_finite(torque)) {
        actor->add_torque(torque, static_cast<ps::ForceMode>(mode), true);
    }
}

void bind_physics_actor_builtins(core::BuiltinTable& table) {
    bind_builtin<BuiltinId::physx_create_actor, &physx_create_actor>(table);
    bind_builtin<BuiltinId::physx_add_actor_descriptor_shapes_to_actor, &physx_add_actor_descriptor_shapes_to_actor>(
        table);
    bind_builtin<BuiltinId::physx_remove_actor_shapes, &physx_remove_actor_shapes>(table);
    bind_builtin<BuiltinId::physx_add_actor_force, &physx_add_actor_force>(table);
    bind_builtin<BuiltinId::physx_add_actor_force_at_position, &physx_add_actor_force_at_position>(table);
    bind_builtin<BuiltinId::physx_add_actor_torque, &physx_add_actor_torque>(table);
}

}  // namespace zolt::physics
