/*
 * Holds the start locations, goal and obstacles of a path search, and runs such a search for one
 * context at a time. A caller fills a context, starts a graph or local search, calls
 * step_path_search until it returns false, writes the result to a path and then finishes. Between
 * begin and finish the context is busy and refuses changes, which keeps its counts, layer and
 * obstacle bit numbers fixed while the server's nodes and cell marks depend on them. Finishing
 * drops the result along with the temporary nodes, so the path has to be written first.
 */
#include "zolt/navigation/navigational_context.h"

#include <algorithm>

#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/navigation/dynamic_obstacle.h"
#include "zolt/navigation/navigational_mesh.h"
#include "zolt/navigation/path.h"

namespace zolt::navigation {

NavigationalContextServer navigational_context_server;

namespace {

namespace context_property = core::property_id::navigational_context;

// A location off any mesh counts as state 0.
uint32_t get_state(const NavigationLocation& location) {
    return location.is_on_mesh() ? location.mesh->get_triangle_state(location.triangle) : 0;
}

// A location whose mesh was destroyed since it was given names none.
bool is_live(const NavigationLocation& location) {
    return location.is_on_mesh() && location.mesh->get_number() >= 0;
}

}  // namespace

void NavigationalContext::initialize(uint32_t) {
    leave_obstacles_ = 1;
    layer_ = 0;
    for (NavigationLocation& start : starts_) {
        start = NavigationLocation();
    }
    goal_ = NavigationLocation();
    std::fill(std::begin(obstacles_), std::end(obstacles_), 0);
    start_count_ = goal_count_ = obstacle_count_ = 0;
    busy_ = 0;
}

// The search has to end first: the three clear calls do nothing while busy_ is set, and
// finish_path_search is what resets it.
void NavigationalContext::finalize() {
    if (busy_ != 0) {
        navigational_context_server.finish_path_search();
    }
    clear_start_locations();
    clear_goal_location();
    clear_obstacles();
}

// Obstacles are kept as handles and looked up at each use. One that is gone gives null but keeps
// its slot, so the others keep their indices and mask bits.
DynamicObstacle* NavigationalContext::get_obstacle(uint32_t i) const {
    return i < obstacle_count_ ? dynamic_obstacle_server.find(obstacles_[i]) : nullptr;
}

void NavigationalContext::clear_start_locations() {
    if (busy_ != 0) {
        return;
    }
    for (NavigationLocation& start : starts_) {
        start = NavigationLocation();
    }
    start_count_ = 0;
}

void NavigationalContext::clear_goal_location() {
    if (busy_ != 0) {
        return;
    }
    goal_ = NavigationLocation();
    goal_count_ = 0;
}

void NavigationalContext::clear_obstacles() {
    if (busy_ != 0) {
        return;
    }
    std::fill(std::begin(obstacles_), std::end(obstacles_), 0);
    obstacle_count_ = 0;
}

// Returns the slot taken, or -1 when refused. Unlike obstacles, starts are not compared with each
// other, so the same place given twice takes two slots.
int32_t NavigationalContext::add_start_location(const NavigationLocation& location) {
    if (location.mesh == nullptr || start_count_ >= context_start_capacity || busy_ != 0 ||
        location.mesh->get_layer() != layer_) {
        return -1;
    }
    starts_[start_count_] = location;
    return static_cast<int32_t>(start_count_++);
}

// A second goal is refused, not swapped in; clear_goal_location has to come first.
int32_t NavigationalContext::set_goal_location(const NavigationLocation& location) {
    if (location.mesh == nullptr || goal_count_ != 0 || busy_ != 0 || location.mesh->get_layer() != layer_) {
        return -1;
    }
    goal_ = location;
    goal_count_ = 1;
    return 0;
}

// The returned index is also the obstacle's bit in every mask of this context. The search for a
// duplicate comes before the capacity test, so adding a known obstacle to a full context still
// returns its slot.
int32_t NavigationalContext::add_obstacle(DynamicObstacle* obstacle) {
    if (obstacle == nullptr || busy_ != 0 || obstacle->get_layer() != layer_) {
        return -1;
    }
    for (uint32_t i = 0; i < obstacle_count_; ++i) {
        if (obstacles_[i] == obstacle->get_handle()) {
            return static_cast<int32_t>(i);
        }
    }
    if (obstacle_count_ >= search_obstacle_capacity) {
        return -1;
    }
    obstacles_[obstacle_count_] = obstacle->get_handle();
    return static_cast<int32_t>(obstacle_count_++);
}

// Bit i stands for obstacle slot i: a point inside obstacles 0 and 2 gives 1 | 4 = 5.
uint32_t NavigationalContext::get_obstacles_at(const geometry::Vector3& point) const {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < obstacle_count_; ++i) {
        const DynamicObstacle* const obstacle = get_obstacle(i);
        if (obstacle != nullptr && obstacle->contains(point)) {
            mask |= 1u << i;
        }
    }
    return mask;
}

// The mask is shifted along with i, so its lowest bit belongs to obstacle i, and the loop ends
// once no bits remain. A mask of 4 skips slots 0 and 1 and tests slot 2 alone.
bool NavigationalContext::is_segment_blocked(const geometry::Vector3& p, const geometry::Vector3& q,
                                             uint32_t mask) const {
    for (uint32_t i = 0; i < obstacle_count_ && mask != 0; ++i, mask >>= 1) {
        const DynamicObstacle* const obstacle = get_obstacle(i);
        if ((mask & 1) != 0 && obstacle != nullptr && obstacle->segment_touches(p, q)) {
            return true;
        }
    }
    return false;
}

void NavigationalContext::follow_obstacle_placements() {
    for (uint32_t i = 0; i < obstacle_count_; ++i) {
        if (DynamicObstacle* const obstacle = get_obstacle(i)) {
            obstacle->update_from_placement();
        }
    }
}

void NavigationalContext::insert_obstacle_corners() {
    for (uint32_t i = 0; i < obstacle_count_; ++i) {
        if (DynamicObstacle* const obstacle = get_obstacle(i)) {
            obstacle->insert_corners();
        }
    }
}

bool NavigationalContext::get_property(uint32_t id, core::Property& out) const {
    if (core::names_property(id, context_property::leave_obstacles)) {
        out.set_u32(0x4000000, leave_obstacles_);
    } else if (core::names_property(id, context_property::layer)) {
        out.set_u32(0x3000000, static_cast<uint32_t>(layer_));
    } else {
        return ServerObject::get_property(id, out);
    }
    return true;
}

bool NavigationalContext::set_property(uint32_t id, const core::Property& value) {
    switch (id) {
    case context_property::leave_obstacles:
        if (busy_ != 0) {
            return false;
        }
        leave_obstacles_ = value.get_u32() != 0 ? 1 : 0;
        return true;
    case context_property::layer: {
        const auto layer = static_cast<int32_t>(value.get_u32());
        if (layer == layer_) {
            return true;
        }
        // Starts, goal and obstacles were checked against the old layer when added, so the layer
        // changes only while the context is empty. Setting the present layer again succeeds even
        // during a search.
        if (start_count_ != 0 || goal_count_ != 0 || obstacle_count_ != 0 || busy_ != 0) {
            return false;
        }
        layer_ = layer;
        return true;
    }
    default:
        return ServerObject::set_property(id, value);
    }
}

// All three counts go ahead of the entries so that load can check them against the capacities
// before it fills an array. The order here and in load must stay the same.
void NavigationalContext::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u8(stream, leave_obstacles_);
    core::write_s32(stream, layer_);
    core::write_u32(stream, start_count_);
    core::write_u32(stream, goal_count_);
    core::write_u32(stream, obstacle_count_);
    for (uint32_t i = 0; i < start_count_; ++i) {
        save_location(stream, starts_[i]);
    }
    if (goal_count_ != 0) {
        save_location(stream, goal_);
    }
    for (uint32_t i = 0; i < obstacle_count_; ++i) {
        core::write_u32(stream, obstacles_[i]);
    }
}

bool NavigationalContext::load(storage::LoadStream& stream) {
    // Slots beyond the loaded counts stay empty, and busy_ starts at 0; a search that was active
    // is started again by the server's load.
    initialize(0);
    if (!ServerObject::load(stream) || !core::read_u8(stream, leave_obstacles_) || !core::read_s32(stream, layer_) ||
        !core::read_u32(stream, start_count_) || !core::read_u32(stream, goal_count_) ||
        !core::read_u32(stream, obstacle_count_) || start_count_ > context_start_capacity || goal_count_ > 1 ||
        obstacle_count_ > search_obstacle_capacity) {
        // Counts that were read but not accepted are dropped, since other methods use them as loop
        // bounds over the fixed arrays.
        start_count_ = goal_count_ = obstacle_count_ = 0;
        return false;
    }
    for (uint32_t i = 0; i < start_count_; ++i) {
        if (!load_location(stream, &starts_[i])) {
            return false;
        }
    }
    if (goal_count_ != 0 && !load_location(stream, &goal_)) {
        return false;
    }
    for (uint32_t i = 0; i < obstacle_count_; ++i) {
        if (!core::read_u32(stream, obstacles_[i])) {
            return false;
        }
    }
    return true;
}

NavigationalContext* NavigationalContextServer::find(core::ObjectHandle handle) {
    if (handle == 0 || !is_registered() || core::get_handle_server_type(handle) != get_type()) {
        return nullptr;
    }
    return get_typed_object(handle);
}

// Finishing comes first because it still works on the active context, which belongs to this
// server.
void NavigationalContextServer::unregister_server() {
    finish_path_search();
    PooledServer::unregister_server();
}

void NavigationalContextServer::forget_obstacle(const DynamicObstacle* obstacle) {
    for (DynamicObstacle*& entry : obstacles_) {
        if (entry == obstacle) {
            entry = nullptr;
        }
    }
}

void NavigationalContextServer::begin(NavigationalContext* context, bool graph_search) {
    active_ = context;
    context->busy_ = 1;
    graph_search_ = graph_search ? 1 : 0;
    dynamic_obstacle_server.set_search_running(true);
}

// Id 0 is what finish_path_search leaves behind, so it is never given to a search. When the
// counter wraps from 0xFFFFFFFF to 0, stamps left by earlier searches could match new ids; they
// are reset and counting resumes at 1.
void NavigationalContextServer::take_new_search_id() {
    if (++search_id_counter_ == 0) {
        navigation_graph.reset_search_stamps();
        search_id_counter_ = 1;
    }
    search_.id = search_id_counter_;
    const uint32_t count = active_->obstacle_count_;
    // Slots past the count are written as well, so no pointer from an earlier search survives in
    // them.
    for (uint32_t i = 0; i < search_obstacle_capacity; ++i) {
        obstacles_[i] = i < count ? active_->get_obstacle(i) : nullptr;
    }
    search_.obstacles = obstacles_;
    search_.obstacle_count = count;
    search_.goal_position = active_->goal_.position;
}

// Fills one entry per location. With reuse, a point index at or above the mesh's corner count is
// looked up as a waypoint: with 100 corners, point 99 gets a node of its own, while point 100
// takes the existing waypoint node if there is one and its closure is 0. The reused flag tells
// release_nodes which nodes to free.
void NavigationalContextServer::make_nodes(const NavigationLocation* locations, NodeEntry* entries, uint32_t count,
                                           bool reuse) {
    for (uint32_t i = 0; i < count; ++i) {
        const NavigationLocation& location = locations[i];
        entries[i] = NodeEntry();
        if (reuse && is_live(location) && location.point >= 0 &&
            static_cast<uint32_t>(location.point) >= location.mesh->get_view().get_corner_count()) {
            GraphNode* const node = navigation_graph.get_node_at(
                location.mesh->get_waypoint_node_slot(static_cast<uint32_t>(location.point)));
            if (node != nullptr && node->closure == 0) {
                entries[i] = {node, 1};
                continue;
            }
        }
        GraphNode* const node = navigation_graph.allocate_node();
        node->kind = node_kind::point;
        // A search that is active when the game is saved starts again on
        // load; its own nodes are made again then.
        node->persistence = persistence::rebuilt;
        node->position = location.position;
        node->location = location;
        // The copied location loses its dead mesh but the node keeps its position.
        if (!is_live(location)) {
            node->location.mesh = nullptr;
            node->location.triangle = no_triangle;
        }
        entries[i] = {node, 0};
    }
}

// A reused node is part of the lasting graph, so only the two fields a search sets on it are put
// back. The others were allocated by make_nodes and are freed. Emptying each entry makes a second
// release harmless.
void NavigationalContextServer::release_nodes(NodeEntry* entries, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (GraphNode* const node = entries[i].node) {
            if (entries[i].reused != 0) {
                node->carried_mask = 0;
                node->goal = 0;
            } else {
                navigation_graph.free_node(node);
            }
        }
        entries[i] = NodeEntry();
    }
}

// False means that another search is active. A context without a start or goal returns true with
// nothing begun, and the first step then returns false.
bool NavigationalContextServer::start_path_search(NavigationalContext* context) {
    if (active_ != nullptr) {
        return false;
    }
    if (context->start_count_ == 0 || context->goal_count_ == 0) {
        return true;
    }
    begin(context, true);
    context->insert_obstacle_corners();
    take_new_search_id();
    make_nodes(context->starts_, starts_, context->start_count_, false);
    make_nodes(&context->goal_, &goal_, 1, false);
    temporary_nodes_ = 1;
    for (uint32_t i = 0; i < context->start_count_; ++i) {
        navigation_graph.link_to_mesh_graph(starts_[i].node, false, true);
        push_start(starts_[i].node, search_);
    }
    goal_.node->goal = 1;
    navigation_graph.link_to_mesh_graph(goal_.node, true, false);
    // A start on the goal's own mesh also gets a direct edge to it, costed at the straight 3D
    // distance. When no further temporary edge can be had, the search goes on with those already
    // made.
    for (uint32_t i = 0; i < context->start_count_; ++i) {
        if (context->starts_[i].mesh != context->goal_.mesh) {
            continue;
        }
        GraphEdge* const edge = navigation_graph.make_temporary_edge(starts_[i].node, goal_.node, false);
        if (edge == nullptr) {
            break;
        }
        edge->kind = edge_kind::graph_connection;
        edge->check_states = 1;
        edge->cost = geometry::length(context->goal_.position - context->starts_[i].position);
    }
    running_ = 1;
    return true;
}

// Returns false only when another search is active. Here begin comes ahead of the early exits, so
// after any true return the context stays busy until finish_path_search, even when there is
// nothing to step.
bool NavigationalContextServer::start_local_path_search(NavigationalContext* context) {
    if (active_ != nullptr) {
        return false;
    }
    begin(context, false);
    const uint32_t start_count = context->start_count_;
    if (start_count == 0 || context->goal_count_ == 0) {
        return true;
    }
    uint32_t highest_start_state = 0;
    for (uint32_t i = 0; i < start_count; ++i) {
        highest_start_state = std::max(highest_start_state, get_state(context->starts_[i]));
    }
    // A goal whose state is higher than that of every start ends the attempt without a result:
    // starts in states 0 and 1 with a goal in state 2 stop here.
    if (highest_start_state < get_state(context->goal_)) {
        return true;
    }
    // The test above has shown the goal's state to be no higher, so a highest start state of 0
    // means that the goal's is 0 too.
    const bool all_states_zero = highest_start_state == 0;
    context->insert_obstacle_corners();

    if (start_count == 1) {
        const NavigationLocation& start = context->starts_[0];
        const NavigationLocation& goal = context->goal_;
        // A start inside a box may leave it only when the context allows.
        const uint32_t mask =
            context->leave_obstacles_ != 0 ? ~context->get_obstacles_at(start.position) : all_obstacle_bits;
        direct_ = !context->is_segment_blocked(start.position, goal.position, mask) && is_live(start) &&
                          start.mesh == goal.mesh && start.mesh->walk_straight(start, goal, true)
                      ? 1
                      : 0;
        // A straight walk needs no nodes and leaves running_ at 0; the path is later written from
        // the context's own start and goal.
        if (direct_ != 0) {
            return true;
        }
    }

    take_new_search_id();
    make_nodes(&context->goal_, &goal_, 1, true);
    goal_.node->goal = 1;
    if (goal_.reused == 0) {
        navigation_graph.link_to_triangle_waypoints(goal_.node, true, false, all_states_zero);
    }
    make_nodes(context->starts_, starts_, start_count, true);
    temporary_nodes_ = 1;
    bool some_start_inside = false;
    for (uint32_t i = 0; i < start_count; ++i) {
        GraphNode* const node = starts_[i].node;
        if (starts_[i].reused == 0) {
            navigation_graph.link_to_triangle_waypoints(node, false, true, false);
        }
        // Both branches write the mask because a reused node is not fresh. It records which boxes
        // the start is already inside.
        if (context->leave_obstacles_ != 0) {
            node->carried_mask = context->get_obstacles_at(node->position);
            some_start_inside = some_start_inside || node->carried_mask != 0;
        } else {
            node->carried_mask = 0;
        }
        push_start(node, search_);
    }
    // A single start has had its straight walk tested above. With several, each start that has a
    // node of its own gets an edge to the goal instead, flagged with the walk and obstacle checks
    // that have not been made yet.
    if (start_count != 1) {
        for (uint32_t i = 0; i < start_count && goal_.reused == 0; ++i) {
            if (starts_[i].reused != 0) {
                continue;
            }
            GraphEdge* const edge = navigation_graph.make_temporary_edge(starts_[i].node, goal_.node, false);
            if (edge == nullptr) {
                break;
            }
            edge->kind = edge_kind::local;
            edge->obstacle_mask = all_obstacle_bits;
            edge->check_states = edge->walk_test = edge->walk_once = 1;
            edge->cost = get_location_distance(starts_[i].node->location, goal_.node->location);
        }
    }
    link_local_obstacles(some_start_inside, all_states_zero);
    set_obstacle_bits(true);
    running_ = 1;
    return true;
}

// Joins the obstacles' corners to each other and to the temporary start and goal nodes, so those
// nodes must exist by now. Reused waypoint nodes are left out.
void NavigationalContextServer::link_local_obstacles(bool some_start_inside, bool all_states_zero) {
    const uint32_t count = search_.obstacle_count;
    for (uint32_t i = 0; i < count; ++i) {
        DynamicObstacle* const obstacle = obstacles_[i];
        if (obstacle == nullptr) {
            continue;
        }
        // An obstacle's own bit is cleared in the mask for links to its corners: obstacle 2 gives
        // 0xFFFFFFFB.
        const uint32_t mask = ~(1u << i);
        obstacle->reset_corners(obstacles_, some_start_inside ? 0 : count);
        obstacle->link_corner_edges(mask, all_states_zero);
        // The modulo joins the last corner back to the first, closing the ring around the box.
        for (uint32_t k = 0; k < obstacle_corner_count; ++k) {
            link_corners(obstacle->get_corner(k), obstacle->get_corner((k + 1) % obstacle_corner_count), false);
        }
        // Looking only at lower indices handles each pair of obstacles once: obstacle 2 is joined
        // with 0 and 1, and neither of them with 2 again.
        for (uint32_t j = 0; j < i; ++j) {
            if (obstacles_[j] == nullptr) {
                continue;
            }
            for (uint32_t a = 0; a < obstacle_corner_count; ++a) {
                for (uint32_t b = 0; b < obstacle_corner_count; ++b) {
                    link_corners(obstacle->get_corner(a), obstacles_[j]->get_corner(b), true);
                }
            }
        }
        for (uint32_t s = 0; s < active_->start_count_; ++s) {
            if (starts_[s].reused == 0) {
                obstacle->link_node_to_corners(starts_[s].node, true, false, mask);
            }
        }
        if (goal_.reused == 0) {
            obstacle->link_node_to_corners(goal_.node, false, true, mask);
        }
    }
}

// Every mesh of the layer the box covers gets the bits, not only the first
// start's, so that links on a neighbouring mesh are tested too.
void NavigationalContextServer::set_obstacle_bits(bool set) {
    const uint32_t count = search_.obstacle_count;
    for (uint32_t i = 0; i < count; ++i) {
        if (set) {
            // Entry 2 below entry 0 means an empty rectangle, which the test below skips both now
            // and when the bits are cleared.
            if (obstacles_[i] == nullptr) {
                marked_[i][0] = 1;
                marked_[i][2] = 0;
                continue;
            }
            // Clearing uses this copy and not the obstacle, which may have gone since; the bits
            // must come off the same cells they were put on.
            std::copy(obstacles_[i]->get_rectangle(), obstacles_[i]->get_rectangle() + 4, marked_[i]);
        }
        if (marked_[i][2] < marked_[i][0]) {
            continue;
        }
        core::for_each_live_object(&navigational_mesh_server, [&](core::ServerObject* object) {
            auto* const mesh = static_cast<NavigationalMesh*>(object);
            // This reads active_, so the bits must be cleared before finish_path_search lets go of
            // the context. The layer cannot change while the context is busy, so clearing selects
            // by the same layer as setting did.
            if (mesh->get_number() >= 0 && mesh->get_layer() == active_->layer_) {
                DynamicObstacle::mark_cells(*mesh, marked_[i], i, set);
            }
        });
    }
    obstacle_bits_ = set ? 1 : 0;
}

// True means that there is more to do. The search stops when a result is found or the open list
// runs empty; in the second case result_ stays null and there is nothing to write.
bool NavigationalContextServer::step_path_search(uint32_t budget) {
    if (active_ == nullptr || running_ == 0) {
        return false;
    }
    result_ = step_search(budget, search_);
    if (result_ != nullptr || search_.open.empty()) {
        running_ = 0;
        return false;
    }
    return true;
}

// Nothing is written while the search runs or when it found no way.
void NavigationalContextServer::write_search_result_to_path(Path* path, uint32_t kind, uint32_t data) {
    if (active_ == nullptr || running_ != 0 || (direct_ == 0 && result_ == nullptr)) {
        return;
    }
    if (direct_ == 0) {
        path->append_search_result(result_, kind, data);
        return;
    }
    // A direct walk takes two points, and asking for both beforehand avoids a path with a start
    // and no goal. The caller's kind and data go on the first point only.
    if (path_server.get_free_point_count() >= 2) {
        path->append_location(kind, data, active_->starts_[0]);
        path->append_location(edge_kind::local, 0, active_->goal_);
    }
}

// Does nothing when no search is active, so it may be called at any time. The order matters:
// clearing bits needs the active layer, releasing nodes needs the active start count, and the
// temporary edges are cleared before the nodes they join are freed. Only then is active_ dropped.
void NavigationalContextServer::finish_path_search() {
    if (active_ == nullptr) {
        return;
    }
    search_.open.clear();
    if (obstacle_bits_ != 0) {
        set_obstacle_bits(false);
    }
    search_.id = 0;
    search_.obstacles = nullptr;
    search_.obstacle_count = 0;
    navigation_graph.clear_temporaries();
    if (temporary_nodes_ != 0) {
        release_nodes(starts_, active_->start_count_);
        release_nodes(&goal_, 1);
        temporary_nodes_ = 0;
    }
    direct_ = 0;
    result_ = nullptr;
    running_ = 0;
    active_->busy_ = 0;
    active_ = nullptr;
    std::fill(std::begin(obstacles_), std::end(obstacles_), nullptr);
    dynamic_obstacle_server.set_search_running(false);
}

// After the contexts: whether a search was active, on which context and of
// which kind, and whether it had stopped running.
void NavigationalContextServer::save(storage::SaveStream& stream) {
    PooledServer::save(stream);
    core::write_u32(stream, active_ != nullptr ? active_->get_handle() : 0);
    core::write_u8(stream, graph_search_);
    core::write_u8(stream, running_);
}

// No nodes or open list are read back; the search is started afresh from the loaded context. Any
// search still active is finished first, while its context is intact.
bool NavigationalContextServer::load(storage::LoadStream& stream) {
    finish_path_search();
    if (!PooledServer::load(stream)) {
        return false;
    }
    uint32_t handle = 0;
    uint8_t graph_search = 0, running = 0;
    if (!core::read_u32(stream, handle) || !core::read_u8(stream, graph_search) || !core::read_u8(stream, running)) {
        return false;
    }
    NavigationalContext* const context = find(handle);
    if (context == nullptr) {
        // Handle 0 says that no search was active, which is a valid save. Any other handle that
        // finds no context is a failure.
        return handle == 0;
    }
    if (graph_search != 0) {
        start_path_search(context);
    } else {
        start_local_path_search(context);
    }
    // A search that had ended is run to its end again, so that its result
    // can still be written.
    if (running == 0) {
        // Steps until the search stops. If the restart ended at once, as with a direct walk, the
        // first call returns false and the loop does nothing.
        while (step_path_search(0)) {
        }
    }
    return true;
}

}  // namespace zolt::navigation
