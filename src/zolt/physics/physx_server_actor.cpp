/*
 * Fills the one actor descriptor that the physics server lends to scripts, and binds the builtins
 * that do it. A script acquires the descriptor, passes the owner id it got to the setters and
 * shape functions, and releases it in the end. Each setter first asks get_owned_actor_descriptor
 * for the descriptor and does nothing when that answers null. A refused argument leaves the
 * descriptor as it was, and the script gets no report of it. Shapes are built as local values and
 * appended to the descriptor's list once they are complete.
 */
#include <cmath>

#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/physics/physx_builtins.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_descriptor_shapes.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using core::bind_builtin;
using core::BuiltinId;
using geometry::Quaternion;
using geometry::Vector3;

namespace {

// The checks every primitive shape passes before it is added.
bool are_common_shape_fields_valid(uint32_t material, uint32_t group, const Vector3& position,
                                   const Quaternion& orientation, float scale) {
    // The group has its own limit here because the shared pose check does not take it. A group
    // equal to shape_group_count is already refused.
    return group < shape_group_count && are_shape_pose_fields_valid(material, position, orientation, scale);
}

// Builtins 424 to 429 give the shape pose themselves: the outer pose is the
// identity, so the shape sits at the scaled position.
ps::ShapeDescriptor make_shape(ps::ShapeType type, uint32_t material, uint32_t group, const Vector3& position,
                               const Quaternion& orientation, float scale) {
    // Only the offset is scaled here, so each caller must scale its own sizes. Position (1, 2, 0)
    // at scale 2 places the shape at (2, 4, 0); the orientation passes through unchanged.
    return make_shape_descriptor(type, material, group, {position * scale, orientation});
}

}  // namespace

// The id returned here is the owner argument of all the functions below. An answer of 0 means that
// the caller did not get the descriptor and must not go on to fill it.
uint32_t physx_acquire_actor_descriptor() {
    return physx_server.acquire_actor_descriptor();
}

// The owner id goes along so that the server can tell the borrower from any other caller.
void physx_release_actor_descriptor(uint32_t owner) {
    physx_server.release_actor_descriptor(owner);
}

void physx_set_actor_descriptor_position(uint32_t owner, Vector3 position) {
    // A NaN or infinite position is dropped and the earlier one stays in the pose.
    if (ps::ActorDescriptor* const descriptor = get_owned_actor_descriptor(owner);
        descriptor != nullptr && is_finite(position)) {
        descriptor->global_pose.position = position;
    }
}

void physx_set_actor_descriptor_orientation(uint32_t owner, Quaternion orientation) {
    ps::ActorDescriptor* const descriptor = get_owned_actor_descriptor(owner);
    // The quaternion is stored as given, with no normalization, so one that is not of unit length
    // has to be refused here.
    if (descriptor != nullptr && is_unit_quaternion(orientation)) {
        descriptor->global_pose.orientation = orientation;
    }
}

void physx_set_actor_descriptor_dynamic(uint32_t owner, bool dynamic) {
    if (ps::ActorDescriptor* const descriptor = get_owned_actor_descriptor(owner)) {
        // The body pointer is what marks the actor as dynamic: is_dynamic tests nothing else. It
        // points at the server's own body descriptor, so damping, gravity and solver settings
        // count whether they were made before or after this call. Switching to static only drops
        // the pointer and keeps those settings for a later switch back.
        descriptor->body = dynamic ? &physx_server.get_actor_descriptor().body : nullptr;
        // Each call overwrites the actor's density, even when the dynamic state does not change.
        descriptor->density = dynamic ? 1.0f : 0.0f;
    }
}

void physx_add_actor_descriptor_plane(uint32_t owner, uint32_t material, uint32_t group, Vector3 position,
                                      Quaternion orientation, float scale) {
    ps::ActorDescriptor* const descriptor = get_owned_actor_descriptor(owner);
    if (descriptor == nullptr || !are_common_shape_fields_valid(material, group, position, orientation, scale)) {
        return;
    }
    ps::ShapeDescriptor shape = make_shape(ps::ShapeType::plane, material, group, position, orientation, scale);
    // The plane faces along the shape's local z axis; the identity orientation gives the normal
    // (0, 0, 1).
    const Vector3 normal = geometry::rotate(orientation, {0, 0, 1});
    // The distance below is measured along the normal, so a length other than one would scale it
    // too. The rotated axis is therefore brought back to length one first.
    const float length = std::sqrt(geometry::length_squared(normal));
    shape.plane_normal = normal * (1.0f / length);
    // The skin width moves the surface outward along the normal. Normal (0, 0, 1), position (0, 0,
    // 3) and scale 2 give 6 + 0.04 = 6.04.
    shape.plane_distance = geometry::dot(shape.plane_normal, position * scale) + skin_width;
    descriptor->shapes.push_back(shape);
}

void physx_add_actor_descriptor_sphere(uint32_t owner, float radius, float density, uint32_t material, uint32_t group,
                                       Vector3 position, Quaternion orientation, float scale) {
    ps::ActorDescriptor* const descriptor = get_owned_actor_descriptor(owner);
    // The null test comes first and ends the call for a caller that is not the owner. A density of
    // zero is accepted; a negative, infinite or NaN one is not.
    if (descriptor == nullptr || !are_common_shape_fields_valid(material, group, position, orientation, scale) ||
        !is_positive_size(radius) || !(std::isfinite(density) && density >= 0.0f)) {
        return;
    }
    ps::ShapeDescriptor shape = make_shape(ps::ShapeType::sphere, material, group, position, orientation, scale);
    // The skin is added after scaling, so it is equally thick at every scale: radius 0.5 at scale
    // 2 becomes 1.04.
    shape.radius = scale * radius + skin_width;
    shape.density = density;
    descriptor->shapes.push_back(shape);
}

void physx_add_actor_descriptor_box(uint32_t owner, Vector3 half_extents, float density, uint32_t material,
                                    uint32_t group, Vector3 position, Quaternion orientation, float scale) {
    ps::ActorDescriptor* const descriptor = get_owned_actor_descriptor(owner);
    if (descriptor == nullptr || !are_common_shape_fields_valid(material, group, position, orientation, scale) ||
        !is_positive_size(half_extents.x) || !is_positive_size(half_extents.y) || !is_positive_size(half_extents.z) ||
        !(std::isfinite(density) && density >= 0.0f)) {
        return;
    }
    ps::ShapeDescriptor shape = make_shape(ps::ShapeType::box, material, group, position, orientation, scale);
    // Every half extent grows by the skin, so the box gains 0.08 in full width along each axis.
    // Half extents (1, 0.5, 0.25) at scale 2 become (2.04, 1.04, 0.54).
    shape.half_extents = {scale * half_extents.x + skin_width, scale * half_extents.y + skin_width,
                          scale * half_extents.z + skin_width};
    shape.density = density;
    descriptor->shapes.push_back(shape);
}

void physx_set_actor_descriptor_collision_enabled(uint32_t owner, bool enabled) {
    if (ps::ActorDescriptor* const descriptor = get_owned_actor_descriptor(owner)) {
        // The flag means disabled while the script says enabled, so the value is negated.
        change_flag(descriptor->flags, ps::actor_flag::disable_collision, !enabled);
    }
}

void physx_set_actor_descriptor_response_enabled(uint32_t owner, bool enabled) {
    if (ps::ActorDescriptor* const descriptor = get_owned_actor_descriptor(owner)) {
        // Response has a flag of its own, so it can be switched off while collision stays on.
        change_flag(descriptor->flags, ps::actor_flag::disable_response, !enabled);
    }
}

void physx_set_actor_descriptor_gravity_enabled(uint32_t owner, bool enabled) {
    // The looked-up descriptor serves only as the ownership test here, since the gravity flag
    // belongs to the body and not to the actor.
    if (get_owned_actor_descriptor(owner) != nullptr) {
        change_flag(physx_server.get_actor_descriptor().body.flags, ps::body_flag::disable_gravity, !enabled);
    }
}

void physx_set_actor_descriptor_linear_damping(uint32_t owner, float damping) {
    // Damping goes through the same range test as a capsule's density. The value lands in the body
    // descriptor and has an effect only while the actor is dynamic.
    if (get_owned_actor_descriptor(owner) != nullptr && is_valid_density(damping)) {
        physx_server.get_actor_descriptor().body.linear_damping = damping;
    }
}

void physx_set_actor_descriptor_angular_damping(uint32_t owner, float damping) {
    if (get_owned_actor_descriptor(owner) != nullptr && is_valid_density(damping)) {
        physx_server.get_actor_descriptor().body.angular_damping = damping;
    }
}

void physx_set_actor_descriptor_solver_iteration_count(uint32_t owner, uint32_t count) {
    // Zero iterations are refused; there is no upper limit at this point.
    if (get_owned_actor_descriptor(owner) != nullptr && count != 0) {
        physx_server.get_actor_descriptor().body.solver_iteration_count = count;
    }
}

void physx_set_actor_descriptor_contact_modification(uint32_t owner, bool enabled) {
    if (ps::ActorDescriptor* const descriptor = get_owned_actor_descriptor(owner)) {
        // This flag means enabled, so the value is not negated as it is for collision and
        // response.
        change_flag(descriptor->flags, ps::actor_flag::contact_modification, enabled);
    }
}

void physx_add_actor_descriptor_capsule(uint32_t owner, float radius, float height, float density, uint32_t material,
                                        uint32_t group, Vector3 position, Quaternion orientation, float scale) {
    ps::ActorDescriptor* const descriptor = get_owned_actor_descriptor(owner);
    // Height must be positive just like the radius, so a capsule cannot be used to make a sphere.
    if (descriptor == nullptr || !are_common_shape_fields_valid(material, group, position, orientation, scale) ||
        !is_positive_size(radius) || !is_positive_size(height) || !is_valid_density(density)) {
        return;
    }
    ps::ShapeDescriptor shape = make_shape(ps::ShapeType::capsule, material, group, position, orientation, scale);
    shape.radius = scale * radius + skin_width;
    // The height gets no skin of its own. It is the distance between the centres of the two round
    // ends, and those already grow with the radius. Radius 0.5 and height 1 at scale 2 give radius
    // 1.04 and height 2, which is 4.08 from end to end.
    shape.height = scale * height;
    shape.density = density;
    descriptor->shapes.push_back(shape);
}

void bind_physics_descriptor_builtins(core::BuiltinTable& table) {
    bind_builtin<BuiltinId::physx_acquire_actor_descriptor, &physx_acquire_actor_descriptor>(table);
    bind_builtin<BuiltinId::physx_release_actor_descriptor, &physx_release_actor_descriptor>(table);
    bind_builtin<BuiltinId::physx_set_actor_descriptor_position, &physx_set_actor_descriptor_position>(table);
    bind_builtin<BuiltinId::physx_set_actor_descriptor_orientation, &physx_set_actor_descriptor_orientation>(table);
    bind_builtin<BuiltinId::physx_set_actor_descriptor_dynamic, &physx_set_actor_descriptor_dynamic>(table);
    bind_builtin<BuiltinId::physx_add_actor_descriptor_plane, &physx_add_actor_descriptor_plane>(table);
    bind_builtin<BuiltinId::physx_add_actor_descriptor_sphere, &physx_add_actor_descriptor_sphere>(table);
    bind_builtin<BuiltinId::physx_add_actor_descriptor_box, &physx_add_actor_descriptor_box>(table);
    bind_builtin<BuiltinId::physx_set_actor_descriptor_collision_enabled,
                 &physx_set_actor_descriptor_collision_enabled>(table);
    bind_builtin<BuiltinId::physx_set_actor_descriptor_response_enabled, &physx_set_actor_descriptor_response_enabled>(
        table);
    bind_builtin<BuiltinId::physx_set_actor_descriptor_gravity_enabled, &physx_set_actor_descriptor_gravity_enabled>(
        table);
    bind_builtin<BuiltinId::physx_set_actor_descriptor_linear_damping, &physx_set_actor_descriptor_linear_damping>(
        table);
    bind_builtin<BuiltinId::physx_set_actor_descriptor_angular_damping, &physx_set_actor_descriptor_angular_damping>(
        table);
    bind_builtin<BuiltinId::physx_set_actor_descriptor_solver_iteration_count,
                 &physx_set_actor_descriptor_solver_iteration_count>(table);
    bind_builtin<BuiltinId::physx_set_actor_descriptor_contact_modification,
                 &physx_set_actor_descriptor_contact_modification>(table);
    bind_builtin<BuiltinId::physx_add_actor_descriptor_capsule, &physx_add_actor_descriptor_capsule>(table);
    // Shapes that come from physics resources have their own binder, called from here so that one
    // call covers all descriptor builtins.
    bind_resource_shape_builtins(table);
}

}  // namespace zolt::physics
