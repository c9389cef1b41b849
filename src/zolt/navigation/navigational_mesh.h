#pragma once
// Navigation meshes (server type 50, 10 of them): one walkable part of a
// level, read in place from the resource of its mesh number. What changes at
// run time lives beside the resource, never in it: each triangle's state and
// three closure counters, and the graph slots of the mesh's corners, points
// and links. The server keeps a table of 200 meshes by number, answers the
// queries that span all meshes of a layer, and carries the navigation graph
// in its saved record. Main thread only.
#include <cstdint>
#include <vector>

#include "zolt/core/object_server/pooled_server.h"
#include "zolt/navigation/navigation_graph.h"
#include "zolt/navigation/navigation_location.h"
#include "zolt/navigation/navigation_mesh_queries.h"

namespace zolt::navigation {

constexpr uint32_t navigational_mesh_capacity = 10;

class NavigationalMesh final : public core::ServerObject {
public:
    void initialize(uint32_t mesh_number) override;
    void finalize() override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;
    void resources_moved() override;

    int32_t get_number() const { return number_; }
    int32_t get_layer() const { return surface_.view.get_layer(); }
    const NavigationMeshView& get_view() const { return surface_.view; }
    const MeshSurface& get_surface() const { return surface_; }
    uint32_t get_triangle_state(uint32_t triangle) const { return triangle < states_.size() ? states_[triangle] : 0; }
    uint8_t get_triangle_counter(uint32_t triangle, uint32_t counter) const;
    uint32_t get_waypoint_node_slot(uint32_t waypoint) const {
        return waypoint < waypoint_nodes_.size() ? waypoint_nodes_[waypoint] : 0xFFFFFFFFu;
    }
    uint32_t get_link_edge_slot(uint32_t link) const {
        return link < link_edges_.size() ? link_edges_[link] : 0xFFFFFFFFu;
    }

    NavigationLocation locate(const geometry::Vector3& point);
    // The location and its distance in x and y.
    NavigationLocation find_nearest_in_box(const geometry::Vector3& point, float half_size, float height_limit,
                                           uint32_t state_limit, float* distance = nullptr);
    NavigationLocation find_nearest_reachable(uint32_t start_triangle, const geometry::Vector3& target,
                                              float distance_bound, uint32_t state_limit);

    // Whether the point lies inside the triangle in x and y.
    bool contains(uint32_t triangle, const geometry::Vector3& point) const;
    // False unless both locations are on this mesh.
    bool walk_straight(const NavigationLocation& from, const NavigationLocation& to, bool keep_start_state) const;
    // In the world; zero for a triangle or corner the mesh lacks.
    geometry::Vector3 get_triangle_vertex(uint32_t triangle, uint32_t i) const;
    geometry::Vector4 get_triangle_plane(uint32_t triangle) const;

    int32_t find_point_index(uint32_t id) const;
    int32_t find_triangle_group(uint32_t id) const;
    int32_t find_node_group(uint32_t id) const;
    int32_t find_link_group(uint32_t id) const;
    // Counter 0, 1 or 2; anything else and index -1 do nothing.
    void close_triangle_group(int32_t index, uint32_t counter) { change_triangle_group(index, counter, 1); }
    void open_triangle_group(int32_t index, uint32_t counter) { change_triangle_group(index, counter, -1); }
    void close_node_group(int32_t index) { change_node_group(index, 1); }
    void open_node_group(int32_t index) { change_node_group(index, -1); }
    void close_link_group(int32_t index) { change_link_group(index, 1); }
    void open_link_group(int32_t index) { change_link_group(index, -1); }

private:
    bool open_data();
    void reset_states();
    void change_triangle(uint32_t triangle, uint32_t counter, int delta);
    void change_triangle_group(int32_t index, uint32_t counter, int delta);
    void change_node_group(int32_t index, int delta);
    void change_link_group(int32_t index, int delta);
    void create_graph_content();
    void fill_waypoint_node(GraphNode* node, uint32_t waypoint);
    void fill_link_edge(GraphEdge* edge, uint32_t link);
    void release_graph_content();
    NavigationLocation to_location(const MeshHit& hit);

    int32_t number_ = -1;
    core::ObjectHandle resource_ = 0;
    MeshSurface surface_;
    std::vector<uint8_t> states_;
    // Three counters a triangle, and whether any was touched.
    std::vector<uint8_t> counters_;
    std::vector<uint8_t> changed_;
    std::vector<uint8_t> marks_;
    std::vector<uint32_t> waypoint_nodes_;
    std::vector<uint32_t> link_edges_;
};

// The cost of moving between two locations: their distance, raised when
// either triangle is closed.
float get_location_distance(const NavigationLocation& a, const NavigationLocation& b);

class NavigationalMeshServer final : public core::PooledServer<NavigationalMesh, navigational_mesh_capacity> {
public:
    NavigationalMeshServer() : PooledServer(core::server_type::navigational_mesh) {}

    const char* get_name() const override { return "NavigationalMeshServer"; }
    // The debug draw's view of the meshes comes and goes with the server.
    void register_server() override;
    void unregister_server() override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;
    uint32_t get_memory_size() const override;

    NavigationalMesh* create_mesh(uint32_t mesh_number) {
        return static_cast<NavigationalMesh*>(create_object_internal(mesh_number));
    }
    NavigationalMesh* get_mesh(uint32_t mesh_number) const {
        return mesh_number < navigation_mesh_number_count ? table_[mesh_number] : nullptr;
    }
    // Registration by number; false when another mesh holds it.
    bool register_mesh(uint32_t mesh_number, NavigationalMesh* mesh);
    void unregister_mesh(uint32_t mesh_number, NavigationalMesh* mesh);

    // The hint mesh first when it has the layer, then every other mesh of
    // the layer in live order.
    NavigationLocation locate_point(NavigationalMesh* hint, int32_t layer, const geometry::Vector3& point);
    // Each later mesh must find something at least as near in x and y.
    NavigationLocation find_nearest_location(const geometry::Vector3& point, int32_t layer, float half_size,
                                             float height_limit, uint32_t state_limit);

    void close_triangle_group_everywhere(uint32_t id, uint32_t counter);
    void open_triangle_group_everywhere(uint32_t id, uint32_t counter);
    void close_node_group_everywhere(uint32_t id);
    void open_node_group_everywhere(uint32_t id);
    void close_link_group_everywhere(uint32_t id);
    void open_link_group_everywhere(uint32_t id);

private:
    NavigationalMesh* table_[navigation_mesh_number_count] = {};
};

extern NavigationalMeshServer navigational_mesh_server;

}  // namespace zolt::navigation
