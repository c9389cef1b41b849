/*
 * Turns cooked physics entries into SDK meshes and keeps them in instances_, keyed by resource id,
 * entry index and scale. A request with a container looks in that cache first and cooks a mesh
 * only on a miss; the overload taking a key skips the lookup, opens the container itself and goes
 * straight to creation. Bad types, failed creation and failed insertion all end in a panic, so
 * callers have no error result to handle. Teardown runs the other way: it checks that no user of
 * the meshes remains, releases them through the SDK, then empties the cache.
 */
#include <algorithm>

#include "libs/utility/fatal_error.h"
#include "zolt/physics/physx_resource_container.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;

namespace {

// Used for panic messages only. Any value other than the convex and triangle types is named "cloth
// mesh", including an unknown one.
const char* get_instance_name(uint32_t type) {
    return type == instance_type::convex_mesh ? "convex mesh"
                                              : (type == instance_type::triangle_mesh ? "triangle mesh" : "cloth mesh");
}

// Returns a scaled copy with the same count and order, so triangle indices into the source points
// stay valid. With scale 2, the point (1, 0, 3) becomes (2, 0, 6).
std::vector<geometry::Vector3> scale_points(const std::vector<geometry::Vector3>& points, float scale) {
    std::vector<geometry::Vector3> scaled(points.size());
    std::transform(points.begin(), points.end(), scaled.begin(),
                   [scale](const geometry::Vector3& point) { return point * scale; });
    return scaled;
}

}  // namespace

PhysXResourceInstanceCache::Record* PhysXServer::create_instance(const PhysXResourceInstanceId& key, uint32_t type) {
    const PhysXResourceContainer container(key.resource_id);
    return create_instance(container, key.entry_index, type, key.scale);
}

PhysXResourceInstanceCache::Record* PhysXServer::create_instance(const PhysXResourceContainer& container,
                                                                 uint32_t entry, uint32_t type, float scale) {
    void* mesh = nullptr;
    switch (type) {
    case instance_type::convex_mesh: {
        const CookedMesh cooked = container.read_mesh(entry, CookedMeshKind::convex);
        mesh = sdk_->create_convex_mesh({scale_points(cooked.vertices, scale)});
        break;
    }
    case instance_type::triangle_mesh: {
        const CookedMesh cooked = container.read_mesh(entry, CookedMeshKind::triangle);
        // Only positions depend on the scale; indices and materials pass through as read.
        mesh = sdk_->create_triangle_mesh({scale_points(cooked.vertices, scale), cooked.indices, cooked.materials});
        break;
    }
    case instance_type::cloth_mesh: {
        // Cloth keeps the entry's size: the scale is not applied.
        CookedMesh cooked = container.read_mesh(entry, CookedMeshKind::cloth);
        // The cooked arrays are not needed again, so they are moved rather than copied, which is
        // why this local is not const as in the other cases.
        mesh = sdk_->create_cloth_mesh(
            {std::move(cooked.vertices), std::move(cooked.indices), std::move(cooked.vertex_flags), cooked.flags});
        break;
    }
    default:
        ZOLT_PANIC("Unknown PhysX instance type %u", type);
    }
    if (mesh == nullptr) {
        // A hull whose points span no volume passes the format's checks.
        ZOLT_PANIC(
            "Failed to create PhysX instance from resource: physics resource 0x%08x entry %u does not describe "
            "a %s.",
            container.get_resource_id(), entry, get_instance_name(type));
    }
    // The scale is part of the key for cloth too: one cloth entry requested at 1.0 and at 2.0 uses
    // two keys, although both meshes have the same size.
    PhysXResourceInstanceCache::Record* const record =
        instances_.insert({container.get_resource_id(), entry, scale}, type, mesh);
    if (record == nullptr) {
        ZOLT_PANIC("Failed to add PhysX instance.");
    }
    return record;
}

PhysXResourceInstanceCache::Record* PhysXServer::find_or_create_instance(const PhysXResourceContainer& container,
                                                                         uint32_t entry, uint32_t type, float scale) {
    PhysXResourceInstanceCache::Record* const record = instances_.lookup({container.get_resource_id(), entry, scale});
    if (record == nullptr) {
        return create_instance(container, entry, type, scale);
    }
    // The key does not contain the type, so a hit may have been created as another kind. Returning
    // it would let the caller cast the untyped mesh pointer to the wrong class.
    if (record->type != type) {
        ZOLT_PANIC("physics resource 0x%08x entry %u is a %s, not a %s.", container.get_resource_id(), entry,
                   get_instance_name(record->type), get_instance_name(type));
    }
    return record;
}

// Does not check for remaining users; the caller must first make sure that no actor, cloth or
// descriptor still refers to a mesh.
void PhysXServer::destroy_all_instances() {
    instances_.for_each([this](PhysXResourceInstanceCache::Record& record) {
        // The record stores the mesh as an untyped pointer, so its type alone selects the matching
        // cast and release call.
        switch (record.type) {
        case instance_type::convex_mesh:
            sdk_->release_convex_mesh(static_cast<ps::ConvexMesh*>(record.mesh));
            break;
        case instance_type::triangle_mesh:
            sdk_->release_triangle_mesh(static_cast<ps::TriangleMesh*>(record.mesh));
            break;
        case instance_type::cloth_mesh:
            sdk_->release_cloth_mesh(static_cast<ps::ClothMesh*>(record.mesh));
            break;
        default:
            ZOLT_PANIC("Unknown PhysX instance type %u", record.type);
        }
    });
    // Must follow the release loop, which reads the mesh pointers from the records. Clearing also
    // keeps later lookups from finding released meshes.
    instances_.clear();
}

// A lent descriptor holding a mesh shape would keep a released mesh, so it
// blocks the clearing as an actor does.
bool PhysXServer::clear_resource_instances() {
    if (sdk_ == nullptr) {
        return false;
    }
    for (const ps::Scene* scene : scenes_) {
        if (scene == nullptr || scene->get_actor_count() != 0) {
            return false;
        }
    }
    // A cloth, or the lent cloth descriptor, holds its cloth mesh.
    if (get_cloth_count() != 0 || cloth_descriptor_.descriptor.cloth_mesh != nullptr) {
        return false;
    }
    for (const ps::ShapeDescriptor& shape : actor_descriptor_.actor.shapes) {
        if (shape.type == ps::ShapeType::convex || shape.type == ps::ShapeType::triangle_mesh) {
            return false;
        }
    }
    // Reached only after every check has passed, so a false result means that nothing was released
    // and the cache is unchanged.
    destroy_all_instances();
    return true;
}

}  // namespace zolt::physics
