#pragma once
// The descriptor scripts fill to create joints, lent to one owner at a time
// like the other physics descriptors. Angles arrive in turns and are kept in
// radians. Main thread only.
#include <cstdint>

#include "platform/physics/physics_joint.h"

namespace zolt::physics {

struct PhysXJointDescriptor {
    platform::physics::D6JointDescriptor descriptor;
    // The actor objects the two SDK actors were taken from: an actor
    // destroyed after it was set must not reach a new joint.
    uint32_t actor_handles[2] = {0, 0};
    bool acquired = false;
    uint32_t owner = 0;

    // The defaults, with every drive off and no slerp drive; lending
    // unchanged.
    void reset();
    // The next owner id (never 0), or 0 when already lent.
    uint32_t acquire();
    void release(uint32_t owner_id);
    bool is_owner(uint32_t owner_id) const { return acquired && owner == owner_id; }
};

}  // namespace zolt::physics
