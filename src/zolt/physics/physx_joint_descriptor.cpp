/*
 * Lends one joint descriptor out by owner id and puts it back to driveless defaults when its
 * holder returns it. Once released, an id no longer matches, so releasing twice does nothing.
 */
#include "zolt/physics/physx_joint_descriptor.h"

namespace zolt::physics {

namespace ps = platform::physics;

void PhysXJointDescriptor::reset() {
    descriptor.set_to_default();
    actor_handles[0] = actor_handles[1] = 0;
    constexpr uint32_t drive_bits = ps::drive_type::position | ps::drive_type::velocity;
    for (ps::JointDrive* drive : {&descriptor.x_drive, &descriptor.y_drive, &descriptor.z_drive,
                                  &descriptor.swing_drive, &descriptor.twist_drive, &descriptor.slerp_drive}) {
        drive->type &= ~drive_bits;
    }
    descriptor.flags &= ~ps::d6_flag::slerp_drive;
}

uint32_t PhysXJointDescriptor::acquire() {
    if (acquired) {
        return 0;
    }
    acquired = true;
    ++owner;
    // The counter wraps from 0xFFFFFFFF to 0, which callers read as a refusal, so it moves on to
    // 1.
    if (owner == 0) {
        owner = 1;
    }
    return owner;
}

void PhysXJointDescriptor::release(uint32_t owner_id) {
    if (!is_owner(owner_id)) {
        return;
    }
    reset();
    acquired = false;
}

}  // namespace zolt::physics
