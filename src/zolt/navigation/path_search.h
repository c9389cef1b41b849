#pragma once
// The best-first search over the navigation graph: A* from one or more
// start nodes to any node with the goal flag, run in slices of a given
// number of expansions. Edges are trusted when a node is reached and
// validated only when the node comes to the front of the open list, or when
// a second route competes for it; obstacle boxes are honoured through the
// obstacle bits of nodes and edges. All state lives in the graph's nodes and
// in the search record; a step never allocates. Main thread only.
#include <cstdint>

#include "libs/geometry/vector.h"
#include "zolt/navigation/navigation_graph.h"
#include "zolt/navigation/open_list.h"

namespace zolt::navigation {

class DynamicObstacle;

constexpr uint32_t search_obstacle_capacity = 32;

struct SearchRecord {
    SearchRecord();

    geometry::Vector3 goal_position;
    // Ordered by f; entries are the nodes' own.
    OpenList open;
    // Entry i stands for bit i of every obstacle mask; null entries block
    // nothing.
    DynamicObstacle* const* obstacles = nullptr;
    uint32_t obstacle_count = 0;
    uint32_t id = 0;
};

// Nothing for a closed node.
void push_start(GraphNode* node, SearchRecord& search);
// At most budget expansions (0: no limit). The goal node reached, else null:
// either the budget ran out or the open list is empty.
GraphNode* step_search(uint32_t budget, SearchRecord& search);

inline bool is_reached(const GraphNode& node, const SearchRecord& search) {
    return node.search_stamp == search.id;
}
inline bool is_open(const GraphNode& node) {
    return OpenList::contains(node.open_entry);
}

// Whether a segment passes the obstacles of the search that the edge mask
// selects; carried loses the bits of obstacles the segment no longer
// touches, and a touched obstacle outside carried blocks.
bool pass_obstacles(const SearchRecord& search, uint32_t* carried, const geometry::Vector3& p,
                    const geometry::Vector3& q, uint32_t edge_mask);

}  // namespace zolt::navigation
