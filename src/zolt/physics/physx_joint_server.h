#pragma once
// The joint server (type 20): 3000 joints, saved and loaded as plain objects;
// their SDK joints come back with the scenes. Main thread only.
#include <cstdint>

#include "zolt/core/object_server/pooled_server.h"
#include "zolt/physics/physx_joint.h"

namespace zolt::physics {

constexpr uint32_t joint_capacity = 3000;

class PhysXJointServer final : public core::PooledServer<PhysXJoint, joint_capacity> {
public:
    PhysXJointServer();

    const char* get_name() const override { return "PhysXJointServer"; }
    PhysXJoint* get_joint(core::ObjectHandle handle) { return get_typed_object(handle); }
    // The physics server is about to release its scenes.
    void forget_scene_joints();
};

extern PhysXJointServer physx_joint_server;

}  // namespace zolt::physics
