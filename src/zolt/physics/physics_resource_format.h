#pragma once
// The physics resource (ids 0x50090000 to 0x5009FFFF), read in place by the
// engine and written by the content builder; all fields little-endian:
//
//   u32 entry count n (written by our tools so that every index can be bounded)
//   n x {u32 offset from the start of the data, u32 size in bytes}
//   the entries
//
// Entry 0 is the actor entry: u32 kind 1, u32 shape count m, m x u32 index of
// a shape entry. A shape entry: u32 type (1 sphere, 2 box, 3 capsule, 5
// convex, 6 triangle mesh), u32 collision group, f32 x3 local position, f32 x4
// local orientation (x, y, z, w), then sphere f32 radius; box f32 x3 half
// extents; capsule f32 radius, f32 height; convex and triangle mesh u32 index
// of the cooked mesh entry.
//
// Cooked mesh entries are our own format, each u32 magic, u32 version 1, then
//   convex "ZCVX": u32 vertex count (4 to 256), vertex count x f32 x3; the
//     hull of the points is what collides;
//   triangle "ZTRI": u32 vertex count, u32 triangle count, u32 flags (bit 0:
//     per-triangle materials follow), vertices f32 x3, triangles u32 x3,
//     then u16 material per triangle when flagged;
//   cloth "ZCLT": as triangle, with flags bit 8 meaning tearable and bit 0
//     that a u32 of vertex flags per vertex follows the triangles (bit 0:
//     the vertex is attached). Entry 0 of a cloth's resource is its mesh.
//
// Nothing of a resource reaches the simulation unchecked: the checks below
// answer a message naming the resource and the entry for any index, offset,
// size or value that does not describe what it claims.
#include <cstdint>
#include <string>
#include <vector>

#include "libs/geometry/quaternion.h"
#include "libs/geometry/vector.h"

namespace zolt::physics {

constexpr uint32_t physics_resource_first_id = 0x50090000, physics_resource_last_id = 0x5009FFFF;
constexpr uint32_t physics_entry_table_offset = 4;
constexpr uint32_t physics_entry_record_size = 8;
constexpr uint32_t actor_entry_kind = 1;
constexpr uint32_t actor_entry_header_size = 8;
constexpr uint32_t shape_entry_header_size = 36;

namespace resource_shape {
constexpr uint32_t sphere = 1, box = 2, capsule = 3, convex = 5, triangle_mesh = 6;
}  // namespace resource_shape

// Four ASCII bytes as the little-endian word they read as.
constexpr uint32_t make_magic(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr uint32_t convex_mesh_magic = make_magic('Z', 'C', 'V', 'X');
constexpr uint32_t triangle_mesh_magic = make_magic('Z', 'T', 'R', 'I');
constexpr uint32_t cloth_mesh_magic = make_magic('Z', 'C', 'L', 'T');
constexpr uint32_t cooked_mesh_version = 1;
constexpr uint32_t convex_mesh_minimum_vertices = 4;
constexpr uint32_t convex_mesh_maximum_vertices = 256;
constexpr uint32_t triangle_mesh_flag_materials = 0x1;
constexpr uint32_t cloth_mesh_flag_tearable = 0x100;
constexpr uint32_t cloth_mesh_flag_vertex_flags = 0x1;
constexpr uint32_t cloth_vertex_flag_attached = 0x1;
// Keeps every size computation inside 32 bits.
constexpr uint32_t mesh_maximum_vertices = 1u << 24, mesh_maximum_triangles = 1u << 24;

enum class CookedMeshKind : uint32_t { convex = 0, triangle = 1, cloth = 2 };

struct PhysicsEntry {
    uint32_t offset;
    uint32_t size;
};

struct ResourceShapeEntry {
    uint32_t type = resource_shape::sphere;
    uint32_t group = 0;
    geometry::Vector3 position;
    geometry::Quaternion orientation = geometry::identity_quaternion();
    float radius = 0.0f;
    float height = 0.0f;
    geometry::Vector3 half_extents;
    uint32_t mesh_entry = 0;
};

struct CookedMesh {
    CookedMeshKind kind = CookedMeshKind::convex;
    uint32_t flags = 0;
    std::vector<geometry::Vector3> vertices;
    std::vector<uint32_t> indices;  // three per triangle
    std::vector<uint16_t> materials;
    // Cloth: empty, or one per vertex.
    std::vector<uint32_t> vertex_flags;
};

// A view of a resource's bytes; every read goes through the checks.
struct PhysicsResourceView {
    uint32_t id = 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// The entry table fits the resource and every entry lies inside it.
bool check_physics_resource(const PhysicsResourceView& resource, std::string* error);
uint32_t get_physics_entry_count(const PhysicsResourceView& resource);
PhysicsEntry get_physics_entry(const PhysicsResourceView& resource, uint32_t index);
// The first word of entry 0; 0 when the resource has no entry of 4 bytes.
uint32_t get_physics_resource_type(const PhysicsResourceView& resource);

// Entry 0 as an actor entry: its shape entry indices, each inside the table.
bool read_actor_entry(const PhysicsResourceView& resource, std::vector<uint32_t>* shapes, std::string* error);
// A shape entry with finite values, sizes above 0, a unit orientation, a
// group below 32 and, for meshes, a mesh entry index inside the table.
bool read_shape_entry(const PhysicsResourceView& resource, uint32_t index, ResourceShapeEntry* shape,
                      std::string* error);
// A cooked mesh entry of the kind: the magic and version, counts that fill
// the entry exactly, finite vertices, triangle indices below the vertex
// count, at least one triangle, for convex meshes 4 to 256 vertices, and for
// cloth only known flags.
bool read_cooked_mesh(const PhysicsResourceView& resource, uint32_t index, CookedMeshKind kind, CookedMesh* mesh,
                      std::string* error);

// Writing, for the tools and the tests.
std::vector<uint8_t> write_cooked_mesh(const CookedMesh& mesh);
std::vector<uint8_t> write_actor_entry(const std::vector<uint32_t>& shapes);
std::vector<uint8_t> write_shape_entry(const ResourceShapeEntry& shape);
// The entry count, the table and the entries in order.
std::vector<uint8_t> write_physics_resource(const std::vector<std::vector<uint8_t>>& entries);

}  // namespace zolt::physics
