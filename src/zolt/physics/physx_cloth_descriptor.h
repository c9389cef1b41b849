#pragma once
// The descriptor scripts fill to create cloths, lent to one owner at a time
// like the other physics descriptors. Main thread only.
#include <cstdint>

#include "platform/physics/physics_cloth.h"

namespace zolt::physics {

struct PhysXClothDescriptor {
    platform::physics::ClothDescriptor descriptor;
    bool acquired = false;
    uint32_t owner = 0;

    // The defaults, and free again; the owner id stays.
    void reset();
    // The next owner id (never 0), or 0 when already lent.
    uint32_t acquire();
    bool is_owner(uint32_t owner_id) const { return acquired && owner == owner_id; }
};

}  // namespace zolt::physics
