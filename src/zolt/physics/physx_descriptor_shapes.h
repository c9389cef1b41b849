#pragma once
// What every shape builtin of the lent actor descriptor checks before a
// shape is added, and the shape's common fields.
#include <cmath>
#include <cstdint>

#include "platform/physics/physics_types.h"
#include "zolt/physics/physx_common.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

constexpr uint32_t shape_group_count = 32;
// Resource shapes given this group keep each entry's own.
constexpr uint32_t entry_group = 0xFFFFFFFF;

inline platform::physics::ActorDescriptor* get_owned_actor_descriptor(uint32_t owner) {
    return physx_server.is_actor_descriptor_owner(owner) ? &physx_server.get_actor_descriptor().actor : nullptr;
}

inline bool is_valid_density(float density) {
    return std::isfinite(density) && density >= 0.0f;
}

inline bool are_shape_pose_fields_valid(uint32_t material, const geometry::Vector3& position,
                                        const geometry::Quaternion& orientation, float scale) {
    return physx_server.is_valid_material_index(material, main_scene) && is_finite(position) &&
           is_unit_quaternion(orientation) && is_positive_size(scale);
}

inline platform::physics::ShapeDescriptor make_shape_descriptor(platform::physics::ShapeType type, uint32_t material,
                                                                uint32_t group, const platform::physics::Pose& pose) {
    platform::physics::ShapeDescriptor shape;
    shape.type = type;
    shape.material_index = static_cast<uint16_t>(material);
    shape.group = static_cast<uint16_t>(group);
    shape.local_pose = pose;
    shape.skin_width = skin_width;
    return shape;
}

}  // namespace zolt::physics
