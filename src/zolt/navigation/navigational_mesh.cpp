/*
 * Ties the read-only data of a navigation mesh resource to what changes at run time: triangle
 * states and their counters, held here, and one graph node per waypoint and one edge per link,
 * held in the shared navigation graph and known here by slot. Setting up a mesh opens and checks
 * the resource, copies its initial states, enters the mesh in the server's table and then fills
 * the graph; finalizing undoes this after the running search and the obstacle corners have let go.
 * Closing and opening groups changes only the counters and closures, so a save holds those and the
 * slots, and a load refills the rest from the resource. The graph has to be loaded before the
 * meshes, because they claim their saved slots in it. The server's queries go over the live meshes
 * of one layer.
 */
#include "zolt/navigation/navigational_mesh.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "libs/utility/fatal_error.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_object.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/navigation/dynamic_obstacle.h"
#include "zolt/navigation/navigation_object_location.h"
#include "zolt/navigation/navigational_context.h"
#include "zolt/renderer/debug_draw/debug_draw_server.h"

namespace zolt::navigation {

NavigationalMeshServer navigational_mesh_server;

namespace {

// Ends the list of changed triangles in a save. It cannot be mistaken for an entry, since load
// takes only indices below the triangle count.
constexpr uint32_t end_of_list = 0xFFFFFFFF;

// The mesh as the debug draw shows it, in the world: each cell as a fan of
// triangles, its edges and a node at each corner and point.
std::vector<geometry::Vector3> mesh_debug_triangles;
std::vector<geometry::Vector3> mesh_debug_edges;
std::vector<geometry::Vector3> mesh_debug_nodes;

// The pointers handed out lead into the shared vectors above, so they hold only until the next
// call, which clears and refills them. Returns false and leaves out untouched when the handle
// names no mesh; a mesh without data gives true with all counts zero.
bool get_mesh_debug_geometry(core::ObjectHandle object, renderer::NavigationDebugGeometry* out) {
    const NavigationalMesh* const mesh = find_navigational_mesh(object);
    if (mesh == nullptr) {
        return false;
    }
    mesh_debug_triangles.clear();
    mesh_debug_edges.clear();
    mesh_debug_nodes.clear();
    const NavigationMeshView& view = mesh->get_view();
    const geometry::Vector3 origin = view.get_origin();
    if (view.get_data() != nullptr) {
        for (uint32_t triangle = 0; triangle < view.get_triangle_count(); ++triangle) {
            const geometry::Vector3 first = mesh->get_triangle_vertex(triangle, 0);
            // A cell of n corners gives n - 2 triangles, all sharing corner 0: five corners give
            // (0, 1, 2), (0, 2, 3) and (0, 3, 4).
            for (uint32_t corner = 2; corner < view.get_edge_count_of(triangle); ++corner) {
                mesh_debug_triangles.push_back(first);
                mesh_debug_triangles.push_back(mesh->get_triangle_vertex(triangle, corner - 1));
                mesh_debug_triangles.push_back(mesh->get_triangle_vertex(triangle, corner));
            }
        }
        // Edges go in as pairs of points, which is why the count below is halved, as the triangle
        // count is divided by three.
        for (uint32_t index = 0; index < view.get_edge_count(); ++index) {
            const MeshEdge edge = view.get_edge(index);
            mesh_debug_edges.push_back(view.get_vertex(edge.a) + origin);
            mesh_debug_edges.push_back(view.get_vertex(edge.b) + origin);
        }
        for (uint32_t index = 0; index < view.get_corner_count(); ++index) {
            mesh_debug_nodes.push_back(view.get_corner(index).standing + origin);
        }
        for (uint32_t index = 0; index < view.get_point_count(); ++index) {
            mesh_debug_nodes.push_back(view.get_point(index).position + origin);
        }
    }
    // The default placement: the points are where the world has them.
    out->rotation = geometry::identity_quaternion();
    out->position = {};
    out->triangles = mesh_debug_triangles.data();
    out->triangle_count = static_cast<uint32_t>(mesh_debug_triangles.size() / 3);
    out->edges = mesh_debug_edges.data();
    out->edge_count = static_cast<uint32_t>(mesh_debug_edges.size() / 2);
    out->nodes = mesh_debug_nodes.data();
    out->node_count = static_cast<uint32_t>(mesh_debug_nodes.size());
    return true;
}

// Binary search over groups that must be in ascending order of id; the getter is passed in so that
// triangle, node and link groups share it. The range left to search is low up to but not including
// high. With ids 3, 7, 9, 12 and 7 wanted, the middle is first 2 (id 9), so high becomes 2, then
// 1, which matches. Returns -1 for an unknown id, which the change functions take as nothing to
// do.
int32_t find_sorted_group(uint32_t count, uint32_t id, MeshGroup (NavigationMeshView::*get)(uint32_t) const,
                          const NavigationMeshView& view) {
    uint32_t low = 0, high = count;
    while (low < high) {
        const uint32_t middle = (low + high) / 2;
        const uint32_t middle_id = (view.*get)(middle).id;
        if (middle_id == id) {
            return static_cast<int32_t>(middle);
        }
        if (middle_id < id) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return -1;
}

// Counter 0 counts with its full value, while counters 1 and 2 count only as zero or not, giving 1
// and 2; the largest wins. So {0, 3, 0} gives state 1, {0, 3, 1} gives 2 and {5, 0, 1} gives 5.
void recompute_state(uint8_t& state, const uint8_t* counters) {
    state = std::max<uint8_t>(
        {counters[0], counters[1] != 0 ? uint8_t{1} : uint8_t{0}, counters[2] != 0 ? uint8_t{2} : uint8_t{0}});
}

}  // namespace

// Opens the resource (when no handle is held yet) and refuses broken data
// naming the mesh; false for a number outside the table.
bool NavigationalMesh::open_data() {
    if (number_ < 0 || static_cast<uint32_t>(number_) >= navigation_mesh_number_count) {
        return false;
    }
    const uint32_t number = static_cast<uint32_t>(number_);
    if (resource_ == 0) {
        core::ResourceObject* const resource = core::resource_server.open_resource(get_navigation_mesh_id(number));
        resource_ = resource->get_handle();
    }
    // Found through the handle, which serves a resource opened just now and one already held
    // alike.
    core::ResourceObject* const resource = core::find_resource_object(resource_);
    if (resource == nullptr) {
        return false;
    }
    const auto* const data = static_cast<const uint8_t*>(resource->get_data());
    const uint32_t size = resource->get_info() != nullptr ? resource->get_info()->unpacked_size : 0;
    std::string error;
    if (!check_navigation_mesh(number, data, size, &error)) {
        ZOLT_ERROR("%s", error.c_str());
    }
    surface_.view = NavigationMeshView(data);
    return true;
}

// The resource's own initial values, whatever an earlier mesh of the same
// resource did.
void NavigationalMesh::reset_states() {
    const uint32_t triangles = surface_.view.get_triangle_count();
    states_.assign(triangles, 0);
    // The three counters of a triangle lie side by side: those of triangle 4 are at 12, 13 and 14.
    counters_.assign(size_t{triangles} * 3, 0);
    changed_.assign(triangles, 0);
    marks_.assign(triangles, 0);
    for (uint32_t t = 0; t < triangles; ++t) {
        const MeshTriangle triangle = surface_.view.get_triangle(t);
        // The first state comes straight from the resource; it is derived from the counters only
        // once one of them changes.
        states_[t] = triangle.state;
        std::copy(triangle.counters, triangle.counters + 3, counters_.begin() + size_t{t} * 3);
    }
    // The surface borrows the storage of these vectors, so the pointers are taken after the
    // assignments above, which may reallocate. Code that resizes either vector has to set them
    // again.
    surface_.states = states_.data();
    surface_.marks = marks_.data();
    // Every slot starts out as none, so that a waypoint or link not yet given its place in the
    // graph can be told apart.
    waypoint_nodes_.assign(surface_.view.get_waypoint_count(), no_graph_slot);
    link_edges_.assign(surface_.view.get_link_count(), no_graph_slot);
}

void NavigationalMesh::initialize(uint32_t mesh_number) {
    number_ = static_cast<int32_t>(mesh_number);
    resource_ = 0;
    surface_ = {};
    // A number outside the table, or one another mesh holds, gives a mesh
    // that holds nothing.
    if (mesh_number >= navigation_mesh_number_count || navigational_mesh_server.get_mesh(mesh_number) != nullptr ||
        !open_data()) {
        // A number of -1 marks a mesh that holds nothing: the server's queries and group changes
        // pass over it, and finalize leaves the graph and the table alone.
        number_ = -1;
        return;
    }
    // Comes before the graph content, since it sizes the two slot vectors that
    // create_graph_content writes into.
    reset_states();
    navigational_mesh_server.register_mesh(mesh_number, this);
    create_graph_content();
}

// Waypoints are numbered with the corners first and the points after them: with 10 corners,
// waypoint 12 is point 2. Both a new mesh and a loaded one fill their nodes here. The closure is
// not touched, so load sets it afterwards.
void NavigationalMesh::fill_waypoint_node(GraphNode* node, uint32_t waypoint) {
    const NavigationMeshView& view = surface_.view;
    const uint32_t corners = view.get_corner_count();
    const geometry::Vector3 origin = view.get_origin();
    // Only the slot has to survive a save, since everything filled in here can be read from the
    // resource again.
    node->persistence = persistence::slot_only;
    node->obstacle_mask = 0;
    node->location.point = static_cast<int32_t>(waypoint);
    if (waypoint < corners) {
        const MeshCorner corner = view.get_corner(waypoint);
        node->kind = node_kind::corner;
        node->source = waypoint;
        node->position = corner.standing + origin;
        node->location.triangle = corner.triangle;
        // The wall point is a position and moves by the mesh's origin; the two normals are
        // directions and stay as they are.
        node->wedge = {{corner.wall.x + origin.x, corner.wall.y + origin.y},
                       {corner.normal1[0], corner.normal1[1]},
                       {corner.normal2[0], corner.normal2[1]}};
    } else {
        const MeshPoint point = view.get_point(waypoint - corners);
        node->kind = node_kind::point;
        node->position = point.position + origin;
        node->location.triangle = point.triangle;
    }
    node->location.position = node->position;
    // A waypoint that lies on no triangle gets no mesh in its location either, though its node
    // still belongs to this mesh through waypoint_nodes_.
    node->location.mesh = node->location.triangle != no_triangle ? this : nullptr;
}

// Both end nodes must already be in waypoint_nodes_, which is why creating and loading alike
// finish the waypoints before the first link.
void NavigationalMesh::fill_link_edge(GraphEdge* edge, uint32_t link_index) {
    const MeshLink link = surface_.view.get_link(link_index);
    navigation_graph.attach_edge(edge, navigation_graph.get_node_at(waypoint_nodes_[link.waypoint_a]),
                                 navigation_graph.get_node_at(waypoint_nodes_[link.waypoint_b]),
                                 link.bidirectional != 0);
    edge->check_states = link.check_states;
    edge->walk_test = link.walk_test;
    edge->cost = link.cost;
    edge->kind = link.kind;
    edge->data = link.data;
    edge->persistence = persistence::slot_only;
    // The directed halves come out of attach_edge, which runs again on load. The half from b to a
    // exists only when the link goes both ways, hence the test below.
    edge->a_to_b->persistence = persistence::rebuilt;
    if (edge->b_to_a != nullptr) {
        edge->b_to_a->persistence = persistence::rebuilt;
    }
}

void NavigationalMesh::create_graph_content() {
    const NavigationMeshView& view = surface_.view;
    // Room for all nodes and edges is checked before the first is taken, because the loops below
    // use what they allocate without testing it.
    if (navigation_graph.get_free_node_count() < view.get_waypoint_count() ||
        navigation_graph.get_free_edge_count() < view.get_link_count()) {
        ZOLT_ERROR("navigation mesh %d: %u waypoints and %u links are more than the graph has room for", number_,
                   view.get_waypoint_count(), view.get_link_count());
    }
    for (uint32_t w = 0; w < view.get_waypoint_count(); ++w) {
        GraphNode* const node = navigation_graph.allocate_node();
        fill_waypoint_node(node, w);
        // The slot is kept rather than the pointer, as it is the slot that is written to a save
        // and claimed again on load.
        waypoint_nodes_[w] = navigation_graph.get_node_slot(node);
    }
    for (uint32_t l = 0; l < view.get_link_count(); ++l) {
        GraphEdge* const edge = navigation_graph.allocate_edge();
        fill_link_edge(edge, l);
        link_edges_[l] = navigation_graph.get_edge_slot(edge);
    }
}

// Other content of the graph that stands on the mesh goes first, then the mesh's own edges, and
// the nodes last, since the edges are attached to them.
void NavigationalMesh::release_graph_content() {
    navigation_graph.remove_graph_content_on_mesh(this);
    for (uint32_t& slot : link_edges_) {
        if (GraphEdge* const edge = navigation_graph.get_edge_at(slot)) {
            navigation_graph.destroy_edge(edge);
        }
        slot = no_graph_slot;
    }
    for (uint32_t& slot : waypoint_nodes_) {
        if (GraphNode* const node = navigation_graph.get_node_at(slot)) {
            navigation_graph.free_node(node);
        }
        slot = no_graph_slot;
    }
}

void NavigationalMesh::finalize() {
    if (number_ >= 0) {
        // The search and the obstacle corners hold nodes and edges of the
        // mesh.
        navigational_context_server.finish_path_search();
        dynamic_obstacle_server.remove_all_corners();
        release_graph_content();
        navigational_mesh_server.unregister_mesh(static_cast<uint32_t>(number_), this);
    }
    // Done outside the test above, because a mesh that was refused can still hold the resource it
    // opened.
    if (core::ResourceObject* const resource = core::find_resource_object(resource_)) {
        core::resource_server.destroy_object_internal(resource);
    }
    resource_ = 0;
    // Cleared along with the vectors, since its states and marks point into them.
    surface_ = {};
    states_.clear();
    counters_.clear();
    changed_.clear();
    marks_.clear();
    waypoint_nodes_.clear();
    link_edges_.clear();
    number_ = -1;
}

// Only the view points into the resource's memory. The states, counters and slots are the mesh's
// own, so a move needs nothing but a new view and no change is lost.
void NavigationalMesh::resources_moved() {
    core::ResourceObject* const resource = core::find_resource_object(resource_);
    if (number_ < 0 || resource == nullptr) {
        return;
    }
    const auto* const data = static_cast<const uint8_t*>(resource->get_data());
    if (data != surface_.view.get_data()) {
        surface_.view = NavigationMeshView(data);
    }
}

// Gives 0 for a triangle or counter out of range, the same as for a counter at rest.
uint8_t NavigationalMesh::get_triangle_counter(uint32_t triangle, uint32_t counter) const {
    return triangle < states_.size() && counter < 3 ? counters_[size_t{triangle} * 3 + counter] : 0;
}

// Writes the number, the resource handle, the changed triangles up to the end mark, then a record
// for each waypoint and each link in index order. Load reads in just this order, so the two have
// to be changed together.
void NavigationalMesh::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, static_cast<uint32_t>(number_));
    core::write_u32(stream, resource_);
    for (uint32_t t = 0; t < changed_.size(); ++t) {
        if (changed_[t] != 0) {
            // All three counters: a closure on counter 0 is as real as the
            // others.
            core::write_u32(stream, t);
            core::write_bytes(stream, &counters_[size_t{t} * 3], 3);
        }
    }
    core::write_u32(stream, end_of_list);
    for (uint32_t slot : waypoint_nodes_) {
        // Written even when there is no node, so that the entries stay in step with the waypoint
        // indices; the closure follows only when there is one.
        core::write_u32(stream, slot);
        if (const GraphNode* const node = navigation_graph.get_node_at(slot)) {
            core::write_u8(stream, node->closure);
        }
    }
    for (uint32_t l = 0; l < link_edges_.size(); ++l) {
        core::write_u32(stream, link_edges_[l]);
        const GraphEdge* const edge = navigation_graph.get_edge_at(link_edges_[l]);
        if (edge == nullptr) {
            continue;
        }
        // What differs from the resource travels: a closure or a new cost.
        const bool edited = edge->closure != 0 || edge->cost != surface_.view.get_link(l).cost;
        // The flag tells load whether a closure and a cost follow. An edge still as the resource
        // has it costs its slot and this one byte.
        core::write_u8(stream, edited ? 1 : 0);
        if (edited) {
            core::write_u8(stream, edge->closure);
            core::write_f32(stream, edge->cost);
        }
    }
}

bool NavigationalMesh::load(storage::LoadStream& stream) {
    // Emptied first, so that a load that stops early does not leave a view of earlier data behind.
    surface_ = {};
    uint32_t number = 0;
    if (!ServerObject::load(stream) || !core::read_u32(stream, number) || !core::read_u32(stream, resource_)) {
        return false;
    }
    number_ = static_cast<int32_t>(number);
    if (number_ == -1) {
        return true;
    }
    if (number >= navigation_mesh_number_count || navigational_mesh_server.get_mesh(number) != nullptr ||
        core::find_resource_object(resource_) == nullptr) {
        // Without a number, a later finalize touches neither the graph nor the table, where the
        // number may belong to another mesh.
        number_ = -1;
        return false;
    }
    core::ResourceObject* const resource = core::find_resource_object(resource_);
    const uint32_t size = resource->get_info() != nullptr ? resource->get_info()->unpacked_size : 0;
    // No error text is asked for here: broken data makes the load fail and is left to the caller.
    if (!check_navigation_mesh(number, static_cast<const uint8_t*>(resource->get_data()), size, nullptr)) {
        number_ = -1;
        return false;
    }
    surface_.view = NavigationMeshView(static_cast<const uint8_t*>(resource->get_data()));
    // The save holds only what changed, so the resource's own values have to be in place before
    // the list is read over them.
    reset_states();
    uint32_t triangle = 0;
    while (core::read_u32(stream, triangle) && triangle != end_of_list) {
        // The index comes from the stream and is checked before it is used to place the counters.
        if (triangle >= states_.size() || !core::read_bytes(stream, &counters_[size_t{triangle} * 3], 3)) {
            return false;
        }
        // Marked again so that the next save carries this triangle too. The state itself is not in
        // the stream but follows from the counters.
        changed_[triangle] = 1;
        recompute_state(states_[triangle], &counters_[size_t{triangle} * 3]);
    }
    // The loop also stops when a read fails; only the end mark counts as a complete list.
    if (triangle != end_of_list) {
        return false;
    }
    navigational_mesh_server.register_mesh(number, this);
    // The graph was loaded first and holds the saved slots, empty.
    const auto take_reserved_node = [](uint32_t slot) -> GraphNode* {
        // Accepts only a slot that is still empty. Filling a node gives it a kind, so a slot that
        // turns up twice is refused the second time.
        GraphNode* const node = navigation_graph.get_node_at(slot);
        return node != nullptr && node->kind == node_kind::none && node->location.mesh == nullptr ? node : nullptr;
    };
    for (uint32_t w = 0; w < waypoint_nodes_.size(); ++w) {
        uint32_t slot = 0;
        if (!core::read_u32(stream, slot)) {
            return false;
        }
        // There was no node at the time of the save, so no closure follows in the stream.
        if (slot == no_graph_slot) {
            continue;
        }
        GraphNode* const node = take_reserved_node(slot);
        uint8_t closure = 0;
        if (node == nullptr || !core::read_u8(stream, closure)) {
            return false;
        }
        fill_waypoint_node(node, w);
        node->closure = closure;
        waypoint_nodes_[w] = slot;
    }
    for (uint32_t l = 0; l < link_edges_.size(); ++l) {
        uint32_t slot = 0;
        if (!core::read_u32(stream, slot)) {
            return false;
        }
        if (slot == no_graph_slot) {
            continue;
        }
        GraphEdge* const edge = navigation_graph.get_edge_at(slot);
        const MeshLink link = surface_.view.get_link(l);
        uint8_t edited = 0;
        // An edge that already has an end is taken, so its slot is refused. Both end nodes must
        // have been loaded as well, since fill_link_edge attaches the edge to them.
        if (edge == nullptr || edge->a != nullptr || !core::read_u8(stream, edited) ||
            navigation_graph.get_node_at(waypoint_nodes_[link.waypoint_a]) == nullptr ||
            navigation_graph.get_node_at(waypoint_nodes_[link.waypoint_b]) == nullptr) {
            return false;
        }
        fill_link_edge(edge, l);
        link_edges_[l] = slot;
        // Read after fill_link_edge, which sets the resource's cost and would otherwise overwrite
        // the saved one.
        if (edited != 0 && (!core::read_u8(stream, edge->closure) || !core::read_f32(stream, edge->cost))) {
            return false;
        }
    }
    return true;
}

// Closures are counted, so overlapping ones add up. With counters {0, 2, 0} and a delta of -1,
// counter 1 falls to 1 and the state stays 1; a second -1 brings both to 0. The triangle and the
// counter are not checked here, so the caller has to.
void NavigationalMesh::change_triangle(uint32_t triangle, uint32_t counter, int delta) {
    uint8_t* const counters = &counters_[size_t{triangle} * 3];
    counters[counter] = static_cast<uint8_t>(counters[counter] + delta);
    changed_[triangle] = 1;
    recompute_state(states_[triangle], counters);
}

// Does nothing for an index out of range, including the -1 of a failed group search, or for a
// counter above 2.
void NavigationalMesh::change_triangle_group(int32_t index, uint32_t counter, int delta) {
    if (index < 0 || static_cast<uint32_t>(index) >= surface_.view.get_triangle_group_count() || counter > 2) {
        return;
    }
    const MeshGroup group = surface_.view.get_triangle_group(static_cast<uint32_t>(index));
    for (uint32_t i = 0; i < group.count; ++i) {
        // A group is a run in the shared index table: first 20 and count 3 name the triangles
        // stored in entries 20, 21 and 22.
        change_triangle(surface_.view.get_index(group.first + i), counter, delta);
    }
}

// The entries of a node group are waypoint numbers, corners and points alike. The count is kept on
// the graph node itself, and waypoints without a node are skipped.
void NavigationalMesh::change_node_group(int32_t index, int delta) {
    if (index < 0 || static_cast<uint32_t>(index) >= surface_.view.get_node_group_count()) {
        return;
    }
    const MeshGroup group = surface_.view.get_node_group(static_cast<uint32_t>(index));
    for (uint32_t i = 0; i < group.count; ++i) {
        if (GraphNode* const node =
                navigation_graph.get_node_at(waypoint_nodes_[surface_.view.get_index(group.first + i)])) {
            node->closure = static_cast<uint8_t>(node->closure + delta);
        }
    }
}

// The closure is counted on the edge as a whole, not on its directed halves, so it is one count
// for both directions of a link.
void NavigationalMesh::change_link_group(int32_t index, int delta) {
    if (index < 0 || static_cast<uint32_t>(index) >= surface_.view.get_link_group_count()) {
        return;
    }
    const MeshGroup group = surface_.view.get_link_group(static_cast<uint32_t>(index));
    for (uint32_t i = 0; i < group.count; ++i) {
        if (GraphEdge* const edge =
                navigation_graph.get_edge_at(link_edges_[surface_.view.get_index(group.first + i)])) {
            edge->closure = static_cast<uint8_t>(edge->closure + delta);
        }
    }
}

// Looks through all points in turn, so their ids need no order, and the first match wins. The
// result counts points only; the waypoint number is this plus the corner count.
int32_t NavigationalMesh::find_point_index(uint32_t id) const {
    for (uint32_t p = 0; p < surface_.view.get_point_count(); ++p) {
        if (surface_.view.get_point(p).id == id) {
            return static_cast<int32_t>(p);
        }
    }
    return -1;
}

int32_t NavigationalMesh::find_triangle_group(uint32_t id) const {
    return find_sorted_group(surface_.view.get_triangle_group_count(), id, &NavigationMeshView::get_triangle_group,
                             surface_.view);
}

int32_t NavigationalMesh::find_node_group(uint32_t id) const {
    return find_sorted_group(surface_.view.get_node_group_count(), id, &NavigationMeshView::get_node_group,
                             surface_.view);
}

int32_t NavigationalMesh::find_link_group(uint32_t id) const {
    return find_sorted_group(surface_.view.get_link_group_count(), id, &NavigationMeshView::get_link_group,
                             surface_.view);
}

// A miss gives a location as constructed, without a mesh, so callers test is_on_mesh before using
// the position.
NavigationLocation NavigationalMesh::to_location(const MeshHit& hit) {
    NavigationLocation location;
    if (hit.triangle == no_triangle) {
        return location;
    }
    location.position = hit.position;
    location.triangle = hit.triangle;
    location.mesh = this;
    return location;
}

bool NavigationalMesh::contains(uint32_t triangle, const geometry::Vector3& point) const {
    // The namespace has to be written out: inside the class, the plain name would find this method
    // and not the free function.
    return triangle < surface_.view.get_triangle_count() && navigation::contains(surface_, triangle, point);
}

// Stays within this mesh. False therefore also means that an end lies on another mesh or on none,
// not just that the way is blocked.
bool NavigationalMesh::walk_straight(const NavigationLocation& from, const NavigationLocation& to,
                                     bool keep_start_state) const {
    if (from.mesh != this || to.mesh != this || from.triangle >= surface_.view.get_triangle_count() ||
        to.triangle >= surface_.view.get_triangle_count()) {
        return false;
    }
    return navigation::walk_straight(surface_, from.triangle, from.position, to.triangle, to.position,
                                     keep_start_state);
}

// Gives the zero vector when the triangle or the corner is out of range.
geometry::Vector3 NavigationalMesh::get_triangle_vertex(uint32_t triangle, uint32_t i) const {
    if (triangle >= surface_.view.get_triangle_count() || i >= surface_.view.get_edge_count_of(triangle)) {
        return {};
    }
    return get_triangle_corner(surface_.view, triangle, i);
}

geometry::Vector4 NavigationalMesh::get_triangle_plane(uint32_t triangle) const {
    if (triangle >= surface_.view.get_triangle_count()) {
        return {};
    }
    // The resource's plane is in the mesh's own frame.
    geometry::Vector4 plane = surface_.view.get_plane(triangle);
    // A world point p is p - origin in the mesh's frame, so the normal stays and w loses the
    // product of normal and origin. The plane (0, 0, 1, -2) with an origin at height 10 becomes
    // (0, 0, 1, -12): height 2 in the mesh is height 12 in the world.
    const geometry::Vector3 origin = surface_.view.get_origin();
    plane.w -= plane.x * origin.x + plane.y * origin.y + plane.z * origin.z;
    return plane;
}

// A location off any mesh counts as being on a triangle of state 0.
float get_location_distance(const NavigationLocation& a, const NavigationLocation& b) {
    const uint32_t state_a = a.is_on_mesh() ? a.mesh->get_triangle_state(a.triangle) : 0;
    const uint32_t state_b = b.is_on_mesh() ? b.mesh->get_triangle_state(b.triangle) : 0;
    return get_location_distance(a.position, state_a, b.position, state_b);
}

NavigationLocation NavigationalMesh::locate(const geometry::Vector3& point) {
    return to_location(navigation::locate(surface_, point));
}

NavigationLocation NavigationalMesh::find_nearest_in_box(const geometry::Vector3& point, float half_size,
                                                         float height_limit, uint32_t state_limit, float* distance) {
    const MeshHit hit = navigation::find_nearest_in_box(surface_, point, half_size, height_limit, state_limit);
    // Written for a miss too, so the location has to be tested before the distance is used.
    if (distance != nullptr) {
        *distance = hit.distance;
    }
    return to_location(hit);
}

NavigationLocation NavigationalMesh::find_nearest_reachable(uint32_t start_triangle, const geometry::Vector3& target,
                                                            float distance_bound, uint32_t state_limit) {
    return to_location(
        navigation::find_nearest_reachable(surface_, start_triangle, target, distance_bound, state_limit));
}

// The first mesh to take a number keeps it until it is unregistered; another one is refused.
bool NavigationalMeshServer::register_mesh(uint32_t mesh_number, NavigationalMesh* mesh) {
    if (mesh_number >= navigation_mesh_number_count || table_[mesh_number] != nullptr) {
        return false;
    }
    table_[mesh_number] = mesh;
    return true;
}

// Clears the entry only if it is this mesh's own, so a mesh that never got into the table cannot
// remove the one that did.
void NavigationalMeshServer::unregister_mesh(uint32_t mesh_number, NavigationalMesh* mesh) {
    if (mesh_number < navigation_mesh_number_count && table_[mesh_number] == mesh) {
        table_[mesh_number] = nullptr;
    }
}

void NavigationalMeshServer::register_server() {
    PooledServer::register_server();
    renderer::debug_draw_hooks.get_navigation_mesh_geometry = &get_mesh_debug_geometry;
}

void NavigationalMeshServer::unregister_server() {
    // The hook goes before the meshes do, so that the debug draw no longer asks for them. The
    // graph is cleared last, so that a mesh finalized in between still finds its nodes and edges
    // by slot.
    renderer::debug_draw_hooks.get_navigation_mesh_geometry = nullptr;
    PooledServer::unregister_server();
    navigation_graph.clear();
}

void NavigationalMeshServer::save(storage::SaveStream& stream) {
    // The graph goes first because loading a mesh claims slots that the graph must already hold.
    navigation_graph.save(stream);
    PooledServer::save(stream);
}

bool NavigationalMeshServer::load(storage::LoadStream& stream) {
    if (!navigation_graph.load(stream)) {
        return false;
    }
    if (!PooledServer::load(stream)) {
        // The world is restarted empty; nothing of it stays in the graph.
        navigation_graph.clear();
        return false;
    }
    // Runs only once the meshes are loaded, since before that there is nothing for the graph's
    // references to meshes to lead to.
    navigation_graph.resolve_meshes_after_load();
    return true;
}

// Counts the server and the graph as fixed blocks; what the meshes' vectors allocate is not part
// of sizeof.
uint32_t NavigationalMeshServer::get_memory_size() const {
    return static_cast<uint32_t>(sizeof(*this) + sizeof(NavigationGraph));
}

// The hint is tried first, which spares the walk over the meshes when the point is still on the
// same one. Otherwise the first live mesh of the layer that holds the point answers.
NavigationLocation NavigationalMeshServer::locate_point(NavigationalMesh* hint, int32_t layer,
                                                        const geometry::Vector3& point) {
    if (hint != nullptr && hint->get_number() >= 0 && hint->get_layer() == layer) {
        const NavigationLocation location = hint->locate(point);
        if (location.is_on_mesh()) {
            return location;
        }
    }
    NavigationLocation found;
    core::for_each_live_object(this, [&](core::ServerObject* object) {
        auto* const mesh = static_cast<NavigationalMesh*>(object);
        // The walk cannot be left early, so once a location is found the remaining meshes are
        // passed over here. The hint has already had its turn.
        if (found.is_on_mesh() || mesh == hint || mesh->get_number() < 0 || mesh->get_layer() != layer) {
            return;
        }
        found = mesh->locate(point);
    });
    return found;
}

NavigationLocation NavigationalMeshServer::find_nearest_location(const geometry::Vector3& point, int32_t layer,
                                                                 float half_size, float height_limit,
                                                                 uint32_t state_limit) {
    NavigationLocation found;
    float best = FLT_MAX;
    core::for_each_live_object(this, [&](core::ServerObject* object) {
        auto* const mesh = static_cast<NavigationalMesh*>(object);
        if (mesh->get_number() < 0 || mesh->get_layer() != layer) {
            return;
        }
        float distance = FLT_MAX;
        const NavigationLocation location =
            mesh->find_nearest_in_box(point, half_size, height_limit, state_limit, &distance);
        // The box shrinks to the distance found; a later mesh answers only
        // when it is at least as near.
        if (location.is_on_mesh() && distance <= best) {
            found = location;
            best = distance;
            half_size = std::min(half_size, distance);
        }
    });
    return found;
}

namespace {

// Passes over meshes that hold nothing, so the change is called only with a mesh that has a
// number.
template <typename Change>
void change_everywhere(NavigationalMeshServer* server, Change change) {
    core::for_each_live_object(server, [&](core::ServerObject* object) {
        auto* const mesh = static_cast<NavigationalMesh*>(object);
        if (mesh->get_number() >= 0) {
            change(mesh);
        }
    });
}

}  // namespace

// The id is looked up in each mesh anew, because the same group can have a different index in
// each. Only meshes live at this moment are reached; one initialized later starts from its
// resource's values.
void NavigationalMeshServer::close_triangle_group_everywhere(uint32_t id, uint32_t counter) {
    change_everywhere(this, [&](NavigationalMesh* m) { m->close_triangle_group(m->find_triangle_group(id), counter); });
}

// Lowers the same counter that the closing raised, so both calls need the same id and counter to
// cancel out.
void NavigationalMeshServer::open_triangle_group_everywhere(uint32_t id, uint32_t counter) {
    change_everywhere(this, [&](NavigationalMesh* m) { m->open_triangle_group(m->find_triangle_group(id), counter); });
}

void NavigationalMeshServer::close_node_group_everywhere(uint32_t id) {
    change_everywhere(this, [&](NavigationalMesh* m) { m->close_node_group(m->find_node_group(id)); });
}

void NavigationalMeshServer::open_node_group_everywhere(uint32_t id) {
    change_everywhere(this, [&](NavigationalMesh* m) { m->open_node_group(m->find_node_group(id)); });
}

// Link groups are searched apart from node and triangle groups, so the same id can stand for a
// different group in each kind.
void NavigationalMeshServer::close_link_group_everywhere(uint32_t id) {
    change_everywhere(this, [&](NavigationalMesh* m) { m->close_link_group(m->find_link_group(id)); });
}

void NavigationalMeshServer::open_link_group_everywhere(uint32_t id) {
    change_everywhere(this, [&](NavigationalMesh* m) { m->open_link_group(m->find_link_group(id)); });
}

}  // namespace zolt::navigation
