#pragma once
// The one global graph that paths are searched on: the waypoints and links
// of every initialised navigation mesh, the long-range graph of a graph
// resource (endpoints of links between places and connections between
// them), and later obstacle corners. Nodes, edges and adjacency entries come
// from fixed pools; adjacency lists are intrusive. Meshes and saved games
// name nodes and edges by pool slot index. Main thread only.
#include <bit>
#include <bitset>
#include <cstdint>

#include "libs/geometry/vector.h"
#include "libs/utility/dynamic_object_array.h"
#include "zolt/core/object_server/object_handle.h"
#include "zolt/navigation/navigation_graph_data.h"
#include "zolt/navigation/navigation_location.h"
#include "zolt/navigation/open_list.h"

namespace zolt::storage {
class SaveStream;
class LoadStream;
}  // namespace zolt::storage

namespace zolt::navigation {

struct GraphNode;
struct GraphEdge;

constexpr uint32_t graph_instance_capacity = 40000;
constexpr uint32_t no_graph_slot = 0xFFFFFFFF;

// What keeps an object across a saved game: 0 its owner rebuilds it and it
// is not saved; 1 its slot is saved and its owner rebuilds the contents;
// 3 slot and contents are saved.
namespace persistence {
constexpr uint8_t rebuilt = 0, slot_only = 1, saved = 3;
}

namespace node_kind {
constexpr uint32_t none = 0, corner = 1, point = 2, graph_endpoint = 3;
}

namespace edge_kind {
constexpr uint32_t local = 1, graph_link = 2, graph_connection = 3;
}

// Temporary adjacency entries and edges of the running search.
constexpr uint32_t graph_temporary_capacity = 10000;

// A corner's wedge in 2D: the wall corner it stands back from and the two
// walls' normals. The standing point is the node's position.
struct CornerWedge {
    float wall[2] = {};
    float normal1[2] = {};
    float normal2[2] = {};
};

struct GraphEdgeInstance {
    GraphEdge* edge = nullptr;
    GraphEdgeInstance* next = nullptr;
    GraphNode* target = nullptr;
    uint8_t persistence = persistence::saved;
};

// What a search touches in every node it reaches fills the first cache
// line; the node's own lists and the rest follow.
struct alignas(64) GraphNode {
    uint8_t closure = 0;
    uint8_t goal = 0;
    uint8_t persistence = persistence::saved;
    // The running search's state.
    uint8_t validated = 0;
    uint32_t search_stamp = 0;
    float g = 0, h = 0;
    // Obstacles the route into this node may still be inside.
    uint32_t carried_mask = 0;
    // Here rather than with the lists: an expansion reads it for every node.
    uint32_t kind = node_kind::none;
    // Holds f = g + h, as bits that order as f does: the open list compares
    // them without reading the node.
    OpenListEntry open_entry;
    geometry::Vector3 position;
    // The predecessor and the entry the node was reached by give the route.
    GraphNode* predecessor = nullptr;
    GraphEdgeInstance* reached_by = nullptr;
    GraphEdgeInstance* adjacency = nullptr;
    GraphEdgeInstance* temporary = nullptr;
    uint32_t obstacle_mask = 0;
    // A corner's number on its mesh, or a graph link's index.
    uint32_t source = 0;
    NavigationLocation location;
    // Filled for corners (kind 1).
    CornerWedge wedge;
    GraphNode* ring_next = nullptr;
    GraphNode* ring_previous = nullptr;
    // On the ring of nodes that have temporary entries.
    GraphNode* owner_next = nullptr;
    GraphNode* owner_previous = nullptr;

    float get_f() const { return std::bit_cast<float>(open_entry.value); }
};

struct GraphEdge {
    uint8_t closure = 0;
    uint8_t check_states = 0;
    uint8_t walk_test = 0;
    uint8_t walk_once = 0;
    uint32_t obstacle_mask = 0;
    float cost = 0;
    uint32_t kind = 0;
    uint32_t data = 0;
    GraphNode* a = nullptr;
    GraphNode* b = nullptr;
    GraphEdgeInstance* a_to_b = nullptr;
    GraphEdgeInstance* b_to_a = nullptr;
    uint32_t link_index = 0;
    uint8_t persistence = persistence::saved;
    GraphEdge* ring_next = nullptr;
    GraphEdge* ring_previous = nullptr;
};

// One entry of a node's permanent adjacency list in the packed copy the
// path search reads: pool slots of the entry's target, edge and the entry
// itself.
struct PackedAdjacency {
    uint32_t target;
    uint32_t edge;
    uint32_t instance;
};

class NavigationGraph {
public:
    NavigationGraph() = default;
    NavigationGraph(const NavigationGraph&) = delete;
    NavigationGraph& operator=(const NavigationGraph&) = delete;

    // A fresh object; an empty pool is fatal.
    GraphNode* allocate_node();
    void free_node(GraphNode* node);
    GraphEdge* allocate_edge();
    void free_edge(GraphEdge* edge);
    GraphEdgeInstance* allocate_instance();
    void free_instance(GraphEdgeInstance* instance);
    uint32_t get_free_node_count() const { return nodes_.get_free_count(); }
    uint32_t get_free_edge_count() const { return edges_.get_free_count(); }
    uint32_t get_used_node_count() const { return nodes_.get_used_count(); }
    uint32_t get_used_edge_count() const { return edges_.get_used_count(); }
    uint32_t get_used_instance_count() const { return instances_.get_used_count(); }

    uint32_t get_node_slot(const GraphNode* node) const;
    uint32_t get_edge_slot(const GraphEdge* edge) const;
    // Null unless the slot holds an object in use.
    GraphNode* get_node_at(uint32_t slot);
    GraphEdge* get_edge_at(uint32_t slot);

    // A pool edge from A to B with an adjacency entry in A's list, and one in
    // B's list when bidirectional; all flags 0.
    GraphEdge* make_edge(GraphNode* a, GraphNode* b, bool bidirectional);
    // The adjacency entries of an edge already taken from the pool.
    void attach_edge(GraphEdge* edge, GraphNode* a, GraphNode* b, bool bidirectional);
    // Unlinks its entries from the lists of the nodes they leave.
    void destroy_edge(GraphEdge* edge);

    // A temporary edge from A to B (and back when bidirectional) with its
    // entries in the nodes' temporary lists; fields other than the nodes
    // are the caller's. Null when the temporary edges or entries run out.
    GraphEdge* make_temporary_edge(GraphNode* a, GraphNode* b, bool bidirectional);
    // Null when the temporary entries run out.
    GraphEdgeInstance* add_temporary_instance(GraphNode* node, GraphEdge* edge, GraphNode* target);
    // Every temporary edge and entry of the running search released.
    void clear_temporaries();
    uint32_t get_temporary_edge_count() const { return temporary_edge_count_; }
    uint32_t get_temporary_instance_count() const { return temporary_instance_count_; }

    // Whether two waypoint nodes see each other past their corners' walls.
    static bool sees(const GraphNode& x, const GraphNode& y);
    // Permanent edges, without adjacency entries, from a corner node to
    // every waypoint of its triangle that it sees, chained through their
    // ring links; null when there are none or the edge pool lacks room.
    GraphEdge* link_corner_to_triangle(GraphNode* node);
    // Temporary edges between a node on a mesh and the waypoints of its
    // triangle it sees: towards the node, from it, or both, as triangle
    // states allow. False when the temporary capacity ran out.
    bool link_to_triangle_waypoints(GraphNode* node, bool towards, bool from, bool all_states_zero);
    // Temporary edges between a node and the graph resource's link
    // endpoints on the node's mesh. False when the temporary capacity ran
    // out.
    bool link_to_mesh_graph(GraphNode* node, bool towards, bool from);
    // When the search ids wrap: no node is left marked by an old search.
    void reset_search_stamps();

    // The permanent adjacency lists packed node by node, in list order, so
    // that an expansion reads one short run instead of chasing entries over
    // the pool. Rebuilt on the first call after any list changed; the
    // entries of a node are [begin, end) of get_packed_adjacency().
    void refresh_packed_adjacency() {
        if (packed_version_ != adjacency_version_) {
            pack_adjacency();
        }
    }
    const PackedAdjacency* get_packed_adjacency() const { return packed_entries_; }
    uint32_t get_packed_begin(uint32_t node_slot) const { return packed_offsets_[node_slot]; }
    uint32_t get_packed_end(uint32_t node_slot) const { return packed_offsets_[node_slot + 1]; }
    // Pool objects by slot, unchecked: for slots taken from the packed lists.
    GraphNode* get_node_in_slot(uint32_t slot) { return nodes_.get_object(slot); }
    GraphEdge* get_edge_in_slot(uint32_t slot) { return edges_.get_object(slot); }
    GraphEdgeInstance* get_instance_in_slot(uint32_t slot) { return instances_.get_object(slot); }
    bool has_temporaries() const { return temporary_owners_ != nullptr; }

    // Nodes the search with this id has expanded, by slot, beside the
    // nodes' own stamps: an expansion passes over them without reading the
    // node. A mark only ever stands for a node that is reached and closed
    // in that search; every other node is tested in full.
    bool is_marked_closed(uint32_t slot, uint32_t search_id) const {
        return closed_marks_[slot] == search_id && search_id != 0;
    }
    void mark_closed(const GraphNode* node, uint32_t search_id) {
        closed_marks_[nodes_.get_object_index(node)] = search_id;
    }
    void clear_closed_mark(const GraphNode* node) { closed_marks_[nodes_.get_object_index(node)] = 0; }

    // Loads a graph resource by id; the one already loaded is kept, 0 only
    // unloads.
    void load_graph(uint32_t resource_id);
    uint32_t get_loaded_graph_id() const { return resource_id_; }
    // -1 when there is no such group or no graph.
    int32_t find_graph_group(uint32_t id) const;
    void close_graph_group(int32_t index) { change_graph_group(index, 1); }
    void open_graph_group(int32_t index) { change_graph_group(index, -1); }
    void close_mesh_graph_links(int32_t mesh_number) { change_mesh_graph_links(mesh_number, 1); }
    void open_mesh_graph_links(int32_t mesh_number) { change_mesh_graph_links(mesh_number, -1); }
    // The loaded graph resource's link; false when there is none such.
    bool get_link_record(uint32_t link_index, GraphLinkRecord* out) const;
    GraphEdge* get_link_edge(uint32_t link_index) const {
        return link_index < graph_link_capacity ? link_table_[link_index] : nullptr;
    }

    // When a mesh goes: the graph's edges that touch its nodes and the
    // graph's nodes on it.
    void remove_graph_content_on_mesh(const NavigationalMesh* mesh);
    // Server unregistration: the graph resource unloaded and every pool
    // object freed.
    void clear();

    void save(storage::SaveStream& stream);
    // False when the record is not a valid graph; the graph is then cleared.
    bool load(storage::LoadStream& stream);
    // After the meshes were loaded: locations take their meshes again.
    void resolve_meshes_after_load();

private:
    void unload_graph();
    bool build_from_resource();
    void change_graph_group(int32_t index, int delta);
    void change_mesh_graph_links(int32_t mesh_number, int delta);
    void link_resource_node(GraphNode* node);
    void unlink_resource_node(GraphNode* node);
    void link_resource_edge(GraphEdge* edge);
    void unlink_resource_edge(GraphEdge* edge);
    const uint8_t* get_resource_data() const;
    bool load_nodes(storage::LoadStream& stream);
    bool load_edges(storage::LoadStream& stream);
    bool load_instances(storage::LoadStream& stream);
    void leave_owner_ring(GraphNode* node);
    void drop_temporaries_of(GraphNode* node);
    void pack_adjacency();

    // Counts changes to the permanent lists and the entry pool; the packed
    // copy is current while its version matches.
    uint64_t adjacency_version_ = 1;
    uint64_t packed_version_ = 0;
    uint32_t packed_offsets_[graph_node_capacity + 1] = {};
    PackedAdjacency packed_entries_[graph_instance_capacity] = {};
    uint32_t closed_marks_[graph_node_capacity] = {};

    // Search-time content, outside the pools and never saved.
    GraphEdgeInstance temporary_instances_[graph_temporary_capacity];
    GraphEdge temporary_edges_[graph_temporary_capacity];
    uint32_t temporary_instance_count_ = 0;
    uint32_t temporary_edge_count_ = 0;
    GraphNode* temporary_owners_ = nullptr;

    DynamicObjectArray<GraphNode, graph_node_capacity> nodes_;
    DynamicObjectArray<GraphEdgeInstance, graph_instance_capacity> instances_;
    DynamicObjectArray<GraphEdge, graph_edge_capacity> edges_;
    std::bitset<graph_node_capacity> node_used_;
    std::bitset<graph_edge_capacity> edge_used_;
    std::bitset<graph_instance_capacity> instance_used_;
    GraphNode* resource_nodes_ = nullptr;
    GraphEdge* resource_edges_ = nullptr;
    GraphEdge* link_table_[graph_link_capacity] = {};
    core::ObjectHandle resource_ = 0;
    uint32_t resource_id_ = 0;
};

extern NavigationGraph navigation_graph;

}  // namespace zolt::navigation
