/*
 * Lends the cloth descriptor under a new owner id each time, and resets it without restarting the
 * ids.
 */
#include "zolt/physics/physx_cloth_descriptor.h"

namespace zolt::physics {

void PhysXClothDescriptor::reset() {
    descriptor = {};
    acquired = false;
}

uint32_t PhysXClothDescriptor::acquire() {
    if (acquired) {
        return 0;
    }
    acquired = true;
    ++owner;
    // After the largest 32-bit id the count wraps to 0, which means already lent, so 1 follows.
    if (owner == 0) {
        owner = 1;
    }
    return owner;
}

}  // namespace zolt::physics
