#include "zolt/navigation/path_search.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "zolt/navigation/dynamic_obstacle.h"
#include "zolt/navigation/navigational_mesh.h"

namespace zolt::navigation {

namespace {

constexpr float cone_tolerance = 1.0f / 65536.0f;

// The open list orders by the entries' values: f's bits, which order as f
// does for the non-negative f of every route. Comparing them touches no
// node.
void set_f(GraphNode* node, float f) {
    node->open_entry.value = std::bit_cast<uint32_t>(f);
}

// A reached node costs one cache line until it is expanded.
static_assert(offsetof(GraphNode, reached_by) + sizeof(GraphEdgeInstance*) <= 64);

GraphNode* get_entry_node(OpenListEntry* entry) {
    return reinterpret_cast<GraphNode*>(reinterpret_cast<uint8_t*>(entry) - offsetof(GraphNode, open_entry));
}

float get_distance(const geometry::Vector3& a, const geometry::Vector3& b) {
    return geometry::length(a - b);
}

uint32_t get_state(const GraphNode& node) {
    return node.location.is_on_mesh() ? node.location.mesh->get_triangle_state(node.location.triangle) : 0;
}

bool is_inside_selected(const SearchRecord& search, const geometry::Vector3& point, uint32_t mask) {
    for (uint32_t i = 0; i < search.obstacle_count && mask != 0; ++i, mask >>= 1) {
        if ((mask & 1) != 0 && search.obstacles[i] != nullptr && search.obstacles[i]->contains(point)) {
            return true;
        }
    }
    return false;
}

// Whether the route may go along the edge into the arriving node;
// mask_out gets the obstacles the route may still be inside after it.
bool check_traversal(const SearchRecord& search, uint32_t* mask_out, GraphEdge* edge, const GraphNode* arriving) {
    if (edge->check_states == 0 && edge->obstacle_mask == 0 && edge->walk_test == 0) {
        // Nothing to test: most edges, and no node needs reading.
        *mask_out = 0;
        return true;
    }
    const bool forward = arriving == edge->b;
    const GraphNode* const source = forward ? edge->a : edge->b;
    if (edge->check_states != 0) {
        const uint32_t sa = get_state(*edge->a), sb = get_state(*edge->b);
        if (forward ? sa < sb : sa > sb) {
            return false;
        }
    }
    uint32_t mask = edge->obstacle_mask & source->carried_mask;
    if (!pass_obstacles(search, &mask, edge->a->position, edge->b->position, edge->obstacle_mask)) {
        return false;
    }
    *mask_out = mask;
    if (edge->walk_test == 0) {
        return true;
    }
    const NavigationalMesh* const mesh = source->location.mesh;
    const bool walks = mesh != nullptr && mesh == arriving->location.mesh &&
                       mesh->walk_straight(source->location, arriving->location, true);
    if (edge->walk_once != 0) {
        edge->walk_test = edge->walk_once = 0;
        if (!walks) {
            edge->closure = 1;
        }
    }
    return walks;
}

// After f changed on an open node. A higher f leaves the list and comes
// back, so that it competes for the front as a new entry would.
void reposition(SearchRecord& search, GraphNode* node, float old_f) {
    if (node->get_f() < old_f) {
        search.open.decrease_key(&node->open_entry);
    } else if (node->get_f() > old_f) {
        search.open.remove(&node->open_entry);
        search.open.insert(&node->open_entry);
    }
}

// The entry's edge comes separately: the caller has it at hand, where
// reading it through the entry would cost a trip to the entry pool.
void relax(SearchRecord& search, GraphNode* target, GraphNode* from, GraphEdgeInstance* entry, GraphEdge* edge,
           float g) {
    if (!is_reached(*target, search)) {
        target->search_stamp = search.id;
        if (search.obstacle_count != 0 && from->carried_mask == 0 &&
            is_inside_selected(search, target->position, target->obstacle_mask)) {
            // Reached and closed: no route enters a box it did not start in.
            return;
        }
        target->predecessor = from;
        target->validated = 0;
        target->reached_by = entry;
        // Read again when the node comes to the front; the pool entry is
        // cold by then unless asked for now.
        __builtin_prefetch(entry);
        target->g = g;
        target->h = get_distance(target->position, search.goal_position);
        set_f(target, target->h + g);
        search.open.insert(&target->open_entry);
        return;
    }
    if (!is_open(*target)) {
        return;
    }
    uint32_t mask = 0;
    if (target->validated != 0) {
        if (g >= target->g || !check_traversal(search, &mask, edge, target)) {
            return;
        }
    } else {
        if (!check_traversal(search, &mask, edge, target)) {
            return;
        }
        target->validated = 1;
        if (g > target->g && check_traversal(search, &target->carried_mask, target->reached_by->edge, target)) {
            return;
        }
    }
    const float old_f = target->get_f();
    target->carried_mask = mask;
    target->g = g;
    set_f(target, target->h + g);
    target->predecessor = from;
    target->reached_by = entry;
    reposition(search, target, old_f);
}

// From a corner the route only goes on around it, away from the side it
// came from.
bool leaves_corner(const GraphNode& x, const GraphNode& previous, const GraphNode& target) {
    const CornerWedge& w = x.wedge;
    float dir_x = x.position.x - w.wall[0], dir_y = x.position.y - w.wall[1];
    const float length = std::sqrt(dir_x * dir_x + dir_y * dir_y);
    if (length > 0) {
        dir_x /= length;
        dir_y /= length;
    }
    const float tx = x.position.x - previous.position.x, ty = x.position.y - previous.position.y;
    const float side = dir_y * tx - dir_x * ty;
    const float d1 =
        w.normal1[0] * (w.wall[0] - previous.position.x) + w.normal1[1] * (w.wall[1] - previous.position.y);
    const float d2 =
        w.normal2[0] * (w.wall[0] - previous.position.x) + w.normal2[1] * (w.wall[1] - previous.position.y);
    const float ox = target.position.x - x.position.x, oy = target.position.y - x.position.y;
    if ((ox * ty - oy * tx) * side < -cone_tolerance) {
        return false;
    }
    const float bx = target.position.x - w.wall[0], by = target.position.y - w.wall[1];
    return !((w.normal1[0] * bx + w.normal1[1] * by) * d1 < -cone_tolerance &&
             (w.normal2[0] * bx + w.normal2[1] * by) * d2 < -cone_tolerance);
}

// A target closed in this search takes nothing from any edge: it is passed
// over before the edge is read.
void try_entry(SearchRecord& search, GraphNode* x, bool cone, GraphNode* target, GraphEdge* edge,
               GraphEdgeInstance* entry) {
    if (target->closure != 0 || (is_reached(*target, search) && !is_open(*target)) || edge->closure != 0) {
        return;
    }
    if (cone && !leaves_corner(*x, *x->predecessor, *target)) {
        return;
    }
    relax(search, target, x, entry, edge, x->g + edge->cost);
}

void expand(SearchRecord& search, GraphNode* x) {
    const bool cone = x->kind == node_kind::corner && x->predecessor != nullptr;
    NavigationGraph& graph = navigation_graph;
    // The permanent list, from its packed copy, in list order.
    const PackedAdjacency* const packed = graph.get_packed_adjacency();
    const uint32_t slot = graph.get_node_slot(x);
    const uint32_t begin = graph.get_packed_begin(slot), end = graph.get_packed_end(slot);
    // Targets and edges lie scattered over the pools: asking for all of
    // them first lets the loads overlap instead of each test waiting for its
    // own.
    for (uint32_t i = begin; i < end; ++i) {
        __builtin_prefetch(graph.get_node_in_slot(packed[i].target));
        __builtin_prefetch(graph.get_edge_in_slot(packed[i].edge));
    }
    // Targets expanded before are passed over without reading them.
    for (uint32_t i = begin; i < end; ++i) {
        const PackedAdjacency& entry = packed[i];
        if (graph.is_marked_closed(entry.target, search.id)) {
            continue;
        }
        try_entry(search, x, cone, graph.get_node_in_slot(entry.target), graph.get_edge_in_slot(entry.edge),
                  graph.get_instance_in_slot(entry.instance));
    }
    if (!graph.has_temporaries()) {
        return;
    }
    for (GraphEdgeInstance* entry = x->temporary; entry != nullptr; entry = entry->next) {
        try_entry(search, x, cone, entry->target, entry->edge, entry);
    }
}

}  // namespace

SearchRecord::SearchRecord() : open(graph_node_capacity) {}

bool pass_obstacles(const SearchRecord& search, uint32_t* carried, const geometry::Vector3& p,
                    const geometry::Vector3& q, uint32_t edge_mask) {
    if (edge_mask == 0 || search.obstacle_count == 0) {
        return true;
    }
    for (uint32_t i = 0; i < search.obstacle_count && i < 32; ++i) {
        const uint32_t bit = 1u << i;
        if (bit > edge_mask) {
            break;
        }
        if ((edge_mask & bit) == 0 || search.obstacles[i] == nullptr) {
            continue;
        }
        if (!search.obstacles[i]->segment_touches(p, q)) {
            *carried &= ~bit;
        } else if ((*carried & bit) == 0) {
            return false;
        }
    }
    return true;
}

void push_start(GraphNode* node, SearchRecord& search) {
    if (node->closure != 0) {
        return;
    }
    node->search_stamp = search.id;
    navigation_graph.clear_closed_mark(node);
    node->predecessor = nullptr;
    node->validated = 1;
    node->reached_by = nullptr;
    node->g = 0;
    node->h = get_distance(node->position, search.goal_position);
    set_f(node, node->h);
    if (is_open(*node)) {
        // The same node given twice as a start.
        return;
    }
    search.open.insert(&node->open_entry);
}

GraphNode* step_search(uint32_t budget, SearchRecord& search) {
    // Lists may have changed since the last call.
    navigation_graph.refresh_packed_adjacency();
    uint32_t remaining = budget == 0 ? 0xFFFFFFFFu : budget;
    for (;;) {
        OpenListEntry* const top = search.open.top();
        if (top == nullptr) {
            return nullptr;
        }
        GraphNode* const node = get_entry_node(top);
        if (node->validated == 0) {
            if (check_traversal(search, &node->carried_mask, node->reached_by->edge, node)) {
                node->validated = 1;
            } else {
                // Another edge may reach it later.
                search.open.pop();
                node->search_stamp = 0;
                navigation_graph.clear_closed_mark(node);
                continue;
            }
        }
        if (node->goal != 0) {
            return node;
        }
        search.open.pop();
        navigation_graph.mark_closed(node, search.id);
        expand(search, node);
        if (--remaining == 0) {
            return nullptr;
        }
    }
}

}  // namespace zolt::navigation
