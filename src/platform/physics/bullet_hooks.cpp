/*
 * Swaps Bullet's global callbacks and sleep time for the scenes' own while at least one
 * BulletHooks lives. The first constructor saves the globals before overwriting them, and the
 * destructor that brings the count back to zero restores them. In between, Bullet calls the
 * functions here for compound children and for each contact's friction and restitution. The count
 * has no lock, so it relies on one thread.
 */
#include "platform/physics/bullet_hooks.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cstdint>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_scene.h"

namespace zolt::platform::physics {

namespace {

// Seconds a body rests below its sleep velocities before it falls asleep.
constexpr btScalar sleep_delay = 0.4f;

// Works on the Shape that Actor::make_shape stores in each collision shape's user pointer.
// Children without one are let through.
bool child_shapes_collide(const btCollisionShape* a, const btCollisionShape* b) {
    const auto* const shape_a = static_cast<const Shape*>(a->getUserPointer());
    const auto* const shape_b = static_cast<const Shape*>(b->getUserPointer());
    if (shape_a == nullptr || shape_b == nullptr) {
        return true;
    }
    return shape_a->get_actor().get_scene().collides(*shape_a, *shape_b);
}

// The mean, where Bullet by default multiplies: 0.2 and 0.8 give 0.5 instead of 0.16.
btScalar average_friction(const btCollisionObject* a, const btCollisionObject* b) {
    return (a->getFriction() + b->getFriction()) * 0.5f;
}

btScalar average_restitution(const btCollisionObject* a, const btCollisionObject* b) {
    return (a->getRestitution() + b->getRestitution()) * 0.5f;
}

struct ProcessHooks {
    btShapePairCallback compound_child_pairs;
    btShapePairCallback compound_compound_child_pairs;
    CalculateCombinedCallback combined_friction;
    CalculateCombinedCallback combined_restitution;
    btScalar deactivation_time;
};

ProcessHooks read_process_hooks() {
    return {gCompoundChildShapePairCallback, gCompoundCompoundChildShapePairCallback,
            gCalculateCombinedFrictionCallback, gCalculateCombinedRestitutionCallback, gDeactivationTime};
}

void write_process_hooks(const ProcessHooks& hooks) {
    gCompoundChildShapePairCallback = hooks.compound_child_pairs;
    gCompoundCompoundChildShapePairCallback = hooks.compound_compound_child_pairs;
    gCalculateCombinedFrictionCallback = hooks.combined_friction;
    gCalculateCombinedRestitutionCallback = hooks.combined_restitution;
    gDeactivationTime = hooks.deactivation_time;
}

// Values follow the field order of ProcessHooks. Friction and restitution share a callback type,
// so swapping them would still compile.
constexpr ProcessHooks scene_hooks = {child_shapes_collide, child_shapes_collide, average_friction,
                                      average_restitution, sleep_delay};

uint32_t hook_holders = 0;
ProcessHooks hooks_found;

}  // namespace

BulletHooks::BulletHooks() {
    // Saving must come before the write below, or the scenes' own hooks would be restored at the
    // end.
    if (hook_holders++ == 0) {
        hooks_found = read_process_hooks();
    }
    // Written by every scene, so that a setting someone changed while a
    // scene lived does not reach the next one.
    write_process_hooks(scene_hooks);
}

BulletHooks::~BulletHooks() {
    if (--hook_holders == 0) {
        write_process_hooks(hooks_found);
    }
}

}  // namespace zolt::platform::physics
