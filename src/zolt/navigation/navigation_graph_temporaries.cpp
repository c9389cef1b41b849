/*
 * Manages edges that exist only for a while, taken in order from fixed arrays. Each node heads a
 * list of its temporary entries, and nodes with such a list are themselves chained from
 * temporary_owners_, so cleanup need not visit the whole graph. Single slots are not given back:
 * dropping a node only unlinks entries, and clear_temporaries makes all the space usable again.
 */
#include "zolt/navigation/navigation_graph.h"

#include <cstring>

namespace zolt::navigation {

GraphEdge* NavigationGraph::make_temporary_edge(GraphNode* a, GraphNode* b, bool bidirectional) {
    // One entry short of full, so that a two-way edge always has room for
    // both of its entries.
    if (temporary_edge_count_ >= graph_temporary_capacity ||
        temporary_instance_count_ >= graph_temporary_capacity - 1) {
        return nullptr;
    }
    // The slot may hold an edge from before the last clear, so it is reset before use.
    GraphEdge* const edge = &temporary_edges_[temporary_edge_count_++];
    *edge = GraphEdge();
    edge->a = a;
    edge->b = b;
    edge->a_to_b = add_temporary_instance(a, edge, b);
    if (bidirectional) {
        edge->b_to_a = add_temporary_instance(b, edge, a);
    }
    return edge;
}

GraphEdgeInstance* NavigationGraph::add_temporary_instance(GraphNode* node, GraphEdge* edge, GraphNode* target) {
    if (temporary_instance_count_ >= graph_temporary_capacity) {
        return nullptr;
    }
    GraphEdgeInstance* const instance = &temporary_instances_[temporary_instance_count_++];
    *instance = {edge, node->temporary, target, persistence::rebuilt};
    // Must be tested before the new entry is stored, since an empty list is what shows that the
    // node is not yet among the owners.
    if (node->temporary == nullptr) {
        node->owner_previous = nullptr;
        node->owner_next = temporary_owners_;
        if (temporary_owners_ != nullptr) {
            temporary_owners_->owner_previous = node;
        }
        temporary_owners_ = node;
    }
    node->temporary = instance;
    return instance;
}

// The chain is null-ended, so a node without a predecessor is the head and temporary_owners_ moves
// on instead. The node's own entries are dropped as well.
void NavigationGraph::leave_owner_ring(GraphNode* node) {
    (node->owner_previous != nullptr ? node->owner_previous->owner_next : temporary_owners_) = node->owner_next;
    if (node->owner_next != nullptr) {
        node->owner_next->owner_previous = node->owner_previous;
    }
    node->owner_next = node->owner_previous = nullptr;
    node->temporary = nullptr;
}

// Removes the node's own entries and those of other nodes that lead to it, so that no list still
// points at it.
void NavigationGraph::drop_temporaries_of(GraphNode* node) {
    if (node->temporary != nullptr) {
        leave_owner_ring(node);
    }
    for (GraphNode* owner = temporary_owners_; owner != nullptr;) {
        // Read ahead, because leave_owner_ring clears owner_next.
        GraphNode* const next = owner->owner_next;
        // Walking by the address of the link removes a first entry like any other. After a removal
        // it stays put, so two matches in a row both go.
        for (GraphEdgeInstance** link = &owner->temporary; *link != nullptr;) {
            if ((*link)->target == node) {
                *link = (*link)->next;
            } else {
                link = &(*link)->next;
            }
        }
        if (owner->temporary == nullptr) {
            leave_owner_ring(owner);
        }
        owner = next;
    }
}

// Nodes are unlinked before the counts return to 0; otherwise they would keep pointers into slots
// that are about to be reused.
void NavigationGraph::clear_temporaries() {
    while (temporary_owners_ != nullptr) {
        leave_owner_ring(temporary_owners_);
    }
    temporary_instance_count_ = 0;
    temporary_edge_count_ = 0;
}

void NavigationGraph::reset_search_stamps() {
    for (GraphNode* node = nodes_.get_first_used_object(); node != nullptr; node = nodes_.get_next_used_object(node)) {
        node->search_stamp = 0;
    }
    // The size covers all marks only while closed_marks_ is an array and not a pointer.
    std::memset(closed_marks_, 0, sizeof closed_marks_);
}

}  // namespace zolt::navigation
