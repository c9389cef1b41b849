/*
 * Keeps the nodes that callers pass in as a heap ordered by less_: one tree under top_, with the
 * children of each node in a circular ring. A pop only marks the root as popped; the next top or
 * pop, or an insert of that same node, finishes it by merging the root's children into a new tree.
 * Until then inserted nodes go under the popped root uncompared. A child counts in its parent's
 * degree only while its linked flag is set.
 */
#include "libs/geometry/fibonacci_heap.h"

#include <bit>

#include "libs/utility/fatal_error.h"

namespace zolt {

namespace {

using Node = FibonacciHeapNode;

constexpr uint32_t degree_table_size = 32;

void reset_links(Node* node) {
    node->next = node->previous = node;
    node->parent = nullptr;
}

// Appends at the end of the parent's child ring without linking.
void append_child(Node* node, Node* parent) {
    Node* const first = parent->first_child;
    if (first == nullptr) {
        parent->first_child = node;
        node->next = node->previous = node;
    } else {
        Node* const last = first->previous;
        node->previous = last;
        node->next = first;
        last->next = node;
        first->previous = node;
    }
    node->parent = parent;
}

}  // namespace

// Lowers the parent's degree only for a linked node, so one that cascading_cut has already
// unlinked is not subtracted twice. The node's own children stay with it.
void FibonacciHeap::detach_node(Node* node) {
    if (Node* const parent = node->parent) {
        if (node->flags & Node::linked) {
            --parent->degree;
            node->flags &= static_cast<uint8_t>(~(Node::linked | Node::marked));
        }
        if (parent->first_child == node) {
            parent->first_child = node->next != node ? node->next : nullptr;
        }
    }
    node->previous->next = node->next;
    node->next->previous = node->previous;
    reset_links(node);
}

// Only equal degrees link: two trees of degree 2 give a parent of degree 3, while a lone node put
// under a parent of degree 2 leaves it at 2.
void FibonacciHeap::add_child(Node* node, Node* parent) {
    append_child(node, parent);
    node->flags &= static_cast<uint8_t>(~(Node::linked | Node::marked));
    if (parent->degree == node->degree) {
        ++parent->degree;
        parent->first_child = node;
        node->flags |= Node::linked;
    }
}

// A linked parent is marked when it loses a counted child; losing a second one takes it out of its
// own parent's count too, and so on upward. The walk ends at the latest at the top, which is not
// linked.
void FibonacciHeap::cascading_cut(Node* node) {
    // The node stays in its parent's ring but no longer counts in its degree.
    while (node->flags & Node::linked) {
        Node* const parent = node->parent;
        --parent->degree;
        node->flags &= static_cast<uint8_t>(~(Node::linked | Node::marked));
        if (!(parent->flags & Node::linked)) {
            return;
        }
        if (!(parent->flags & Node::marked)) {
            parent->flags |= Node::marked;
            return;
        }
        node = parent;
    }
}

void FibonacciHeap::promote_children(Node* node, Node* destination) {
    while (Node* const child = node->first_child) {
        detach_node(child);
        child->flags &= static_cast<uint8_t>(~(Node::linked | Node::marked));
        append_child(child, destination);
    }
    node->degree = 0;
}

void FibonacciHeap::insert_against_top(Node* node) {
    if (top_ == nullptr) {
        top_ = node;
        return;
    }
    // A popped top is on its way out, so its value is not compared. When neither value is less,
    // the new node takes the top.
    if ((top_->flags & Node::popped) || less_(top_->value, node->value)) {
        add_child(node, top_);
        return;
    }
    Node* const old_top = top_;
    top_ = node;
    add_child(old_top, node);
}

void FibonacciHeap::insert(Node* node) {
    // The popped top going straight back in: its pop must be finished first.
    if (node == top_ && (node->flags & Node::popped)) {
        finish_pop();
    }
    if (node->flags != 0) {
        ZOLT_PANIC("heap node with value %u inserted while in a heap", node->value);
    }
    reset_links(node);
    node->first_child = nullptr;
    node->degree = 0;
    node->flags = Node::in_heap;
    insert_against_top(node);
}

// The caller lowers the value before the call. Only the parent is compared, so a raised value
// would leave the children out of order.
void FibonacciHeap::decrease_key(Node* node) {
    if (!(node->flags & Node::in_heap)) {
        ZOLT_PANIC("decrease_key of heap node with value %u, which is in no heap", node->value);
    }
    if (node == top_) {
        return;
    }
    Node* const parent = node->parent;
    if (parent != nullptr && !(parent->flags & Node::popped) && !less_(node->value, parent->value)) {
        return;
    }
    // Must come before detach_node, which clears the linked flag and the parent that the cut walks
    // by.
    cascading_cut(node);
    detach_node(node);
    insert_against_top(node);
}

// The returned node stays in place as top_ and still holds the children, so it must stay alive
// with its links untouched until the pop is finished or the heap is cleared.
Node* FibonacciHeap::pop() {
    Node* const node = top();
    if (node != nullptr) {
        node->flags |= Node::popped;
    }
    return node;
}

Node* FibonacciHeap::top() {
    if (top_ != nullptr && (top_->flags & Node::popped)) {
        finish_pop();
    }
    return top_;
}

// Merges the top's children until no two trees share a degree; bit d of the result says that
// table[d] holds a tree. Children of degree 0, 0 and 1 merge to degree 1, then 2, and give 4. The
// ring must not be empty, which finish_pop checks.
uint32_t FibonacciHeap::consolidate(Node** table) {
    // The whole ring empties, so its nodes are taken in order without
    // mending the ring behind each one; merges touch only the detached trees.
    Node* const first = top_->first_child;
    top_->first_child = nullptr;
    top_->degree = 0;
    uint32_t occupied = 0;
    Node* next = first;
    do {
        Node* root = next;
        next = root->next;
        // The ring's nodes lie apart in their owners: fetching the next one
        // while this one merges hides much of the walk.
        __builtin_prefetch(next);
        root->flags &= static_cast<uint8_t>(~(Node::linked | Node::marked));
        reset_links(root);
        for (;;) {
            const uint32_t degree = root->degree;
            // The occupied mask has 32 bits, so the shift below is only valid once this test has
            // passed.
            if (degree >= degree_table_size) {
                ZOLT_PANIC("heap node degree %u exceeds the consolidation table", degree);
            }
            const uint32_t bit = 1u << degree;
            if (!(occupied & bit)) {
                table[degree] = root;
                occupied |= bit;
                break;
            }
            occupied &= ~bit;
            Node* const stored = table[degree];
            if (less_(root->value, stored->value)) {
                add_child(stored, root);
            } else {
                add_child(root, stored);
                root = stored;
            }
        }
    } while (next != first);
    return occupied;
}

// Expects at least one bit set. The table's degrees all differ, so add_child links nothing here
// and no degree changes.
Node* FibonacciHeap::link_roots(Node* const* table, uint32_t occupied) {
    Node* result = table[std::countr_zero(occupied)];
    occupied &= occupied - 1;
    while (occupied != 0) {
        Node* const root = table[std::countr_zero(occupied)];
        occupied &= occupied - 1;
        if (less_(root->value, result->value)) {
            add_child(result, root);
            result = root;
        } else {
            add_child(root, result);
        }
    }
    return result;
}

void FibonacciHeap::finish_pop() {
    Node* const old_top = top_;
    // Only the top is ever popped (a pop finishes the previous one first),
    // so its ring holds no popped roots to remove.
    Node* table[degree_table_size];
    // The table starts uninitialised; only the slots whose bit is set in the mask are read.
    top_ = old_top->first_child != nullptr ? link_roots(table, consolidate(table)) : nullptr;
    if (top_ != nullptr) {
        top_->flags &= static_cast<uint8_t>(~(Node::linked | Node::marked));
        reset_links(top_);
    }
    reset_links(old_top);
    old_top->first_child = nullptr;
    old_top->degree = 0;
    old_top->flags = 0;
}

// Empties the heap without recursion: each child hands its own children to the top's ring before
// it is released, so every node is reached. Zeroed flags let the nodes be inserted again.
void FibonacciHeap::clear() {
    if (top_ == nullptr) {
        return;
    }
    while (Node* const child = top_->first_child) {
        promote_children(child, top_);
        detach_node(child);
        child->flags = 0;
    }
    top_->degree = 0;
    top_->flags = 0;
    reset_links(top_);
    top_ = nullptr;
}

}  // namespace zolt
