#pragma once
// A physics resource held open while shapes or meshes are read from it. The
// entry table is checked when it opens, and every entry when it is read:
// broken data is fatal with a message naming the resource and the entry, so
// nothing unchecked reaches the simulation. Main thread only.
#include <cstdint>
#include <vector>

#include "zolt/core/object_server/object_handle.h"
#include "zolt/physics/physics_resource_format.h"

namespace zolt::physics {

class PhysXResourceContainer {
public:
    // A resource that is not loaded is the resource server's fatal error.
    explicit PhysXResourceContainer(uint32_t resource_id);
    ~PhysXResourceContainer();
    PhysXResourceContainer(const PhysXResourceContainer&) = delete;
    PhysXResourceContainer& operator=(const PhysXResourceContainer&) = delete;

    uint32_t get_resource_id() const { return view_.id; }
    const PhysicsResourceView& get_view() const { return view_; }
    uint32_t get_entry_count() const { return get_physics_entry_count(view_); }
    // The first word of entry 0.
    uint32_t get_type_word() const { return get_physics_resource_type(view_); }

    // Entry 0 must be an actor entry ("Unexpected PhysX object type %u.").
    std::vector<uint32_t> read_actor_shapes() const;
    ResourceShapeEntry read_shape(uint32_t entry) const;
    CookedMesh read_mesh(uint32_t entry, CookedMeshKind kind) const;

private:
    core::ObjectHandle resource_ = 0;
    PhysicsResourceView view_;
};

// Whether the resource is in memory now: opening it would not wait.
bool is_physics_resource_loaded(uint32_t resource_id);

}  // namespace zolt::physics
