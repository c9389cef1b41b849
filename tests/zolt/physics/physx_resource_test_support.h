/*
 * Builds physics resources in memory, serves them from a pack on disk and turns them into actors
 * by the same builtin calls that scripts use. PhysicsResourceBuilder gathers encoded entries and
 * returns a resource's bytes. A fixture based on PhysXResourceWorld passes those bytes to
 * add_resource for each resource and then calls start once, which writes the pack and registers
 * the servers. After that, add_resource_actor can make actors from any resource in the pack.
 */
#pragma once
// The physics world with physics resources: a pack of key 0 written by the
// engine's own resource writer, the resource server over it, and the array
// and game servers that the queries write into.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physx_test_support.h"
#include "zolt/core/resources/resource_loader_test_support.h"
#include "zolt/core/script_objects/array_server.h"
#include "zolt/network/game_server.h"
#include "zolt/physics/physics_resource_format.h"

namespace zolt::test {

namespace resource_builtin {
constexpr uint32_t raycast_shape = 393, raycast_closest = 394, raycast_all = 395, overlap_sphere = 396,
                   overlap_box = 397, overlap_oriented_box = 398, overlap_capsule = 399, resource_type = 410,
                   set_gravity_enabled = 419, add_capsule = 427, add_convex = 428, add_triangle_mesh = 429,
                   add_selected_shapes = 430, add_resource_shapes = 431, shape_count = 432, cache_actor = 433,
                   cache_all = 434;
}  // namespace resource_builtin

// A physics resource: entries added from index 1 on, and the actor entry
// (entry 0) listing shapes when it is built.
class PhysicsResourceBuilder {
public:
    // Returns the index of the new entry. Because slot 0 is already taken, the first call returns
    // 1, and shapes refer to their meshes by these indices.
    uint32_t add(std::vector<uint8_t> entry) {
        entries_.push_back(std::move(entry));
        return static_cast<uint32_t>(entries_.size() - 1);
    }
    // Writes the vertices and indices as one cooked mesh entry. A convex hull is given by its
    // vertices alone, so its callers leave the indices empty.
    uint32_t add_mesh(physics::CookedMeshKind kind, std::vector<geometry::Vector3> vertices,
                      std::vector<uint32_t> indices = {}) {
        physics::CookedMesh mesh;
        mesh.kind = kind;
        mesh.vertices = std::move(vertices);
        mesh.indices = std::move(indices);
        return add(physics::write_cooked_mesh(mesh));
    }
    uint32_t add_shape(const physics::ResourceShapeEntry& shape) { return add(physics::write_shape_entry(shape)); }
    // Takes the entry indices of the shapes, in the order the actor is to have them. Slot 0 is
    // filled last because the list is not known until the shapes have been added.
    std::vector<uint8_t> build(const std::vector<uint32_t>& shapes) {
        entries_[0] = physics::write_actor_entry(shapes);
        return physics::write_physics_resource(entries_);
    }

private:
    // The 1 is a size here, not an element: the vector starts with one empty entry, which keeps
    // slot 0 free for the actor entry.
    std::vector<std::vector<uint8_t>> entries_{1};
};

inline physics::ResourceShapeEntry make_resource_box(const geometry::Vector3& half_extents,
                                                     const geometry::Vector3& position = {}, uint32_t group = 0) {
    physics::ResourceShapeEntry shape;
    shape.type = physics::resource_shape::box;
    shape.half_extents = half_extents;
    shape.position = position;
    shape.group = group;
    return shape;
}

// mesh_entry is what add_mesh returned, so the mesh has to be in the same builder before the shape
// is made.
inline physics::ResourceShapeEntry make_resource_mesh_shape(uint32_t type, uint32_t mesh_entry,
                                                            const geometry::Vector3& position = {}) {
    physics::ResourceShapeEntry shape;
    shape.type = type;
    shape.mesh_entry = mesh_entry;
    shape.position = position;
    return shape;
}

// The eight corners of a box.
inline std::vector<geometry::Vector3> make_box_corners(const geometry::Vector3& half) {
    std::vector<geometry::Vector3> corners;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the signs of x, y and z. For example, 5 is binary 101 and
        // gives (+x, -y, +z).
        corners.push_back({(i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z});
    }
    return corners;
}

// A square floor of two triangles per cell, at height z, facing up.
inline void make_floor_grid(float half_size, int cells, float z, std::vector<geometry::Vector3>* vertices,
                            std::vector<uint32_t>* indices) {
    // A half size of 20 with 8 cells gives a step of 5, with 9 * 9 = 81 vertices and 128
    // triangles. cells must be above 0, and the vertex vector must be empty on entry, because the
    // indices count from 0.
    const float step = 2.0f * half_size / static_cast<float>(cells);
    for (int y = 0; y <= cells; ++y) {
        for (int x = 0; x <= cells; ++x) {
            vertices->push_back(
                {-half_size + step * static_cast<float>(x), -half_size + step * static_cast<float>(y), z});
        }
    }
    const auto at = [cells](int x, int y) { return static_cast<uint32_t>(y * (cells + 1) + x); };
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            // Both triangles run counter-clockwise seen from above, which makes their normals
            // point to +z. With 8 cells a row holds 9 vertices, so the first cell gives 0, 1, 10
            // and 0, 10, 9.
            indices->insert(indices->end(), {at(x, y), at(x + 1, y), at(x + 1, y + 1)});
            indices->insert(indices->end(), {at(x, y), at(x + 1, y + 1), at(x, y + 1)});
        }
    }
}

class PhysXResourceWorld : public PhysXWorld {
protected:
    void TearDown() override {
        // Skips the servers when SetUp failed before start. Otherwise the instances are destroyed
        // while the resource server is still registered, and the base world is taken down last.
        if (started_) {
            servers::game_server.unregister_server();
            core::array_server.unregister_server();
            physics::physx_server.destroy_all_instances();
            core::resource_server.unregister_server();
        }
        PhysXWorld::TearDown();
    }

    void add_resource(uint32_t id, std::vector<uint8_t> bytes) {
        description_.resources.push_back(make_resource(id, std::move(bytes)));
    }
    // Writes the pack and registers the servers over it.
    void start() {
        // The pack and its list are on disk before the resource server is registered over them.
        // started_ is set at the end, once there is something for TearDown to undo.
        folder_.add_pack("physics.pack", description_);
        folder_.write_pack_list();
        core::resource_server.register_server();
        core::array_server.register_server();
        servers::game_server.register_server();
        started_ = true;
    }

    static core::ArrayObject* make_array() { return core::array_server.create_array(0); }

    // A static actor of the resource's shapes at the origin.
    static physics::PhysXActor* add_resource_actor(uint32_t resource, bool dynamic, const geometry::Vector3& at = {},
                                                   uint32_t group = 0xFFFFFFFF, float scale = 1.0f) {
        const uint32_t owner = call_builtin_words(builtin::acquire).word();
        if (dynamic) {
            call_builtin_words(builtin::set_dynamic, {owner, 1});
        }
        call_builtin_words(builtin::set_position, {owner, word(at.x), word(at.y), word(at.z)});
        call_builtin_words(resource_builtin::add_resource_shapes,
                           {owner, resource, word(1.0f), 0, group, 0, 0, 0, 0, 0, 0, word(1.0f), word(scale)});
        physics::PhysXActor* const actor = make_actor();
        // EXPECT is used because gtest's ASSERT macros need a function returning void. A failure
        // is recorded, and the actor is still returned.
        EXPECT_EQ(call_builtin_words(builtin::create_actor, {actor->get_handle(), 0, owner}).word(), 1u);
        call_builtin_words(builtin::release, {owner});
        return actor;
    }

private:
    PackFolder folder_;
    tools::PackDescription description_{0, io::pack_engine_version, {}};
    bool started_ = false;
};

}  // namespace zolt::test
