#pragma once
// Dynamic obstacles (server type 48, 200 of them): boxes that move with a
// placement (a door, a crate) and block paths while a navigational context
// lists them. Their four corners become corner waypoints of the navigation
// graph, inserted lazily by the searches and queries that need them and
// removed whenever the box moves, turns, resizes or changes layer. The
// search tests nodes and edges against the box in its own space, where it
// is the cube [-1, 1]^3. Main thread only.
#include <cstdint>
#include <vector>

#include "libs/geometry/quaternion.h"
#include "libs/geometry/vector.h"
#include "zolt/core/object_server/pooled_server.h"
#include "zolt/navigation/navigation_graph.h"

namespace zolt::navigation {

class NavigationalMesh;

constexpr uint32_t dynamic_obstacle_capacity = 200;
constexpr uint32_t obstacle_corner_count = 4;
// How far a corner's standing point keeps off the box, in x and y.
constexpr float obstacle_corner_clearance = 0.02f;

struct ObstacleCorner {
    geometry::Vector3 standing;
    geometry::Vector3 wall;
    float direction[2] = {};
    float normal1[2] = {};
    float normal2[2] = {};
    uint32_t triangle = no_triangle;
    // Null when no mesh lies under the corner.
    GraphNode* node = nullptr;
    // The corner's permanent edges to the waypoints of its triangle, chained
    // through their ring links.
    GraphEdge* edges = nullptr;

    bool is_open() const { return node != nullptr && node->closure == 0; }
};

// The box as seen from the world: T(p) = Rz(-yaw)(p - centre) / half size.
struct ObstacleBox {
    geometry::Vector3 centre;
    float cos_yaw = 1, sin_yaw = 0;
    geometry::Vector3 inverse_half{1, 1, 1};

    geometry::Vector3 to_box(const geometry::Vector3& p) const;
    bool contains(const geometry::Vector3& p) const;
    bool segment_touches(const geometry::Vector3& p, const geometry::Vector3& q) const;
};

class DynamicObstacle final : public core::ServerObject {
public:
    void initialize(uint32_t argument) override;
    void finalize() override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;
    bool get_property(uint32_t id, core::Property& out) const override;
    bool set_property(uint32_t id, const core::Property& value) override;

    void attach_placement(core::ObjectHandle placement);
    // Follows the placement when it changed since last seen.
    void update_from_placement();
    void set_position(const geometry::Vector3& position);
    void set_yaw(float turns);
    void set_extents(const geometry::Vector3& extents);
    void set_layer(int32_t layer);
    geometry::Vector3 get_position() {
        update_from_placement();
        return position_;
    }
    float get_yaw() {
        update_from_placement();
        return yaw_;
    }
    geometry::Quaternion get_orientation();
    const geometry::Vector3& get_extents() const { return extents_; }
    int32_t get_layer() const { return layer_; }

    bool contains(const geometry::Vector3& point) const { return box_.contains(point); }
    bool segment_touches(const geometry::Vector3& p, const geometry::Vector3& q) const {
        return box_.segment_touches(p, q);
    }

    void insert_corners();
    void remove_corners();
    bool are_corners_inserted() const { return inserted_ != 0; }
    ObstacleCorner& get_corner(uint32_t i) { return corners_[i]; }
    // Min x, min y, max x, max y of the corners' standing points.
    const float* get_rectangle() const { return rectangle_; }

    // Sets or clears one obstacle bit on the waypoints and links of the
    // mesh's cells under the rectangle.
    void mark_cells(const NavigationalMesh& mesh, uint32_t bit, bool set) const;
    static void mark_cells(const NavigationalMesh& mesh, const float rectangle[4], uint32_t bit, bool set);
    // Reopens every corner, then closes those standing inside any of others.
    void reset_corners(DynamicObstacle* const* others, uint32_t count);
    // The corners' permanent edges join the running search both ways.
    void link_corner_edges(uint32_t mask, bool all_states_zero);
    // Edges between a node and the corners it sees; false when the
    // temporary capacity ran out.
    bool link_node_to_corners(GraphNode* node, bool from, bool towards, uint32_t mask);

private:
    void rebuild_box();

    geometry::Vector3 position_;
    geometry::Vector3 extents_;
    core::ObjectHandle placement_ = 0;
    uint32_t change_count_seen_ = 0;
    float yaw_ = 0;
    int32_t layer_ = 0;
    uint8_t inserted_ = 0;
    ObstacleBox box_;
    float rectangle_[4] = {};
    ObstacleCorner corners_[obstacle_corner_count];
};

// Two corners with open nodes: a temporary edge the way their triangle
// states allow (both ways when equal). With the test, only when each sees
// the other. False when the temporary capacity ran out.
bool link_corners(ObstacleCorner& x, ObstacleCorner& y, bool test_visibility);

class DynamicObstacleServer final : public core::PooledServer<DynamicObstacle, dynamic_obstacle_capacity> {
public:
    DynamicObstacleServer() : PooledServer(core::server_type::dynamic_obstacle) {}

    const char* get_name() const override { return "DynamicObstacleServer"; }
    // The debug draw's view of obstacles comes and goes with the server.
    void register_server() override;
    void unregister_server() override;

    DynamicObstacle* create_obstacle() { return static_cast<DynamicObstacle*>(create_object_internal(0)); }
    // Null unless the handle names a live obstacle.
    DynamicObstacle* find(core::ObjectHandle handle);
    // When a mesh goes, no corner may keep a node or edge on it.
    void remove_all_corners();

    // While a search runs, corners that are removed leave the graph only
    // when it ends: the search may hold their nodes in its open list and
    // routes. Until then they stay closed.
    void set_search_running(bool running);
    bool is_search_running() const { return search_running_; }
    void retire(GraphNode* node, GraphEdge* edges);

private:
    bool search_running_ = false;
    std::vector<GraphNode*> retired_nodes_;
    std::vector<GraphEdge*> retired_edges_;
};

extern DynamicObstacleServer dynamic_obstacle_server;

}  // namespace zolt::navigation
