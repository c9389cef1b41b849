/*
 * Holds the graph that path searches run over: nodes, edges, and for each direction of an edge an
 * instance in the adjacency list of the node it leaves. Objects live in fixed pools and are named
 * by slot, which is what a saved game stores. Content comes from two sources, a graph resource
 * whose nodes and edges are also kept on their own lists so they can be dropped together, and
 * edges and nodes added at run time. Changes to adjacency raise a version, by which the packed
 * copy can be known as stale. Loading needs a second pass, resolve_meshes_after_load, once the
 * meshes exist.
 */
#include "zolt/navigation/navigation_graph.h"

#include <cstring>
#include <new>
#include <string>

#include "libs/utility/fatal_error.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_object.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/navigation/navigational_mesh.h"

namespace zolt::navigation {

NavigationGraph navigation_graph;

namespace {

// Ends each of the three lists in a save. It lies above the pool capacities, so it cannot be taken
// for a slot.
constexpr uint32_t end_of_list = 0xFFFFFFFF;

// Walks the links and not the instances, so the head of the list and a middle entry are removed by
// the same assignment. An instance that is not in the list changes nothing.
void unlink_instance(GraphEdgeInstance*& list, GraphEdgeInstance* instance) {
    for (GraphEdgeInstance** link = &list; *link != nullptr; link = &(*link)->next) {
        if (*link == instance) {
            *link = instance->next;
            return;
        }
    }
}

core::ObjectHandle get_mesh_handle(const NavigationalMesh* mesh) {
    return mesh != nullptr ? mesh->get_handle() : 0;
}

}  // namespace

// The version is not raised: a node without adjacency adds no entries to the packed copy, and a
// free slot has an empty range there as well.
GraphNode* NavigationGraph::allocate_node() {
    auto* const node = new (nodes_.allocate_object_memory()) GraphNode();
    // The used bits mirror the pool, and get_node_at relies on them, so each path that takes or
    // frees a slot has to keep them in step.
    node_used_.set(nodes_.get_object_index(node));
    // Marks are kept by slot and not in the node, so one left by a former node in this slot would
    // otherwise pass to the new one.
    clear_closed_mark(node);
    return node;
}

// Frees the node only. Permanent edges that end here must be destroyed first, since destroy_edge
// reaches the adjacency lists through its end nodes.
void NavigationGraph::free_node(GraphNode* node) {
    if (node->adjacency != nullptr) {
        ++adjacency_version_;
    }
    // A node that goes mid-search takes its temporary entries with it, both
    // ways, so that neither the sweep nor a search reaches it.
    if (temporary_instance_count_ != 0) {
        drop_temporaries_of(node);
    }
    // The slot is worked out and its bit cleared while the node is still alive; only then is it
    // destroyed and its memory returned.
    node_used_.reset(nodes_.get_object_index(node));
    node->~GraphNode();
    nodes_.free_object_memory(node);
}

GraphEdge* NavigationGraph::allocate_edge() {
    auto* const edge = new (edges_.allocate_object_memory()) GraphEdge();
    edge_used_.set(edges_.get_object_index(edge));
    return edge;
}

// Returns the edge alone and leaves its instances and the nodes' lists as they are. To remove one
// edge from a living graph, use destroy_edge.
void NavigationGraph::free_edge(GraphEdge* edge) {
    edge_used_.reset(edges_.get_object_index(edge));
    edge->~GraphEdge();
    edges_.free_object_memory(edge);
}

GraphEdgeInstance* NavigationGraph::allocate_instance() {
    // Raised here and in free_instance, so adding or removing an instance by either way makes the
    // packed copy stale.
    ++adjacency_version_;
    auto* const instance = new (instances_.allocate_object_memory()) GraphEdgeInstance();
    instance_used_.set(instances_.get_object_index(instance));
    return instance;
}

void NavigationGraph::free_instance(GraphEdgeInstance* instance) {
    ++adjacency_version_;
    instance_used_.reset(instances_.get_object_index(instance));
    instance->~GraphEdgeInstance();
    instances_.free_object_memory(instance);
}

uint32_t NavigationGraph::get_node_slot(const GraphNode* node) const {
    return node != nullptr ? nodes_.get_object_index(node) : no_graph_slot;
}

uint32_t NavigationGraph::get_edge_slot(const GraphEdge* edge) const {
    return edge != nullptr ? edges_.get_object_index(edge) : no_graph_slot;
}

// Slots read from a save reach this, so the bound is tested before the bit. Null stands both for a
// number out of range and for a slot not in use.
GraphNode* NavigationGraph::get_node_at(uint32_t slot) {
    return slot < graph_node_capacity && node_used_.test(slot) ? nodes_.get_object(slot) : nullptr;
}

GraphEdge* NavigationGraph::get_edge_at(uint32_t slot) {
    return slot < graph_edge_capacity && edge_used_.test(slot) ? edges_.get_object(slot) : nullptr;
}

GraphEdge* NavigationGraph::make_edge(GraphNode* a, GraphNode* b, bool bidirectional) {
    GraphEdge* const edge = allocate_edge();
    attach_edge(edge, a, b, bidirectional);
    return edge;
}

// Puts one instance at the head of a's list and, for a two-way edge, a second at the head of b's.
// A one-way edge leaves b_to_a unset, which other methods test for. Instances start as saved;
// build_from_resource changes that for its own.
void NavigationGraph::attach_edge(GraphEdge* edge, GraphNode* a, GraphNode* b, bool bidirectional) {
    ++adjacency_version_;
    edge->a = a;
    edge->b = b;
    edge->a_to_b = allocate_instance();
    *edge->a_to_b = {edge, a->adjacency, b, persistence::saved};
    a->adjacency = edge->a_to_b;
    if (bidirectional) {
        edge->b_to_a = allocate_instance();
        *edge->b_to_a = {edge, b->adjacency, a, persistence::saved};
        b->adjacency = edge->b_to_a;
    }
}

// Each instance is taken out of its list before it is freed, or the list would lead into returned
// memory. Both end nodes must still exist: a_to_b sits in the list of a, b_to_a in that of b.
void NavigationGraph::destroy_edge(GraphEdge* edge) {
    ++adjacency_version_;
    if (edge->a_to_b != nullptr) {
        unlink_instance(edge->a->adjacency, edge->a_to_b);
        free_instance(edge->a_to_b);
    }
    if (edge->b_to_a != nullptr) {
        unlink_instance(edge->b->adjacency, edge->b_to_a);
        free_instance(edge->b_to_a);
    }
    free_edge(edge);
}

// Flattens the linked lists into one array: the entries of a slot run from its offset up to the
// offset of the next slot. With 2 entries in slot 0, slot 1 free and 1 entry in slot 2, the
// offsets begin 0, 2, 2, 3.
void NavigationGraph::pack_adjacency() {
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < graph_node_capacity; ++slot) {
        // Written before the test for use, so a free slot also gets an offset and its range comes
        // out empty.
        packed_offsets_[slot] = count;
        if (!node_used_.test(slot)) {
            continue;
        }
        for (const GraphEdgeInstance* entry = nodes_.get_object(slot)->adjacency; entry != nullptr;
             entry = entry->next) {
            // Instances come from a pool of this size, so more entries than that mean a list that
            // loops or is shared. Stopping here also keeps the write within packed_entries_.
            if (count == graph_instance_capacity) {
                ZOLT_PANIC("adjacency lists hold more entries than the pool has");
            }
            packed_entries_[count++] = {nodes_.get_object_index(entry->target), edges_.get_object_index(entry->edge),
                                        instances_.get_object_index(entry)};
        }
    }
    // One offset past the last slot, so the end of the last slot's range is read like the others.
    packed_offsets_[graph_node_capacity] = count;
    packed_version_ = adjacency_version_;
}

// Despite the field names the list does not close on itself: it ends in null at both sides, and
// new nodes go in at the head.
void NavigationGraph::link_resource_node(GraphNode* node) {
    node->ring_previous = nullptr;
    node->ring_next = resource_nodes_;
    if (resource_nodes_ != nullptr) {
        resource_nodes_->ring_previous = node;
    }
    resource_nodes_ = node;
}

// The head has no previous node, in which case resource_nodes_ itself is moved on. The node's own
// links are left as they were, so it should be freed or linked again next.
void NavigationGraph::unlink_resource_node(GraphNode* node) {
    (node->ring_previous != nullptr ? node->ring_previous->ring_next : resource_nodes_) = node->ring_next;
    if (node->ring_next != nullptr) {
        node->ring_next->ring_previous = node->ring_previous;
    }
}

void NavigationGraph::link_resource_edge(GraphEdge* edge) {
    edge->ring_previous = nullptr;
    edge->ring_next = resource_edges_;
    if (resource_edges_ != nullptr) {
        resource_edges_->ring_previous = edge;
    }
    resource_edges_ = edge;
}

void NavigationGraph::unlink_resource_edge(GraphEdge* edge) {
    (edge->ring_previous != nullptr ? edge->ring_previous->ring_next : resource_edges_) = edge->ring_next;
    if (edge->ring_next != nullptr) {
        edge->ring_next->ring_previous = edge->ring_previous;
    }
}

// Leaves out untouched and answers false if no graph is open or the index is past the link count.
bool NavigationGraph::get_link_record(uint32_t link_index, GraphLinkRecord* out) const {
    const uint8_t* const data = get_resource_data();
    if (data == nullptr) {
        return false;
    }
    const NavigationGraphView view(data);
    if (link_index >= view.get_link_count()) {
        return false;
    }
    *out = view.get_link(link_index);
    return true;
}

// Looks the data up by handle on each call, so no pointer into the resource is kept between calls.
// Null if the resource cannot be found.
const uint8_t* NavigationGraph::get_resource_data() const {
    core::ResourceObject* const resource = core::find_resource_object(resource_);
    return resource != nullptr ? static_cast<const uint8_t*>(resource->get_data()) : nullptr;
}

// Removes what came from the resource and leaves nodes and edges added at run time in place. Edges
// go before nodes because destroy_edge still needs both end nodes. Does no harm when no graph is
// open, as both lists are then empty.
void NavigationGraph::unload_graph() {
    // The table points at edges destroyed just below, so it is emptied first.
    for (GraphEdge*& entry : link_table_) {
        entry = nullptr;
    }
    while (resource_edges_ != nullptr) {
        GraphEdge* const edge = resource_edges_;
        unlink_resource_edge(edge);
        destroy_edge(edge);
    }
    while (resource_nodes_ != nullptr) {
        GraphNode* const node = resource_nodes_;
        unlink_resource_node(node);
        free_node(node);
    }
    if (core::ResourceObject* const resource = core::find_resource_object(resource_)) {
        core::resource_server.destroy_object_internal(resource);
    }
    resource_ = 0;
    resource_id_ = 0;
}

// Expects resource_ to be set and check_navigation_graph to have been run on the data. Makes two
// nodes and an edge for each link, then an edge for each connection between endpoints of links.
bool NavigationGraph::build_from_resource() {
    const uint8_t* const data = get_resource_data();
    const NavigationGraphView view(data);
    const uint32_t links = view.get_link_count();
    // Room is tested for the worst case before anything is built, so a refusal leaves no
    // half-built graph. 10 links and 4 connections ask for 20 nodes, 14 edges and, if all go both
    // ways, 28 instances.
    if (2 * links > nodes_.get_free_count() || links + view.get_connection_count() > edges_.get_free_count() ||
        2 * (links + view.get_connection_count()) > instances_.get_free_count()) {
        return false;
    }
    // Remembers the nodes by link and side, which is how the connection records name their ends in
    // the second loop.
    GraphNode* endpoints[graph_link_capacity][2];
    for (uint32_t l = 0; l < links; ++l) {
        const GraphLinkRecord link = view.get_link(l);
        for (uint32_t side = 0; side < 2; ++side) {
            GraphNode* const node = allocate_node();
            node->kind = node_kind::graph_endpoint;
            node->source = l;
            // Marked as rebuilt because load makes these objects again from the resource and does
            // not take their contents from the save.
            node->persistence = persistence::rebuilt;
            node->obstacle_mask = 0xFFFFFFFF;
            node->position = link.endpoints[side];
            node->location.position = link.endpoints[side];
            node->location.triangle = link.triangles[side];
            node->location.point = static_cast<int32_t>(link.points[side]);
            // The resource names meshes by number. The mesh is kept only if the endpoint lies in a
            // triangle, the same rule that resolve_meshes_after_load applies.
            NavigationalMesh* const mesh = navigational_mesh_server.get_mesh(link.meshes[side]);
            node->location.mesh = node->location.triangle != no_triangle ? mesh : nullptr;
            link_resource_node(node);
            endpoints[l][side] = node;
        }
        GraphEdge* const edge = make_edge(endpoints[l][0], endpoints[l][1], link.bidirectional != 0);
        // The mask is a bit set over obstacles: a link either takes part in the test of all of
        // them or of none.
        edge->obstacle_mask = link.obstacle_test != 0 ? 0xFFFFFFFF : 0;
        edge->cost = link.cost;
        edge->data = link.data;
        edge->kind = edge_kind::graph_link;
        edge->link_index = l;
        edge->persistence = persistence::rebuilt;
        // attach_edge marked the instances as saved, so they are changed here along with the edge.
        edge->a_to_b->persistence = persistence::rebuilt;
        if (edge->b_to_a != nullptr) {
            edge->b_to_a->persistence = persistence::rebuilt;
        }
        link_resource_edge(edge);
        // Groups and mesh entries name links by number, and this table leads from the number to
        // the edge. Connections get no entry.
        link_table_[l] = edge;
    }
    for (uint32_t c = 0; c < view.get_connection_count(); ++c) {
        const GraphConnectionRecord connection = view.get_connection(c);
        GraphEdge* const edge =
            make_edge(endpoints[connection.links[0]][connection.endpoints[0]],
                      endpoints[connection.links[1]][connection.endpoints[1]], connection.bidirectional != 0);
        edge->cost = connection.cost;
        edge->kind = edge_kind::graph_connection;
        edge->persistence = persistence::rebuilt;
        edge->a_to_b->persistence = persistence::rebuilt;
        if (edge->b_to_a != nullptr) {
            edge->b_to_a->persistence = persistence::rebuilt;
        }
        link_resource_edge(edge);
    }
    return true;
}

// Asking for the graph that is already open returns at once and keeps its closure counts. Another
// id unloads the old graph first, and 0 only unloads.
void NavigationGraph::load_graph(uint32_t resource_id) {
    if (resource_ != 0 && resource_id_ == resource_id) {
        return;
    }
    unload_graph();
    if (resource_id == 0) {
        return;
    }
    core::ResourceObject* const resource = core::resource_server.open_resource(resource_id);
    // Must be set before the check below, since get_resource_data finds the data through this
    // handle.
    resource_ = resource->get_handle();
    resource_id_ = resource_id;
    std::string error;
    const uint32_t size = resource->get_info() != nullptr ? resource->get_info()->unpacked_size : 0;
    if (!check_navigation_graph(resource_id, get_resource_data(), size, &error)) {
        ZOLT_ERROR("%s", error.c_str());
    }
    if (!build_from_resource()) {
        ZOLT_ERROR("navigation graph 0x%08x: more links than the graph's pools have room for", resource_id);
    }
}

// Gives the group's index, the form change_graph_group takes, or -1 for an unknown id or no open
// graph. The first group with the id wins.
int32_t NavigationGraph::find_graph_group(uint32_t id) const {
    const uint8_t* const data = get_resource_data();
    if (data == nullptr) {
        return -1;
    }
    const NavigationGraphView view(data);
    for (uint32_t g = 0; g < view.get_group_count(); ++g) {
        if (view.get_group(g).id == id) {
            return static_cast<int32_t>(g);
        }
    }
    return -1;
}

// Adds delta to the closure count of each link in the group. It is a count and not a flag because
// a link may be in several groups: two that each add 1 leave 2, and both must be taken back to
// reach 0. An index of -1 from find_graph_group is ignored.
void NavigationGraph::change_graph_group(int32_t index, int delta) {
    const uint8_t* const data = get_resource_data();
    if (data == nullptr || index < 0) {
        return;
    }
    const NavigationGraphView view(data);
    if (static_cast<uint32_t>(index) >= view.get_group_count()) {
        return;
    }
    const GraphListRecord group = view.get_group(static_cast<uint32_t>(index));
    for (uint32_t i = 0; i < group.count; ++i) {
        // The group holds a range of a shared index table: first 4 and count 3 read entries 4, 5
        // and 6. A link removed with its mesh has a null entry and is skipped.
        if (GraphEdge* const edge = link_table_[view.get_index(group.first + i)]) {
            edge->closure = static_cast<uint8_t>(edge->closure + delta);
        }
    }
}

// Works on the same closure counts as change_graph_group, so the two add up on a link that both
// reach. The mesh number is held to the fixed size of the entry table, and a graph without that
// table is left alone.
void NavigationGraph::change_mesh_graph_links(int32_t mesh_number, int delta) {
    const uint8_t* const data = get_resource_data();
    if (data == nullptr || mesh_number < 0 || static_cast<uint32_t>(mesh_number) >= graph_layout::mesh_entry_count) {
        return;
    }
    const NavigationGraphView view(data);
    if (!view.has_mesh_entries()) {
        return;
    }
    const GraphListRecord entry = view.get_mesh_entry(static_cast<uint32_t>(mesh_number));
    for (uint32_t i = 0; i < entry.count; ++i) {
        if (GraphEdge* const edge = link_table_[view.get_index(entry.first + i)]) {
            edge->closure = static_cast<uint8_t>(edge->closure + delta);
        }
    }
}

// Drops edges with at least one end on the mesh, then the nodes on it. A link's other node on a
// different mesh stays, without that edge.
void NavigationGraph::remove_graph_content_on_mesh(const NavigationalMesh* mesh) {
    for (GraphEdge* edge = resource_edges_; edge != nullptr;) {
        // Read before the edge may be destroyed, as its memory is returned to the pool then.
        GraphEdge* const next = edge->ring_next;
        if (edge->a->location.mesh == mesh || edge->b->location.mesh == mesh) {
            // Only edges made from links own an entry in the table; connections are on the same
            // list but must not clear one.
            if (edge->kind == edge_kind::graph_link && edge->link_index < graph_link_capacity) {
                link_table_[edge->link_index] = nullptr;
            }
            unlink_resource_edge(edge);
            destroy_edge(edge);
        }
        edge = next;
    }
    for (GraphNode* node = resource_nodes_; node != nullptr;) {
        GraphNode* const next = node->ring_next;
        if (node->location.mesh == mesh) {
            // Edges of nodes kept elsewhere may still lead here; they went
            // with the loop above, as every graph edge is on the ring.
            unlink_resource_node(node);
            free_node(node);
        }
        node = next;
    }
}

// Temporary entries go first, while the nodes and edges they refer to still exist; the resource's
// content follows, then whatever is left in the pools.
void NavigationGraph::clear() {
    clear_temporaries();
    unload_graph();
    while (GraphEdge* const edge = edges_.get_first_used_object()) {
        // Uses free_edge and not destroy_edge: instances and nodes are emptied right after, so
        // taking single entries out of lists would be wasted work.
        free_edge(edge);
    }
    while (GraphEdgeInstance* const instance = instances_.get_first_used_object()) {
        free_instance(instance);
    }
    while (GraphNode* const node = nodes_.get_first_used_object()) {
        free_node(node);
    }
    resource_nodes_ = nullptr;
    resource_edges_ = nullptr;
    std::memset(closed_marks_, 0, sizeof closed_marks_);
}

// Writes nodes, then edges, then instances, each list closed by end_of_list, because edges name
// node slots and instances name edge slots. The graph resource follows as its handle and one
// closure byte per link. The load methods read the same order field by field, so a change here
// needs the same change there.
void NavigationGraph::save(storage::SaveStream& stream) {
    using core::write_f32;
    using core::write_u32;
    using core::write_u8;
    for (GraphNode* node = nodes_.get_first_used_object(); node != nullptr; node = nodes_.get_next_used_object(node)) {
        // Bit 0 of persistence decides whether the object is written at all, bit 1 whether its
        // contents follow. With bit 0 alone only the slot is recorded, and load puts a default
        // object there.
        if ((node->persistence & 1u) == 0) {
            continue;
        }
        write_u32(stream, get_node_slot(node));
        const bool contents = (node->persistence & 2u) != 0;
        write_u8(stream, contents ? 1 : 0);
        if (!contents) {
            continue;
        }
        write_u32(stream, node->kind);
        write_u8(stream, node->closure);
        write_u8(stream, node->persistence);
        write_u32(stream, node->obstacle_mask);
        write_f32(stream, node->position.x);
        write_f32(stream, node->position.y);
        write_f32(stream, node->position.z);
        // The location in 48 bytes, the mesh by its handle.
        uint8_t location[48] = {};
        const float position[4] = {node->location.position.x, node->location.position.y, node->location.position.z, 0};
        std::memcpy(location, position, 16);
        std::memcpy(location + 16, &node->location.triangle, 4);
        std::memcpy(location + 20, &node->location.point, 4);
        const uint32_t mesh = get_mesh_handle(node->location.mesh);
        std::memcpy(location + 32, &mesh, 4);
        core::write_bytes(stream, location, sizeof location);
    }
    write_u32(stream, end_of_list);
    for (GraphEdge* edge = edges_.get_first_used_object(); edge != nullptr; edge = edges_.get_next_used_object(edge)) {
        if ((edge->persistence & 1u) == 0) {
            continue;
        }
        write_u32(stream, get_edge_slot(edge));
        const bool contents = (edge->persistence & 2u) != 0;
        write_u8(stream, contents ? 1 : 0);
        if (!contents) {
            continue;
        }
        // load_edges reads these five bytes back in this same order.
        for (uint8_t byte : {edge->closure, edge->check_states, edge->walk_test, edge->walk_once, edge->persistence}) {
            write_u8(stream, byte);
        }
        write_u32(stream, edge->obstacle_mask);
        write_f32(stream, edge->cost);
        write_u32(stream, edge->kind);
        write_u32(stream, edge->data);
        write_u32(stream, get_node_slot(edge->a));
        write_u32(stream, get_node_slot(edge->b));
    }
    write_u32(stream, end_of_list);
    for (GraphEdgeInstance* instance = instances_.get_first_used_object(); instance != nullptr;
         instance = instances_.get_next_used_object(instance)) {
        if ((instance->persistence & 1u) == 0) {
            continue;
        }
        write_u32(stream, instances_.get_object_index(instance));
        const bool contents = (instance->persistence & 2u) != 0;
        write_u8(stream, contents ? 1 : 0);
        if (!contents) {
            continue;
        }
        write_u32(stream, get_edge_slot(instance->edge));
        // The direction is enough, as the edge knows both of its ends: 1 for the way to b, 0 for
        // the way to a.
        write_u8(stream, instance->edge != nullptr && instance->target == instance->edge->b ? 1 : 0);
        write_u8(stream, instance->persistence);
    }
    write_u32(stream, end_of_list);
    write_u32(stream, resource_);
    if (const uint8_t* const data = get_resource_data()) {
        const NavigationGraphView view(data);
        for (uint32_t l = 0; l < view.get_link_count(); ++l) {
            // A link without an edge still writes a 0, so the number of bytes equals the link
            // count that load goes by.
            write_u8(stream, link_table_[l] != nullptr ? link_table_[l]->closure : 0);
        }
    }
}

// Second half of loading, to be called once the meshes are back and before a search stamps nodes.
// Saved nodes find their mesh by handle, the resource's endpoints by the mesh number in their link
// record.
void NavigationGraph::resolve_meshes_after_load() {
    for (GraphNode* node = nodes_.get_first_used_object(); node != nullptr; node = nodes_.get_next_used_object(node)) {
        if (node->kind == node_kind::graph_endpoint) {
            continue;
        }
        if (node->persistence == persistence::saved && node->search_stamp != 0) {
            NavigationalMesh* const mesh = navigational_mesh_server.get_typed_object(node->search_stamp);
            node->location.mesh = node->location.triangle != no_triangle ? mesh : nullptr;
            // Until now the field held the mesh handle parked by load_nodes. Cleared so that a
            // search does not read it as a stamp and a second call does not look it up again.
            node->search_stamp = 0;
        }
    }
    if (const uint8_t* const data = get_resource_data()) {
        const NavigationGraphView view(data);
        for (GraphNode* node = resource_nodes_; node != nullptr; node = node->ring_next) {
            const GraphLinkRecord link = view.get_link(node->source);
            // A node stores its link's number but not its side. build_from_resource passed side 0
            // as a and side 1 as b, so being the b end of the link's edge gives side 1.
            const uint32_t side = link_table_[node->source] != nullptr && link_table_[node->source]->b == node ? 1 : 0;
            NavigationalMesh* const mesh = navigational_mesh_server.get_mesh(link.meshes[side]);
            node->location.mesh = node->location.triangle != no_triangle ? mesh : nullptr;
        }
    }
}

// Puts each node back into the slot it was saved from, since edges refer to it by that number. On
// false the nodes read so far remain; load clears them.
bool NavigationGraph::load_nodes(storage::LoadStream& stream) {
    uint32_t slot = 0;
    while (core::read_u32(stream, slot) && slot != end_of_list) {
        uint8_t contents = 0;
        // The slot comes from the stream, so one past the pool or one that appears twice ends the
        // load.
        if (slot >= graph_node_capacity || node_used_.test(slot) || !core::read_u8(stream, contents)) {
            return false;
        }
        auto* const node = new (nodes_.allocate_object_memory_at(slot)) GraphNode();
        node_used_.set(slot);
        if (contents == 0) {
            continue;
        }
        uint8_t location[48];
        float x = 0, y = 0, z = 0;
        if (!core::read_u32(stream, node->kind) || !core::read_u8(stream, node->closure) ||
            !core::read_u8(stream, node->persistence) || !core::read_u32(stream, node->obstacle_mask) ||
            !core::read_f32(stream, x) || !core::read_f32(stream, y) || !core::read_f32(stream, z) ||
            !core::read_bytes(stream, location, sizeof location)) {
            return false;
        }
        node->position = {x, y, z};
        float position[4];
        std::memcpy(position, location, 16);
        node->location.position = {position[0], position[1], position[2]};
        std::memcpy(&node->location.triangle, location + 16, 4);
        std::memcpy(&node->location.point, location + 20, 4);
        uint32_t mesh = 0;
        std::memcpy(&mesh, location + 32, 4);
        // Meshes are loaded after the graph; the handle waits in the
        // location until the server resolves it.
        node->location.mesh = nullptr;
        // Parked in search_stamp, which is not in use before a search runs;
        // resolve_meshes_after_load turns it into the mesh pointer and clears it.
        node->search_stamp = mesh;
    }
    // The loop also ends when the stream runs out, so this tells a list that was properly closed
    // from one cut short.
    return slot == end_of_list;
}

// Needs the nodes in place, as the ends are looked up by slot at once and an edge lacking either
// is refused. The instance pointers are filled in later by load_instances.
bool NavigationGraph::load_edges(storage::LoadStream& stream) {
    uint32_t slot = 0;
    while (core::read_u32(stream, slot) && slot != end_of_list) {
        uint8_t contents = 0;
        if (slot >= graph_edge_capacity || edge_used_.test(slot) || !core::read_u8(stream, contents)) {
            return false;
        }
        auto* const edge = new (edges_.allocate_object_memory_at(slot)) GraphEdge();
        edge_used_.set(slot);
        if (contents == 0) {
            continue;
        }
        uint32_t a = 0, b = 0;
        if (!core::read_u8(stream, edge->closure) || !core::read_u8(stream, edge->check_states) ||
            !core::read_u8(stream, edge->walk_test) || !core::read_u8(stream, edge->walk_once) ||
            !core::read_u8(stream, edge->persistence) || !core::read_u32(stream, edge->obstacle_mask) ||
            !core::read_f32(stream, edge->cost) || !core::read_u32(stream, edge->kind) ||
            !core::read_u32(stream, edge->data) || !core::read_u32(stream, a) || !core::read_u32(stream, b)) {
            return false;
        }
        edge->a = get_node_at(a);
        edge->b = get_node_at(b);
        if (edge->a == nullptr || edge->b == nullptr) {
            return false;
        }
    }
    return slot == end_of_list;
}

// Restores the adjacency lists and the edges' pointers to their instances together. Instances go
// in at the head, so within a list those read later come first, whatever the order was before
// saving.
bool NavigationGraph::load_instances(storage::LoadStream& stream) {
    uint32_t slot = 0;
    while (core::read_u32(stream, slot) && slot != end_of_list) {
        uint8_t contents = 0;
        if (slot >= graph_instance_capacity || instance_used_.test(slot) || !core::read_u8(stream, contents)) {
            return false;
        }
        auto* const instance = new (instances_.allocate_object_memory_at(slot)) GraphEdgeInstance();
        instance_used_.set(slot);
        if (contents == 0) {
            continue;
        }
        uint32_t edge_slot = 0;
        uint8_t to_b = 0;
        if (!core::read_u32(stream, edge_slot) || !core::read_u8(stream, to_b) ||
            !core::read_u8(stream, instance->persistence)) {
            return false;
        }
        GraphEdge* const edge = get_edge_at(edge_slot);
        // The ends are tested too, because an edge saved without contents exists but has no nodes.
        if (edge == nullptr || edge->a == nullptr || edge->b == nullptr) {
            return false;
        }
        // The instance belongs in the list of the node it leaves: a for the way to b, b for the
        // way back.
        GraphNode* const from = to_b != 0 ? edge->a : edge->b;
        instance->edge = edge;
        instance->target = to_b != 0 ? edge->b : edge->a;
        (to_b != 0 ? edge->a_to_b : edge->b_to_a) = instance;
        instance->next = from->adjacency;
        from->adjacency = instance;
        // Raised by hand because the slot was taken directly and allocate_instance, which normally
        // does it, was not used.
        ++adjacency_version_;
    }
    return slot == end_of_list;
}

// Starts from an empty graph and clears again on failure, so the result is either the whole saved
// graph or none. Mesh pointers are not final until resolve_meshes_after_load has run.
bool NavigationGraph::load(storage::LoadStream& stream) {
    clear();
    uint32_t resource = 0;
    if (!load_nodes(stream) || !load_edges(stream) || !load_instances(stream) || !core::read_u32(stream, resource)) {
        clear();
        return false;
    }
    if (resource == 0) {
        return true;
    }
    // The resource is looked up by its saved handle and not opened, so resources have to be
    // restored before the graph.
    core::ResourceObject* const object = core::find_resource_object(resource);
    if (object == nullptr || object->get_info() == nullptr ||
        !check_navigation_graph(object->get_info()->id, static_cast<const uint8_t*>(object->get_data()),
                                object->get_info()->unpacked_size, nullptr)) {
        clear();
        return false;
    }
    // From here on clear also destroys the resource, since unload_graph goes by this handle.
    resource_ = resource;
    resource_id_ = object->get_info()->id;
    const NavigationGraphView view(get_resource_data());
    // Runs after the saved objects have taken their exact slots, so the rebuilt ones only fill
    // what is still free.
    if (!build_from_resource()) {
        clear();
        return false;
    }
    for (uint32_t l = 0; l < view.get_link_count(); ++l) {
        uint8_t closure = 0;
        if (!core::read_u8(stream, closure)) {
            clear();
            return false;
        }
        // Each link has an edge right after the build, so no entry is null here. The closure count
        // is the one value of a link that is restored from the save; the rest comes from the
        // resource.
        link_table_[l]->closure = closure;
    }
    return true;
}

}  // namespace zolt::navigation
