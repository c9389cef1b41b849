#pragma once
// The navigation mesh resource (0x000C0000 | mesh number), read in place:
// vertices, edges, convex cells ("triangles" of up to 32 edges, counter-
// clockwise seen from +z), corners, points, links, groups and a uniform grid
// of cells listing what overlaps them, all at 32-bit offsets from the start
// of the resource. Little-endian fields read through memcpy, as records need
// not be aligned. The engine never writes into the resource: the origin is
// applied by moving query points into the mesh's own frame, and what changes
// at run time (triangle counters, graph references) lives beside it.
// The check here is what the engine, the content tools and the fuzzer share:
// data that passes it can be read without further bounds tests.
// Plain data; any thread.
#include <cstdint>
#include <string>

#include "libs/geometry/vector.h"
#include "libs/io/little_endian_fields.h"

namespace zolt::navigation {

constexpr uint32_t navigation_mesh_resource_base = 0x000C0000;
// Mesh numbers index a table of 200.
constexpr uint32_t navigation_mesh_number_count = 200;

constexpr uint32_t get_navigation_mesh_id(uint32_t mesh_number) {
    return navigation_mesh_resource_base | mesh_number;
}

constexpr uint32_t no_triangle = 0xFFFF;
constexpr uint32_t max_triangle_edges = 32;

// Capacities of the graph that every mesh's waypoints and links go into.
constexpr uint32_t graph_node_capacity = 10000;
constexpr uint32_t graph_edge_capacity = 30000;

namespace mesh_layout {
constexpr uint32_t header_size = 124;
constexpr uint32_t origin = 0, layer = 12;
constexpr uint32_t vertex_offset = 16, edge_offset = 20, triangle_offset = 24, corner_offset = 28, point_offset = 32,
                   link_offset = 36, index_offset = 40, triangle_group_offset = 44, node_group_offset = 48,
                   link_group_offset = 52, cell_offset = 56;
constexpr uint32_t vertex_count = 60, edge_count = 64, triangle_count = 68, corner_count = 72, point_count = 76,
                   link_count = 80, index_count = 84, triangle_group_count = 88, node_group_count = 92,
                   link_group_count = 96, grid_columns = 100, grid_rows = 104;
constexpr uint32_t cell_size = 108, inverse_cell_size = 112, grid_origin = 116;

constexpr uint32_t vertex_size = 12, edge_size = 20, triangle_size = 36, corner_size = 56, point_size = 24,
                   link_size = 28, index_size = 4, group_size = 12, cell_size_bytes = 20;
}  // namespace mesh_layout

struct MeshEdge {
    // Points from the side-0 triangle towards the side-1 triangle.
    float nx = 0, ny = 0;
    uint16_t a = 0, b = 0;
    uint16_t side0 = 0, side1 = 0;
    uint8_t position0 = 0, position1 = 0;
    uint8_t ignore_for_containment = 0;
};

struct MeshTriangle {
    geometry::Vector4 plane;
    uint32_t side_bits = 0;
    uint32_t first_waypoint = 0;
    uint16_t waypoint_count = 0;
    uint16_t first_edge = 0;
    uint8_t edge_count = 0;
    uint8_t state = 0;
    uint8_t counters[3] = {};
};

struct MeshCorner {
    geometry::Vector3 standing;
    geometry::Vector3 wall;
    float direction[2] = {};
    float normal1[2] = {};
    float normal2[2] = {};
    uint32_t triangle = no_triangle;
};

struct MeshPoint {
    geometry::Vector3 position;
    uint32_t triangle = no_triangle;
    uint32_t id = 0;
};

struct MeshLink {
    uint32_t waypoint_a = 0, waypoint_b = 0;
    float cost = 0;
    uint32_t kind = 0, data = 0;
    uint8_t bidirectional = 0, obstacle_exempt = 0, check_states = 0, walk_test = 0;
};

struct MeshGroup {
    uint32_t id = 0, first = 0, count = 0;
};

struct MeshCell {
    uint32_t first_waypoint = 0, first_link = 0, first_triangle = 0;
    uint16_t waypoint_count = 0, link_count = 0, triangle_count = 0;
};

// The header's tables over resource bytes that passed the check. Positions
// read here are in the mesh's own frame (before the origin).
class NavigationMeshView {
public:
    NavigationMeshView() = default;
    explicit NavigationMeshView(const uint8_t* data);

    const uint8_t* get_data() const { return data_; }
    geometry::Vector3 get_origin() const { return origin_; }
    int32_t get_layer() const { return layer_; }
    uint32_t get_vertex_count() const { return vertex_count_; }
    uint32_t get_edge_count() const { return edge_count_; }
    uint32_t get_triangle_count() const { return triangle_count_; }
    uint32_t get_corner_count() const { return corner_count_; }
    uint32_t get_point_count() const { return point_count_; }
    uint32_t get_waypoint_count() const { return corner_count_ + point_count_; }
    uint32_t get_link_count() const { return link_count_; }
    uint32_t get_triangle_group_count() const { return triangle_group_count_; }
    uint32_t get_node_group_count() const { return node_group_count_; }
    uint32_t get_link_group_count() const { return link_group_count_; }
    uint32_t get_grid_columns() const { return columns_; }
    uint32_t get_grid_rows() const { return rows_; }
    float get_cell_size() const { return cell_size_; }
    float get_inverse_cell_size() const { return inverse_cell_size_; }
    float get_grid_origin_x() const { return grid_x_; }
    float get_grid_origin_y() const { return grid_y_; }

    geometry::Vector3 get_vertex(uint32_t index) const {
        const uint8_t* const at = vertices_ + index * mesh_layout::vertex_size;
        return {read_field<float>(at, 0), read_field<float>(at, 4), read_field<float>(at, 8)};
    }
    float get_vertex_x(uint32_t index) const { return read_field<float>(vertices_, index * mesh_layout::vertex_size); }
    float get_vertex_y(uint32_t index) const {
        return read_field<float>(vertices_, index * mesh_layout::vertex_size + 4);
    }
    // The queries' hot reads are inline: each compiles to a few loads.
    MeshEdge get_edge(uint32_t index) const {
        const uint8_t* const at = edges_ + index * mesh_layout::edge_size;
        MeshEdge edge;
        edge.nx = read_field<float>(at, 0);
        edge.ny = read_field<float>(at, 4);
        edge.a = read_field<uint16_t>(at, 8);
        edge.b = read_field<uint16_t>(at, 10);
        edge.side0 = read_field<uint16_t>(at, 12);
        edge.side1 = read_field<uint16_t>(at, 14);
        edge.position0 = at[16];
        edge.position1 = at[17];
        edge.ignore_for_containment = at[18];
        return edge;
    }
    MeshTriangle get_triangle(uint32_t index) const;
    geometry::Vector4 get_plane(uint32_t triangle) const {
        const uint8_t* const at = triangles_ + triangle * mesh_layout::triangle_size;
        return {read_field<float>(at, 0), read_field<float>(at, 4), read_field<float>(at, 8),
                read_field<float>(at, 12)};
    }
    uint32_t get_side_bits(uint32_t triangle) const {
        return read_field<uint32_t>(triangles_, triangle * mesh_layout::triangle_size + 16);
    }
    uint32_t get_first_edge(uint32_t triangle) const {
        return read_field<uint16_t>(triangles_, triangle * mesh_layout::triangle_size + 26);
    }
    uint32_t get_edge_count_of(uint32_t triangle) const {
        return triangles_[triangle * mesh_layout::triangle_size + 28];
    }
    MeshCorner get_corner(uint32_t index) const;
    MeshPoint get_point(uint32_t index) const;
    MeshLink get_link(uint32_t index) const;
    MeshGroup get_triangle_group(uint32_t index) const { return read_group(triangle_groups_, index); }
    MeshGroup get_node_group(uint32_t index) const { return read_group(node_groups_, index); }
    MeshGroup get_link_group(uint32_t index) const { return read_group(link_groups_, index); }
    MeshCell get_cell(uint32_t index) const {
        const uint8_t* const at = cells_ + index * mesh_layout::cell_size_bytes;
        MeshCell cell;
        cell.first_waypoint = read_field<uint32_t>(at, 0);
        cell.first_link = read_field<uint32_t>(at, 4);
        cell.first_triangle = read_field<uint32_t>(at, 8);
        cell.waypoint_count = read_field<uint16_t>(at, 12);
        cell.link_count = read_field<uint16_t>(at, 14);
        cell.triangle_count = read_field<uint16_t>(at, 16);
        return cell;
    }
    uint32_t get_index(uint32_t entry) const { return read_field<uint32_t>(indices_, entry * mesh_layout::index_size); }

private:
    static MeshGroup read_group(const uint8_t* table, uint32_t index);

    const uint8_t* data_ = nullptr;
    const uint8_t* vertices_ = nullptr;
    const uint8_t* edges_ = nullptr;
    const uint8_t* triangles_ = nullptr;
    const uint8_t* corners_ = nullptr;
    const uint8_t* points_ = nullptr;
    const uint8_t* links_ = nullptr;
    const uint8_t* indices_ = nullptr;
    const uint8_t* triangle_groups_ = nullptr;
    const uint8_t* node_groups_ = nullptr;
    const uint8_t* link_groups_ = nullptr;
    const uint8_t* cells_ = nullptr;
    geometry::Vector3 origin_;
    int32_t layer_ = 0;
    uint32_t vertex_count_ = 0, edge_count_ = 0, triangle_count_ = 0, corner_count_ = 0, point_count_ = 0,
             link_count_ = 0, triangle_group_count_ = 0, node_group_count_ = 0, link_group_count_ = 0;
    uint32_t columns_ = 0, rows_ = 0;
    float cell_size_ = 2.0f, inverse_cell_size_ = 0.5f;
    float grid_x_ = 0, grid_y_ = 0;
};

// False with a message naming the mesh number and what does not fit.
bool check_navigation_mesh(uint32_t mesh_number, const uint8_t* data, uint32_t size, std::string* error);

}  // namespace zolt::navigation
