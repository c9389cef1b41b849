/*
 * Takes one valid navigation mesh in its packed byte form, breaks a fresh copy in one way per
 * table row, and expects the checker to refuse it with a message that names the mesh and the
 * broken rule. The good bytes' own table offsets tell the rows where to write. A second test hands
 * the builder polygons that it must turn down itself.
 */
#include "zolt/navigation/navigation_mesh_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/navigation_mesh_fixtures.h"

namespace zolt::navigation {
namespace {

using MeshBytes = std::vector<uint8_t>;

// Overwrites four bytes in place with no bounds check, so at + 4 must stay within bytes. The copy
// through memcpy also works at unaligned offsets.
void put_mesh_word(MeshBytes& bytes, uint32_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

void put_mesh_float(MeshBytes& bytes, uint32_t at, float value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

uint32_t get_mesh_word(const MeshBytes& bytes, uint32_t at) {
    return read_field<uint32_t>(bytes.data(), at);
}

// The groups are listed as 30 before 10 on purpose: the checker refuses unsorted groups, so the
// built mesh passes only if the builder has put them in order. The link joins waypoints 0 and 1,
// the two points, which makes 2 the first missing waypoint.
NavigationMeshDescription make_grouped_grid() {
    NavigationMeshDescription mesh = test::make_grid_navigation_mesh({4, 3, 1.0f, 0.0f, 1});
    mesh.points = {{{0.5f, 0.5f, 0}, 7}, {{3.5f, 2.5f, 0}, 9}};
    mesh.links = {{0, 1, 4.0f, 2, 3, 1, 0, 1, 1}};
    mesh.triangle_groups = {{30, {1, 2}}, {10, {0}}};
    mesh.node_groups = {{5, {0, 1}}};
    mesh.link_groups = {{2, {0}}};
    return mesh;
}

TEST(NavigationMeshData, BuiltMeshPassesAndBrokenOnesAreRefusedNamingTheMesh) {
    const MeshBytes good = test::build_mesh_bytes(12, make_grouped_grid());
    ASSERT_FALSE(good.empty());
    std::string error;
    // The undamaged mesh has to pass first, or the refusals below would prove nothing about the
    // damage.
    ASSERT_TRUE(check_navigation_mesh(12, good.data(), static_cast<uint32_t>(good.size()), &error)) << error;
    const uint32_t triangles = get_mesh_word(good, mesh_layout::triangle_offset);
    const uint32_t edges = get_mesh_word(good, mesh_layout::edge_offset);
    const uint32_t groups = get_mesh_word(good, mesh_layout::triangle_group_offset);
    const uint32_t cells = get_mesh_word(good, mesh_layout::cell_offset);
    struct Row {
        const char* name;
        // Edits the copy in place. The triangle table row also probes wraparound: 0xFFFFFFF0 plus
        // 16 is 0 in 32 bits, so a wrapped sum would seem to fit.
        std::function<void(MeshBytes&)> damage;
        const char* reason;
    } const rows[] = {
        {"short header", [](MeshBytes& m) { m.resize(100); }, "hold no header"},
        {"vertices past the end", [](MeshBytes& m) { put_mesh_word(m, mesh_layout::vertex_count, 1u << 28); },
         "do not fit"},
        {"triangle table past the end",
         [](MeshBytes& m) { put_mesh_word(m, mesh_layout::triangle_offset, 0xFFFFFFF0u); }, "do not fit"},
        {"count without a table", [](MeshBytes& m) { put_mesh_word(m, mesh_layout::corner_count, 3); },
         "without a table"},
        {"flat plane", [&](MeshBytes& m) { put_mesh_float(m, triangles + 8, 0.0f); }, "not above 0"},
        {"upside-down plane", [&](MeshBytes& m) { put_mesh_float(m, triangles + 8, -1.0f); }, "not above 0"},
        {"clockwise edges",
         [&](MeshBytes& m) {
             // Turn the whole mesh over in x: every outline runs clockwise.
             const uint32_t vertices = get_mesh_word(m, mesh_layout::vertex_offset);
             // Only x changes sign, while the stored edge normals stay as they were. An outline
             // (0,0), (1,0), (1,1) becomes (0,0), (-1,0), (-1,1), and its signed area goes from
             // 0.5 to -0.5.
             for (uint32_t v = 0; v < get_mesh_word(m, mesh_layout::vertex_count); ++v) {
                 put_mesh_float(m, vertices + 12 * v, -read_field<float>(m.data(), vertices + 12 * v));
             }
         },
         "normal"},
        {"edge normal turned",
         [&](MeshBytes& m) { put_mesh_float(m, edges + 4, -read_field<float>(m.data(), edges + 4)); }, "normal"},
        {"edge naming a missing vertex", [&](MeshBytes& m) { write_field<uint16_t>(m, edges + 8, 5000); },
         "joins vertices"},
        {"unsorted groups", [&](MeshBytes& m) { put_mesh_word(m, groups + 12, 1); }, "not sorted"},
        {"grid cell naming a missing triangle",
         [&](MeshBytes& m) {
             // A cell holds a position in the shared index table, not a triangle number, so the
             // bad number goes into the entry it leads to, 4 bytes per entry.
             const uint32_t first = get_mesh_word(m, cells + 8);
             put_mesh_word(m, get_mesh_word(m, mesh_layout::index_offset) + 4 * first, 999);
         },
         "names triangle 999"},
        {"grid past the end", [](MeshBytes& m) { put_mesh_word(m, mesh_layout::grid_rows, 100000); },
         "grid cells do not fit"},
        {"zero cell size", [](MeshBytes& m) { put_mesh_float(m, mesh_layout::inverse_cell_size, 0); }, "cell size"},
        {"more waypoints than the graph holds",
         [](MeshBytes& m) { put_mesh_word(m, mesh_layout::point_count, graph_node_capacity + 1); }, "graph holds"},
        {"link to a missing waypoint",
         [](MeshBytes& m) { put_mesh_word(m, get_mesh_word(m, mesh_layout::link_offset), 2); }, "link 0"},
        {"not-a-number origin", [](MeshBytes& m) { put_mesh_float(m, 0, NAN); }, "origin"},
    };
    for (const Row& row : rows) {
        MeshBytes broken = good;
        row.damage(broken);
        std::string reason;
        EXPECT_FALSE(check_navigation_mesh(12, broken.data(), static_cast<uint32_t>(broken.size()), &reason))
            << row.name;
        EXPECT_NE(reason.find("navigation mesh 12 (resource 0x000c000c)"), std::string::npos) << row.name << reason;
        // Matching the reason keeps a row from passing because some other rule refused the mesh.
        EXPECT_NE(reason.find(row.reason), std::string::npos) << row.name << ": " << reason;
    }
}

TEST(NavigationMeshData, BuilderRefusesPolygonsThatCannotShareEdges) {
    NavigationMeshDescription mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::vector<uint8_t> bytes;
    std::string error;
    // Counter-clockwise neighbours run their common edge in opposite directions, so a proper
    // partner would run 1 -> 0.
    mesh.polygons = {{{0, 1, 2}, 0}, {{0, 1, 3}, 0}};  // both run 0 -> 1
    EXPECT_FALSE(build_navigation_mesh(4, mesh, &bytes, &error));
    EXPECT_NE(error.find("shared badly"), std::string::npos) << error;
    // From (0,0) to (1,1) to (1,0) the cross product is 1 * 0 - 1 * 1 = -1, hence the wrong turn.
    mesh.polygons = {{{0, 2, 1}, 0}};  // clockwise
    EXPECT_FALSE(build_navigation_mesh(4, mesh, &bytes, &error));
    EXPECT_NE(error.find("navigation mesh 4"), std::string::npos) << error;
}

}  // namespace
}  // namespace zolt::navigation
