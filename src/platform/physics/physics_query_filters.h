#pragma once
// Which actors and shapes a scene query may report, shared by the exact and
// the bounds-only queries.
#include <btBulletDynamicsCommon.h>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_queries.h"

namespace zolt::platform::physics {

inline bool accepts_actor(const Actor& actor, ShapesType type) {
    constexpr uint32_t dynamic_bit = static_cast<uint32_t>(ShapesType::dynamic_shapes);
    constexpr uint32_t static_bit = static_cast<uint32_t>(ShapesType::static_shapes);
    const uint32_t bits = static_cast<uint32_t>(type);
    // Every actor passes: its memory stays unread, which for a ray through
    // a crowded scene is a cache miss per object it passes near.
    if ((bits & (dynamic_bit | static_bit)) == (dynamic_bit | static_bit)) {
        return true;
    }
    return ((bits & dynamic_bit) != 0 && actor.is_dynamic()) || ((bits & static_bit) != 0 && !actor.is_dynamic());
}

inline bool accepts_shape(const Shape& shape, ShapesType type, uint32_t groups) {
    return shape.get_group() < 32 && (groups & (1u << shape.get_group())) != 0 &&
           accepts_actor(shape.get_actor(), type);
}

// Null for what is no actor's, such as cloth.
inline const Actor* get_object_actor(const btCollisionObject* object) {
    return static_cast<const Actor*>(object->getUserPointer());
}

// A compound's child comes as its index; other objects have one shape.
inline Shape* get_hit_shape(const btCollisionObject* object, const btCollisionWorld::LocalShapeInfo* info) {
    const btCollisionShape* const shape = object->getCollisionShape();
    if (shape->isCompound()) {
        if (info == nullptr) {
            return nullptr;
        }
        const auto* const compound = static_cast<const btCompoundShape*>(shape);
        if (info->m_triangleIndex < 0 || info->m_triangleIndex >= compound->getNumChildShapes()) {
            return nullptr;
        }
        return static_cast<Shape*>(compound->getChildShape(info->m_triangleIndex)->getUserPointer());
    }
    return static_cast<Shape*>(shape->getUserPointer());
}

}  // namespace zolt::platform::physics
