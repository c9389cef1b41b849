#pragma once
// Which actors and shapes a scene query may report, shared by the exact and
// the bounds-only queries.
#include <btBulletDynamicsCommon.h>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_queries.h"

namespace zolt::platform::physics {

inline bool accepts_actor(const Actor& actor, ShapesType type) {
    return ((static_cast<uint32_t>(type) & static_cast<uint32_t>(ShapesType::dynamic_shapes)) != 0 &&
            actor.is_dynamic()) ||
           ((static_cast<uint32_t>(type) & static_cast<uint32_t>(ShapesType::static_shapes)) != 0 &&
            !actor.is_dynamic());
}

inline bool accepts_shape(const Shape& shape, ShapesType type, uint32_t groups) {
    return shape.get_group() < 32 && (groups & (1u << shape.get_group())) != 0 &&
           accepts_actor(shape.get_actor(), type);
}

// Null for what is no actor's, such as cloth.
inline const Actor* get_object_actor(const btCollisionObject* object) {
    return static_cast<const Actor*>(object->getUserPointer());
}

}  // namespace zolt::platform::physics
