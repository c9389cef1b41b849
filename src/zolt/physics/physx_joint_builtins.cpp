// Changing a live joint (379 to 385): each reads the joint's whole
// descriptor, changes its fields and hands it back.
#include <cmath>

#include "platform/physics/physics_joint.h"
#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/physics/physx_builtins.h"
#include "zolt/physics/physx_joint.h"
#include "zolt/physics/physx_joint_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using core::bind_builtin;
using core::BuiltinId;
using PhysXJointHandle = core::BuiltinHandle<core::BuiltinKind::physx_joint_handle>;

namespace {

// Runs one read, change and write-back on a live joint. Nothing happens when the handle finds no
// joint or the joint has no SDK joint yet. Fields that the callback leaves alone go back as they
// were read. The callback runs before this returns, so it may capture the caller's arguments by
// reference.
template <typename Change>
void change_joint(core::ObjectHandle handle, Change change) {
    PhysXJoint* const joint = physx_joint_server.get_joint(handle);
    if (joint == nullptr || joint->get_sdk_joint() == nullptr) {
        return;
    }
    ps::D6JointDescriptor descriptor;
    joint->save_to_descriptor(descriptor);
    change(descriptor);
    joint->get_sdk_joint()->load_from_desc(descriptor);
}

// The values are unsigned and free is taken as the highest motion, so a single upper bound for
// each is enough.
bool are_motions(uint32_t a, uint32_t b, uint32_t c) {
    return a <= ps::joint_motion::free && b <= ps::joint_motion::free && c <= ps::joint_motion::free;
}

// Only the given bit changes; the drive's other type bits stay. A drive that already has the
// velocity bit therefore keeps it when the position bit is added, and has both. A false argument
// clears the bit for its whole group and does not mean leaving it as it is.
void set_drive_bits(ps::D6JointDescriptor& d, uint32_t bit, bool linear, bool angular) {
    for (ps::JointDrive* drive : {&d.x_drive, &d.y_drive, &d.z_drive}) {
        drive->type = linear ? drive->type | bit : drive->type & ~bit;
    }
    for (ps::JointDrive* drive : {&d.swing_drive, &d.twist_drive, &d.slerp_drive}) {
        drive->type = angular ? drive->type | bit : drive->type & ~bit;
    }
}

// Visits the three linear and the three angular drives, including the slerp drive whether or not
// the joint's flag selects it.
template <typename Visit>
void for_each_drive(ps::D6JointDescriptor& d, Visit visit) {
    for (ps::JointDrive* drive : {&d.x_drive, &d.y_drive, &d.z_drive, &d.swing_drive, &d.twist_drive, &d.slerp_drive}) {
        visit(*drive);
    }
}

}  // namespace

// All three motions are checked before the joint is read, so one bad value leaves every axis
// unchanged.
void physx_set_joint_linear_motions(PhysXJointHandle joint, uint32_t x, uint32_t y, uint32_t z) {
    if (are_motions(x, y, z)) {
        change_joint(joint, [&](ps::D6JointDescriptor& d) {
            d.x_motion = x;
            d.y_motion = y;
            d.z_motion = z;
        });
    }
}

void physx_set_joint_angular_motions(PhysXJointHandle joint, uint32_t swing1, uint32_t swing2, uint32_t twist) {
    if (are_motions(swing1, swing2, twist)) {
        change_joint(joint, [&](ps::D6JointDescriptor& d) {
            d.swing1_motion = swing1;
            d.swing2_motion = swing2;
            d.twist_motion = twist;
        });
    }
}

// Each call settles both groups: linear covers x, y and z, angular covers swing, twist and slerp.
// To change one group, a script must pass the other's current state again.
void physx_set_joint_position_drives(PhysXJointHandle joint, bool linear, bool angular) {
    change_joint(joint,
                 [&](ps::D6JointDescriptor& d) { set_drive_bits(d, ps::drive_type::position, linear, angular); });
}

// Spring may be any finite number, while damping must also not be negative. If either fails,
// neither is stored. All six drives get the same pair in one write-back.
void physx_set_joint_drive_spring_and_damping(PhysXJointHandle joint, float spring, float damping) {
    if (std::isfinite(spring) && std::isfinite(damping) && damping >= 0.0f) {
        change_joint(joint, [&](ps::D6JointDescriptor& d) {
            for_each_drive(d, [&](ps::JointDrive& drive) {
                drive.spring = spring;
                drive.damping = damping;
            });
        });
    }
}

// Works like the position drives but on the velocity bit, so the two kinds can be switched
// independently.
void physx_set_joint_velocity_drives(PhysXJointHandle joint, bool linear, bool angular) {
    change_joint(joint,
                 [&](ps::D6JointDescriptor& d) { set_drive_bits(d, ps::drive_type::velocity, linear, angular); });
}

// A limit of 0 is accepted. Infinity is refused, so it cannot be used to ask for an unlimited
// force.
void physx_set_joint_drive_force_limit(PhysXJointHandle joint, float force_limit) {
    if (std::isfinite(force_limit) && force_limit >= 0.0f) {
        change_joint(joint, [&](ps::D6JointDescriptor& d) {
            for_each_drive(d, [&](ps::JointDrive& drive) { drive.force_limit = force_limit; });
        });
    }
}

// Changes this one flag and keeps the joint's other flags. The drives' spring, damping and force
// limit are not touched, so they survive switching back and forth.
void physx_set_joint_slerp_drive(PhysXJointHandle joint, bool on) {
    change_joint(joint, [&](ps::D6JointDescriptor& d) {
        d.flags = on ? d.flags | ps::d6_flag::slerp_drive : d.flags & ~ps::d6_flag::slerp_drive;
    });
}

// The last call passes the same table on to the joint descriptor's builtins, so binding this group
// binds those too.
void bind_physics_joint_builtins(core::BuiltinTable& table) {
    bind_builtin<BuiltinId::physx_set_joint_linear_motions, &physx_set_joint_linear_motions>(table);
    bind_builtin<BuiltinId::physx_set_joint_angular_motions, &physx_set_joint_angular_motions>(table);
    bind_builtin<BuiltinId::physx_set_joint_position_drives, &physx_set_joint_position_drives>(table);
    bind_builtin<BuiltinId::physx_set_joint_drive_spring_and_damping, &physx_set_joint_drive_spring_and_damping>(table);
    bind_builtin<BuiltinId::physx_set_joint_velocity_drives, &physx_set_joint_velocity_drives>(table);
    bind_builtin<BuiltinId::physx_set_joint_drive_force_limit, &physx_set_joint_drive_force_limit>(table);
    bind_builtin<BuiltinId::physx_set_joint_slerp_drive, &physx_set_joint_slerp_drive>(table);
    bind_physics_joint_descriptor_builtins(table);
}

}  // namespace zolt::physics
