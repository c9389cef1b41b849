/*
 * Lets scripts fill the one lent cloth descriptor, create SDK cloths from it and apply forces to
 * live cloths. A script acquires the descriptor, passes the owner id it got to the setters and to
 * physx_create_cloth, and then releases it. Setters report nothing: with a wrong owner or a
 * refused value they leave the descriptor as it was. bind_physics_cloth_builtins enters the
 * functions in the builtin table, where the on/off settings are instances of set_flag.
 */
#include <cmath>

#include "platform/physics/physics_cloth.h"
#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/physics/physx_builtins.h"
#include "zolt/physics/physx_cloth_server.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using core::bind_builtin;
using core::BuiltinId;
using geometry::Quaternion;
using geometry::Vector3;
using PhysXClothHandle = core::BuiltinHandle<core::BuiltinKind::physx_cloth_handle>;

namespace {

// The lent descriptor, or null when the owner does not hold it.
ps::ClothDescriptor* get_owned_cloth_descriptor(uint32_t owner) {
    // The server has a single descriptor, so the pointer is looked up in each call and not kept
    // beyond it.
    return physx_server.is_cloth_descriptor_owner(owner) ? &physx_server.get_cloth_descriptor().descriptor : nullptr;
}

// Non-finite values are refused with the rest: a NaN would reach the solver.
bool is_at_least(float value, float low) {
    // A NaN would already fail the comparison; isfinite is what turns away positive infinity. The
    // limit itself is accepted.
    return std::isfinite(value) && value >= low;
}

// The limit itself is refused: 0 for a density, 1 for a tear factor.
bool is_above(float value, float low) {
    return std::isfinite(value) && value > low;
}

// Both ends are accepted, so 0 and 1 pass for a range of 0 to 1.
bool is_between(float value, float low, float high) {
    return std::isfinite(value) && value >= low && value <= high;
}

// Stores into the field named by the member pointer. The caller works out accepted beforehand, and
// both it and the owner must hold: a friction of 1.5 arrives with accepted false and the earlier
// friction stays.
template <float ps::ClothDescriptor::*Field>
void set_value_if(uint32_t owner, float value, bool accepted) {
    if (ps::ClothDescriptor* const descriptor = get_owned_cloth_descriptor(owner); descriptor != nullptr && accepted) {
        descriptor->*Field = value;
    }
}

// A flag set when on is non-zero, or (inverted) cleared.
template <uint32_t Flag, bool Inverted = false>
void set_flag(uint32_t owner, bool on) {
    if (ps::ClothDescriptor* const descriptor = get_owned_cloth_descriptor(owner)) {
        // With Inverted, on true clears the bit and on false sets it; the other bits of flags are
        // kept either way.
        const bool set = Inverted ? !on : on;
        descriptor->flags = set ? (descriptor->flags | Flag) : (descriptor->flags & ~Flag);
    }
}

}  // namespace

// Answers true only when an SDK cloth was made. The descriptor is only read and stays lent, so one
// filling can serve several cloths.
bool physx_create_cloth(PhysXClothHandle handle, uint32_t scene, uint32_t owner) {
    PhysXCloth* const cloth = physx_cloth_server.get_cloth(handle);
    // A cloth object holds at most one SDK cloth, so a second creation is refused until the first
    // is released. The bound on scene is checked before the server is asked for it.
    if (cloth == nullptr || cloth->get_sdk_cloth() != nullptr || scene >= scene_count) {
        return false;
    }
    const ps::ClothDescriptor* const descriptor = get_owned_cloth_descriptor(owner);
    // The setters look at one value at a time; this is the check of the descriptor as a whole, and
    // it can still refuse one whose every setter call was accepted. The mesh has no usable default
    // and must have been set.
    if (descriptor == nullptr || descriptor->cloth_mesh == nullptr || !ps::is_valid(*descriptor)) {
        return false;
    }
    return cloth->create_sdk_cloth(scene, *descriptor);
}

// Does nothing unless the cloth is live. The mode is bounded before it is cast to the enum. The
// magnitude may be negative, while the radius may be 0 but not below.
void physx_add_cloth_force_at_position(PhysXClothHandle handle, Vector3 position, float magnitude, float radius,
                                       uint32_t mode) {
    PhysXCloth* const cloth = physx_cloth_server.get_cloth(handle);
    if (cloth != nullptr && cloth->get_sdk_cloth() != nullptr && mode < ps::force_mode_count && is_finite(position) &&
        std::isfinite(magnitude) && is_at_least(radius, 0.0f)) {
        cloth->get_sdk_cloth()->add_force_at_position(position, magnitude, radius, static_cast<ps::ForceMode>(mode));
    }
}

// The id answered here is the owner that the setters, physx_create_cloth and the release expect.
uint32_t physx_acquire_cloth_descriptor() {
    return physx_server.acquire_cloth_descriptor();
}

void physx_release_cloth_descriptor(uint32_t owner) {
    physx_server.release_cloth_descriptor(owner);
}

void physx_set_cloth_descriptor_mesh(uint32_t owner, uint32_t resource_id, uint32_t entry) {
    // Ownership is tested first, so a caller without the descriptor cannot cause a cloth mesh to
    // be built. If the mesh is neither found nor created, the one set earlier stays.
    if (ps::ClothDescriptor* const descriptor = get_owned_cloth_descriptor(owner)) {
        if (ps::ClothMesh* const mesh = physx_server.find_or_create_cloth_mesh(resource_id, entry)) {
            descriptor->cloth_mesh = mesh;
        }
    }
}

void physx_set_cloth_descriptor_position(uint32_t owner, Vector3 position) {
    if (ps::ClothDescriptor* const descriptor = get_owned_cloth_descriptor(owner); descriptor && is_finite(position)) {
        descriptor->global_pose.position = position;
    }
}

// Only unit quaternions are taken: PhysXCloth::update_mesh undoes this rotation with the
// conjugate, which would also scale the vertices at any other length.
void physx_set_cloth_descriptor_orientation(uint32_t owner, Quaternion orientation) {
    if (ps::ClothDescriptor* const descriptor = get_owned_cloth_descriptor(owner);
        descriptor && is_unit_quaternion(orientation)) {
        descriptor->global_pose.orientation = orientation;
    }
}

void physx_set_cloth_descriptor_thickness(uint32_t owner, float value) {
    set_value_if<&ps::ClothDescriptor::thickness>(owner, value, is_at_least(value, 0.0f));
}

void physx_set_cloth_descriptor_density(uint32_t owner, float value) {
    // Strictly above 0, since a density of 0 would leave the cloth without mass.
    set_value_if<&ps::ClothDescriptor::density>(owner, value, is_above(value, 0.0f));
}

void physx_set_cloth_descriptor_bending_stiffness(uint32_t owner, float value) {
    set_value_if<&ps::ClothDescriptor::bending_stiffness>(owner, value, is_between(value, 0.0f, 1.0f));
}

void physx_set_cloth_descriptor_stretching_stiffness(uint32_t owner, float value) {
    // Narrower than the bending stiffness, as 0 is excluded: 0.001 and 1 are stored, 0 is not.
    set_value_if<&ps::ClothDescriptor::stretching_stiffness>(owner, value,
                                                             is_between(value, 0.0f, 1.0f) && value > 0.0f);
}

// Stores the number only; the damping bit is switched by its own builtin. The live property
// damping_coefficient has the same limits.
void physx_set_cloth_descriptor_damping_coefficient(uint32_t owner, float value) {
    set_value_if<&ps::ClothDescriptor::damping_coefficient>(owner, value, is_between(value, 0.0f, 1.0f));
}

void physx_set_cloth_descriptor_friction(uint32_t owner, float value) {
    set_value_if<&ps::ClothDescriptor::friction>(owner, value, is_between(value, 0.0f, 1.0f));
}

// Has no upper limit beyond being finite. The pressure bit is switched separately.
void physx_set_cloth_descriptor_pressure(uint32_t owner, float value) {
    set_value_if<&ps::ClothDescriptor::pressure>(owner, value, is_at_least(value, 0.0f));
}

// A factor of 1.5 is stored and 1 is refused. The tearable bit is separate, so the order of the
// two calls does not matter.
void physx_set_cloth_descriptor_tear_factor(uint32_t owner, float value) {
    set_value_if<&ps::ClothDescriptor::tear_factor>(owner, value, is_above(value, 1.0f));
}

// Unlike friction, values above 1 are accepted.
void physx_set_cloth_descriptor_collision_response_coefficient(uint32_t owner, float value) {
    set_value_if<&ps::ClothDescriptor::collision_response_coefficient>(owner, value, is_at_least(value, 0.0f));
}

void physx_set_cloth_descriptor_attachment_response_coefficient(uint32_t owner, float value) {
    set_value_if<&ps::ClothDescriptor::attachment_response_coefficient>(owner, value, is_at_least(value, 0.0f));
}

void physx_set_cloth_descriptor_attachment_tear_factor(uint32_t owner, float value) {
    set_value_if<&ps::ClothDescriptor::attachment_tear_factor>(owner, value, is_above(value, 1.0f));
}

// A count of 0 is refused, as it is by the live property solver_iterations; there is no upper
// limit here.
void physx_set_cloth_descriptor_solver_iterations(uint32_t owner, uint32_t count) {
    if (ps::ClothDescriptor* const descriptor = get_owned_cloth_descriptor(owner); descriptor && count != 0) {
        descriptor->solver_iterations = count;
    }
}

void physx_set_cloth_descriptor_external_acceleration(uint32_t owner, Vector3 acceleration) {
    if (ps::ClothDescriptor* const descriptor = get_owned_cloth_descriptor(owner); descriptor && is_finite(acceleration)) {
        descriptor->external_acceleration = acceleration;
    }
}

// Only finiteness is asked for, so negative values are stored too, unlike in the other float
// setters here.
void physx_set_cloth_descriptor_sleep_linear_velocity(uint32_t owner, float value) {
    set_value_if<&ps::ClothDescriptor::sleep_linear_velocity>(owner, value, std::isfinite(value));
}

void physx_set_cloth_descriptor_collision_group(uint32_t owner, uint32_t group) {
    // Groups run from 0 to 31. Testing before the cast to 16 bits matters: 65537 would otherwise
    // be cut down to 1 and pass as a group.
    if (ps::ClothDescriptor* const descriptor = get_owned_cloth_descriptor(owner); descriptor && group < 32) {
        descriptor->collision_group = static_cast<uint16_t>(group);
    }
}

void physx_set_cloth_descriptor_valid_bounds(uint32_t owner, Vector3 minimum, Vector3 maximum) {
    ps::ClothDescriptor* const descriptor = get_owned_cloth_descriptor(owner);
    // The box is stored whole or not at all. Equal limits pass, so a flat box is allowed, but a
    // minimum of (0, 0, 0) with a maximum of (1, -1, 1) is refused for its y. The bit that enables
    // the bounds has its own builtin.
    if (descriptor != nullptr && is_finite(minimum) && is_finite(maximum) && minimum.x <= maximum.x &&
        minimum.y <= maximum.y && minimum.z <= maximum.z) {
        descriptor->valid_bounds = {minimum, maximum};
    }
}

void bind_physics_cloth_builtins(core::BuiltinTable& table) {
    namespace flag = ps::cloth_flag;
    bind_builtin<BuiltinId::physx_create_cloth, &physx_create_cloth>(table);
    bind_builtin<BuiltinId::physx_add_cloth_force_at_position, &physx_add_cloth_force_at_position>(table);
    bind_builtin<BuiltinId::physx_acquire_cloth_descriptor, &physx_acquire_cloth_descriptor>(table);
    bind_builtin<BuiltinId::physx_release_cloth_descriptor, &physx_release_cloth_descriptor>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_mesh, &physx_set_cloth_descriptor_mesh>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_position, &physx_set_cloth_descriptor_position>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_orientation, &physx_set_cloth_descriptor_orientation>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_thickness, &physx_set_cloth_descriptor_thickness>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_density, &physx_set_cloth_descriptor_density>(table);
    // Settings that change one bit have no function of their own; the set_flag instance is bound
    // directly.
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_bending, &set_flag<flag::bending>>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_orthogonal_bending, &set_flag<flag::bending_ortho>>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_bending_stiffness,
                 &physx_set_cloth_descriptor_bending_stiffness>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_stretching_stiffness,
                 &physx_set_cloth_descriptor_stretching_stiffness>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_damping, &set_flag<flag::damping>>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_center_of_mass_damping, &set_flag<flag::comdamping>>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_damping_coefficient,
                 &physx_set_cloth_descriptor_damping_coefficient>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_friction, &physx_set_cloth_descriptor_friction>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_pressure_enabled, &set_flag<flag::pressure>>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_pressure, &physx_set_cloth_descriptor_pressure>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_tearable, &set_flag<flag::tearable>>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_tear_factor, &physx_set_cloth_descriptor_tear_factor>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_two_way_collision, &set_flag<flag::collision_twoway>>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_collision_response_coefficient,
                 &physx_set_cloth_descriptor_collision_response_coefficient>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_attachment_response_coefficient,
                 &physx_set_cloth_descriptor_attachment_response_coefficient>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_static, &set_flag<flag::is_static>>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_attachment_tear_factor,
                 &physx_set_cloth_descriptor_attachment_tear_factor>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_solver_iterations,
                 &physx_set_cloth_descriptor_solver_iterations>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_external_acceleration,
                 &physx_set_cloth_descriptor_external_acceleration>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_sleep_linear_velocity,
                 &physx_set_cloth_descriptor_sleep_linear_velocity>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_collision_group, &physx_set_cloth_descriptor_collision_group>(
        table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_valid_bounds_enabled, &set_flag<flag::valid_bounds>>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_valid_bounds, &physx_set_cloth_descriptor_valid_bounds>(table);
    // This id and the next share a bit with their plain counterparts, so the last call decides:
    // static with true and then not_static with true leaves is_static clear.
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_not_static, &set_flag<flag::is_static, true>>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_not_pressurized, &set_flag<flag::pressure, true>>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_self_collision, &set_flag<flag::self_collision>>(table);
    bind_builtin<BuiltinId::physx_set_cloth_descriptor_gravity_enabled, &set_flag<flag::gravity>>(table);
}

}  // namespace zolt::physics
