#pragma once
// The character controller server (type 21): 100 controllers. Around each
// main step it places every controller's bodies on its way before the step
// (its share of the frame's steps left) and lets the controller follow what
// its pushed actor was shoved by after it, with the controllers passing
// through one another while they follow. Main thread only.
#include <cstdint>

#include "zolt/core/object_server/pooled_server.h"
#include "zolt/physics/physx_controller.h"

namespace zolt::physics {

constexpr uint32_t controller_capacity = 100;

class PhysXControllerServer final : public core::PooledServer<PhysXController, controller_capacity> {
public:
    PhysXControllerServer();

    const char* get_name() const override { return "PhysXControllerServer"; }
    // The controllers, then the physics world: by now every actor and joint
    // object is back, so the scenes can be tied to them by handle.
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;

    // Steps left: the frame's main steps still to come, this one included.
    void update_before_scene_step(uint32_t steps_left);
    void update_after_scene_step();
    PhysXController* get_controller(core::ObjectHandle handle) { return get_typed_object(handle); }
};

extern PhysXControllerServer physx_controller_server;

}  // namespace zolt::physics
