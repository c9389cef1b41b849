#pragma once
// Navigational contexts (server type 49, 100 of them): a script's path
// query of up to 10 starts, one goal and up to 32 obstacle boxes on one
// mesh layer. The server runs the program's single active search on one
// context at a time, either over the long-range graph or locally on the
// meshes around the obstacles, stepped by scripts within a budget and then
// written into a path. A context is busy, and cannot change, from the start
// of its search until the search is finished. A saved game keeps which
// context was being searched and starts its search again on load, so that
// it finishes with the same path. Main thread only.
#include <cstdint>

#include "libs/geometry/vector.h"
#include "zolt/core/object_server/pooled_server.h"
#include "zolt/navigation/navigation_location.h"
#include "zolt/navigation/path_search.h"

namespace zolt::navigation {

class DynamicObstacle;
class Path;

constexpr uint32_t navigational_context_capacity = 100;
constexpr uint32_t context_start_capacity = 10;
constexpr uint32_t all_obstacle_bits = 0xFFFFFFFF;

class NavigationalContext final : public core::ServerObject {
public:
    void initialize(uint32_t argument) override;
    void finalize() override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;
    bool get_property(uint32_t id, core::Property& out) const override;
    bool set_property(uint32_t id, const core::Property& value) override;

    bool is_busy() const { return busy_ != 0; }
    bool leaves_obstacles() const { return leave_obstacles_ != 0; }
    int32_t get_layer() const { return layer_; }
    uint32_t get_start_count() const { return start_count_; }
    uint32_t get_goal_count() const { return goal_count_; }
    uint32_t get_obstacle_count() const { return obstacle_count_; }
    const NavigationLocation& get_start(uint32_t i) const { return starts_[i]; }
    const NavigationLocation& get_goal() const { return goal_; }
    // Null when the obstacle listed there has gone.
    DynamicObstacle* get_obstacle(uint32_t i) const;

    void clear_start_locations();
    void clear_goal_location();
    void clear_obstacles();
    // The index, or -1 when refused.
    int32_t add_start_location(const NavigationLocation& location);
    int32_t set_goal_location(const NavigationLocation& location);
    int32_t add_obstacle(DynamicObstacle* obstacle);

    // Bit i set when the point lies inside obstacle i, as last placed.
    uint32_t get_obstacles_at(const geometry::Vector3& point) const;
    // Each obstacle's box goes where its placement stands now.
    void follow_obstacle_placements();
    bool is_segment_blocked(const geometry::Vector3& p, const geometry::Vector3& q, uint32_t mask) const;
    void insert_obstacle_corners();

private:
    friend class NavigationalContextServer;

    uint8_t leave_obstacles_ = 1;
    int32_t layer_ = 0;
    NavigationLocation starts_[context_start_capacity];
    NavigationLocation goal_;
    core::ObjectHandle obstacles_[search_obstacle_capacity] = {};
    uint32_t start_count_ = 0;
    uint32_t goal_count_ = 0;
    uint32_t obstacle_count_ = 0;
    uint8_t busy_ = 0;
};

class NavigationalContextServer final : public core::PooledServer<NavigationalContext, navigational_context_capacity> {
public:
    NavigationalContextServer() : PooledServer(core::server_type::navigational_context) {}

    const char* get_name() const override { return "NavigationalContextServer"; }
    void unregister_server() override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;

    NavigationalContext* create_context() { return static_cast<NavigationalContext*>(create_object_internal(0)); }
    // Null unless the handle names a live context.
    NavigationalContext* find(core::ObjectHandle handle);

    bool start_path_search(NavigationalContext* context);
    bool start_local_path_search(NavigationalContext* context);
    // True while the search goes on and should be stepped again.
    bool step_path_search(uint32_t budget);
    void write_search_result_to_path(Path* path, uint32_t kind, uint32_t data);
    void finish_path_search();
    bool is_search_active() const { return active_ != nullptr; }
    bool is_search_running() const { return running_ != 0; }
    NavigationalContext* get_active_context() const { return active_; }
    GraphNode* get_result_node() const { return result_; }
    bool is_direct() const { return direct_ != 0; }

    // An obstacle going away blocks nothing in the running search.
    void forget_obstacle(const DynamicObstacle* obstacle);
    // The next search takes this id, for tests of the wrap.
    void set_next_search_id(uint32_t id) { search_id_counter_ = id - 1; }

private:
    struct NodeEntry {
        GraphNode* node = nullptr;
        uint8_t reused = 0;
    };

    void begin(NavigationalContext* context, bool graph_search);
    void take_new_search_id();
    void make_nodes(const NavigationLocation* locations, NodeEntry* entries, uint32_t count, bool reuse);
    void release_nodes(NodeEntry* entries, uint32_t count);
    void set_obstacle_bits(bool set);
    void link_local_obstacles(bool some_start_inside, bool all_states_zero);

    NavigationalContext* active_ = nullptr;
    uint8_t running_ = 0;
    uint8_t graph_search_ = 0;
    uint8_t direct_ = 0;
    GraphNode* result_ = nullptr;
    SearchRecord search_;
    uint32_t search_id_counter_ = 0;
    uint8_t temporary_nodes_ = 0;
    uint8_t obstacle_bits_ = 0;
    NodeEntry starts_[context_start_capacity];
    NodeEntry goal_;
    DynamicObstacle* obstacles_[search_obstacle_capacity] = {};
    // The rectangle each obstacle's bits were set over, so that exactly
    // those cells are cleared even if the box moved meanwhile.
    float marked_[search_obstacle_capacity][4] = {};
};

extern NavigationalContextServer navigational_context_server;

}  // namespace zolt::navigation
