/*
 * Supplies cloth meshes and the buffer sizes needed to draw them, and counts the cloths in both
 * scenes. Meshes come from the server's instance cache and are made from the physics resource on
 * first use, at scale 1.
 */
#include "platform/physics/physics_cloth.h"
#include "zolt/physics/physx_resource_container.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;

namespace {

constexpr uint32_t cloth_mesh_entry = 0;

}  // namespace

void PhysXServer::release_cloth_descriptor(uint32_t owner) {
    // An id that no longer owns the descriptor must not wipe what the present owner has filled in.
    if (cloth_descriptor_.is_owner(owner)) {
        cloth_descriptor_.reset();
    }
}

// An entry the table does not have, or a resource that is not a physics
// resource in memory, changes nothing.
ps::ClothMesh* PhysXServer::find_or_create_cloth_mesh(uint32_t resource_id, uint32_t entry) {
    // These tests come before the container is built, since that needs a physics resource in
    // memory.
    if (sdk_ == nullptr || resource_id < physics_resource_first_id || resource_id > physics_resource_last_id ||
        !is_physics_resource_loaded(resource_id)) {
        return nullptr;
    }
    // The cache is asked first. An entry cached as another kind of mesh ends here with null,
    // because create_instance treats such a key as fatal.
    if (PhysXResourceInstanceCache::Record* const record = instances_.lookup({resource_id, entry, 1.0f})) {
        return record->type == instance_type::cloth_mesh ? static_cast<ps::ClothMesh*>(record->mesh) : nullptr;
    }
    const PhysXResourceContainer container(resource_id);
    if (entry >= container.get_entry_count()) {
        return nullptr;
    }
    return static_cast<ps::ClothMesh*>(create_instance(container, entry, instance_type::cloth_mesh, 1.0f)->mesh);
}

bool PhysXServer::get_cloth_mesh_buffer_sizes(uint16_t number, uint32_t* vertices, uint32_t* triangles) {
    // The number is an offset from the first physics resource id, so it cannot fall below the
    // range.
    const uint32_t resource_id = physics_resource_first_id + number;
    if (sdk_ == nullptr || !is_physics_resource_loaded(resource_id)) {
        return false;
    }
    PhysXResourceInstanceCache::Record* record = instances_.lookup({resource_id, cloth_mesh_entry, 1.0f});
    if (record == nullptr) {
        const PhysXResourceContainer container(resource_id);
        // The type word is checked before creation, so a resource of another kind is turned down
        // without adding a cache record.
        if (container.get_type_word() != cloth_mesh_magic) {
            return false;
        }
        record = create_instance(container, cloth_mesh_entry, instance_type::cloth_mesh, 1.0f);
    }
    // A record found in the cache skipped the check above and may hold another kind of mesh.
    if (record->type != instance_type::cloth_mesh) {
        return false;
    }
    const ps::ClothMeshDescription& mesh = static_cast<const ps::ClothMesh*>(record->mesh)->get_description();
    // Both outputs are written only on success. A mesh of 100 points needs 100 vertices, or 100 *
    // cloth_tear_vertex_factor when it may tear; 300 triangle indices make 100 triangles.
    const uint32_t count = static_cast<uint32_t>(mesh.points.size());
    *vertices = (mesh.flags & ps::cloth_mesh_flag::tearable) != 0 ? count * ps::cloth_tear_vertex_factor : count;
    *triangles = static_cast<uint32_t>(mesh.triangles.size() / 3);
    return true;
}

uint32_t PhysXServer::get_cloth_count() const {
    uint32_t count = 0;
    for (const ps::Scene* scene : scenes_) {
        count += scene != nullptr ? scene->get_cloth_count() : 0;
    }
    return count;
}

}  // namespace zolt::physics
