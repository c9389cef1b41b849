#pragma once
// The navigation graph resource, read in place: links between places
// (possibly on different meshes) with their two endpoints, connections
// between link endpoints, per-mesh lists of the links attached to each mesh
// number, and groups of links. Little-endian at 32-bit offsets from the
// start of the resource. The check is shared by the engine and the fuzzer.
// Plain data; any thread.
#include <cstdint>
#include <string>

#include "libs/geometry/vector.h"
#include "libs/io/little_endian_fields.h"

namespace zolt::navigation {

namespace graph_layout {
constexpr uint32_t header_size = 36;
constexpr uint32_t link_offset = 0, connection_offset = 4, mesh_entry_offset = 8, group_offset = 12, index_offset = 16,
                   link_count = 20, connection_count = 24, index_count = 28, group_count = 32;
constexpr uint32_t link_size = 60, connection_size = 16, mesh_entry_size = 16, group_size = 12, index_size = 4;
// The per-mesh table, when present, has an entry for every mesh number.
constexpr uint32_t mesh_entry_count = 200;
}  // namespace graph_layout

// Links index a table of this many.
constexpr uint32_t graph_link_capacity = 10000;

struct GraphLinkRecord {
    geometry::Vector3 endpoints[2];
    uint32_t meshes[2] = {};
    uint32_t triangles[2] = {};
    uint32_t points[2] = {};
    float cost = 0;
    uint32_t data = 0;
    uint8_t bidirectional = 0;
    uint8_t obstacle_test = 0;
};

struct GraphConnectionRecord {
    uint32_t links[2] = {};
    float cost = 0;
    uint8_t bidirectional = 0;
    uint8_t endpoints[2] = {};
};

struct GraphListRecord {
    uint32_t id = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};

class NavigationGraphView {
public:
    explicit NavigationGraphView(const uint8_t* data) : data_(data) {}
    uint32_t get_link_count() const { return read_field<uint32_t>(data_, graph_layout::link_count); }
    uint32_t get_connection_count() const { return read_field<uint32_t>(data_, graph_layout::connection_count); }
    uint32_t get_group_count() const { return read_field<uint32_t>(data_, graph_layout::group_count); }
    bool has_mesh_entries() const { return read_field<uint32_t>(data_, graph_layout::mesh_entry_offset) != 0; }
    GraphLinkRecord get_link(uint32_t index) const;
    GraphConnectionRecord get_connection(uint32_t index) const;
    // Id 0 for mesh entries.
    GraphListRecord get_mesh_entry(uint32_t mesh_number) const;
    GraphListRecord get_group(uint32_t index) const;
    uint32_t get_index(uint32_t entry) const;

private:
    const uint8_t* data_;
};

// False with a message naming the resource and what does not fit.
bool check_navigation_graph(uint32_t resource_id, const uint8_t* data, uint32_t size, std::string* error);

}  // namespace zolt::navigation
