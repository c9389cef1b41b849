// The physics resource as the engine checks it: what the tools write reads
// back, and each kind of broken resource is refused with a message naming
// the resource and the entry.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "physx_resource_test_support.h"
#include "zolt/physics/physics_resource_format.h"

namespace zolt::test {
namespace {

using namespace physics;

// Expected messages quote this id in hex, so a change here must also be made in the strings of
// both tests that look for 0x50090007.
constexpr uint32_t resource_id = 0x50090007;

// Entries: 1 box shape, 2 convex shape -> 4, 3 mesh shape -> 5, 4 hull, 5 floor.
std::vector<uint8_t> make_format_fixture() {
    // Call order fixes the entry numbers. The actor is entry 0, the three shapes take 1 to 3 and
    // the two meshes follow as 4 and 5, so the mesh shapes can name 4 and 5 before those meshes
    // are added.
    PhysicsResourceBuilder builder;
    builder.add_shape(make_resource_box({0.5f, 0.5f, 0.5f}, {0, 0, 1}, 3));
    builder.add_shape(make_resource_mesh_shape(resource_shape::convex, 4));
    builder.add_shape(make_resource_mesh_shape(resource_shape::triangle_mesh, 5));
    builder.add_mesh(CookedMeshKind::convex, make_box_corners({1, 1, 1}));
    builder.add_mesh(CookedMeshKind::triangle, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    // These are the shape entries the actor names. read_all reaches the other entries only through
    // this list, so a shape left out of it would go unread and its damage unnoticed.
    return builder.build({1, 2, 3});
}

// The table starts after the 4-byte entry count and gives each entry 8 bytes, offset first. Entry
// 2's record is at 4 + 2 * 8 = 20, with its length word at 24. The offset counts from the start of
// the resource, and nothing is range checked here, so it must be asked for before the table is
// damaged.
uint32_t entry_offset(const std::vector<uint8_t>& bytes, uint32_t entry) {
    uint32_t offset;
    std::memcpy(&offset, bytes.data() + 4 + entry * 8, 4);
    return offset;
}

// Overwrites four bytes in place and leaves the size alone. The caller keeps at + 4 within the
// vector.
void put_word(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// Reads everything the engine would: the table, the actor, its shapes and
// their meshes; the first refusal's message.
std::string read_all(const std::vector<uint8_t>& bytes) {
    const PhysicsResourceView view{resource_id, bytes.data(), static_cast<uint32_t>(bytes.size())};
    std::string error;
    std::vector<uint32_t> shapes;
    // The order matters: the actor is read only once the table has passed, so a table fault is the
    // one reported even when it would also break the actor.
    if (!check_physics_resource(view, &error) || !read_actor_entry(view, &shapes, &error)) {
        return error;
    }
    for (const uint32_t index : shapes) {
        ResourceShapeEntry shape;
        if (!read_shape_entry(view, index, &shape, &error)) {
            return error;
        }
        // A box carries its own size, so only the two mesh shape types follow mesh_entry. The
        // wanted kind comes from the shape, not from the mesh, which is how shape 2 pointed at
        // entry 5 ends in a refusal that names entry 5.
        CookedMesh mesh;
        if (shape.type == resource_shape::convex &&
            !read_cooked_mesh(view, shape.mesh_entry, CookedMeshKind::convex, &mesh, &error)) {
            return error;
        }
        if (shape.type == resource_shape::triangle_mesh &&
            !read_cooked_mesh(view, shape.mesh_entry, CookedMeshKind::triangle, &mesh, &error)) {
            return error;
        }
    }
    return "";
}

TEST(PhysicsResourceFormat, WrittenResourceReadsBack) {
    const std::vector<uint8_t> bytes = make_format_fixture();
    // Stops the test here, since the reads below mean nothing if the fixture itself is refused.
    ASSERT_EQ(read_all(bytes), "");
    const PhysicsResourceView view{resource_id, bytes.data(), static_cast<uint32_t>(bytes.size())};
    // One actor, three shapes and two meshes.
    EXPECT_EQ(get_physics_entry_count(view), 6u);
    EXPECT_EQ(get_physics_resource_type(view), actor_entry_kind);
    ResourceShapeEntry box;
    // The readers take a null error pointer when the caller wants no message; here that is used
    // only for reads that succeed.
    ASSERT_TRUE(read_shape_entry(view, 1, &box, nullptr));
    EXPECT_EQ(box.type, resource_shape::box);
    EXPECT_EQ(box.group, 3u);
    EXPECT_EQ(box.position.z, 1.0f);
    EXPECT_EQ(box.half_extents.y, 0.5f);
    CookedMesh floor;
    ASSERT_TRUE(read_cooked_mesh(view, 5, CookedMeshKind::triangle, &floor, nullptr));
    EXPECT_EQ(floor.indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(floor.vertices[1].x, 1.0f);
}

TEST(PhysicsResourceFormat, BrokenResourcesAreRefusedNamingTheEntry) {
    const float not_a_number = std::numeric_limits<float>::quiet_NaN();
    // damage edits a private copy of the fixture, and message is a fragment that must occur
    // somewhere in the refusal, not the whole text.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;
    };
    // Offsets inside a shape entry: type at 0, group at 4, the last orientation component at 32,
    // then at 36 the first half extent or the mesh entry. Vertices start at 12 in the hull and at
    // 20 in the triangle mesh. So 20 + 36 + 4 skips three 12-byte vertices and one index to reach
    // the triangle's second index, where 3 is the first value out of range for three vertices.
    const Case cases[] = {
        {"table past the end", [](auto& b) { put_word(b, 0, 1000); }, "0x50090007: an entry table"},
        {"entry past the end", [](auto& b) { put_word(b, 4 + 2 * 8 + 4, 100000); }, "entry 2: "},
        {"offset inside the table", [](auto& b) { put_word(b, 4 + 3 * 8, 8); }, "entry 3: "},
        {"actor names a missing shape", [](auto& b) { put_word(b, entry_offset(b, 0) + 8, 77); },
         "entry 0: shape 0 names entry 77"},
        {"not an actor entry", [](auto& b) { put_word(b, entry_offset(b, 0), 2); }, "entry 0: kind 2"},
        {"unknown shape type", [](auto& b) { put_word(b, entry_offset(b, 1), 4); }, "entry 1: shape type 4"},
        {"group of 32", [](auto& b) { put_word(b, entry_offset(b, 1) + 4, 32); }, "entry 1: group 32"},
        {"zero half extent", [](auto& b) { put_word(b, entry_offset(b, 1) + 36, 0); }, "entry 1: a size"},
        {"orientation not a unit", [](auto& b) { put_word(b, entry_offset(b, 1) + 32, 0); }, "entry 1: the local pose"},
        {"mesh entry outside the table", [](auto& b) { put_word(b, entry_offset(b, 2) + 36, 6); },
         "entry 2: mesh entry 6"},
        {"hull of a triangle mesh", [](auto& b) { put_word(b, entry_offset(b, 2) + 36, 5); },
         "entry 5: not a cooked convex"},
        {"NaN vertex",
         [not_a_number](auto& b) {
             // put_word takes whole words, so the float's bit pattern is copied out unchanged; a
             // numeric conversion of NaN to an integer would be undefined.
             uint32_t bits;
             std::memcpy(&bits, &not_a_number, 4);
             put_word(b, entry_offset(b, 4) + 12 + 4, bits);
         },
         "entry 4: vertex 0 is not finite"},
        {"triangle names a missing vertex", [](auto& b) { put_word(b, entry_offset(b, 5) + 20 + 36 + 4, 3); },
         "entry 5: triangle 0 names vertex 3"},
        {"zero triangles", [](auto& b) { put_word(b, entry_offset(b, 5) + 12, 0); }, "entry 5: a triangle mesh of 3"},
        {"counts past the entry", [](auto& b) { put_word(b, entry_offset(b, 5) + 8, 4); }, "entry 5: its counts"},
        {"hull of 3 points", [](auto& b) { put_word(b, entry_offset(b, 4) + 8, 3); }, "entry 4: a convex mesh of 3"},
        {"wrong version", [](auto& b) { put_word(b, entry_offset(b, 4) + 4, 2); }, "entry 4: convex mesh version 2"},
    };
    for (const Case& row : cases) {
        // A new fixture for each row keeps one row's damage from causing the next row's refusal.
        std::vector<uint8_t> bytes = make_format_fixture();
        row.damage(bytes);
        EXPECT_NE(read_all(bytes).find(row.message), std::string::npos) << row.name << ": " << read_all(bytes);
    }
    // Fewer bytes than the entry count itself.
    const PhysicsResourceView empty{resource_id, nullptr, 0};
    std::string error;
    // With a null pointer and size 0 the check has to refuse before it reads the count, and the
    // message must still carry the resource id.
    EXPECT_FALSE(check_physics_resource(empty, &error));
    EXPECT_NE(error.find("0x50090007"), std::string::npos);
}

// A cloth's resource: entry 0 its mesh, two triangles, the first two
// vertices attached.
std::vector<uint8_t> make_cloth_fixture() {
    // A unit square cut along the edge from vertex 0 to vertex 2. Only the tearable flag is set by
    // hand; the flag that announces per-vertex flags is expected to be there as well when the mesh
    // is read back.
    CookedMesh mesh;
    mesh.kind = CookedMeshKind::cloth;
    mesh.flags = cloth_mesh_flag_tearable;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    mesh.vertex_flags = {cloth_vertex_flag_attached, cloth_vertex_flag_attached, 0, 0};
    // The mesh is the only entry, so the table has a single record and the mesh begins at 4 + 8 =
    // 12, which the offsets in the cloth test rely on.
    return write_physics_resource({write_cooked_mesh(mesh)});
}

// Cloth has no actor or shape entry in front of it, so the mesh is read straight from entry 0 once
// the table has passed. The first refusal's message is returned.
std::string read_cloth(const std::vector<uint8_t>& bytes, CookedMesh* mesh) {
    const PhysicsResourceView view{resource_id, bytes.data(), static_cast<uint32_t>(bytes.size())};
    std::string error;
    if (!check_physics_resource(view, &error) || !read_cooked_mesh(view, 0, CookedMeshKind::cloth, mesh, &error)) {
        return error;
    }
    return "";
}

TEST(PhysicsResourceFormat, ClothMeshReadsBackAndBrokenOnesAreRefused) {
    CookedMesh mesh;
    ASSERT_EQ(read_cloth(make_cloth_fixture(), &mesh), "");
    EXPECT_EQ(mesh.flags, cloth_mesh_flag_tearable | cloth_mesh_flag_vertex_flags);
    EXPECT_EQ(mesh.vertex_flags, (std::vector<uint32_t>{1, 1, 0, 0}));
    EXPECT_EQ(mesh.indices.size(), 6u);
    const uint32_t infinity = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
    // The mesh starts after the count and one table record: magic, version,
    // vertex count, triangle count, flags, vertices, triangles, vertex flags.
    constexpr size_t mesh_at = 12, vertices_at = mesh_at + 20, triangles_at = vertices_at + 4 * 12,
                     flags_at = triangles_at + 6 * 4;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;
    };
    // With four vertices and two triangles, vertices start at 32, triangles at 80 and vertex flags
    // at 104. The bad index goes to 80 + 4 * 4 = 96, the fifth index, which is the second of
    // triangle 1. The infinite value lands at 32 + 2 * 12 + 8 = 64, the z of vertex 2. The flags
    // row keeps 0x101 and adds 0x40, giving the 0x141 the message must show.
    const Case cases[] = {
        {"more vertices than the entry holds", [](auto& b) { put_word(b, mesh_at + 8, 5); }, "entry 0: its counts"},
        {"no triangle", [](auto& b) { put_word(b, mesh_at + 12, 0); }, "entry 0: a cloth mesh of 4 vertices"},
        {"index outside the vertices", [](auto& b) { put_word(b, triangles_at + 4 * 4, 4); },
         "entry 0: triangle 1 names vertex 4 of 4"},
        {"infinite vertex", [infinity](auto& b) { put_word(b, vertices_at + 2 * 12 + 8, infinity); },
         "entry 0: vertex 2 is not finite"},
        {"unknown mesh flags", [](auto& b) { put_word(b, mesh_at + 16, 0x101 | 0x40); }, "cloth mesh flags 0x141"},
        {"unknown vertex flags", [](auto& b) { put_word(b, flags_at + 3 * 4, 2); }, "vertex 3 has unknown flags"},
        {"a triangle mesh", [](auto& b) { put_word(b, mesh_at, triangle_mesh_magic); }, "not a cooked cloth mesh"},
    };
    for (const Case& row : cases) {
        std::vector<uint8_t> bytes = make_cloth_fixture();
        row.damage(bytes);
        // The same mesh object is passed for each row; after a refusal only the message is looked
        // at, not what the mesh holds.
        const std::string error = read_cloth(bytes, &mesh);
        EXPECT_NE(error.find(row.message), std::string::npos) << row.name << ": " << error;
        // Some fragments above leave out the entry, so the resource id is checked separately for
        // each row.
        EXPECT_NE(error.find("0x50090007"), std::string::npos) << row.name;
    }
}

}  // namespace
}  // namespace zolt::test
