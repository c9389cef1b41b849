#pragma once
// What the properties of several physics objects share: SDK flags a
// script's word raises or clears, the visualization of an actor's body and
// shapes, and placement links.
#include <cstdint>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_cloth.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/core/placement/placement.h"

namespace zolt::physics {

inline void change_actor_flag(platform::physics::Actor& actor, uint32_t flag, bool raise) {
    raise ? actor.raise_actor_flag(flag) : actor.clear_actor_flag(flag);
}

inline void change_body_flag(platform::physics::Actor& actor, uint32_t flag, bool raise) {
    raise ? actor.raise_body_flag(flag) : actor.clear_body_flag(flag);
}

// One flag of a live cloth: read, changed, written back.
inline void change_cloth_flag(platform::physics::Cloth* cloth, uint32_t flag, bool raise) {
    if (cloth != nullptr) {
        cloth->set_flags(raise ? (cloth->get_flags() | flag) : (cloth->get_flags() & ~flag));
    }
}

// 1 when the cloth is there and the flag stands as asked, else 0.
inline uint32_t read_cloth_flag(const platform::physics::Cloth* cloth, uint32_t flag, bool raised) {
    return cloth != nullptr && ((cloth->get_flags() & flag) != 0) == raised ? 1 : 0;
}

// A dynamic actor shows its body's flag, a static one its first shape's.
inline uint32_t read_visualization(const platform::physics::Actor* actor) {
    namespace ps = platform::physics;
    if (actor == nullptr) {
        return 0;
    }
    if (actor->is_dynamic()) {
        return actor->read_body_flag(ps::body_flag::visualization) ? 1 : 0;
    }
    return actor->get_shape_count() > 0 && actor->get_shape(0)->get_flag(ps::shape_flag::visualization) ? 1 : 0;
}

// The body's flag, where it has one, and every shape's.
inline void set_visualization(platform::physics::Actor* actor, bool on) {
    namespace ps = platform::physics;
    if (actor == nullptr) {
        return;
    }
    if (actor->is_dynamic()) {
        change_body_flag(*actor, ps::body_flag::visualization, on);
    }
    for (uint32_t index = 0; index < actor->get_shape_count(); ++index) {
        actor->get_shape(index)->set_flag(ps::shape_flag::visualization, on);
    }
}

inline bool is_placement_or_none(core::ObjectHandle handle) {
    return handle == 0 || (core::get_handle_server_type(handle) == core::server_type::placement &&
                           core::get_placement_object(handle) != nullptr);
}

}  // namespace zolt::physics
