/*
 * Stores routes as rings of points drawn from one shared pool and exposes them to properties,
 * saved records and the debug draw. A point enters a path from a location, from a finished search
 * or from a stream, and goes back to the pool when it is removed or the path is cleared. The link
 * fields of a point describe the step to its successor, so appending also writes to the old last
 * point. Meshes are held by number and looked up on use, so a point can outlast its mesh. The
 * current point and its index move together.
 */
#include "zolt/navigation/path.h"

#include <vector>

#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/navigation/navigation_graph.h"
#include "zolt/navigation/navigational_mesh.h"
#include "zolt/renderer/debug_draw/debug_draw_server.h"

namespace zolt::navigation {

PathServer path_server;

namespace {

namespace path_property = core::property_id::path;

// A location whose mesh went away, or that names none, keeps -1.
int32_t get_mesh_number(const NavigationLocation& location) {
    return location.mesh != nullptr ? location.mesh->get_number() : -1;
}

// The link fields start at zero because the step onward is known only once a successor is
// appended.
void fill_point(PathPoint* point, const NavigationLocation& location) {
    point->link_kind = 0;
    point->link_data = 0;
    point->mesh_number = get_mesh_number(location);
    point->triangle = location.triangle;
    point->point_index = location.point;
    point->position = location.position;
}

// An endpoint of the graph resource stands for the place on its mesh that
// the resource names, not only for its position.
void fill_from_node(PathPoint* point, const GraphNode* node, bool intermediate) {
    fill_point(point, node->location);
    point->position = node->position;
    GraphLinkRecord link;
    // Only nodes between start and goal are replaced by the link record. The two ends of the route
    // keep their own location.
    if (!intermediate || node->kind != node_kind::graph_endpoint ||
        !navigation_graph.get_link_record(node->source, &link)) {
        if (node->location.mesh == nullptr) {
            point->position = node->location.position;
        }
        return;
    }
    const GraphEdge* const edge = navigation_graph.get_link_edge(node->source);
    // The link record holds two ends: side 1 belongs to the edge's b node, and side 0 is used for
    // the other node or when there is no edge.
    const int e = edge != nullptr && edge->b == node ? 1 : 0;
    point->position = link.endpoints[e];
    point->mesh_number = static_cast<int32_t>(link.meshes[e]);
    point->triangle = link.triangles[e];
    point->point_index = static_cast<int32_t>(link.points[e]);
}

const NavigationalMesh* find_point_mesh(const PathPoint* point) {
    // The sign is tested before the cast, since -1 would turn into a huge unsigned number.
    if (point == nullptr || point->mesh_number < 0 || !navigational_mesh_server.is_registered()) {
        return nullptr;
    }
    return navigational_mesh_server.get_mesh(static_cast<uint32_t>(point->mesh_number));
}

// The path as the debug draw shows it: a line through its points from its
// first, a node at each.
std::vector<geometry::Vector3> path_debug_edges;
std::vector<geometry::Vector3> path_debug_nodes;

bool get_path_debug_geometry(core::ObjectHandle object, renderer::NavigationDebugGeometry* out) {
    const Path* const path = path_server.find(object);
    if (path == nullptr) {
        return false;
    }
    path_debug_edges.clear();
    path_debug_nodes.clear();
    const PathPoint* const first = path->get_first_point();
    const PathPoint* point = first;
    // The points form a ring, so the count ends this loop; next does not become null at the last
    // point.
    for (uint32_t index = 0; index < path->get_point_count() && point != nullptr; ++index, point = point->next) {
        // Points are given relative to the first one, whose world position goes out separately as
        // the origin.
        const geometry::Vector3 local = point->position - first->position;
        if (index != 0) {
            path_debug_edges.push_back(path_debug_nodes.back());
            path_debug_edges.push_back(local);
        }
        path_debug_nodes.push_back(local);
    }
    out->rotation = geometry::identity_quaternion();
    out->position = first != nullptr ? first->position : geometry::Vector3{};
    // These pointers lead into the shared vectors and hold only until the next call refills them.
    // Each edge is a pair of positions, so 4 points give 6 vectors and 3 edges.
    out->edges = path_debug_edges.data();
    out->edge_count = static_cast<uint32_t>(path_debug_edges.size() / 2);
    out->nodes = path_debug_nodes.data();
    out->node_count = static_cast<uint32_t>(path_debug_nodes.size());
    return true;
}

}  // namespace

void PathServer::register_server() {
    PooledServer::register_server();
    renderer::debug_draw_hooks.get_path_geometry = &get_path_debug_geometry;
}

// Undoes registration in reverse: the hook goes first, while the server is still registered.
void PathServer::unregister_server() {
    renderer::debug_draw_hooks.get_path_geometry = nullptr;
    PooledServer::unregister_server();
}

PathServer::PathServer() : PooledServer(core::server_type::path) {
    // Counting down puts points_[0] at the head, so a fresh pool hands out points in array order.
    for (uint32_t i = path_point_capacity; i-- > 0;) {
        points_[i].next = free_points_;
        free_points_ = &points_[i];
    }
    free_point_count_ = path_point_capacity;
}

Path* PathServer::find(core::ObjectHandle handle) {
    if (handle == 0 || !is_registered() || core::get_handle_server_type(handle) != get_type()) {
        return nullptr;
    }
    return get_typed_object(handle);
}

PathPoint* PathServer::take_point() {
    PathPoint* const point = free_points_;
    if (point == nullptr) {
        return nullptr;
    }
    // The head has to advance before the reset below, which wipes the point's next link.
    free_points_ = point->next;
    --free_point_count_;
    *point = PathPoint();
    return point;
}

// The caller must have unlinked the point already, as its next link is reused for the free list.
// Other fields stay stale until take_point resets them.
void PathServer::return_point(PathPoint* point) {
    point->next = free_points_;
    point->previous = nullptr;
    free_points_ = point;
    ++free_point_count_;
}

// Forgets the points without returning them to the pool, so the path must own none at this call;
// clear is what gives them back.
void Path::initialize(uint32_t) {
    first_ = current_ = nullptr;
    count_ = 0;
    current_index_ = 0;
}

void Path::finalize() {
    clear();
}

void Path::clear() {
    // Cutting the ring after the last point turns it into a null-ended list, which lets the loop
    // below finish.
    if (first_ != nullptr) {
        first_->previous->next = nullptr;
    }
    while (first_ != nullptr) {
        PathPoint* const point = first_;
        // The next link is read before return_point overwrites it.
        first_ = point->next;
        path_server.return_point(point);
    }
    count_ = 0;
    current_ = nullptr;
    current_index_ = 0;
}

void Path::remove_first_point() {
    if (first_ == nullptr) {
        return;
    }
    PathPoint* const point = first_;
    if (point->next == point) {
        first_ = nullptr;
    } else {
        point->previous->next = point->next;
        point->next->previous = point->previous;
        first_ = point->next;
    }
    --count_;
    // If the current point is the one removed, the new first point takes over, or null when none
    // is left. Otherwise the pointer stays and only the index shifts: index 3 becomes 2 for the
    // same point.
    if (current_index_ == 0) {
        current_ = first_;
    } else {
        --current_index_;
    }
    path_server.return_point(point);
}

// The first point's previous link is the last point, so appending needs no walk. The first point
// appended to an empty path also becomes the current one.
void Path::append_point(PathPoint* point) {
    if (first_ == nullptr) {
        point->next = point->previous = point;
        first_ = current_ = point;
        current_index_ = 0;
    } else {
        PathPoint* const last = first_->previous;
        point->previous = last;
        point->next = first_;
        last->next = point;
        first_->previous = point;
    }
    ++count_;
}

bool Path::append_location(uint32_t kind, uint32_t data, const NavigationLocation& location) {
    // The point is taken before the old last point is changed, so an empty pool leaves the path as
    // it was. On an empty path kind and data have nowhere to go and are dropped.
    PathPoint* const point = path_server.take_point();
    if (point == nullptr) {
        return false;
    }
    if (PathPoint* const last = first_ != nullptr ? first_->previous : nullptr) {
        last->link_kind = kind;
        last->link_data = data;
    }
    fill_point(point, location);
    append_point(point);
    return true;
}

bool Path::append_search_result(const GraphNode* goal, uint32_t kind, uint32_t data) {
    uint32_t length = 0;
    // The bound ends the walk even if predecessors form a loop: it stops at 10001, more than the
    // pool can ever have free, and the check below then fails.
    for (const GraphNode* node = goal; node != nullptr && length <= path_point_capacity; node = node->predecessor) {
        ++length;
    }
    // Checking the whole length up front means take_point cannot return null halfway through the
    // route.
    if (goal == nullptr || length > path_server.get_free_point_count()) {
        return false;
    }
    // Built backwards from the goal, then joined on in start-to-goal order.
    PathPoint* chain = nullptr;
    const GraphNode* successor = nullptr;
    for (const GraphNode* node = goal; node != nullptr; node = node->predecessor) {
        PathPoint* const point = path_server.take_point();
        fill_from_node(point, node, node != goal && node->predecessor != nullptr);
        // The edge that reached the successor is the step from this node to it, so its kind and
        // data belong to this point.
        if (successor != nullptr && successor->reached_by != nullptr) {
            point->link_kind = successor->reached_by->edge->kind;
            point->link_data = successor->reached_by->edge->data;
        }
        point->next = chain;
        chain = point;
        successor = node;
    }
    if (PathPoint* const last = first_ != nullptr ? first_->previous : nullptr) {
        last->link_kind = kind;
        last->link_data = data;
    }
    while (chain != nullptr) {
        // Saved first because append_point relinks the point into the ring.
        PathPoint* const next = chain->next;
        append_point(chain);
        chain = next;
    }
    return true;
}

// Walks from the current point in one direction and stops at the ends of the path. In a path of 5
// points, index 9 ends at 4. An empty path stays at 0.
void Path::set_current_index(uint32_t index) {
    while (current_ != nullptr && current_index_ < index && current_->next != first_) {
        current_ = current_->next;
        ++current_index_;
    }
    while (current_ != nullptr && current_index_ > index && current_ != first_) {
        current_ = current_->previous;
        --current_index_;
    }
}

float Path::get_length() const {
    float length = 0;
    // The wrap from last to first is not counted, so a path of no points or one point has length
    // 0.
    for (const PathPoint* point = first_; point != nullptr && point->next != first_; point = point->next) {
        length += geometry::length(point->next->position - point->position);
    }
    return length;
}

bool Path::get_property(uint32_t id, core::Property& out) const {
    using core::names_property;
    if (names_property(id, path_property::empty)) {
        out.set_u32(0x4000000, count_ == 0 ? 1 : 0);
        return true;
    }
    if (names_property(id, path_property::length)) {
        out.set_float(0x5000000, get_length());
        return true;
    }
    if (names_property(id, path_property::point_count)) {
        out.set_u32(0x3000000, count_);
        return true;
    }
    if (names_property(id, path_property::current_index)) {
        out.set_u32(0x3000000, current_index_);
        return true;
    }
    const PathPoint* const point = current_;
    const bool about_current =
        names_property(id, path_property::mesh) || names_property(id, path_property::mesh_by_number) ||
        names_property(id, path_property::triangle) || names_property(id, path_property::point_index) ||
        names_property(id, path_property::triangle_state) || names_property(id, path_property::link_kind) ||
        names_property(id, path_property::link_data) || names_property(id, path_property::position);
    // Unknown ids go to the base class, while a known id on a path without a current point fails
    // below.
    if (!about_current) {
        return ServerObject::get_property(id, out);
    }
    if (point == nullptr) {
        return false;
    }
    const NavigationalMesh* const mesh = find_point_mesh(point);
    if (names_property(id, path_property::mesh) || names_property(id, path_property::mesh_by_number)) {
        out.set_u32(0x3000000, mesh != nullptr ? mesh->get_handle() : 0);
    } else if (names_property(id, path_property::triangle)) {
        out.set_u32(0x3000000, point->triangle);
    } else if (names_property(id, path_property::point_index)) {
        // An index of -1 goes out as 0xFFFFFFFF.
        out.set_u32(0x3000000, static_cast<uint32_t>(point->point_index));
    } else if (names_property(id, path_property::triangle_state)) {
        // get_triangle_state answers 0 for a triangle out of range, so the range is tested here to
        // report failure instead of a false state.
        if (mesh == nullptr || point->triangle >= mesh->get_view().get_triangle_count()) {
            return false;
        }
        out.set_u32(0x3000000, mesh->get_triangle_state(point->triangle));
    } else if (names_property(id, path_property::link_kind)) {
        out.set_u32(0x4000000, point->link_kind);
    } else if (names_property(id, path_property::link_data)) {
        out.set_u32(0x4000000, point->link_data);
    } else {
        const float values[3] = {point->position.x, point->position.y, point->position.z};
        out.set_floats(0x30000000, values, 3);
    }
    return true;
}

bool Path::set_property(uint32_t id, const core::Property& value) {
    if (id == path_property::current_index) {
        // An index past the end is clamped to the last point and still counts as set.
        set_current_index(value.get_u32());
        return true;
    }
    return ServerObject::set_property(id, value);
}

void Path::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    // The count precedes the points so that load can compare it with the free pool before taking
    // any.
    core::write_u32(stream, count_);
    core::write_u32(stream, current_index_);
    // The ring has no null end, so the step back to the first point is turned into null to stop.
    for (const PathPoint* point = first_; point != nullptr; point = point->next != first_ ? point->next : nullptr) {
        core::write_u32(stream, point->link_kind);
        core::write_u32(stream, point->link_data);
        core::write_s32(stream, point->mesh_number);
        core::write_u32(stream, point->triangle);
        core::write_s32(stream, point->point_index);
        core::write_f32(stream, point->position.x);
        core::write_f32(stream, point->position.y);
        core::write_f32(stream, point->position.z);
    }
}

bool Path::load(storage::LoadStream& stream) {
    initialize(0);
    uint32_t count = 0, current = 0;
    if (!ServerObject::load(stream) || !core::read_u32(stream, count) || !core::read_u32(stream, current) ||
        count > path_server.get_free_point_count()) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        PathPoint* const point = path_server.take_point();
        // Appended before its fields are read, so that when the stream ends early the point
        // already belongs to the path and clear can return it. The reads must keep the order used
        // in save.
        append_point(point);
        if (!core::read_u32(stream, point->link_kind) || !core::read_u32(stream, point->link_data) ||
            !core::read_s32(stream, point->mesh_number) || !core::read_u32(stream, point->triangle) ||
            !core::read_s32(stream, point->point_index) || !core::read_f32(stream, point->position.x) ||
            !core::read_f32(stream, point->position.y) || !core::read_f32(stream, point->position.z)) {
            return false;
        }
    }
    // Comes after the points are in place because it walks the ring; with no points yet the saved
    // index would be lost.
    set_current_index(current);
    return true;
}

}  // namespace zolt::navigation
