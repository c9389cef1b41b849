/*
 * Opens a physics resource, checks it, and reads actor, shape and mesh entries from it until the
 * container is destroyed. The constructor fills a view that points at the resource's own bytes,
 * and each read passes that view to a format function that either fills the result or gives an
 * error text, which ends in a panic. Callers therefore never get a partly read entry.
 */
#include "zolt/physics/physx_resource_container.h"

#include <string>

#include "libs/utility/fatal_error.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"

namespace zolt::physics {

PhysXResourceContainer::PhysXResourceContainer(uint32_t resource_id) {
    core::ResourceObject* const resource = core::resource_server.open_resource(resource_id);
    resource_ = resource->get_handle();
    view_.id = resource_id;
    view_.data = static_cast<const uint8_t*>(resource->get_data());
    // Without resource info the size is unknown and stays 0, leaving the check below no bytes it
    // may count on.
    view_.size = resource->get_info() != nullptr ? resource->get_info()->unpacked_size : 0;
    std::string error;
    if (!check_physics_resource(view_, &error)) {
        ZOLT_PANIC("%s", error.c_str());
    }
}

PhysXResourceContainer::~PhysXResourceContainer() {
    // Looked up again by handle, as the resource object may already be gone by now; then there is
    // nothing to destroy.
    if (core::ResourceObject* const resource = core::find_resource_object(resource_)) {
        core::resource_server.destroy_object_internal(resource);
    }
}

std::vector<uint32_t> PhysXResourceContainer::read_actor_shapes() const {
    const uint32_t kind = get_type_word();
    // Shape numbers are only found in an actor entry, so another kind stops here with its type
    // word in the message.
    if (kind != actor_entry_kind) {
        ZOLT_PANIC("Unexpected PhysX object type %u.", kind);
    }
    std::vector<uint32_t> shapes;
    std::string error;
    if (!read_actor_entry(view_, &shapes, &error)) {
        ZOLT_PANIC("%s", error.c_str());
    }
    return shapes;
}

ResourceShapeEntry PhysXResourceContainer::read_shape(uint32_t entry) const {
    ResourceShapeEntry shape;
    std::string error;
    if (!read_shape_entry(view_, entry, &shape, &error)) {
        ZOLT_PANIC("%s", error.c_str());
    }
    return shape;
}

CookedMesh PhysXResourceContainer::read_mesh(uint32_t entry, CookedMeshKind kind) const {
    CookedMesh mesh;
    std::string error;
    if (!read_cooked_mesh(view_, entry, kind, &mesh, &error)) {
        ZOLT_PANIC("%s", error.c_str());
    }
    return mesh;
}

bool is_physics_resource_loaded(uint32_t resource_id) {
    if (!core::resource_server.is_registered()) {
        return false;
    }
    const core::ResourceInfo* const info = core::resource_server.get_loader().find_resource(resource_id);
    // The id is compared as well, so a record found for a different resource does not count as
    // loaded.
    return info != nullptr && info->id == resource_id &&
           info->has_state(core::resource_state::in_memory | core::resource_state::open);
}

}  // namespace zolt::physics
