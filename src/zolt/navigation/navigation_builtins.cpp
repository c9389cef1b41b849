/*
 * Gives scripts their handle-based entry points to meshes, contexts, obstacles and paths. Each
 * wrapper turns its handles into pointers at call time and, where the object is gone, returns a
 * fixed answer or does nothing, so a stale handle costs a script no more than that answer.
 * Locations travel through objects: one builtin stores a found location on an object, and others
 * read it back to fill a context or a path. The path search belongs to the context server, so
 * stepping and finishing it take no handle. Nothing is reachable until bind_navigation_builtins
 * has put the functions in the table.
 */
#include "zolt/navigation/navigation_builtins.h"

#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/navigation/dynamic_obstacle.h"
#include "zolt/navigation/navigation_object_location.h"
#include "zolt/navigation/navigational_context.h"
#include "zolt/navigation/navigational_mesh.h"
#include "zolt/navigation/path.h"

namespace zolt::navigation {

namespace {

using core::AnyHandle;
using core::BuiltinKind;
using MeshHandle = core::BuiltinHandle<BuiltinKind::navigational_mesh_handle>;
using ContextHandle = core::BuiltinHandle<BuiltinKind::navigational_context_handle>;
using ObstacleHandle = core::BuiltinHandle<BuiltinKind::dynamic_obstacle_handle>;
using PathHandle = core::BuiltinHandle<BuiltinKind::path_handle>;

// About 0.000015 units: is_path_blocked_ahead stops once less distance than this is left, so
// rounding left over from the subtractions does not cause one more segment test.
constexpr float walk_epsilon = 1.0f / 65536.0f;
// The answer of get_location_triangle_state for an object with no location or one off the mesh, so
// a script gets a state and not an error.
constexpr uint32_t open_ground_state = 3;

// Looked up anew on each call; the wrappers keep no pointer between calls, so a context destroyed
// in the meantime shows up as null here.
NavigationalContext* find_context(core::ObjectHandle handle) {
    return navigational_context_server.find(handle);
}

// Stores what was found, or the empty location, and answers whether a
// place was found and stored.
bool store_found(AnyHandle object, const NavigationLocation& location) {
    // A miss overwrites the object's former location with the empty one, so a later builtin cannot
    // go on using an outdated place. The result is true only if the place was found and the object
    // accepted it; an empty location that was stored still answers false.
    const bool found = location.is_on_mesh();
    const bool stored = set_object_navigation_location(object, found ? location : NavigationLocation());
    return found && stored;
}

// With no mesh server registered the location stays empty and goes through store_found all the
// same, which clears the object's location and answers false.
bool locate_point_on_navigation_mesh(AnyHandle object, geometry::Vector3 point, uint32_t layer, MeshHandle mesh) {
    NavigationLocation location;
    // The server may not be registered at all, and this test keeps the lookup from running then.
    if (navigational_mesh_server.is_registered()) {
        location =
            navigational_mesh_server.locate_point(find_navigational_mesh(mesh), static_cast<int32_t>(layer), point);
    }
    return store_found(object, location);
}

// A mesh handle that resolves limits the search to that mesh, and the layer is then ignored. A
// handle that does not resolve falls back to the server's search over the given layer, so a stale
// mesh handle widens the search and does not fail it.
bool find_nearest_navigation_location(AnyHandle object, geometry::Vector3 point, uint32_t layer, float half_size,
                                      float height_limit, MeshHandle mesh, uint32_t state_limit) {
    NavigationLocation location;
    if (NavigationalMesh* const only = find_navigational_mesh(mesh)) {
        location = only->find_nearest_in_box(point, half_size, height_limit, state_limit);
    } else if (navigational_mesh_server.is_registered()) {
        location = navigational_mesh_server.find_nearest_location(point, static_cast<int32_t>(layer), half_size,
                                                                  height_limit, state_limit);
    }
    return store_found(object, location);
}

// The two kinds of failure differ for the object. Without a mesh the function returns early and
// leaves the object's location as it was; with a mesh but a start triangle past its count, the
// empty location is stored over it.
bool find_nearest_reachable_location(AnyHandle object, MeshHandle mesh, geometry::Vector3 target,
                                     uint32_t start_triangle, float distance_bound, uint32_t state_limit) {
    NavigationalMesh* const found = find_navigational_mesh(mesh);
    if (found == nullptr) {
        return false;
    }
    NavigationLocation location;
    // Triangle numbers come from scripts, so the range is tested before the mesh uses the number:
    // with 200 triangles, 199 passes and 200 does not.
    if (start_triangle < found->get_view().get_triangle_count()) {
        location = found->find_nearest_reachable(start_triangle, target, distance_bound, state_limit);
    }
    return store_found(object, location);
}

// Gives the normal part of the plane and drops the fourth component. A missing mesh or a triangle
// out of range gives (0, 0, 1), straight up, so callers get a unit vector and have no error to
// test for.
geometry::Vector3 get_navigation_triangle_plane(MeshHandle mesh, uint32_t triangle) {
    const NavigationalMesh* const found = find_navigational_mesh(mesh);
    if (found == nullptr || triangle >= found->get_view().get_triangle_count()) {
        return {0, 0, 1};
    }
    const geometry::Vector4 plane = found->get_triangle_plane(triangle);
    return {plane.x, plane.y, plane.z};
}

// Runs up to two tests in order: obstacles along the segment if a context is given, then a walk
// over the mesh if walk_test is set. With neither asked for, the answer is true as soon as both
// objects have a location.
bool is_direct_path_free(AnyHandle from_object, AnyHandle to_object, ContextHandle context, bool walk_test,
                         bool leave_start_obstacles) {
    NavigationLocation from, to;
    if (!get_object_navigation_location(from_object, &from) || !get_object_navigation_location(to_object, &to)) {
        return false;
    }
    // Zero means that no obstacle test is wanted. A handle that is not zero but no longer resolves
    // counts as not free, since the wanted test cannot be made.
    if (context.value != 0) {
        NavigationalContext* const found = find_context(context);
        if (found == nullptr) {
            return false;
        }
        // Comes before both queries below, so the mask and the segment test are taken from the
        // same state of the context.
        found->insert_obstacle_corners();
        // One bit per obstacle. If the start lies in the obstacles of bits 0 and 2,
        // get_obstacles_at gives 5 and the mask becomes 0xFFFFFFFA: those two are left out of the
        // test, so an object standing inside them can still walk out.
        const uint32_t mask = leave_start_obstacles ? ~found->get_obstacles_at(from.position) : all_obstacle_bits;
        if (found->is_segment_blocked(from.position, to.position, mask)) {
            return false;
        }
    }
    if (!walk_test) {
        return true;
    }
    // The walk crosses a single mesh, so both ends must lie on the same one. The first test comes
    // first because it guards the call through from.mesh, and the comparison then rules out a
    // target that is off the mesh.
    return from.is_on_mesh() && from.mesh == to.mesh && from.mesh->walk_straight(from, to, false);
}

// From the path's current point on: the points already passed are not
// tested again.
bool is_path_blocked_ahead(PathHandle path, ContextHandle context, float distance, bool leave_start_obstacles) {
    // A missing path or context answers blocked, the cautious reply, while a path without a
    // current point answers free, as there is nothing ahead to cross.
    const Path* const found = path_server.find(path);
    NavigationalContext* const tested = find_context(context);
    if (found == nullptr || tested == nullptr) {
        return true;
    }
    const PathPoint* point = found->get_current_point();
    if (point == nullptr) {
        return false;
    }
    // Needed before the mask is taken; the mask is then kept for the whole walk, so an obstacle
    // left out at the current point stays left out on later segments too.
    tested->insert_obstacle_corners();
    const uint32_t inside = tested->get_obstacles_at(point->position);
    const uint32_t mask = leave_start_obstacles ? ~inside : all_obstacle_bits;
    const PathPoint* const first = found->get_first_point();
    // The points form a closed ring, so the last one is known by its next being the first. At the
    // last point no segment is left, and the answer depends only on whether the point itself lies
    // in an obstacle that is not excused.
    if (point->next == first) {
        return !leave_start_obstacles && inside != 0;
    }
    float remaining = distance;
    // Walks segment by segment until the distance is used up or the last point is reached. With
    // distance 5 and segments of 3 and 4, the first is tested whole, 2 remain, and the second is
    // tested over 2/4 of its length.
    while (remaining > walk_epsilon && point->next != first) {
        const PathPoint* const next = point->next;
        const geometry::Vector3 step = next->position - point->position;
        const float length = geometry::length(step);
        // Also guards the division: remaining is above walk_epsilon here, so a segment of length 0
        // cannot take this branch. It is tested as a point and then passed.
        if (remaining <= length) {
            return tested->is_segment_blocked(point->position, point->position + step * (remaining / length), mask);
        }
        if (tested->is_segment_blocked(point->position, next->position, mask)) {
            return true;
        }
        remaining -= length;
        point = next;
    }
    return false;
}

// Answers a bit set, one bit per obstacle that holds the point. A missing context gives 0, the
// same as a point in the open.
uint32_t get_obstacles_at_point(ContextHandle context, geometry::Vector3 point) {
    NavigationalContext* const found = find_context(context);
    if (found == nullptr) {
        return 0;
    }
    // A crate shoved since the last search is tested where it lies now.
    found->follow_obstacle_placements();
    return found->get_obstacles_at(point);
}

uint32_t get_location_triangle_state(AnyHandle object) {
    NavigationLocation location;
    if (!get_object_navigation_location(object, &location) || !location.is_on_mesh()) {
        return open_ground_state;
    }
    return location.mesh->get_triangle_state(location.triangle);
}

bool is_point_in_navigation_triangle(geometry::Vector3 point, MeshHandle mesh, uint32_t triangle) {
    const NavigationalMesh* const found = find_navigational_mesh(mesh);
    return found != nullptr && triangle < found->get_view().get_triangle_count() && found->contains(triangle, point);
}

void clear_start_locations(ContextHandle context) {
    if (NavigationalContext* const found = find_context(context)) {
        found->clear_start_locations();
    }
}

void clear_goal_location(ContextHandle context) {
    if (NavigationalContext* const found = find_context(context)) {
        found->clear_goal_location();
    }
}

void clear_obstacles(ContextHandle context) {
    if (NavigationalContext* const found = find_context(context)) {
        found->clear_obstacles();
    }
}

// Answers -1 if the context is gone or the object has no location; otherwise the context's own
// answer is passed on. The context is tested first, so the object is not read when there is
// nowhere to put the result.
int32_t add_start_location(ContextHandle context, AnyHandle object) {
    NavigationalContext* const found = find_context(context);
    NavigationLocation location;
    if (found == nullptr || !get_object_navigation_location(object, &location)) {
        return -1;
    }
    return found->add_start_location(location);
}

int32_t set_goal_location(ContextHandle context, AnyHandle object) {
    NavigationalContext* const found = find_context(context);
    NavigationLocation location;
    if (found == nullptr || !get_object_navigation_location(object, &location)) {
        return -1;
    }
    return found->set_goal_location(location);
}

int32_t add_obstacle(ContextHandle context, ObstacleHandle obstacle) {
    NavigationalContext* const found = find_context(context);
    return found != nullptr ? found->add_obstacle(dynamic_obstacle_server.find(obstacle)) : -1;
}

// Asks the server and not a context, as the search state is shared: scripts can use this to learn
// whether a search is under way before they start another.
bool is_path_search_active() {
    return navigational_context_server.is_search_active();
}

// False covers both a context that is gone and a refusal by the server; a script cannot tell the
// two apart. The context is only an input here, and stepping goes through step_path_search.
bool start_path_search(ContextHandle context) {
    NavigationalContext* const found = find_context(context);
    return found != nullptr && navigational_context_server.start_path_search(found);
}

bool start_local_path_search(ContextHandle context) {
    NavigationalContext* const found = find_context(context);
    return found != nullptr && navigational_context_server.start_local_path_search(found);
}

bool step_path_search(uint32_t budget) {
    return navigational_context_server.step_path_search(budget);
}

void clear_path(PathHandle path) {
    if (Path* const found = path_server.find(path)) {
        found->clear();
    }
}

void remove_first_path_point(PathHandle path) {
    if (Path* const found = path_server.find(path)) {
        found->remove_first_point();
    }
}

// Nothing is appended if either the path or the object's location is missing, and no result tells
// the script so.
void append_object_location(PathHandle path, AnyHandle object, uint32_t link_kind, uint32_t link_data) {
    Path* const found = path_server.find(path);
    NavigationLocation location;
    if (found != nullptr && get_object_navigation_location(object, &location)) {
        found->append_location(link_kind, link_data, location);
    }
}

// Copies out what the shared search holds, so it has to come before finish_path_search if the
// result is wanted. The link kind and data are passed through unread.
void write_search_result_to_path(PathHandle path, uint32_t link_kind, uint32_t link_data) {
    if (Path* const found = path_server.find(path)) {
        navigational_context_server.write_search_result_to_path(found, link_kind, link_data);
    }
}

void finish_path_search() {
    navigational_context_server.finish_path_search();
}

int32_t find_point_index(MeshHandle mesh, uint32_t id) {
    const NavigationalMesh* const found = find_navigational_mesh(mesh);
    return found != nullptr ? found->find_point_index(id) : -1;
}

// Builds the location from the mesh's point record alone, without a search. A missing mesh or a
// point out of range returns before store_found and leaves the object's location untouched.
bool get_navigation_point_location(MeshHandle mesh, AnyHandle object, uint32_t point) {
    NavigationalMesh* const found = find_navigational_mesh(mesh);
    if (found == nullptr || point >= found->get_view().get_point_count()) {
        return false;
    }
    const NavigationMeshView& view = found->get_view();
    const MeshPoint record = view.get_point(point);
    NavigationLocation location;
    // Records hold positions relative to the mesh's origin, while locations are in world space.
    location.position = record.position + view.get_origin();
    location.triangle = record.triangle;
    // Corners and points share one numbering, corners first: on a mesh with 300 corners, point 5
    // becomes 305.
    location.point = static_cast<int32_t>(view.get_corner_count() + point);
    // A point outside the triangles gets no mesh, in keeping with the rule that a location names a
    // mesh only together with a triangle.
    location.mesh = record.triangle != no_triangle ? found : nullptr;
    return store_found(object, location);
}

// Goes through the server and not one mesh, so a script names the group by its id. Without a
// registered server the call has no effect.
void close_triangle_group_everywhere(uint32_t id, uint32_t counter) {
    if (navigational_mesh_server.is_registered()) {
        navigational_mesh_server.close_triangle_group_everywhere(id, counter);
    }
}

void open_triangle_group_everywhere(uint32_t id, uint32_t counter) {
    if (navigational_mesh_server.is_registered()) {
        navigational_mesh_server.open_triangle_group_everywhere(id, counter);
    }
}

void close_node_group_everywhere(uint32_t id) {
    if (navigational_mesh_server.is_registered()) {
        navigational_mesh_server.close_node_group_everywhere(id);
    }
}

void open_node_group_everywhere(uint32_t id) {
    if (navigational_mesh_server.is_registered()) {
        navigational_mesh_server.open_node_group_everywhere(id);
    }
}

void close_link_group_everywhere(uint32_t id) {
    if (navigational_mesh_server.is_registered()) {
        navigational_mesh_server.close_link_group_everywhere(id);
    }
}

void open_link_group_everywhere(uint32_t id) {
    if (navigational_mesh_server.is_registered()) {
        navigational_mesh_server.open_link_group_everywhere(id);
    }
}

// Turns a group's id into the group number that the calls on a single mesh take; -1 if the mesh is
// gone.
int32_t find_triangle_group(MeshHandle mesh, uint32_t id) {
    const NavigationalMesh* const found = find_navigational_mesh(mesh);
    return found != nullptr ? found->find_triangle_group(id) : -1;
}

int32_t find_node_group(MeshHandle mesh, uint32_t id) {
    const NavigationalMesh* const found = find_navigational_mesh(mesh);
    return found != nullptr ? found->find_node_group(id) : -1;
}

int32_t find_link_group(MeshHandle mesh, uint32_t id) {
    const NavigationalMesh* const found = find_navigational_mesh(mesh);
    return found != nullptr ? found->find_link_group(id) : -1;
}

// Group numbers come from scripts: the mesh refuses those it lacks.
void close_triangle_group(MeshHandle mesh, uint32_t group, uint32_t counter) {
    if (NavigationalMesh* const found = find_navigational_mesh(mesh)) {
        // The cast keeps a failed lookup recognisable: the -1 of find_triangle_group reaches this
        // function as 4294967295 and becomes -1 again, a group the mesh does not have.
        found->close_triangle_group(static_cast<int32_t>(group), counter);
    }
}

void open_triangle_group(MeshHandle mesh, uint32_t group, uint32_t counter) {
    if (NavigationalMesh* const found = find_navigational_mesh(mesh)) {
        found->open_triangle_group(static_cast<int32_t>(group), counter);
    }
}

void close_node_group(MeshHandle mesh, uint32_t group) {
    if (NavigationalMesh* const found = find_navigational_mesh(mesh)) {
        found->close_node_group(static_cast<int32_t>(group));
    }
}

void open_node_group(MeshHandle mesh, uint32_t group) {
    if (NavigationalMesh* const found = find_navigational_mesh(mesh)) {
        found->open_node_group(static_cast<int32_t>(group));
    }
}

void close_link_group(MeshHandle mesh, uint32_t group) {
    if (NavigationalMesh* const found = find_navigational_mesh(mesh)) {
        found->close_link_group(static_cast<int32_t>(group));
    }
}

void open_link_group(MeshHandle mesh, uint32_t group) {
    if (NavigationalMesh* const found = find_navigational_mesh(mesh)) {
        found->open_link_group(static_cast<int32_t>(group));
    }
}

}  // namespace

// Pairs each builtin id with its wrapper at compile time. The wrappers are local to this source,
// so one that is not listed here cannot be called by a script.
void bind_navigation_builtins(core::BuiltinTable& table) {
    using core::bind_builtin;
    using core::BuiltinId;
    bind_builtin<BuiltinId::locate_point_on_navigation_mesh, &locate_point_on_navigation_mesh>(table);
    bind_builtin<BuiltinId::find_nearest_navigation_location, &find_nearest_navigation_location>(table);
    bind_builtin<BuiltinId::find_nearest_reachable_location, &find_nearest_reachable_location>(table);
    bind_builtin<BuiltinId::get_navigation_triangle_plane, &get_navigation_triangle_plane>(table);
    bind_builtin<BuiltinId::is_direct_path_free, &is_direct_path_free>(table);
    bind_builtin<BuiltinId::is_path_blocked_ahead, &is_path_blocked_ahead>(table);
    bind_builtin<BuiltinId::get_obstacles_at_point, &get_obstacles_at_point>(table);
    bind_builtin<BuiltinId::get_location_triangle_state, &get_location_triangle_state>(table);
    bind_builtin<BuiltinId::is_point_in_navigation_triangle, &is_point_in_navigation_triangle>(table);
    bind_builtin<BuiltinId::clear_start_locations, &clear_start_locations>(table);
    bind_builtin<BuiltinId::clear_goal_location, &clear_goal_location>(table);
    bind_builtin<BuiltinId::clear_obstacles, &clear_obstacles>(table);
    bind_builtin<BuiltinId::add_start_location, &add_start_location>(table);
    bind_builtin<BuiltinId::set_goal_location, &set_goal_location>(table);
    bind_builtin<BuiltinId::add_obstacle, &add_obstacle>(table);
    bind_builtin<BuiltinId::is_path_search_active, &is_path_search_active>(table);
    bind_builtin<BuiltinId::start_path_search, &start_path_search>(table);
    bind_builtin<BuiltinId::start_local_path_search, &start_local_path_search>(table);
    bind_builtin<BuiltinId::step_path_search, &step_path_search>(table);
    bind_builtin<BuiltinId::clear_path, &clear_path>(table);
    bind_builtin<BuiltinId::remove_first_path_point, &remove_first_path_point>(table);
    bind_builtin<BuiltinId::append_object_location, &append_object_location>(table);
    bind_builtin<BuiltinId::write_search_result_to_path, &write_search_result_to_path>(table);
    bind_builtin<BuiltinId::finish_path_search, &finish_path_search>(table);
    bind_builtin<BuiltinId::find_point_index, &find_point_index>(table);
    bind_builtin<BuiltinId::get_navigation_point_location, &get_navigation_point_location>(table);
    bind_builtin<BuiltinId::close_triangle_group_everywhere, &close_triangle_group_everywhere>(table);
    bind_builtin<BuiltinId::open_triangle_group_everywhere, &open_triangle_group_everywhere>(table);
    bind_builtin<BuiltinId::close_node_group_everywhere, &close_node_group_everywhere>(table);
    bind_builtin<BuiltinId::open_node_group_everywhere, &open_node_group_everywhere>(table);
    bind_builtin<BuiltinId::close_link_group_everywhere, &close_link_group_everywhere>(table);
    bind_builtin<BuiltinId::open_link_group_everywhere, &open_link_group_everywhere>(table);
    bind_builtin<BuiltinId::find_triangle_group, &find_triangle_group>(table);
    bind_builtin<BuiltinId::find_node_group, &find_node_group>(table);
    bind_builtin<BuiltinId::find_link_group, &find_link_group>(table);
    bind_builtin<BuiltinId::close_triangle_group, &close_triangle_group>(table);
    bind_builtin<BuiltinId::open_triangle_group, &open_triangle_group>(table);
    bind_builtin<BuiltinId::close_node_group, &close_node_group>(table);
    bind_builtin<BuiltinId::open_node_group, &open_node_group>(table);
    bind_builtin<BuiltinId::close_link_group, &close_link_group>(table);
    bind_builtin<BuiltinId::open_link_group, &open_link_group>(table);
}

}  // namespace zolt::navigation
