#pragma once
// The cloth server (type 22): 1000 cloths. After each step of a scene the
// cloths in it with a linked mesh write their vertices into it. Plain server save and
// load. Main thread only.
#include <cstdint>

#include "zolt/core/object_server/pooled_server.h"
#include "zolt/physics/physx_cloth.h"

namespace zolt::physics {

constexpr uint32_t cloth_capacity = 1000;

class PhysXClothServer final : public core::PooledServer<PhysXCloth, cloth_capacity> {
public:
    PhysXClothServer();

    const char* get_name() const override { return "PhysXClothServer"; }

    void update_after_scene_step(uint32_t scene);
    // The physics server is about to release its scenes.
    void forget_scene_cloths();
    PhysXCloth* get_cloth(core::ObjectHandle handle) { return get_typed_object(handle); }
};

extern PhysXClothServer physx_cloth_server;

}  // namespace zolt::physics
