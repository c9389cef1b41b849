/*
 * Turns boxes that can move into obstacles for the path search and offers their four upright edges
 * to it as waypoints. An obstacle takes its position and yaw from its setters or from a placement,
 * polled by change count; a change first withdraws the corners and then rebuilds the box
 * transform. insert_corners puts the corners back into the navigation graph on demand, and the
 * marking and linking methods tie them to mesh cells, to other corners and to single nodes.
 * Corners withdrawn during a search are parked with the server and freed when it ends. The
 * containment and segment tests use the box as last rebuilt and do not poll the placement.
 */
#include "zolt/navigation/dynamic_obstacle.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "libs/geometry/turn_trigonometry.h"
#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/navigation/navigational_context.h"
#include "zolt/navigation/navigational_mesh.h"
#include "zolt/renderer/debug_draw/debug_draw_server.h"

namespace zolt::navigation {

DynamicObstacleServer dynamic_obstacle_server;

namespace {

namespace obstacle_property = core::property_id::dynamic_obstacle;

// A world distance of about 0.000015, since the corner normals it is compared along have unit
// length. It makes points on a face line pass the wedge test in spite of rounding.
constexpr float wedge_tolerance = 1.0f / 65536.0f;
// Corner-to-corner edges carry this mask, so no obstacle's bit is missing from them; mark_cells
// reaches only the waypoints and links of mesh cells.
constexpr uint32_t all_obstacles = 0xFFFFFFFF;
// A box with no size along an axis is kept a sliver thick, so that the
// transform into box space stays finite.
constexpr float minimum_half_extent = 1e-6f;

// The box as the debug draw shows it, in its own frame: its twelve edges,
// and a node at each corner waypoint while the corners are in the graph.
geometry::Vector3 obstacle_debug_edges[24];
geometry::Vector3 obstacle_debug_nodes[obstacle_corner_count];

// The result points into the two arrays above, which the next successful call overwrites, so it
// must be used before then.
bool get_obstacle_debug_geometry(core::ObjectHandle object, renderer::NavigationDebugGeometry* out) {
    DynamicObstacle* const obstacle = dynamic_obstacle_server.find(object);
    if (obstacle == nullptr) {
        return false;
    }
    // Asked first because it follows the placement: a move noticed here withdraws the corners, and
    // are_corners_inserted below must see that.
    out->rotation = obstacle->get_orientation();
    out->position = obstacle->get_position();
    const geometry::Vector3 half = obstacle->get_extents() * 0.5f;
    const auto corner = [&half](uint32_t bits) {
        return geometry::Vector3{(bits & 1) != 0 ? half.x : -half.x, (bits & 2) != 0 ? half.y : -half.y,
                                 (bits & 4) != 0 ? half.z : -half.z};
    };
    uint32_t count = 0;
    // Each bit picks the sign on one axis, so 5 is +x, -y, +z. An edge is written only from the
    // end that lacks its axis bit: 5 gives just the edge to 7, and the eight corners together give
    // twelve edges, or 24 points.
    for (uint32_t bits = 0; bits < 8; ++bits) {
        for (const uint32_t axis : {1u, 2u, 4u}) {
            if ((bits & axis) == 0) {
                obstacle_debug_edges[count++] = corner(bits);
                obstacle_debug_edges[count++] = corner(bits | axis);
            }
        }
    }
    out->edges = obstacle_debug_edges;
    out->edge_count = count / 2;
    uint32_t nodes = 0;
    if (obstacle->are_corners_inserted()) {
        // Standing points are kept in world space while the output is in the box's own frame, so
        // each is shifted and turned back by the inverse rotation.
        const geometry::Quaternion back = geometry::conjugate(out->rotation);
        for (uint32_t index = 0; index < obstacle_corner_count; ++index) {
            obstacle_debug_nodes[nodes++] =
                geometry::rotate(back, obstacle->get_corner(index).standing - out->position);
        }
    }
    out->nodes = obstacle_debug_nodes;
    out->node_count = nodes;
    return true;
}

// One bit for each face of the unit cube that the point lies beyond; zero means inside or on a
// face. In box space (-2, 0.5, 3) gives 1 | 32 = 33. Two codes that share a bit lie beyond the
// same face.
uint32_t get_outcode(const geometry::Vector3& p) {
    return (p.x < -1 ? 1u : 0u) | (p.y < -1 ? 2u : 0u) | (p.z < -1 ? 4u : 0u) | (p.x > 1 ? 8u : 0u) |
           (p.y > 1 ? 16u : 0u) | (p.z > 1 ? 32u : 0u);
}

float get_axis(const geometry::Vector3& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

void set_axis(geometry::Vector3& v, int axis, float value) {
    (axis == 0 ? v.x : (axis == 1 ? v.y : v.z)) = value;
}

// A location off the mesh counts as state 0, the same as a triangle whose state is 0.
uint32_t get_state(const NavigationLocation& location) {
    return location.is_on_mesh() ? location.mesh->get_triangle_state(location.triangle) : 0;
}

uint32_t get_node_state(const GraphNode& node) {
    return get_state(node.location);
}

// Accepts only points for which the corner is a place to turn. With the wall at (1, 1), normals
// along +x and +y and the standing point at (1.02, 1.02), the point (0, 0) is behind both faces
// and fails, (3, 3) is in front of both and fails, since a path from there has no reason to bend
// here, and (3, 0) passes.
bool passes_wedge(const ObstacleCorner& corner, const geometry::Vector3& p) {
    const float bx = p.x - corner.wall.x, by = p.y - corner.wall.y;
    if (corner.normal1[0] * bx + corner.normal1[1] * by < -wedge_tolerance &&
        corner.normal2[0] * bx + corner.normal2[1] * by < -wedge_tolerance) {
        return false;
    }
    const float ax = p.x - corner.standing.x, ay = p.y - corner.standing.y;
    return !(corner.normal1[0] * ax + corner.normal1[1] * ay > wedge_tolerance &&
             corner.normal2[0] * ax + corner.normal2[1] * ay > wedge_tolerance);
}

// The edge must already have both its nodes, because the cost is measured between their locations.
void fill_edge(GraphEdge* edge, uint32_t mask, uint8_t walk_once) {
    edge->kind = edge_kind::local;
    edge->obstacle_mask = mask;
    edge->check_states = edge->walk_test = 1;
    edge->walk_once = walk_once;
    edge->cost = get_location_distance(edge->a->location, edge->b->location);
}

}  // namespace

// Shifts to the centre, turns by minus the yaw and divides by the half size. With yaw 0 and an x
// extent of 4 the factor is 0.5, so a point 2 to the side of the centre lands on the face at 1.
geometry::Vector3 ObstacleBox::to_box(const geometry::Vector3& p) const {
    const float dx = p.x - centre.x, dy = p.y - centre.y;
    return {(cos_yaw * dx + sin_yaw * dy) * inverse_half.x, (cos_yaw * dy - sin_yaw * dx) * inverse_half.y,
            (p.z - centre.z) * inverse_half.z};
}

bool ObstacleBox::contains(const geometry::Vector3& point) const {
    const geometry::Vector3 p = to_box(point);
    return std::fabs(p.x) <= 1 && std::fabs(p.y) <= 1 && std::fabs(p.z) <= 1;
}

// Clips the segment against the unit cube in box space, settling the cheap cases by outcode first.
// Touching a face counts as a hit.
bool ObstacleBox::segment_touches(const geometry::Vector3& from, const geometry::Vector3& to) const {
    const geometry::Vector3 p = to_box(from), q = to_box(to);
    const uint32_t code_p = get_outcode(p), code_q = get_outcode(q);
    // Both ends lie beyond one and the same face, so nothing between them can reach the cube. Past
    // this point, two ends outside on one axis are on opposite sides of it.
    if ((code_p & code_q) != 0) {
        return false;
    }
    if (code_p == 0 || code_q == 0) {
        return true;
    }
    const geometry::Vector3 d = q - p;
    // Both ends are outside here, and a segment shorter than 1/256 in box space is taken to miss.
    if (d.x * d.x + d.y * d.y + d.z * d.z < 1.0f / 65536.0f) {
        return false;
    }
    const uint32_t both = code_p | code_q;
    // These sums pair the two opposite faces of one axis, as in 1 + 8, with no other bit set. The
    // segment then runs right through the cube, staying within range on the other two axes.
    if (both == 9 || both == 18 || both == 36) {
        return true;
    }
    for (int axis = 0; axis < 3; ++axis) {
        const uint32_t below = 1u << axis, above = 8u << axis;
        if ((both & (below | above)) == 0) {
            continue;
        }
        // Prefers the first end's face, where the segment would enter; the second end's face
        // serves only when the first is within range on this axis. From (-2, 0, 0) to (0, 3, 0)
        // the x face gives t = 0.5 and y = 1.5, the y face gives t = 1/3 and x = -1.33, so both
        // fail and the segment misses.
        const uint32_t outside = (code_p & (below | above)) != 0 ? code_p : code_q;
        const float face = (outside & above) != 0 ? 1.0f : -1.0f;
        const float t = (face - get_axis(p, axis)) / get_axis(d, axis);
        if (t > 1) {
            continue;
        }
        geometry::Vector3 hit = p + d * t;
        // Rounding could leave the coordinate just past 1 and fail the range test below, so it is
        // put exactly on the face.
        set_axis(hit, axis, face);
        if (std::fabs(hit.x) <= 1 && std::fabs(hit.y) <= 1 && std::fabs(hit.z) <= 1) {
            return true;
        }
    }
    return false;
}

void DynamicObstacle::initialize(uint32_t) {
    placement_ = 0;
    change_count_seen_ = 0;
    position_ = {};
    yaw_ = 0;
    extents_ = {};
    layer_ = 0;
    inserted_ = 0;
    for (ObstacleCorner& corner : corners_) {
        corner = ObstacleCorner();
    }
    rebuild_box();
}

// The contexts are told to forget the obstacle before its corners go, and remove_corners then
// frees the corners or parks them if a search is running.
void DynamicObstacle::finalize() {
    navigational_context_server.forget_obstacle(this);
    remove_corners();
    placement_ = 0;
    change_count_seen_ = 0;
}

// Must follow a change of position, yaw or extents, as the containment tests read only the derived
// values. An extent of zero gives a half size of 0.000001 and so a factor of about a million, not
// a division by zero.
void DynamicObstacle::rebuild_box() {
    box_.centre = position_;
    box_.cos_yaw = geometry::cos_turns(yaw_);
    box_.sin_yaw = geometry::sin_turns(yaw_);
    box_.inverse_half = {1.0f / std::max(extents_.x * 0.5f, minimum_half_extent),
                         1.0f / std::max(extents_.y * 0.5f, minimum_half_extent),
                         1.0f / std::max(extents_.z * 0.5f, minimum_half_extent)};
}

void DynamicObstacle::attach_placement(core::ObjectHandle placement) {
    remove_corners();
    placement_ = placement;
    const core::Placement* const found = core::find_placement(placement);
    // The complement of a count never equals the count, so the update below is bound to see a
    // change and take over the placement's position and yaw. Without a placement the box stays
    // put.
    change_count_seen_ = found != nullptr ? ~found->get_change_count() : 0;
    update_from_placement();
}

void DynamicObstacle::update_from_placement() {
    // A placement that went away counts as none: the box stays where it was.
    core::Placement* const placement = core::find_placement(placement_);
    if (placement == nullptr || placement->get_change_count() == change_count_seen_) {
        return;
    }
    // The new count is stored first and the corners withdrawn next, since they were computed for
    // the old position. As this runs inside getters, reading the position can take the corners out
    // of the graph.
    change_count_seen_ = placement->get_change_count();
    remove_corners();
    position_ = placement->get_world_position();
    // Only the yaw is kept, in turns; a tilt of the placement does not tilt the box.
    yaw_ = geometry::quaternion_to_euler(placement->get_world_rotation()).x;
    rebuild_box();
}

void DynamicObstacle::set_position(const geometry::Vector3& position) {
    remove_corners();
    position_ = position;
    if (core::Placement* const placement = core::find_placement(placement_)) {
        placement->set_world_position(position);
        // Read after the write, so that the next update does not take the obstacle's own move for
        // one made from outside.
        change_count_seen_ = placement->get_change_count();
    }
    rebuild_box();
}

void DynamicObstacle::set_yaw(float turns) {
    remove_corners();
    yaw_ = turns;
    if (core::Placement* const placement = core::find_placement(placement_)) {
        placement->set_world_rotation(get_orientation());
        change_count_seen_ = placement->get_change_count();
    }
    rebuild_box();
}

// Size belongs to the obstacle alone and is not passed on to the placement.
void DynamicObstacle::set_extents(const geometry::Vector3& extents) {
    remove_corners();
    extents_ = extents;
    rebuild_box();
}

// The layer matters only when insert_corners looks for the mesh under each corner, so the box
// needs no rebuild.
void DynamicObstacle::set_layer(int32_t layer) {
    remove_corners();
    layer_ = layer;
}

// A quaternion about z built from half the yaw: a quarter turn of 0.25 gives sine and cosine of
// 0.125 turns, both about 0.707.
geometry::Quaternion DynamicObstacle::get_orientation() {
    update_from_placement();
    return {0, 0, geometry::sin_turns(0.5f * yaw_), geometry::cos_turns(0.5f * yaw_)};
}

// Does nothing while the corners are in. The placement is followed before that test because a move
// withdraws the corners, and they must then be placed anew. The first loop works out the geometry
// of all four, the second looks for the mesh and creates graph nodes.
void DynamicObstacle::insert_corners() {
    update_from_placement();
    if (inserted_ != 0) {
        return;
    }
    rebuild_box();
    const geometry::Vector3 half = extents_ * 0.5f;
    const float c = box_.cos_yaw, s = box_.sin_yaw;
    // Counter-clockwise around the box: each corner's successor shares a face.
    constexpr float signs[obstacle_corner_count][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    rectangle_[0] = rectangle_[1] = FLT_MAX;
    rectangle_[2] = rectangle_[3] = -FLT_MAX;
    NavigationalMesh* hint = nullptr;
    for (uint32_t k = 0; k < obstacle_corner_count; ++k) {
        ObstacleCorner& corner = corners_[k];
        const float sx = signs[k][0], sy = signs[k][1];
        const float wx = sx * half.x, wy = sy * half.y;
        // The clearance is added before turning, so it holds along the box's own axes. For a half
        // size of 1 at the origin with yaw 0, corner 0 has its wall at (1, 1) and stands at (1.02,
        // 1.02).
        const float ax = sx * (half.x + obstacle_corner_clearance), ay = sy * (half.y + obstacle_corner_clearance);
        corner = ObstacleCorner();
        corner.wall = {position_.x + wx * c - wy * s, position_.y + wx * s + wy * c, position_.z};
        corner.standing = {position_.x + ax * c - ay * s, position_.y + ax * s + ay * c, position_.z};
        const float dx = corner.standing.x - corner.wall.x, dy = corner.standing.y - corner.wall.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        corner.direction[0] = dx / length;
        corner.direction[1] = dy / length;
        // Outward unit normals of the two faces that meet here, the box's x and y axes turned by
        // the yaw and signed. With yaw 0, corner 2 gets -x and -y.
        corner.normal1[0] = sx * c;
        corner.normal1[1] = sx * s;
        corner.normal2[0] = -sy * s;
        corner.normal2[1] = sy * c;
        // Covers all four corners, including those that find no mesh below, so mark_cells gets the
        // full outline.
        rectangle_[0] = std::min(rectangle_[0], corner.standing.x);
        rectangle_[1] = std::min(rectangle_[1], corner.standing.y);
        rectangle_[2] = std::max(rectangle_[2], corner.standing.x);
        rectangle_[3] = std::max(rectangle_[3], corner.standing.y);
    }
    for (uint32_t k = 0; k < obstacle_corner_count; ++k) {
        ObstacleCorner& corner = corners_[k];
        if (!navigational_mesh_server.is_registered()) {
            continue;
        }
        // The search for the mesh starts level with the top of the box, and the height found
        // replaces the centre height in both corner points.
        const geometry::Vector3 probe{corner.standing.x, corner.standing.y, corner.standing.z + half.z};
        NavigationLocation location = navigational_mesh_server.locate_point(hint, layer_, probe);
        if (!location.is_on_mesh()) {
            continue;
        }
        // Neighbouring corners tend to share a mesh, so the last one found is offered as the hint
        // for the next.
        hint = location.mesh;
        corner.standing.z = corner.wall.z = location.position.z;
        corner.triangle = location.triangle;
        location.point = -1;
        GraphNode* const node = navigation_graph.allocate_node();
        node->kind = node_kind::corner;
        node->persistence = persistence::rebuilt;
        node->source = k;
        node->position = location.position;
        node->location = location;
        // The same wall point and normals that passes_wedge tests are copied to the node, so they
        // travel with it in the graph.
        node->wedge = {{corner.wall.x, corner.wall.y},
                       {corner.normal1[0], corner.normal1[1]},
                       {corner.normal2[0], corner.normal2[1]}};
        corner.node = node;
        corner.edges = navigation_graph.link_corner_to_triangle(node);
    }
    // Set even if some or all corners found no mesh. They are not looked up again until a change
    // withdraws the corners.
    inserted_ = 1;
}

// May be called at any time, and does nothing when the corners are out. Outside a search the edges
// are freed before the node they hang on.
void DynamicObstacle::remove_corners() {
    if (inserted_ == 0) {
        return;
    }
    inserted_ = 0;
    for (ObstacleCorner& corner : corners_) {
        // A running search may still hold these pointers, so the server keeps node and edges until
        // it ends. The corner forgets them at once and is free to be inserted again.
        if (dynamic_obstacle_server.is_search_running()) {
            dynamic_obstacle_server.retire(corner.node, corner.edges);
            corner.edges = nullptr;
            corner.node = nullptr;
            continue;
        }
        for (GraphEdge* edge = corner.edges; edge != nullptr;) {
            // Read before the edge is freed, as the link is part of the edge.
            GraphEdge* const next = edge->ring_next;
            navigation_graph.free_edge(edge);
            edge = next;
        }
        corner.edges = nullptr;
        if (corner.node != nullptr) {
            navigation_graph.free_node(corner.node);
            corner.node = nullptr;
        }
    }
}

// Uses the outline of the last insert_corners. To clear marks after the box was inserted
// elsewhere, pass the old outline to the static overload.
void DynamicObstacle::mark_cells(const NavigationalMesh& mesh, uint32_t bit, bool set) const {
    mark_cells(mesh, rectangle_, bit, set);
}

void DynamicObstacle::mark_cells(const NavigationalMesh& mesh, const float rectangle[4], uint32_t bit, bool set) {
    const NavigationMeshView& view = mesh.get_view();
    const geometry::Vector3 origin = view.get_origin();
    CellRange range;
    // The outline is in world space and the cell grid counts from the mesh origin. A bit of 32 or
    // more has no place in the mask, and shifting by it would be undefined.
    if (bit >= 32 || !find_cell_range(view, rectangle[0] - origin.x, rectangle[1] - origin.y, rectangle[2] - origin.x,
                                      rectangle[3] - origin.y, &range)) {
        return;
    }
    const uint32_t flag = 1u << bit;
    // Bit 3 is flag 8, so setting it turns mask 5 into 13 and clearing it gives 5 again. Repeating
    // either changes nothing, so a waypoint or link listed in several cells does no harm.
    const auto apply = [&](uint32_t& mask) { mask = set ? (mask | flag) : (mask & ~flag); };
    for (uint32_t row = range.first_row; row <= range.last_row; ++row) {
        for (uint32_t column = range.first_column; column <= range.last_column; ++column) {
            const MeshCell cell = view.get_cell(row * view.get_grid_columns() + column);
            for (uint32_t i = 0; i < cell.waypoint_count; ++i) {
                const uint32_t waypoint = view.get_index(cell.first_waypoint + i);
                if (GraphNode* const node = navigation_graph.get_node_at(mesh.get_waypoint_node_slot(waypoint))) {
                    apply(node->obstacle_mask);
                }
            }
            for (uint32_t i = 0; i < cell.link_count; ++i) {
                const uint32_t link = view.get_index(cell.first_link + i);
                if (view.get_link(link).obstacle_exempt != 0) {
                    continue;
                }
                if (GraphEdge* const edge = navigation_graph.get_edge_at(mesh.get_link_edge_slot(link))) {
                    apply(edge->obstacle_mask);
                }
            }
        }
    }
}

// Uses the other boxes as last rebuilt, and null entries in the list are skipped. Corners without
// a node have nothing to open or close.
void DynamicObstacle::reset_corners(DynamicObstacle* const* others, uint32_t count) {
    for (ObstacleCorner& corner : corners_) {
        if (corner.node == nullptr) {
            continue;
        }
        corner.node->closure = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (others[i] != nullptr && others[i]->contains(corner.standing)) {
                corner.node->closure = 1;
                break;
            }
        }
    }
}

// Closed corners are passed over whole, and their edges keep whatever they held. With
// all_states_zero, both the corner and the edge's b end must be in state 0 for the edge to join.
void DynamicObstacle::link_corner_edges(uint32_t mask, bool all_states_zero) {
    for (ObstacleCorner& corner : corners_) {
        if (!corner.is_open() || (all_states_zero && get_node_state(*corner.node) != 0)) {
            continue;
        }
        GraphEdge** link = &corner.edges;
        while (GraphEdge* const edge = *link) {
            // Cleared first, so an edge skipped further down does not keep entries from an earlier
            // search.
            edge->a_to_b = edge->b_to_a = nullptr;
            if (edge->closure != 0) {
                // A walk test failed once: the edge is gone for good.
                *link = edge->ring_next;
                if (edge->ring_next != nullptr) {
                    edge->ring_next->ring_previous = edge->ring_previous;
                }
                navigation_graph.free_edge(edge);
                continue;
            }
            link = &edge->ring_next;
            if (all_states_zero && get_node_state(*edge->b) != 0) {
                continue;
            }
            edge->obstacle_mask = mask;
            // Each way needs its own entry; a full table leaves the edge out.
            if (navigation_graph.get_temporary_instance_count() + 2 > graph_temporary_capacity) {
                continue;
            }
            edge->a_to_b = navigation_graph.add_temporary_instance(edge->a, edge, edge->b);
            edge->b_to_a = navigation_graph.add_temporary_instance(edge->b, edge, edge->a);
        }
    }
}

// A pair that is closed or out of sight needs no edge and still counts as success.
bool link_corners(ObstacleCorner& x, ObstacleCorner& y, bool test_visibility) {
    if (!x.is_open() || !y.is_open()) {
        return true;
    }
    if (test_visibility && !NavigationGraph::sees(*x.node, *y.node)) {
        return true;
    }
    const uint32_t sx = get_node_state(*x.node), sy = get_node_state(*y.node);
    // Travel goes from the higher state to the lower, so with states 0 and 2 the edge runs from y
    // to x only. Equal states give one edge usable both ways.
    GraphEdge* const edge = sx < sy ? navigation_graph.make_temporary_edge(y.node, x.node, false)
                                    : navigation_graph.make_temporary_edge(x.node, y.node, sx == sy);
    if (edge == nullptr) {
        return false;
    }
    fill_edge(edge, all_obstacles, sx == sy ? 1 : 0);
    return true;
}

// Edges made before the capacity ran out stay in place when this returns false. A closed node gets
// none and reports success.
bool DynamicObstacle::link_node_to_corners(GraphNode* node, bool from, bool towards, uint32_t mask) {
    if (node->closure != 0) {
        return true;
    }
    const uint32_t c = get_node_state(*node);
    for (ObstacleCorner& corner : corners_) {
        if (!corner.is_open()) {
            continue;
        }
        const uint32_t d = get_node_state(*corner.node);
        // The same rule as between corners, narrowed by the directions asked for. Node state 2 and
        // corner state 0 allow only the way out to the corner; equal states with both flags set
        // give one two-way edge.
        const bool outwards = from && c >= d;
        const bool inwards = towards && d >= c;
        if ((!outwards && !inwards) || !passes_wedge(corner, node->position)) {
            continue;
        }
        GraphEdge* const edge = outwards ? navigation_graph.make_temporary_edge(node, corner.node, inwards)
                                         : navigation_graph.make_temporary_edge(corner.node, node, false);
        if (edge == nullptr) {
            return false;
        }
        fill_edge(edge, mask, 1);
    }
    return true;
}

// The order must match load. Corners and their outline are not written, since insert_corners
// derives them again.
void DynamicObstacle::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, placement_);
    core::write_u32(stream, change_count_seen_);
    core::write_f32(stream, position_.x);
    core::write_f32(stream, position_.y);
    core::write_f32(stream, position_.z);
    core::write_f32(stream, yaw_);
    core::write_f32(stream, extents_.x);
    core::write_f32(stream, extents_.y);
    core::write_f32(stream, extents_.z);
    core::write_s32(stream, layer_);
}

// Reading stops at the first failure, but the box is rebuilt either way, so it agrees with
// whatever values were read.
bool DynamicObstacle::load(storage::LoadStream& stream) {
    const bool loaded = ServerObject::load(stream) && core::read_u32(stream, placement_) &&
                        core::read_u32(stream, change_count_seen_) && core::read_f32(stream, position_.x) &&
                        core::read_f32(stream, position_.y) && core::read_f32(stream, position_.z) &&
                        core::read_f32(stream, yaw_) && core::read_f32(stream, extents_.x) &&
                        core::read_f32(stream, extents_.y) && core::read_f32(stream, extents_.z) &&
                        core::read_s32(stream, layer_);
    inserted_ = 0;
    for (ObstacleCorner& corner : corners_) {
        corner = ObstacleCorner();
    }
    rebuild_box();
    return loaded;
}

bool DynamicObstacle::get_property(uint32_t id, core::Property& out) const {
    // The getters for position and yaw may follow the placement and so change the obstacle, even
    // though reading a property is const.
    auto* const self = const_cast<DynamicObstacle*>(this);
    if (core::names_property(id, obstacle_property::placement)) {
        out.set_u32(0x3000000, placement_);
    } else if (core::names_property(id, obstacle_property::position)) {
        const geometry::Vector3 p = self->get_position();
        const float values[3] = {p.x, p.y, p.z};
        out.set_floats(0x30000000, values, 3);
    } else if (core::names_property(id, obstacle_property::extents)) {
        const float values[3] = {extents_.x, extents_.y, extents_.z};
        out.set_floats(0x30000000, values, 3);
    } else if (core::names_property(id, obstacle_property::layer)) {
        out.set_u32(0x3000000, static_cast<uint32_t>(layer_));
    } else if (core::names_property(id, obstacle_property::yaw)) {
        out.set_float(0x5000000, self->get_yaw());
    } else {
        return ServerObject::get_property(id, out);
    }
    return true;
}

// Goes through the setters, so a property write withdraws the corners just as a direct call does.
bool DynamicObstacle::set_property(uint32_t id, const core::Property& value) {
    switch (id) {
    case obstacle_property::placement:
        attach_placement(value.get_u32());
        return true;
    case obstacle_property::position:
        set_position({value.get_float(0), value.get_float(1), value.get_float(2)});
        return true;
    case obstacle_property::extents:
        set_extents({value.get_float(0), value.get_float(1), value.get_float(2)});
        return true;
    case obstacle_property::layer:
        set_layer(static_cast<int32_t>(value.get_u32()));
        return true;
    case obstacle_property::yaw:
        set_yaw(value.get_float());
        return true;
    default:
        return ServerObject::set_property(id, value);
    }
}

void DynamicObstacleServer::register_server() {
    PooledServer::register_server();
    renderer::debug_draw_hooks.get_obstacle_geometry = &get_obstacle_debug_geometry;
}

void DynamicObstacleServer::unregister_server() {
    // The hook goes before the pool it looks into, the reverse of the order in register_server.
    renderer::debug_draw_hooks.get_obstacle_geometry = nullptr;
    PooledServer::unregister_server();
}

// The type is compared first, so a handle of some other server is never looked up in this pool.
DynamicObstacle* DynamicObstacleServer::find(core::ObjectHandle handle) {
    if (handle == 0 || !is_registered() || core::get_handle_server_type(handle) != get_type()) {
        return nullptr;
    }
    return get_typed_object(handle);
}

void DynamicObstacleServer::retire(GraphNode* node, GraphEdge* edges) {
    if (node != nullptr) {
        // Closing the node at once keeps it out of further linking while the search still holds
        // it.
        node->closure = 1;
        retired_nodes_.push_back(node);
    }
    for (GraphEdge* edge = edges; edge != nullptr; edge = edge->ring_next) {
        retired_edges_.push_back(edge);
    }
}

// Ending a search is what frees the parked corners, edges before nodes. Starting one only sets the
// flag, after which remove_corners parks instead of freeing.
void DynamicObstacleServer::set_search_running(bool running) {
    search_running_ = running;
    if (running) {
        return;
    }
    for (GraphEdge* edge : retired_edges_) {
        navigation_graph.free_edge(edge);
    }
    for (GraphNode* node : retired_nodes_) {
        navigation_graph.free_node(node);
    }
    retired_edges_.clear();
    retired_nodes_.clear();
}

// Each obstacle is marked as not inserted, so the next insert_corners places its corners against
// the meshes present by then.
void DynamicObstacleServer::remove_all_corners() {
    core::for_each_live_object(
        this, [](core::ServerObject* object) { static_cast<DynamicObstacle*>(object)->remove_corners(); });
}

}  // namespace zolt::navigation
