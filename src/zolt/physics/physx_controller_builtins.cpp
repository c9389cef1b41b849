/*
 * Lets scripts fill in a capsule descriptor, create a controller from it and move that controller.
 * There is one descriptor, lent by the physics server: a script acquires it, passes the owner
 * number it got to the setters and to physx_create_controller, then releases it. Input that fails
 * a check changes nothing: the setters stay silent, and the create and move builtins answer false
 * or 0.
 */
#include <algorithm>
#include <cmath>

#include "libs/geometry/turn_trigonometry.h"
#include "platform/physics/physics_controller.h"
#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/physics/physx_builtins.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using core::bind_builtin;
using core::BuiltinId;
using geometry::Vector3;
using PhysXControllerHandle = core::BuiltinHandle<core::BuiltinKind::physx_controller_handle>;

namespace {

// The lent descriptor's capsule, or null when the owner does not hold it.
ps::CapsuleControllerDescriptor* get_owned_controller_descriptor(uint32_t owner) {
    // The owner number is tested again on each call, so one that no longer holds the descriptor
    // gets null and cannot change another script's values.
    return physx_server.is_controller_descriptor_owner(owner) ? &physx_server.get_controller_descriptor().capsule
                                                              : nullptr;
}

}  // namespace

// Everything is checked before the object is touched. A controller that already has an SDK
// controller is refused, not replaced, so a second create on the same handle answers false.
bool physx_create_controller(PhysXControllerHandle handle, uint32_t scene, uint32_t owner, float density,
                             uint32_t material, uint32_t group) {
    PhysXController* const controller = physx_controller_server.get_controller(handle);
    if (controller == nullptr || controller->get_sdk_controller() != nullptr || scene >= scene_count) {
        return false;
    }
    const ps::CapsuleControllerDescriptor* const descriptor = get_owned_controller_descriptor(owner);
    // The setters check one value at a time; is_valid looks at the descriptor as a whole. Groups
    // end at 31 because move_to treats a group as one bit of a 32-bit mask.
    if (descriptor == nullptr || !descriptor->is_valid() || !is_positive_size(density) ||
        !physx_server.is_valid_material_index(material, main_scene) || group >= 32) {
        return false;
    }
    return controller->create_sdk_controller(scene, *descriptor, density, material, group);
}

// One call goes at most 0.5 units, so a farther target needs repeated calls. A refused call and a
// move that raised no collision flag both answer 0.
uint32_t physx_move_controller(PhysXControllerHandle handle, uint32_t active_groups, Vector3 target) {
    PhysXController* const controller = physx_controller_server.get_controller(handle);
    if (controller == nullptr || controller->get_sdk_controller() == nullptr || !is_finite(target)) {
        return 0;
    }
    return controller->move_to(active_groups, target, true);
}

uint32_t physx_acquire_controller_descriptor() {
    return physx_server.acquire_controller_descriptor();
}

void physx_release_controller_descriptor(uint32_t owner) {
    physx_server.release_controller_descriptor(owner);
}

// Zero, negative, infinite and NaN sizes are ignored, and the descriptor keeps the radius it had.
void physx_set_controller_descriptor_radius(uint32_t owner, float radius) {
    if (ps::CapsuleControllerDescriptor* const descriptor = get_owned_controller_descriptor(owner);
        descriptor && is_positive_size(radius)) {
        descriptor->radius = radius;
    }
}

void physx_set_controller_descriptor_height(uint32_t owner, float height) {
    if (ps::CapsuleControllerDescriptor* const descriptor = get_owned_controller_descriptor(owner);
        descriptor && is_positive_size(height)) {
        descriptor->height = height;
    }
}

void physx_set_controller_descriptor_up_axis(uint32_t owner, uint32_t axis) {
    // Relies on z being the highest axis number. A larger value must not get through, since
    // get_capsule_orientation_for_axis treats it as fatal.
    if (ps::CapsuleControllerDescriptor* const descriptor = get_owned_controller_descriptor(owner);
        descriptor && axis <= ps::axis_z) {
        descriptor->up_direction = axis;
    }
}

void physx_set_controller_descriptor_step_offset(uint32_t owner, float offset) {
    // Unlike the sizes, an offset of 0 is allowed.
    if (ps::CapsuleControllerDescriptor* const descriptor = get_owned_controller_descriptor(owner);
        descriptor && std::isfinite(offset) && offset >= 0.0f) {
        descriptor->step_offset = offset;
    }
}

// The fraction is of a right angle, and the descriptor takes the cosine of the angle. 0.5 becomes
// 0.125 turns, or 45 degrees, and is stored as about 0.7071; 0 is stored as 1. The clamp keeps
// rounding from leaving the range 0 to 1.
void physx_set_controller_descriptor_slope_limit(uint32_t owner, float fraction) {
    if (ps::CapsuleControllerDescriptor* const descriptor = get_owned_controller_descriptor(owner);
        descriptor && std::isfinite(fraction) && fraction >= 0.0f && fraction <= 1.0f) {
        // A right angle is a cosine of 0: no limit.
        descriptor->slope_limit =
            fraction >= 1.0f ? 0.0f : std::clamp(geometry::cos_turns(fraction * 0.25f), 0.0f, 1.0f);
    }
}

void physx_set_controller_descriptor_interaction(uint32_t owner, uint32_t flag) {
    // The upper bound holds only while use_filter is the highest interaction value.
    if (ps::CapsuleControllerDescriptor* const descriptor = get_owned_controller_descriptor(owner);
        descriptor && flag <= ps::controller_interaction::use_filter) {
        descriptor->interaction = flag;
    }
}

// Each id is tied to its function as a template argument, so a new builtin needs both an id and a
// line here.
void bind_physics_controller_builtins(core::BuiltinTable& table) {
    bind_builtin<BuiltinId::physx_create_controller, &physx_create_controller>(table);
    bind_builtin<BuiltinId::physx_move_controller, &physx_move_controller>(table);
    bind_builtin<BuiltinId::physx_acquire_controller_descriptor, &physx_acquire_controller_descriptor>(table);
    bind_builtin<BuiltinId::physx_release_controller_descriptor, &physx_release_controller_descriptor>(table);
    bind_builtin<BuiltinId::physx_set_controller_descriptor_radius, &physx_set_controller_descriptor_radius>(table);
    bind_builtin<BuiltinId::physx_set_controller_descriptor_height, &physx_set_controller_descriptor_height>(table);
    bind_builtin<BuiltinId::physx_set_controller_descriptor_up_axis, &physx_set_controller_descriptor_up_axis>(table);
    bind_builtin<BuiltinId::physx_set_controller_descriptor_step_offset, &physx_set_controller_descriptor_step_offset>(
        table);
    bind_builtin<BuiltinId::physx_set_controller_descriptor_slope_limit, &physx_set_controller_descriptor_slope_limit>(
        table);
    bind_builtin<BuiltinId::physx_set_controller_descriptor_interaction, &physx_set_controller_descriptor_interaction>(
        table);
}

}  // namespace zolt::physics
