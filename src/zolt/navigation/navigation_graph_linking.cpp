// Visibility between waypoints and the edges that join a node to the
// waypoints of its triangle or to the graph resource's links on its mesh.
#include <cmath>

#include "zolt/navigation/navigation_graph.h"
#include "zolt/navigation/navigational_mesh.h"

namespace zolt::navigation {

namespace {

// Slack for rounding, about 0.000015: a point this close to a wall line counts as neither behind
// nor in front of it.
constexpr float wedge_tolerance = 1.0f / 65536.0f;
constexpr uint32_t all_obstacles = 0xFFFFFFFF;

float dot(const float normal[2], float x, float y) {
    return normal[0] * x + normal[1] * y;
}

// A point fails behind both walls at the wall corner, or past the standing
// point on the open side of both walls.
bool passes_wedge(const GraphNode& corner, float px, float py) {
    const CornerWedge& w = corner.wedge;
    const float bx = px - w.wall[0], by = py - w.wall[1];
    // With the wall corner at (0, 0), normals (1, 0) and (0, 1) and the standing point at (1, 1),
    // the point (-1, -1) fails here and (2, 2) fails the test below, while (2, 0) passes both.
    if (dot(w.normal1, bx, by) < -wedge_tolerance && dot(w.normal2, bx, by) < -wedge_tolerance) {
        return false;
    }
    const float ax = px - corner.position.x, ay = py - corner.position.y;
    return !(dot(w.normal1, ax, ay) > wedge_tolerance && dot(w.normal2, ax, ay) > wedge_tolerance);
}

// One corner passes the other's wedge if either its standing point or its wall corner does. The
// relation is one way, so sees asks it in both directions.
bool corner_passes(const GraphNode& corner, const GraphNode& other) {
    return passes_wedge(other, corner.position.x, corner.position.y) ||
           passes_wedge(other, corner.wedge.wall[0], corner.wedge.wall[1]);
}

// A location off the mesh counts as state 0, so callers can compare states without testing for a
// mesh.
uint32_t get_state(const NavigationLocation& location) {
    return location.is_on_mesh() ? location.mesh->get_triangle_state(location.triangle) : 0;
}

float get_cost(const GraphNode& a, const GraphNode& b) {
    return get_location_distance(a.location.position, get_state(a.location), b.location.position,
                                 get_state(b.location));
}

}  // namespace

// Tests only the wedges of corners, not obstacles or walls in between. Two nodes that are not
// corners always see each other, and swapping the arguments does not change the answer.
bool NavigationGraph::sees(const GraphNode& x, const GraphNode& y) {
    const bool x_corner = x.kind == node_kind::corner, y_corner = y.kind == node_kind::corner;
    if (x_corner && y_corner) {
        return corner_passes(y, x) && corner_passes(x, y);
    }
    if (x_corner) {
        return passes_wedge(x, y.position.x, y.position.y);
    }
    return !y_corner || passes_wedge(y, x.position.x, x.position.y);
}

// Joins a corner to the waypoints of its triangle that it sees, and returns the edges as a chain
// through ring_next. Null can mean a node that does not qualify, too few free edges or no visible
// waypoint.
GraphEdge* NavigationGraph::link_corner_to_triangle(GraphNode* node) {
    if (node->kind != node_kind::corner || !node->location.is_on_mesh()) {
        return nullptr;
    }
    const NavigationalMesh& mesh = *node->location.mesh;
    const MeshTriangle triangle = mesh.get_view().get_triangle(node->location.triangle);
    // Room for the worst case is required up front, so the loop can use each allocated edge
    // without a test and never leaves half a chain. Five waypoints need five free edges even if
    // only two turn out visible.
    if (edges_.get_free_count() < triangle.waypoint_count) {
        return nullptr;
    }
    const uint32_t corner_state = get_state(node->location);
    GraphEdge* first = nullptr;
    for (uint32_t i = 0; i < triangle.waypoint_count; ++i) {
        // The triangle's list gives a waypoint number, which the mesh maps to a node slot; the
        // slot may hold no node.
        GraphNode* const waypoint =
            get_node_at(mesh.get_waypoint_node_slot(mesh.get_view().get_index(triangle.first_waypoint + i)));
        if (waypoint == nullptr || waypoint == node || !sees(*waypoint, *node)) {
            continue;
        }
        GraphEdge* const edge = allocate_edge();
        edge->kind = edge_kind::local;
        edge->persistence = persistence::rebuilt;
        edge->check_states = 1;
        edge->walk_test = 1;
        edge->walk_once = get_state(waypoint->location) == corner_state ? 1 : 0;
        edge->obstacle_mask = all_obstacles;
        edge->a = node;
        edge->b = waypoint;
        edge->cost = get_cost(*node, *waypoint);
        edge->ring_previous = nullptr;
        // New edges go to the front, so waypoints visited as 3, 7, 9 come out as 9, 7, 3.
        edge->ring_next = first;
        if (first != nullptr) {
            first->ring_previous = edge;
        }
        first = edge;
    }
    return first;
}

// Adds temporary edges between a node and its triangle's waypoints: from allows leaving the node,
// towards allows reaching it. False means only that the temporary pool ran out, and edges made
// before that stay; having nothing to join is true.
bool NavigationGraph::link_to_triangle_waypoints(GraphNode* node, bool towards, bool from, bool all_states_zero) {
    if (!node->location.is_on_mesh()) {
        return true;
    }
    const uint32_t node_state = get_state(node->location);
    // With all_states_zero only triangles of state 0 take part, so a node on another state gets no
    // edges.
    if (all_states_zero && node_state != 0) {
        return true;
    }
    const NavigationalMesh& mesh = *node->location.mesh;
    const MeshTriangle triangle = mesh.get_view().get_triangle(node->location.triangle);
    for (uint32_t i = 0; i < triangle.waypoint_count; ++i) {
        GraphNode* const waypoint =
            get_node_at(mesh.get_waypoint_node_slot(mesh.get_view().get_index(triangle.first_waypoint + i)));
        if (waypoint == nullptr || waypoint == node) {
            continue;
        }
        const uint32_t waypoint_state = get_state(waypoint->location);
        if (all_states_zero && waypoint_state != 0) {
            continue;
        }
        // Movement goes only to an equal or lower state. With the node at 2 and the waypoint at 1
        // only leaving is possible; at equal states both directions are.
        const bool outwards = from && node_state >= waypoint_state;
        const bool inwards = towards && waypoint_state >= node_state;
        if ((!outwards && !inwards) || !sees(*waypoint, *node)) {
            continue;
        }
        // An outward edge starts at the node and becomes two-way if inward travel is allowed as
        // well. If only inward travel is, the edge has to start at the waypoint.
        GraphEdge* const edge =
            outwards ? make_temporary_edge(node, waypoint, inwards) : make_temporary_edge(waypoint, node, false);
        if (edge == nullptr) {
            return false;
        }
        edge->kind = edge_kind::local;
        edge->obstacle_mask = all_obstacles;
        edge->check_states = edge->walk_test = edge->walk_once = 1;
        edge->cost = get_cost(*node, *waypoint);
    }
    return true;
}

// Joins a node to the near endpoint of each graph link listed for its mesh. As with the triangle's
// waypoints, false means the temporary pool is full, while no resource, mesh number or mesh table
// is true.
bool NavigationGraph::link_to_mesh_graph(GraphNode* node, bool towards, bool from) {
    const uint8_t* const data = get_resource_data();
    if (data == nullptr || node->location.mesh == nullptr || node->location.mesh->get_number() < 0) {
        return true;
    }
    const auto number = static_cast<uint32_t>(node->location.mesh->get_number());
    const NavigationGraphView view(data);
    if (!view.has_mesh_entries() || number >= graph_layout::mesh_entry_count) {
        return true;
    }
    const GraphListRecord entry = view.get_mesh_entry(number);
    for (uint32_t i = 0; i < entry.count; ++i) {
        const uint32_t l = view.get_index(entry.first + i);
        // A link whose far end went with another mesh keeps no edge.
        const GraphEdge* const link = link_table_[l];
        if (link == nullptr) {
            continue;
        }
        // The resource tells which end lies on this mesh. A link with both ends on it is joined
        // through a only.
        GraphNode* const endpoint = view.get_link(l).meshes[0] == number ? link->a : link->b;
        // When towards is false the edge runs from the node to the endpoint whatever from says.
        GraphEdge* const edge =
            towards ? make_temporary_edge(endpoint, node, from) : make_temporary_edge(node, endpoint, false);
        if (edge == nullptr) {
            return false;
        }
        // The cost is the straight distance between the positions; triangle states play no part,
        // unlike in get_cost.
        edge->kind = edge_kind::graph_connection;
        edge->cost = geometry::length(endpoint->position - node->position);
    }
    return true;
}

}  // namespace zolt::navigation
