#pragma once
// Paths (server type 47, 200 of them): the ordered points an agent follows,
// written from a finished search or appended from object locations, read
// by scripts through properties of the current point and advanced as the
// agent moves. Every path takes its points from the server's one pool of
// 10000. Main thread only.
#include <cstdint>

#include "libs/geometry/vector.h"
#include "zolt/core/object_server/pooled_server.h"
#include "zolt/navigation/navigation_location.h"

namespace zolt::navigation {

struct GraphNode;

constexpr uint32_t path_capacity = 200;
constexpr uint32_t path_point_capacity = 10000;

struct PathPoint {
    // Of the edge from this point to the next; 0 for the last point.
    uint32_t link_kind = 0;
    uint32_t link_data = 0;
    int32_t mesh_number = -1;
    uint32_t triangle = no_triangle;
    int32_t point_index = -1;
    geometry::Vector3 position;
    PathPoint* next = nullptr;
    PathPoint* previous = nullptr;
};

class Path final : public core::ServerObject {
public:
    void initialize(uint32_t argument) override;
    void finalize() override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;
    bool get_property(uint32_t id, core::Property& out) const override;
    bool set_property(uint32_t id, const core::Property& value) override;

    void clear();
    void remove_first_point();
    // False, with nothing appended, when the point pool is used up.
    bool append_location(uint32_t kind, uint32_t data, const NavigationLocation& location);
    // The route of a finished search from its start to the goal node, after
    // the path's points; the old last point takes kind and data. False, with
    // nothing appended, when the pool lacks the points.
    bool append_search_result(const GraphNode* goal, uint32_t kind, uint32_t data);
    void set_current_index(uint32_t index);
    float get_length() const;

    uint32_t get_point_count() const { return count_; }
    uint32_t get_current_index() const { return current_index_; }
    const PathPoint* get_first_point() const { return first_; }
    const PathPoint* get_current_point() const { return current_; }
    const PathPoint* get_last_point() const { return first_ != nullptr ? first_->previous : nullptr; }

private:
    void append_point(PathPoint* point);

    PathPoint* first_ = nullptr;
    uint32_t count_ = 0;
    PathPoint* current_ = nullptr;
    uint32_t current_index_ = 0;
};

class PathServer final : public core::PooledServer<Path, path_capacity> {
public:
    PathServer();

    const char* get_name() const override { return "PathServer"; }
    // The debug draw's view of paths comes and goes with the server.
    void register_server() override;
    void unregister_server() override;

    Path* create_path() { return static_cast<Path*>(create_object_internal(0)); }
    // Null unless the handle names a live path.
    Path* find(core::ObjectHandle handle);

    // Null when the pool is empty.
    PathPoint* take_point();
    void return_point(PathPoint* point);
    uint32_t get_free_point_count() const { return free_point_count_; }

private:
    PathPoint points_[path_point_capacity];
    PathPoint* free_points_ = nullptr;
    uint32_t free_point_count_ = 0;
};

extern PathServer path_server;

}  // namespace zolt::navigation
