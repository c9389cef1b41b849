// Creating SDK joints and the joint descriptor's builtins (435 to 483).
#include <cmath>

#include "libs/utility/fatal_error.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_scene.h"
#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/physics/physx_actor.h"
#include "zolt/physics/physx_actor_server.h"
#include "zolt/physics/physx_builtins.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_joint.h"
#include "zolt/physics/physx_joint_server.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using core::bind_builtin;
using core::BuiltinId;
using geometry::Vector3;
using PhysXActorHandle = core::BuiltinHandle<core::BuiltinKind::physx_actor_handle>;
using PhysXJointHandle = core::BuiltinHandle<core::BuiltinKind::physx_joint_handle>;

namespace {

// A quarter turn in radians. The nearest float lies slightly above the true value, and the rules
// below compare with <=, so a limit of exactly this value still passes.
constexpr float half_pi = 1.5707964f;

// Every setter below reaches the shared descriptor through this check. A null result means the
// caller does not hold the descriptor now, and the setters then return without writing anything.
ps::D6JointDescriptor* get_owned(uint32_t owner) {
    PhysXJointDescriptor& lent = physx_server.get_joint_descriptor();
    return lent.is_owner(owner) ? &lent.descriptor : nullptr;
}

bool finite(float value) {
    return std::isfinite(value);
}

// Compares the squared length with 1, which spares a square root. Near 1 the squared error is
// about twice the error of the length: a length of 1.001 squares to 1.002001, so the tolerance is
// tested against 0.002, not 0.001.
bool is_unit_vector(const Vector3& v) {
    return is_finite(v) && std::fabs(v.x * v.x + v.y * v.y + v.z * v.z - 1.0f) < unit_tolerance;
}

// At right angles: an axis and its own opposite would leave the joint frame
// without a third axis.
bool is_perpendicular(const Vector3& a, const Vector3& b) {
    // Expects unit vectors, for which the dot product is the cosine of the angle: 0 at right
    // angles, 1 when parallel, -1 when opposite. The absolute value is what makes the opposite
    // pair fail too.
    return std::fabs(geometry::dot(a, b)) < unit_tolerance;
}

// Accepts every number up to free, so free must stay the largest of the motion values and the ones
// below it must have no gaps.
bool is_motion(uint32_t motion) {
    return motion <= ps::joint_motion::free;
}

// The finite tests are needed beside the ranges: an infinite spring or damping would pass the >= 0
// comparison.
bool is_valid_limit_terms(float restitution, float spring, float damping) {
    return finite(restitution) && finite(spring) && finite(damping) && restitution >= 0.0f && restitution <= 1.0f &&
           spring >= 0.0f && damping >= 0.0f;
}

// Fills slot 0 or 1 of the descriptor. A handle without an object, or an object that has no SDK
// actor yet, leaves the slot as it was, so an earlier choice stays in force.
void set_actor(uint32_t owner, uint32_t index, core::ObjectHandle handle) {
    ps::D6JointDescriptor* const descriptor = get_owned(owner);
    PhysXActor* const actor = physx_actor_server.get_actor(handle);
    if (descriptor == nullptr || actor == nullptr || actor->get_sdk_actor() == nullptr) {
        return;
    }
    descriptor->actors[index] = actor->get_sdk_actor();
    // The handle is stored with the pointer because the actor may be gone by the time the joint is
    // created. are_actors_current looks the handle up again and compares; updating one without the
    // other would make that check refuse the descriptor.
    physx_server.get_joint_descriptor().actor_handles[index] = handle;
}

// The actors the descriptor names are still the ones it was given.
bool are_actors_current(const PhysXJointDescriptor& lent) {
    for (uint32_t index = 0; index < 2; ++index) {
        // An empty slot is allowed here, since a joint may name only one actor; create_joint
        // refuses when both are empty.
        if (lent.descriptor.actors[index] == nullptr) {
            continue;
        }
        // The stored pointer is only compared, never followed, because it may outlive its actor.
        // The fresh lookup by handle decides whether it still counts.
        const PhysXActor* const actor = physx_actor_server.get_actor(lent.actor_handles[index]);
        if (actor == nullptr || actor->get_sdk_actor() != lent.descriptor.actors[index]) {
            return false;
        }
    }
    return true;
}

// The member pointer selects which motion field is written, so all six motion setters share one
// owner and range check.
void set_motion(uint32_t owner, uint32_t ps::D6JointDescriptor::*field, uint32_t motion) {
    if (ps::D6JointDescriptor* const descriptor = get_owned(owner); descriptor != nullptr && is_motion(motion)) {
        descriptor->*field = motion;
    }
}

// Takes the angle in turns and stores radians: 0.125 becomes about 0.7854. The lower bound is the
// caller's, 0 for a swing and -0.5 for a twist. The limit is replaced as a whole or not at all, so
// one bad term keeps the old four values.
void set_angle_limit(ps::JointLimit& limit, float angle, float low, float restitution, float spring, float damping) {
    if (finite(angle) && angle >= low && angle <= 0.5f && is_valid_limit_terms(restitution, spring, damping)) {
        limit = {angle * two_pi, restitution, spring, damping};
    }
}

// Adds the position bit without touching the velocity bit, so one drive can have both kinds on at
// once. The force limit is left to enable_velocity_drive.
void enable_position_drive(uint32_t owner, ps::JointDrive ps::D6JointDescriptor::*drive, float spring, float damping) {
    ps::D6JointDescriptor* const descriptor = get_owned(owner);
    if (descriptor != nullptr && finite(spring) && finite(damping) && damping >= 0.0f) {
        ps::JointDrive& target = descriptor->*drive;
        target.type |= ps::drive_type::position;
        target.spring = spring;
        target.damping = damping;
    }
}

// Clears only the given type bit. The spring, damping and force limit stay stored, but enabling
// the drive again overwrites the ones it takes.
void disable_drive(uint32_t owner, ps::JointDrive ps::D6JointDescriptor::*drive, uint32_t type) {
    if (ps::D6JointDescriptor* const descriptor = get_owned(owner)) {
        (descriptor->*drive).type &= ~type;
    }
}

// The counterpart of enable_position_drive: it sets the other bit and the force limit and leaves
// the spring and damping alone.
void enable_velocity_drive(uint32_t owner, ps::JointDrive ps::D6JointDescriptor::*drive, float force_limit) {
    ps::D6JointDescriptor* const descriptor = get_owned(owner);
    if (descriptor != nullptr && finite(force_limit) && force_limit >= 0.0f) {
        ps::JointDrive& target = descriptor->*drive;
        target.type |= ps::drive_type::velocity;
        target.force_limit = force_limit;
    }
}

bool is_locked(uint32_t motion) {
    return motion == ps::joint_motion::locked;
}

// The rules a joint must pass beyond the SDK's own.
bool passes_joint_rules(const ps::D6JointDescriptor& d) {
    const ps::Actor* const first = d.actors[0];
    const ps::Actor* const second = d.actors[1];
    // PhysXServer::create_joint takes the scene from one actor only, so a pair from two scenes has
    // to be refused here.
    if (first != nullptr && second != nullptr && &first->get_scene() != &second->get_scene()) {
        return false;
    }
    // A slerp drive turns the joint about all three angular axes together, so one locked angular
    // motion is enough to refuse it.
    if ((d.flags & ps::d6_flag::slerp_drive) != 0 &&
        (is_locked(d.swing1_motion) || is_locked(d.swing2_motion) || is_locked(d.twist_motion))) {
        return false;
    }
    using ps::joint_motion::free;
    using ps::joint_motion::limited;
    // With the other swing free, a limited swing may reach a quarter turn at most. A limit set as
    // 0.3 turns is about 1.885 radians and is refused here, yet passes this rule once the other
    // swing is limited or locked. The negated comparison also refuses a NaN, for which <= is
    // false.
    if (d.swing1_motion == limited && d.swing2_motion == free && !(d.swing1_limit.value <= half_pi)) {
        return false;
    }
    if (d.swing2_motion == limited && d.swing1_motion == free && !(d.swing2_limit.value <= half_pi)) {
        return false;
    }
    // The gear acts on the twist axis, so it needs a twist that can move.
    if ((d.flags & ps::d6_flag::gear_enabled) != 0 && is_locked(d.twist_motion)) {
        return false;
    }
    return ps::is_valid(d);
}

}  // namespace

// Called with the SDK's joint, which is traced back to its object to find the recipient. A
// recipient of 0 means that nobody asked, and the break passes without a message.
void PhysXServer::UserNotify::on_joint_break(float impulse, ps::D6Joint& joint) {
    const PhysXJoint* const object = get_encapsulating_joint(&joint);
    if (object->get_break_recipient() != 0) {
        object->post_break_message(impulse, physx_server.get_simulation_time());
    }
}

// Relies on user_data holding the PhysXJoint that owns the SDK joint. A joint without one was made
// outside the objects, which is treated as fatal rather than returned as null, so callers do not
// test the result.
PhysXJoint* PhysXServer::get_encapsulating_joint(const ps::D6Joint* joint) {
    auto* const object = static_cast<PhysXJoint*>(joint->user_data);
    if (object == nullptr) {
        ZOLT_PANIC("Unexpected non-encapsulated PhysX joint.");
    }
    return object;
}

// The SDK makes joints through a scene, and the scene comes from the first actor that is set. Null
// comes back when neither slot is filled or when the scene refuses the descriptor.
ps::D6Joint* PhysXServer::create_joint(const ps::D6JointDescriptor& descriptor) {
    const ps::Actor* const actor = descriptor.actors[0] != nullptr ? descriptor.actors[0] : descriptor.actors[1];
    if (actor == nullptr) {
        return nullptr;
    }
    return actor->get_scene().create_joint(descriptor);
}

bool physx_create_joint(PhysXJointHandle handle, uint32_t owner) {
    PhysXJoint* const joint = physx_joint_server.get_joint(handle);
    // An object holds one SDK joint, so creating twice on the same handle returns false and keeps
    // the first joint.
    if (joint == nullptr || joint->get_sdk_joint() != nullptr) {
        return false;
    }
    const PhysXJointDescriptor& lent = physx_server.get_joint_descriptor();
    // The order matters: passes_joint_rules follows the actor pointers to their scenes, so
    // are_actors_current must first have shown that they still belong to live actors.
    if (!lent.is_owner(owner) || !are_actors_current(lent) || !passes_joint_rules(lent.descriptor)) {
        return false;
    }
    // The descriptor is only read and stays with its holder, who can create further joints from it
    // until releasing it.
    ps::D6Joint* const created = physx_server.create_joint(lent.descriptor);
    if (created == nullptr) {
        return false;
    }
    joint->attach_sdk_joint(created);
    return true;
}

uint32_t physx_acquire_joint_descriptor() {
    return physx_server.get_joint_descriptor().acquire();
}

void physx_release_joint_descriptor(uint32_t owner) {
    physx_server.get_joint_descriptor().release(owner);
}

void physx_set_joint_descriptor_first_actor(uint32_t owner, PhysXActorHandle actor) {
    set_actor(owner, 0, actor);
}

void physx_set_joint_descriptor_second_actor(uint32_t owner, PhysXActorHandle actor) {
    set_actor(owner, 1, actor);
}

void physx_set_joint_descriptor_local_anchor(uint32_t owner, uint32_t which, Vector3 anchor) {
    if (ps::D6JointDescriptor* const descriptor = get_owned(owner); descriptor != nullptr && is_finite(anchor)) {
        // Zero selects the first actor's side and any other number the second's, so the index
        // cannot leave the two-element array.
        descriptor->local_anchor[which == 0 ? 0 : 1] = anchor;
    }
}

// Axis and normal come in one call because the right angle between them can only be checked as a
// pair. If either is refused, both old values stay.
void physx_set_joint_descriptor_local_axis(uint32_t owner, uint32_t which, Vector3 axis, Vector3 normal) {
    ps::D6JointDescriptor* const descriptor = get_owned(owner);
    if (descriptor == nullptr || !is_unit_vector(axis) || !is_unit_vector(normal) || !is_perpendicular(axis, normal)) {
        return;
    }
    const uint32_t index = which == 0 ? 0 : 1;
    descriptor->local_axis[index] = axis;
    descriptor->local_normal[index] = normal;
}

void physx_set_joint_descriptor_max_force(uint32_t owner, float force) {
    if (ps::D6JointDescriptor* const descriptor = get_owned(owner);
        descriptor != nullptr && finite(force) && force > 0.0f) {
        descriptor->max_force = force;
    }
}

// Only switches the mode. The strength comes from the slerp drive builtins, and the demand for
// three unlocked angular motions waits until creation, so these calls can come in any order.
void physx_set_joint_descriptor_slerp_drive(uint32_t owner, bool on) {
    if (ps::D6JointDescriptor* const descriptor = get_owned(owner)) {
        change_flag(descriptor->flags, ps::d6_flag::slerp_drive, on);
    }
}

void physx_set_joint_descriptor_x_motion(uint32_t owner, uint32_t motion) {
    set_motion(owner, &ps::D6JointDescriptor::x_motion, motion);
}

void physx_set_joint_descriptor_y_motion(uint32_t owner, uint32_t motion) {
    set_motion(owner, &ps::D6JointDescriptor::y_motion, motion);
}

void physx_set_joint_descriptor_z_motion(uint32_t owner, uint32_t motion) {
    set_motion(owner, &ps::D6JointDescriptor::z_motion, motion);
}

void physx_set_joint_descriptor_swing1_motion(uint32_t owner, uint32_t motion) {
    set_motion(owner, &ps::D6JointDescriptor::swing1_motion, motion);
}

void physx_set_joint_descriptor_swing2_motion(uint32_t owner, uint32_t motion) {
    set_motion(owner, &ps::D6JointDescriptor::swing2_motion, motion);
}

void physx_set_joint_descriptor_twist_motion(uint32_t owner, uint32_t motion) {
    set_motion(owner, &ps::D6JointDescriptor::twist_motion, motion);
}

void physx_set_joint_descriptor_linear_limit(uint32_t owner, float value, float restitution, float spring,
                                             float damping) {
    ps::D6JointDescriptor* const descriptor = get_owned(owner);
    if (descriptor != nullptr && finite(value) && is_valid_limit_terms(restitution, spring, damping)) {
        // The value is stored as given, without the conversion from turns that the angle limits go
        // through.
        descriptor->linear_limit = {value, restitution, spring, damping};
    }
}

void physx_set_joint_descriptor_swing1_limit(uint32_t owner, float angle, float restitution, float spring,
                                             float damping) {
    if (ps::D6JointDescriptor* const descriptor = get_owned(owner)) {
        // A swing limit is a size without direction, hence the lower bound of 0; 0.5 turns is the
        // widest.
        set_angle_limit(descriptor->swing1_limit, angle, 0.0f, restitution, spring, damping);
    }
}

void physx_set_joint_descriptor_swing2_limit(uint32_t owner, float angle, float restitution, float spring,
                                             float damping) {
    if (ps::D6JointDescriptor* const descriptor = get_owned(owner)) {
        set_angle_limit(descriptor->swing2_limit, angle, 0.0f, restitution, spring, damping);
    }
}

void physx_set_joint_descriptor_twist_low_limit(uint32_t owner, float angle, float restitution, float spring,
                                                float damping) {
    if (ps::D6JointDescriptor* const descriptor = get_owned(owner)) {
        // Twist has a separate low and high end, each from -0.5 to 0.5 turns, so -0.25 is stored
        // as about -1.5708 radians. The two ends are not compared here, because they arrive in
        // separate calls.
        set_angle_limit(descriptor->twist_limit.low, angle, -0.5f, restitution, spring, damping);
    }
}

void physx_set_joint_descriptor_twist_high_limit(uint32_t owner, float angle, float restitution, float spring,
                                                 float damping) {
    if (ps::D6JointDescriptor* const descriptor = get_owned(owner)) {
        set_angle_limit(descriptor->twist_limit.high, angle, -0.5f, restitution, spring, damping);
    }
}

// The name is pasted into both the function names and the field: x gives
// physx_enable_joint_descriptor_x_position_drive, which works on x_drive. A new name therefore
// needs a descriptor field ending in _drive.
#define ZOLT_JOINT_DRIVE_BUILTINS(name)                                                                       \
    void physx_enable_joint_descriptor_##name##_position_drive(uint32_t owner, float spring, float damping) { \
        enable_position_drive(owner, &ps::D6JointDescriptor::name##_drive, spring, damping);                  \
    }                                                                                                         \
    void physx_disable_joint_descriptor_##name##_position_drive(uint32_t owner) {                             \
        disable_drive(owner, &ps::D6JointDescriptor::name##_drive, ps::drive_type::position);                 \
    }                                                                                                         \
    void physx_enable_joint_descriptor_##name##_velocity_drive(uint32_t owner, float force_limit) {           \
        enable_velocity_drive(owner, &ps::D6JointDescriptor::name##_drive, force_limit);                      \
    }                                                                                                         \
    void physx_disable_joint_descriptor_##name##_velocity_drive(uint32_t owner) {                             \
        disable_drive(owner, &ps::D6JointDescriptor::name##_drive, ps::drive_type::velocity);                 \
    }

// Each line defines four builtins. They are bound by the matching ZOLT_BIND_DRIVE lines below, so
// a name added here needs one there too.
ZOLT_JOINT_DRIVE_BUILTINS(x)
ZOLT_JOINT_DRIVE_BUILTINS(y)
ZOLT_JOINT_DRIVE_BUILTINS(z)
ZOLT_JOINT_DRIVE_BUILTINS(swing)
ZOLT_JOINT_DRIVE_BUILTINS(twist)
ZOLT_JOINT_DRIVE_BUILTINS(slerp)
#undef ZOLT_JOINT_DRIVE_BUILTINS

void physx_enable_joint_descriptor_projection(uint32_t owner, float distance, float angle) {
    ps::D6JointDescriptor* const descriptor = get_owned(owner);
    // Both tolerances must be above zero, otherwise the mode stays as it was. The angle comes in
    // turns: 0.01 is stored as about 0.0628 radians.
    if (descriptor != nullptr && finite(distance) && finite(angle) && distance > 0.0f && angle > 0.0f) {
        descriptor->projection_mode = ps::projection_mode::point_minimum_distance;
        descriptor->projection_distance = distance;
        descriptor->projection_angle = angle * two_pi;
    }
}

void physx_disable_joint_descriptor_projection(uint32_t owner) {
    if (ps::D6JointDescriptor* const descriptor = get_owned(owner)) {
        // The mode alone turns projection off; the stored distance and angle stay until the next
        // enabling call replaces them.
        descriptor->projection_mode = ps::projection_mode::none;
    }
}

void physx_enable_joint_descriptor_gear(uint32_t owner, float ratio) {
    ps::D6JointDescriptor* const descriptor = get_owned(owner);
    // The flag and the ratio change together, so a refused ratio neither turns the gear on nor
    // alters one already running.
    if (descriptor != nullptr && finite(ratio) && ratio > 0.0f) {
        descriptor->flags |= ps::d6_flag::gear_enabled;
        descriptor->gear_ratio = ratio;
    }
}

void physx_disable_joint_descriptor_gear(uint32_t owner) {
    if (ps::D6JointDescriptor* const descriptor = get_owned(owner)) {
        descriptor->flags &= ~ps::d6_flag::gear_enabled;
    }
}

void bind_physics_joint_descriptor_builtins(core::BuiltinTable& table) {
// One name serves as both the builtin's id and its function, so an id cannot be tied to the wrong
// function by a slip in one of them.
#define ZOLT_BIND(name) bind_builtin<BuiltinId::name, &name>(table)
    ZOLT_BIND(physx_create_joint);
    ZOLT_BIND(physx_acquire_joint_descriptor);
    ZOLT_BIND(physx_release_joint_descriptor);
    ZOLT_BIND(physx_set_joint_descriptor_first_actor);
    ZOLT_BIND(physx_set_joint_descriptor_second_actor);
    ZOLT_BIND(physx_set_joint_descriptor_local_anchor);
    ZOLT_BIND(physx_set_joint_descriptor_local_axis);
    ZOLT_BIND(physx_set_joint_descriptor_max_force);
    // The twin is a second id for the same function. The names differ, so ZOLT_BIND cannot express
    // it and the binding is written out.
    bind_builtin<BuiltinId::physx_set_joint_descriptor_max_force_twin, &physx_set_joint_descriptor_max_force>(table);
    ZOLT_BIND(physx_set_joint_descriptor_slerp_drive);
    bind_builtin<BuiltinId::physx_set_joint_descriptor_slerp_drive_twin, &physx_set_joint_descriptor_slerp_drive>(
        table);
    ZOLT_BIND(physx_set_joint_descriptor_x_motion);
    ZOLT_BIND(physx_set_joint_descriptor_y_motion);
    ZOLT_BIND(physx_set_joint_descriptor_z_motion);
    ZOLT_BIND(physx_set_joint_descriptor_swing1_motion);
    ZOLT_BIND(physx_set_joint_descriptor_swing2_motion);
    ZOLT_BIND(physx_set_joint_descriptor_twist_motion);
    ZOLT_BIND(physx_set_joint_descriptor_linear_limit);
    ZOLT_BIND(physx_set_joint_descriptor_swing1_limit);
    ZOLT_BIND(physx_set_joint_descriptor_swing2_limit);
    ZOLT_BIND(physx_set_joint_descriptor_twist_low_limit);
    ZOLT_BIND(physx_set_joint_descriptor_twist_high_limit);
// Binds the four functions that ZOLT_JOINT_DRIVE_BUILTINS defines for one drive name.
#define ZOLT_BIND_DRIVE(name)                                          \
    ZOLT_BIND(physx_enable_joint_descriptor_##name##_position_drive);  \
    ZOLT_BIND(physx_disable_joint_descriptor_##name##_position_drive); \
    ZOLT_BIND(physx_enable_joint_descriptor_##name##_velocity_drive);  \
    ZOLT_BIND(physx_disable_joint_descriptor_##name##_velocity_drive)
    ZOLT_BIND_DRIVE(x);
    ZOLT_BIND_DRIVE(y);
    ZOLT_BIND_DRIVE(z);
    ZOLT_BIND_DRIVE(swing);
    ZOLT_BIND_DRIVE(twist);
    ZOLT_BIND_DRIVE(slerp);
#undef ZOLT_BIND_DRIVE
    ZOLT_BIND(physx_enable_joint_descriptor_projection);
    ZOLT_BIND(physx_disable_joint_descriptor_projection);
    ZOLT_BIND(physx_enable_joint_descriptor_gear);
    ZOLT_BIND(physx_disable_joint_descriptor_gear);
#undef ZOLT_BIND
}

}  // namespace zolt::physics
