#pragma once
// The geometric questions asked of one navigation mesh: which triangle holds
// a point, the nearest walkable place in a box or within reach of a start
// triangle, whether a straight walk stays on the mesh, and what moving
// between two places costs. Positions given and answered are in the world;
// the mesh's origin is applied by moving them into the mesh's own frame.
// Points that are not finite answer none. No query allocates.
// Main thread only (the flood fill uses the surface's visit marks).
#include <cfloat>
#include <cstdint>

#include "libs/geometry/vector.h"
#include "zolt/navigation/navigation_mesh_data.h"

namespace zolt::navigation {

// A mesh as the queries see it: the resource and the run-time triangle
// states beside it (one byte each), with one visit mark per triangle that is
// 0 between queries.
struct MeshSurface {
    NavigationMeshView view;
    const uint8_t* states = nullptr;
    uint8_t* marks = nullptr;
};

struct MeshHit {
    geometry::Vector3 position;
    uint32_t triangle = no_triangle;
    // In x and y; FLT_MAX when nothing was found.
    float distance = FLT_MAX;
};

constexpr uint32_t flood_fill_queue_size = 512;
constexpr uint32_t walk_step_limit = 10000;

// In the mesh's own frame (2D).
bool contains_local(const NavigationMeshView& view, uint32_t triangle, float x, float y);
bool contains(const MeshSurface& surface, uint32_t triangle, const geometry::Vector3& point);

MeshHit locate(const MeshSurface& surface, const geometry::Vector3& point);
MeshHit find_nearest_in_box(const MeshSurface& surface, const geometry::Vector3& point, float half_size,
                            float height_limit, uint32_t state_limit);
MeshHit find_nearest_reachable(const MeshSurface& surface, uint32_t start_triangle, const geometry::Vector3& target,
                               float distance_bound, uint32_t state_limit);
// From a place on one triangle to a place on another of the same mesh.
bool walk_straight(const MeshSurface& surface, uint32_t from_triangle, const geometry::Vector3& from,
                   uint32_t to_triangle, const geometry::Vector3& to, bool keep_start_state);
// The 3D distance, doubled when both states are non-zero, times 1.2 when
// one is.
float get_location_distance(const geometry::Vector3& a, uint32_t state_a, const geometry::Vector3& b, uint32_t state_b);

struct CellRange {
    uint32_t first_column = 0, first_row = 0, last_column = 0, last_row = 0;
};
// The grid cells a rectangle in the mesh's own frame covers; one starting
// before the grid is clipped to it. False when it covers none.
bool find_cell_range(const NavigationMeshView& view, float min_x, float min_y, float max_x, float max_y,
                     CellRange* range);

// The i-th corner of a triangle in the world.
geometry::Vector3 get_triangle_corner(const NavigationMeshView& view, uint32_t triangle, uint32_t i);

}  // namespace zolt::navigation
