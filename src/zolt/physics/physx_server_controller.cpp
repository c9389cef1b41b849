/*
 * Lends the server's one controller descriptor to a single holder at a time, under an owner number
 * that the release must present.
 */
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

uint32_t PhysXServer::acquire_controller_descriptor() {
    if (controller_descriptor_.acquired) {
        return 0;
    }
    controller_descriptor_.acquired = true;
    ++controller_descriptor_.owner;
    // Zero is the refusal, so a wrapped count skips to 1.
    if (controller_descriptor_.owner == 0) {
        controller_descriptor_.owner = 1;
    }
    return controller_descriptor_.owner;
}

void PhysXServer::release_controller_descriptor(uint32_t owner) {
    if (!is_controller_descriptor_owner(owner)) {
        return;
    }
    controller_descriptor_.capsule.set_to_default();
    controller_descriptor_.acquired = false;
}

}  // namespace zolt::physics
