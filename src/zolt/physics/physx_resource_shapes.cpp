/*
 * Fills the acquired actor descriptor with shapes taken from physics resources, and makes meshes
 * ahead of use so that later descriptors find them in the cache. The script functions check owner,
 * group, density and pose first and return without a change when one is refused; then they open
 * the resource's container and read its entries. Mesh shapes point at SDK meshes that
 * find_or_create_instance keeps per resource, mesh entry and scale, while spheres, boxes and
 * capsules carry scaled sizes of their own. The caching calls follow the same route from actor to
 * shape to mesh but leave the descriptor alone.
 */
#include <cstring>
#include <vector>

#include "libs/utility/fatal_error.h"
#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/core/script_objects/array_server.h"
#include "zolt/physics/physx_builtins.h"
#include "zolt/physics/physx_descriptor_shapes.h"
#include "zolt/physics/physx_resource_container.h"
#include "zolt/physics/physx_server.h"

namespace zolt::physics {

namespace ps = platform::physics;
using core::bind_builtin;
using core::BuiltinId;
using geometry::Quaternion;
using geometry::Vector3;

namespace {

// Loader flag of resources that load only when opened.
constexpr uint16_t deferred_resource_flag = 0x80;

// Maps a resource's shape type to the type stored in a cache record. Other shape types panic, so a
// caller that may hold a sphere, box or capsule asks needs_mesh first, as cache_shape_resource
// does.
uint32_t get_mesh_instance_type(uint32_t shape_type) {
    switch (shape_type) {
    case resource_shape::convex:
        return instance_type::convex_mesh;
    case resource_shape::triangle_mesh:
        return instance_type::triangle_mesh;
    default:
        ZOLT_PANIC("Unsupported PhysX shape type %u.", shape_type);
    }
}

// Must accept just the types that get_mesh_instance_type maps. A type added here alone would make
// caching panic on the first resource that uses it.
bool needs_mesh(uint32_t shape_type) {
    return shape_type == resource_shape::convex || shape_type == resource_shape::triangle_mesh;
}

// The checks of 428 to 431 other than the group's.
bool are_resource_shape_fields_valid(float density, uint32_t material, const Vector3& position,
                                     const Quaternion& orientation, float scale) {
    return is_valid_density(density) && are_shape_pose_fields_valid(material, position, orientation, scale);
}

// Here the entry is the mesh itself, not a shape entry that refers to one, so pose, group and
// density come from the caller alone. That is why entry_group gets no exemption from the group
// check: no shape entry is read that could supply a group.
void add_mesh_shape(uint32_t owner, uint32_t resource_id, uint32_t entry, uint32_t type, float density,
                    uint32_t material, uint32_t group, const Vector3& position, const Quaternion& orientation,
                    float scale) {
    ps::ActorDescriptor* const descriptor = get_owned_actor_descriptor(owner);
    if (descriptor == nullptr || group >= shape_group_count ||
        !are_resource_shape_fields_valid(density, material, position, orientation, scale)) {
        return;
    }
    const PhysXResourceContainer container(resource_id);
    // An entry index from a script is not broken data: it changes nothing.
    if (entry == 0 || entry >= container.get_entry_count()) {
        return;
    }
    // The mesh is made or found before the shape is built, because the descriptor stores a pointer
    // to it. The pointer stays owned by the cache and must not be released through the descriptor.
    PhysXResourceInstanceCache::Record* const record =
        physx_server.find_or_create_instance(container, entry, type, scale);
    const bool convex = type == instance_type::convex_mesh;
    // The caller's position is scaled along with the mesh: position (1, 0, 0) at scale 2 puts the
    // shape at (2, 0, 0). The resource shape functions differ, as they take the caller's position
    // unscaled.
    ps::ShapeDescriptor shape = make_shape_descriptor(convex ? ps::ShapeType::convex : ps::ShapeType::triangle_mesh,
                                                      material, group, {position * scale, orientation});
    if (convex) {
        shape.convex_mesh = static_cast<ps::ConvexMesh*>(record->mesh);
        // A convex mesh gets a skin that grows with its scale, and a triangle mesh gets none.
        // add_shape_descriptor_to_actor_descriptor_internal sets the same values, so a mesh
        // collides alike whichever way it was added.
        shape.skin_width = skin_width * scale;
    } else {
        shape.triangle_mesh = static_cast<ps::TriangleMesh*>(record->mesh);
        shape.skin_width = 0.0f;
    }
    shape.density = density;
    descriptor->shapes.push_back(shape);
}

}  // namespace

// The cache key uses the shape's mesh entry, not the shape entry passed in, because adding the
// shape later looks it up by that same key. Shapes without a mesh leave nothing to cache.
void PhysXServer::cache_shape_resource(const PhysXResourceContainer& container, uint32_t entry, float scale) {
    const ResourceShapeEntry shape = container.read_shape(entry);
    if (needs_mesh(shape.type)) {
        find_or_create_instance(container, shape.mesh_entry, get_mesh_instance_type(shape.type), scale);
    }
}

// Scale is part of the key and is compared exactly, so meshes cached at 1.0 do not serve an actor
// made at 1.5.
void PhysXServer::cache_actor_resource(uint32_t resource_id, float scale) {
    const PhysXResourceContainer container(resource_id);
    for (const uint32_t entry : container.read_actor_shapes()) {
        cache_shape_resource(container, entry, scale);
    }
}

// Adds one shape entry of a resource to the server's own actor descriptor. Neither the owner nor
// the fields are checked here: callers must have done both, since the shape is appended whatever
// the state of the descriptor.
void PhysXServer::add_shape_descriptor_to_actor_descriptor_internal(const PhysXResourceContainer& container,
                                                                    uint32_t entry, float density, uint32_t material,
                                                                    uint32_t group, const Vector3& position,
                                                                    const Quaternion& orientation, float scale) {
    const ResourceShapeEntry source = container.read_shape(entry);
    // The entry's offset is scaled, then turned by the caller's orientation, then moved by the
    // caller's position, which is not scaled. With no rotation, position (10, 0, 0), offset (1, 0,
    // 0) and scale 2 give (12, 0, 0).
    const ps::Pose pose{position + geometry::rotate(orientation, source.position * scale),
                        orientation * source.orientation};
    ps::ShapeDescriptor shape;
    switch (source.type) {
    case resource_shape::sphere:
        shape = make_shape_descriptor(ps::ShapeType::sphere, material, group, pose);
        // The skin is added after scaling, so it keeps its width at any scale: radius 0.5 at scale
        // 2 becomes 1.0 plus skin_width.
        shape.radius = scale * source.radius + skin_width;
        break;
    case resource_shape::box:
        shape = make_shape_descriptor(ps::ShapeType::box, material, group, pose);
        // Each half extent grows by the skin, so the whole box is two skin widths larger along
        // each axis.
        shape.half_extents = {scale * source.half_extents.x + skin_width, scale * source.half_extents.y + skin_width,
                              scale * source.half_extents.z + skin_width};
        break;
    case resource_shape::capsule:
        shape = make_shape_descriptor(ps::ShapeType::capsule, material, group, pose);
        shape.radius = scale * source.radius + skin_width;
        // The height takes no skin. In PhysX it is the distance between the centres of the end
        // caps, so the larger radius already lengthens the capsule at both ends.
        shape.height = scale * source.height;
        break;
    case resource_shape::convex:
        shape = make_shape_descriptor(ps::ShapeType::convex, material, group, pose);
        // The record holds an untyped pointer, so the instance type asked for and the type cast to
        // must agree. The compiler cannot catch a mismatch here.
        shape.convex_mesh = static_cast<ps::ConvexMesh*>(
            find_or_create_instance(container, source.mesh_entry, instance_type::convex_mesh, scale)->mesh);
        shape.skin_width = skin_width * scale;
        break;
    case resource_shape::triangle_mesh:
        shape = make_shape_descriptor(ps::ShapeType::triangle_mesh, material, group, pose);
        shape.triangle_mesh = static_cast<ps::TriangleMesh*>(
            find_or_create_instance(container, source.mesh_entry, instance_type::triangle_mesh, scale)->mesh);
        shape.skin_width = 0.0f;
        break;
    default:
        ZOLT_PANIC("Unsupported PhysX shape type %u.", source.type);
    }
    // Replaces the group given to make_shape_descriptor, which may have been the entry_group
    // marker instead of a real group. With the marker each shape keeps the group stored in its
    // entry; otherwise the caller's group applies to the shape.
    shape.group = static_cast<uint16_t>(group == entry_group ? source.group : group);
    shape.density = density;
    actor_descriptor_.actor.shapes.push_back(shape);
}

// Panics on a missing shape instead of returning null, so callers may use the result unchecked.
// The index must be below the actor's shape count.
ps::Shape* PhysXServer::get_actor_shape(const ps::Actor& actor, uint32_t index) {
    ps::Shape* const shape = actor.get_shape(index);
    if (shape == nullptr) {
        ZOLT_PANIC("Failed to obtain shape of PhysX actor.");
    }
    return shape;
}

uint32_t PhysXServer::get_actor_shape_index(const ps::Actor& actor, const ps::Shape* shape) {
    return actor.get_shape_index(shape);
}

// Releases from the last shape down and reads the count again on each pass, so the index is always
// that of the present last shape. An actor without shapes is left as it is.
void PhysXServer::remove_shapes_from_actor(ps::Actor& actor) {
    while (actor.get_shape_count() > 0) {
        actor.release_shape(get_actor_shape(actor, actor.get_shape_count() - 1));
    }
}

// Our scenes always simulate in software, where meshes have no pages to map.
void PhysXServer::map_actor_shapes(uint32_t, ps::Actor&) {}

void PhysXServer::unmap_actor_shapes(uint32_t, ps::Actor&) {}

void physx_add_actor_descriptor_convex_mesh(uint32_t owner, uint32_t resource_id, uint32_t entry, float density,
                                            uint32_t material, uint32_t group, Vector3 position, Quaternion orientation,
                                            float scale) {
    add_mesh_shape(owner, resource_id, entry, instance_type::convex_mesh, density, material, group, position,
                   orientation, scale);
}

void physx_add_actor_descriptor_triangle_mesh(uint32_t owner, uint32_t resource_id, uint32_t entry, float density,
                                              uint32_t material, uint32_t group, Vector3 position,
                                              Quaternion orientation, float scale) {
    add_mesh_shape(owner, resource_id, entry, instance_type::triangle_mesh, density, material, group, position,
                   orientation, scale);
}

// Adds chosen shapes of an actor, either the whole selection or nothing. The selection holds
// positions in the actor's shape list, not entry indices; a position listed twice adds its shape
// twice, and an empty selection adds none.
void physx_add_actor_descriptor_selected_resource_shapes(uint32_t owner, uint32_t resource_id,
                                                         core::ArrayHandle selection, float density, uint32_t material,
                                                         uint32_t group, Vector3 position, Quaternion orientation,
                                                         float scale) {
    // The entry_group marker passes besides the real groups, because the shape entries read later
    // can supply their own.
    if (get_owned_actor_descriptor(owner) == nullptr || (group >= shape_group_count && group != entry_group) ||
        !are_resource_shape_fields_valid(density, material, position, orientation, scale)) {
        return;
    }
    const core::ArrayObject* const array =
        core::array_server.is_registered() ? core::array_server.get_typed_object(selection.value) : nullptr;
    if (array == nullptr) {
        return;
    }
    // Both passes below work on this copy, so the positions that were checked are the ones that
    // get added.
    const std::vector<uint32_t> chosen(array->get_elements(), array->get_elements() + array->get_length());
    const PhysXResourceContainer container(resource_id);
    const std::vector<uint32_t> shapes = container.read_actor_shapes();
    // A position past the actor's shapes is the script's mistake: nothing is added.
    for (const uint32_t position_in_list : chosen) {
        // For an actor with 3 shapes the selection {0, 3} stops here, since 3 is not below 3. This
        // runs as a pass of its own so that shape 0 has not been added by then.
        if (position_in_list >= shapes.size()) {
            return;
        }
    }
    for (const uint32_t position_in_list : chosen) {
        physx_server.add_shape_descriptor_to_actor_descriptor_internal(container, shapes[position_in_list], density,
                                                                       material, group, position, orientation, scale);
    }
}

// Adds the actor's whole shape list in its stored order, with the same checks as the selected
// form.
void physx_add_actor_descriptor_resource_shapes(uint32_t owner, uint32_t resource_id, float density, uint32_t material,
                                                uint32_t group, Vector3 position, Quaternion orientation, float scale) {
    if (get_owned_actor_descriptor(owner) == nullptr || (group >= shape_group_count && group != entry_group) ||
        !are_resource_shape_fields_valid(density, material, position, orientation, scale)) {
        return;
    }
    const PhysXResourceContainer container(resource_id);
    for (const uint32_t entry : container.read_actor_shapes()) {
        physx_server.add_shape_descriptor_to_actor_descriptor_internal(container, entry, density, material, group,
                                                                       position, orientation, scale);
    }
}

// Positions from 0 to this count less one are what the selected form accepts for the same
// resource.
uint32_t get_actor_shape_count(uint32_t resource_id) {
    const PhysXResourceContainer container(resource_id);
    return static_cast<uint32_t>(container.read_actor_shapes().size());
}

void physx_cache_actor_resource(uint32_t resource_id, float scale) {
    if (is_positive_size(scale)) {
        physx_server.cache_actor_resource(resource_id, scale);
    }
}

// Meshes are made at scale 1 only; an actor of another scale has its own made when it is first
// cached or added.
void physx_cache_all_resources() {
    const core::ResourceLoader& loader = core::resource_server.get_loader();
    for (uint32_t index = 0; index < loader.get_resource_count(); ++index) {
        const core::ResourceInfo& info = loader.get_resource(index);
        // The order of the tests matters: the container is built last, so a resource that is out
        // of range, deferred or not in the required state is passed over without being opened
        // here.
        if (info.id >= physics_resource_first_id && info.id <= physics_resource_last_id &&
            (info.flags & deferred_resource_flag) == 0 &&
            info.has_state(core::resource_state::in_memory | core::resource_state::open) &&
            PhysXResourceContainer(info.id).get_type_word() == actor_entry_kind) {
            // A cloth's resource holds its mesh, which 494 caches.
            physx_server.cache_actor_resource(info.id, 1.0f);
        }
    }
}

// Returns 0 for an id outside the physics range or a resource that is not loaded, so asking does
// not bring one in.
uint32_t physx_get_resource_object_type(uint32_t resource_id) {
    if (resource_id < physics_resource_first_id || resource_id > physics_resource_last_id ||
        !is_physics_resource_loaded(resource_id)) {
        return 0;
    }
    const PhysXResourceContainer container(resource_id);
    return container.get_type_word();
}

// The word belongs to the mesh resource's own format.
uint32_t physx_get_mesh_resource_value(uint32_t mesh_number) {
    // Just the low 16 bits of the number count, which keeps the id between 0x50010000 and
    // 0x5001FFFF. For example 0x12345 is cut to 0x2345 and opens 0x50012345.
    constexpr uint32_t mesh_resource_base = 0x50010000, value_offset = 92;
    const uint32_t id = mesh_resource_base + (mesh_number & 0xFFFF);
    core::ResourceObject* const resource = core::resource_server.open_resource(id);
    const uint32_t size = resource->get_info() != nullptr ? resource->get_info()->unpacked_size : 0;
    // The word fills bytes 92 to 95, so 96 bytes is the smallest size that passes. A resource
    // without info counts as 0 bytes and fails here too.
    if (size < value_offset + 4) {
        ZOLT_PANIC("resource 0x%08x: %u bytes hold no word at offset %u", id, size, value_offset);
    }
    uint32_t value;
    // Copied bytewise, as the data pointer promises no alignment for a 32-bit read, and before the
    // resource is given up below.
    std::memcpy(&value, static_cast<const uint8_t*>(resource->get_data()) + value_offset, sizeof value);
    core::resource_server.destroy_object_internal(resource);
    return value;
}

// The four functions that add shapes take an owner number and do nothing unless it holds the actor
// descriptor. The others need no owner.
void bind_resource_shape_builtins(core::BuiltinTable& table) {
    bind_builtin<BuiltinId::physx_add_actor_descriptor_convex_mesh, &physx_add_actor_descriptor_convex_mesh>(table);
    bind_builtin<BuiltinId::physx_add_actor_descriptor_triangle_mesh, &physx_add_actor_descriptor_triangle_mesh>(table);
    bind_builtin<BuiltinId::physx_add_actor_descriptor_selected_resource_shapes,
                 &physx_add_actor_descriptor_selected_resource_shapes>(table);
    bind_builtin<BuiltinId::physx_add_actor_descriptor_resource_shapes, &physx_add_actor_descriptor_resource_shapes>(
        table);
    bind_builtin<BuiltinId::get_actor_shape_count, &get_actor_shape_count>(table);
    bind_builtin<BuiltinId::physx_cache_actor_resource, &physx_cache_actor_resource>(table);
    bind_builtin<BuiltinId::physx_cache_all_resources, &physx_cache_all_resources>(table);
    bind_builtin<BuiltinId::physx_get_resource_object_type, &physx_get_resource_object_type>(table);
    bind_builtin<BuiltinId::physx_get_mesh_resource_value, &physx_get_mesh_resource_value>(table);
}

}  // namespace zolt::physics
