/*
 * Runs the per-actor work around a scene step and keeps state that spans actors, such as the query
 * stamp and the clearing of contact partners. Step updates walk the SDK's own actor array and map
 * each dynamic actor back to its script object, while the other walks use the server's live list.
 */
#include "zolt/physics/physx_actor_server.h"

#include "libs/utility/fatal_error.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_scene.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

PhysXActorServer physx_actor_server;

PhysXActorServer::PhysXActorServer() : PooledServer(core::server_type::physx_actor) {}

void PhysXActorServer::register_server() {
    PooledServer::register_server();
    query_stamp_ = 1;
}

bool PhysXActorServer::load(storage::LoadStream& stream) {
    const bool loaded = PooledServer::load(stream);
    // Restarts even when the load failed. 1 lies above the 0 that a new actor's stamp starts with.
    query_stamp_ = 1;
    return loaded;
}

// The scene's own actor order; actors that are not dynamic are skipped.
template <typename Visit>
void PhysXActorServer::for_each_scene_actor(uint32_t scene, Visit visit) {
    platform::physics::Scene* const target = physx_server.get_scene(scene);
    if (target == nullptr) {
        return;
    }
    const uint32_t count = target->get_actor_count();
    platform::physics::Actor* const* const actors = target->get_actors();
    // An empty scene may return a null array; only a null array with a nonzero count is fatal.
    if (count != 0 && actors == nullptr) {
        ZOLT_PANIC("Failed to obtain actors of PhysX scene.");
    }
    // Count and array are read once before the loop, so a visit must not add actors to the scene
    // or remove them.
    for (uint32_t index = 0; index < count; ++index) {
        platform::physics::Actor* const actor = actors[index];
        if (actor == nullptr) {
            ZOLT_PANIC("Failed to obtain actor of PhysX scene.");
        }
        if (actor->is_dynamic()) {
            visit(*PhysXServer::get_encapsulating_actor(actor));
        }
    }
}

void PhysXActorServer::update_before_scene_step(uint32_t scene) {
    for_each_scene_actor(scene, [](PhysXActor& actor) { actor.update_before_scene_step(); });
}

void PhysXActorServer::update_after_scene_step(uint32_t scene) {
    for_each_scene_actor(scene, [](PhysXActor& actor) { actor.update_after_scene_step(); });
}

void PhysXActorServer::update_interpolation(uint32_t scene) {
    // Read once, so that all actors are drawn at the same point between two steps.
    const float factor = physx_server.get_interpolation_factor();
    for_each_scene_actor(scene, [factor](PhysXActor& actor) { actor.update_interpolation(factor); });
}

void PhysXActorServer::forget_contact_partner(core::ObjectHandle partner) {
    if (destroying_all_) {
        return;
    }
    const core::ObjectList& live = get_live_list();
    for (core::ServerObject* object = live.get_head(); object != nullptr;) {
        static_cast<PhysXActor*>(object)->forget_contact_partner(partner);
        // The live list is circular: the walk ends when the next object is the head again, not at
        // a null link.
        object = core::ObjectList::get_next(object) != live.get_head() ? core::ObjectList::get_next(object) : nullptr;
    }
}

void PhysXActorServer::destroy_all_objects() {
    // Must be set before the base class starts destroying, because forget_contact_partner tests
    // it, and cleared afterwards so that single removals clean up again.
    destroying_all_ = true;
    PooledServer::destroy_all_objects();
    destroying_all_ = false;
}

void PhysXActorServer::forget_scene_actors() {
    const core::ObjectList& live = get_live_list();
    for (core::ServerObject* object = live.get_head(); object != nullptr;) {
        static_cast<PhysXActor*>(object)->forget_sdk_actor();
        object = core::ObjectList::get_next(object) != live.get_head() ? core::ObjectList::get_next(object) : nullptr;
    }
}

uint32_t PhysXActorServer::next_query_stamp() {
    // Without the reset, an actor still stamped 1 from long ago would look already reported to the
    // query that gets 1 after the wrap.
    if (query_stamp_ == 0xFFFFFFFF) {
        core::for_each_live_object(
            this, [](core::ServerObject* object) { static_cast<PhysXActor*>(object)->set_query_stamp(0); });
        query_stamp_ = 0;
    }
    return ++query_stamp_;
}

}  // namespace zolt::physics
