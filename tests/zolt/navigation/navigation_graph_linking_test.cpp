// The search-time side of the navigation graph: temporary edges and their
// capacity, visibility past corners, and the edges that join a node to the
// waypoints of its triangle and to the graph resource's links on its mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zolt/core/object_server/server_base.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_object.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/core/streams/load_stream_memory.h"
#include "zolt/core/streams/save_stream_memory.h"
#include "zolt/navigation/navigation_graph.h"
#include "zolt/navigation/navigation_world.h"

namespace zolt::navigation {
namespace {

constexpr uint32_t linked_mesh = 7;
constexpr uint32_t linked_graph_id = 0x000D0007;

int count_temporary_entries(const GraphNode* from, const GraphNode* to) {
    int count = 0;
    for (const GraphEdgeInstance* entry = from->temporary; entry != nullptr; entry = entry->next) {
        count += entry->target == to ? 1 : 0;
    }
    return count;
}

GraphNode make_corner_at(float wall_x, float wall_y, float standing_x, float standing_y, float n1x, float n1y,
                         float n2x, float n2y) {
    GraphNode corner;
    corner.kind = node_kind::corner;
    corner.position = {standing_x, standing_y, 0};
    corner.wedge = {{wall_x, wall_y}, {n1x, n1y}, {n2x, n2y}};
    return corner;
}

GraphNode make_point_at(float x, float y) {
    GraphNode point;
    point.kind = node_kind::point;
    point.position = {x, y, 0};
    return point;
}

class NavigationGraphTemporaries : public ::testing::Test {
protected:
    void SetUp() override {
        for (GraphNode*& node : nodes_) {
            node = navigation_graph.allocate_node();
        }
    }
    void TearDown() override { navigation_graph.clear(); }

    GraphNode* nodes_[3] = {};
};

TEST_F(NavigationGraphTemporaries, EdgesGoIntoTemporaryListsAndLeaveInOneSweep) {
    GraphNode* const a = nodes_[0];
    GraphNode* const b = nodes_[1];
    GraphEdge* const both = navigation_graph.make_temporary_edge(a, b, true);
    GraphEdge* const one_way = navigation_graph.make_temporary_edge(b, nodes_[2], false);
    ASSERT_NE(both, nullptr);
    ASSERT_NE(one_way, nullptr);
    EXPECT_EQ(both->a, a);
    EXPECT_EQ(both->b, b);
    EXPECT_EQ(both->a_to_b, a->temporary);
    EXPECT_EQ(both->b_to_a->target, a);
    EXPECT_EQ(one_way->b_to_a, nullptr);
    EXPECT_EQ(count_temporary_entries(b, a), 1);
    EXPECT_EQ(count_temporary_entries(b, nodes_[2]), 1);
    EXPECT_EQ(nodes_[2]->temporary, nullptr);
    // Permanent lists and pools are untouched.
    EXPECT_EQ(a->adjacency, nullptr);
    EXPECT_EQ(navigation_graph.get_used_edge_count(), 0u);
    EXPECT_EQ(navigation_graph.get_used_instance_count(), 0u);
    EXPECT_EQ(navigation_graph.get_temporary_edge_count(), 2u);
    EXPECT_EQ(navigation_graph.get_temporary_instance_count(), 3u);

    // A node freed mid-search leaves the owner ring and no entry leads to
    // it; the sweep still reaches every other owner.
    navigation_graph.free_node(b);
    EXPECT_EQ(a->temporary, nullptr);
    EXPECT_EQ(count_temporary_entries(nodes_[2], b), 0);
    ASSERT_NE(navigation_graph.make_temporary_edge(nodes_[2], a, false), nullptr);
    navigation_graph.clear_temporaries();
    EXPECT_EQ(nodes_[2]->temporary, nullptr);
    EXPECT_EQ(a->temporary, nullptr);
    EXPECT_EQ(navigation_graph.get_temporary_edge_count(), 0u);
    EXPECT_EQ(navigation_graph.get_temporary_instance_count(), 0u);
    GraphNode* const fresh = navigation_graph.allocate_node();
    ASSERT_NE(navigation_graph.make_temporary_edge(fresh, a, false), nullptr);
    navigation_graph.clear_temporaries();
    EXPECT_EQ(fresh->temporary, nullptr);
}

TEST_F(NavigationGraphTemporaries, EntriesOneShortOfFullRefuseEveryFurtherEdge) {
    GraphNode* const a = nodes_[0];
    GraphNode* const b = nodes_[1];
    GraphEdge* const edge = navigation_graph.make_temporary_edge(a, b, false);
    while (navigation_graph.get_temporary_instance_count() < graph_temporary_capacity - 2) {
        ASSERT_NE(navigation_graph.add_temporary_instance(a, edge, b), nullptr);
    }
    // 9998 in use: a two-way edge still fits, to the last entry.
    ASSERT_NE(navigation_graph.make_temporary_edge(b, a, true), nullptr);
    EXPECT_EQ(navigation_graph.get_temporary_instance_count(), graph_temporary_capacity);
    EXPECT_EQ(navigation_graph.add_temporary_instance(a, edge, b), nullptr);
    navigation_graph.clear_temporaries();

    navigation_graph.make_temporary_edge(a, b, false);
    while (navigation_graph.get_temporary_instance_count() < graph_temporary_capacity - 1) {
        navigation_graph.add_temporary_instance(a, edge, b);
    }
    // 9999 entries and only 1 edge in use: refused all the same.
    EXPECT_EQ(navigation_graph.get_temporary_edge_count(), 1u);
    EXPECT_EQ(navigation_graph.make_temporary_edge(a, b, false), nullptr);
    EXPECT_EQ(navigation_graph.get_temporary_edge_count(), 1u);
    navigation_graph.clear_temporaries();
    EXPECT_NE(navigation_graph.make_temporary_edge(a, b, true), nullptr);
}

TEST(NavigationGraphVisibility, WedgeTestAtItsThresholds) {
    // Wall corner at the origin, walls facing +x and +y, the standing point
    // set back to (0.5, 0.5). Tolerance 2^-16 (about 1.5e-5).
    const GraphNode corner = make_corner_at(0, 0, 0.5f, 0.5f, 1, 0, 0, 1);
    struct Row {
        float x, y;
        bool seen;
    } const rows[] = {
        {-1, -1, false},          // behind both walls
        {-1e-5f, -1, true},       // on the wall line within the tolerance
        {-2e-5f, -1, false},      // just behind it
        {1, 1, false},            // past the standing point on both walls' sides
        {0.5f + 1e-5f, 1, true},  // level with the standing point
        {0.5f + 2e-5f, 1, false},
        {1, -1, true},  // beside one wall
        {-1, 1, true},  // beside the other
        {0.5f, 0.5f, true},
    };
    for (const Row& row : rows) {
        const GraphNode point = make_point_at(row.x, row.y);
        EXPECT_EQ(NavigationGraph::sees(corner, point), row.seen) << row.x << ", " << row.y;
        EXPECT_EQ(NavigationGraph::sees(point, corner), row.seen) << row.x << ", " << row.y;
    }
    // Two points always see each other, whatever lies between.
    EXPECT_TRUE(NavigationGraph::sees(make_point_at(-1, -1), make_point_at(5, 5)));
}

TEST(NavigationGraphVisibility, CornersSeeEachOtherWhenEachPassesTheOthersWedge) {
    // Three corners of a box over x -3..0, y -2..0, each facing out.
    const GraphNode top_right = make_corner_at(0, 0, 0.5f, 0.5f, 1, 0, 0, 1);
    const GraphNode bottom_right = make_corner_at(0, -2, 0.5f, -2.5f, 1, 0, 0, -1);
    const GraphNode bottom_left = make_corner_at(-3, -2, -3.5f, -2.5f, -1, 0, 0, -1);
    EXPECT_TRUE(NavigationGraph::sees(top_right, bottom_right));
    EXPECT_TRUE(NavigationGraph::sees(bottom_right, bottom_left));
    EXPECT_FALSE(NavigationGraph::sees(top_right, bottom_left));
    EXPECT_FALSE(NavigationGraph::sees(bottom_left, top_right));
    // One passing is not enough: this one's standing point is beside
    // top_right's walls, but both of top_right's points lie behind its own.
    const GraphNode below = make_corner_at(1, -1, 1.5f, -1.5f, 1, 0, 0, -1);
    EXPECT_TRUE(NavigationGraph::sees(top_right, make_point_at(1.5f, -1.5f)));
    EXPECT_FALSE(NavigationGraph::sees(top_right, below));
    EXPECT_FALSE(NavigationGraph::sees(below, top_right));
    // Either of its two points may pass: the standing point of this one is
    // past top_right's, its wall corner is not.
    const GraphNode leaning = make_corner_at(0.4f, 0.4f, 1, 1, 1, 0, 0, 1);
    EXPECT_TRUE(NavigationGraph::sees(top_right, leaning));
}

// A floor of two 4 x 4 squares, each cut in two: triangle 0 is the lower
// right half of the left square. In it stand a corner (wall corner at
// (2, 0.5), walls facing +x and +y) and three points: one it sees, one past
// its standing point and one behind its walls.
NavigationMeshDescription make_linked_floor() {
    NavigationMeshDescription mesh = test::make_grid_navigation_mesh({2, 1, 4.0f, 0.0f, 1, false});
    mesh.origin = {10, 0, 2};
    mesh.corners = {{{2.4f, 0.9f, 0}, {2, 0.5f, 0}, {1, 0}, {0, 1}}};
    mesh.points = {{{3.5f, 0.2f, 0}, 1}, {{3.8f, 3.0f, 0}, 2}, {{1.5f, 0.2f, 0}, 3}};
    mesh.triangle_groups = {{1, {0}}, {2, {2}}};
    return mesh;
}

NavigationGraphDescription make_linked_graph() {
    NavigationGraphDescription graph;
    GraphLinkRecord into;
    into.endpoints[0] = {40, 0, 0};
    into.endpoints[1] = {13, 1, 2};
    into.meshes[0] = 150;
    into.meshes[1] = linked_mesh;
    into.triangles[0] = no_triangle;
    into.triangles[1] = 0;
    into.points[0] = into.points[1] = 0xFFFFFFFF;
    into.cost = 5;
    into.bidirectional = 1;
    GraphLinkRecord out_of = into;
    std::swap(out_of.endpoints[0], out_of.endpoints[1]);
    std::swap(out_of.meshes[0], out_of.meshes[1]);
    std::swap(out_of.triangles[0], out_of.triangles[1]);
    out_of.endpoints[0] = {16, 2, 2};
    graph.links = {into, out_of};
    return graph;
}

class NavigationGraphLinking : public ::testing::Test {
protected:
    void SetUp() override {
        packs_.add_mesh(linked_mesh, make_linked_floor());
        packs_.add_graph(linked_graph_id, make_linked_graph());
        packs_.start();
        mesh_ = navigational_mesh_server.create_mesh(linked_mesh);
        ASSERT_EQ(mesh_->get_number(), static_cast<int32_t>(linked_mesh));
        for (uint32_t w = 0; w < 4; ++w) {
            waypoints_[w] = navigation_graph.get_node_at(mesh_->get_waypoint_node_slot(w));
            ASSERT_NE(waypoints_[w], nullptr);
            ASSERT_EQ(waypoints_[w]->location.triangle, 0u);
        }
    }
    void TearDown() override { navigation_graph.clear_temporaries(); }

    // A start or goal node placed on the mesh, in triangle 0.
    GraphNode* make_search_node(float x, float y) {
        GraphNode* const node = navigation_graph.allocate_node();
        node->kind = node_kind::point;
        node->location = mesh_->locate({x + 10, y, 2.5f});
        node->position = node->location.position;
        EXPECT_EQ(node->location.triangle, 0u);
        return node;
    }
    void change_triangle(uint32_t group_id, bool closed) {
        const int32_t group = mesh_->find_triangle_group(group_id);
        closed ? mesh_->close_triangle_group(group, 1) : mesh_->open_triangle_group(group, 1);
    }

    test::NavigationPacks packs_;
    NavigationalMesh* mesh_ = nullptr;
    // The corner, then the seen point, the point past it, the hidden one.
    GraphNode* waypoints_[4] = {};
};

TEST_F(NavigationGraphLinking, MeshOriginMovesPlanesVerticesAndCornerWedges) {
    const geometry::Vector4 plane = mesh_->get_triangle_plane(0);
    for (uint32_t i = 0; i < 3; ++i) {
        const geometry::Vector3 v = mesh_->get_triangle_vertex(0, i);
        EXPECT_NEAR(plane.x * v.x + plane.y * v.y + plane.z * v.z + plane.w, 0, 1e-5) << i;
        EXPECT_GE(v.x, 10);
    }
    EXPECT_TRUE(mesh_->contains(0, {13, 1, 2}));
    EXPECT_FALSE(mesh_->contains(0, {3, 1, 2}));
    EXPECT_FLOAT_EQ(waypoints_[0]->wedge.wall[0], 12);
    EXPECT_FLOAT_EQ(waypoints_[0]->position.x, 12.4f);
}

TEST_F(NavigationGraphLinking, CornerLinksToTheWaypointsItSees) {
    change_triangle(1, true);
    GraphEdge* const ring = navigation_graph.link_corner_to_triangle(waypoints_[0]);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->ring_next, nullptr);  // only the point it sees
    EXPECT_EQ(ring->a, waypoints_[0]);
    EXPECT_EQ(ring->b, waypoints_[1]);
    EXPECT_EQ(ring->kind, edge_kind::local);
    EXPECT_EQ(ring->a_to_b, nullptr);
    EXPECT_EQ(ring->b_to_a, nullptr);
    EXPECT_EQ(ring->persistence, persistence::rebuilt);
    EXPECT_EQ(ring->check_states, 1);
    EXPECT_EQ(ring->walk_test, 1);
    // Both in one closed triangle: the same state, walked once; the
    // distance doubled as both are closed.
    EXPECT_EQ(ring->walk_once, 1);
    EXPECT_EQ(ring->obstacle_mask, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(ring->cost,
                    2 * geometry::length(waypoints_[1]->location.position - waypoints_[0]->location.position));
    // The seen point moved onto another triangle of another state.
    waypoints_[1]->location.triangle = 2;
    GraphEdge* const other = navigation_graph.link_corner_to_triangle(waypoints_[0]);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->walk_once, 0);
    // Nothing for a node that is no corner, nor when the pool lacks room
    // for every waypoint of the triangle.
    EXPECT_EQ(navigation_graph.link_corner_to_triangle(waypoints_[1]), nullptr);
    std::vector<GraphEdge*> taken;
    while (navigation_graph.get_free_edge_count() >= 3) {
        taken.push_back(navigation_graph.allocate_edge());
    }
    EXPECT_EQ(navigation_graph.link_corner_to_triangle(waypoints_[0]), nullptr);
    for (GraphEdge* edge : taken) {
        navigation_graph.free_edge(edge);
    }
}

TEST_F(NavigationGraphLinking, StartAndGoalLinkToTriangleWaypointsByState) {
    GraphNode* const node = make_search_node(2.2f, 0.1f);
    // It sees every waypoint of its triangle, the corner too.
    ASSERT_TRUE(navigation_graph.link_to_triangle_waypoints(node, true, true, false));
    for (GraphNode* waypoint : waypoints_) {
        EXPECT_EQ(count_temporary_entries(node, waypoint), 1);
        EXPECT_EQ(count_temporary_entries(waypoint, node), 1);
    }
    const GraphEdge* const edge = node->temporary->edge;
    EXPECT_EQ(edge->kind, edge_kind::local);
    EXPECT_EQ(edge->check_states + edge->walk_test + edge->walk_once, 3);
    EXPECT_EQ(edge->obstacle_mask, 0xFFFFFFFFu);
    navigation_graph.clear_temporaries();

    // The seen point stands on triangle 2 from here on, so that its state
    // and the node's differ.
    GraphNode* const point = waypoints_[1];
    point->location.triangle = 2;
    struct Row {
        bool node_closed, point_closed, towards, from, all_states_zero;
        int outwards, inwards;
    } const rows[] = {
        {false, false, true, true, false, 1, 1},  {false, false, true, false, false, 0, 1},
        {false, false, false, true, false, 1, 0}, {false, false, false, false, false, 0, 0},
        {true, false, true, true, false, 1, 0},   {false, true, true, true, false, 0, 1},
        {true, true, true, true, false, 1, 1},    {true, false, true, true, true, 0, 0},
        {false, true, true, true, true, 0, 0},    {false, false, true, true, true, 1, 1},
    };
    for (const Row& row : rows) {
        if (row.node_closed) {
            change_triangle(1, true);
        }
        if (row.point_closed) {
            change_triangle(2, true);
        }
        EXPECT_TRUE(navigation_graph.link_to_triangle_waypoints(node, row.towards, row.from, row.all_states_zero));
        const auto where = ::testing::Message()
                           << row.node_closed << row.point_closed << row.towards << row.from << row.all_states_zero;
        EXPECT_EQ(count_temporary_entries(node, point), row.outwards) << where;
        EXPECT_EQ(count_temporary_entries(point, node), row.inwards) << where;
        navigation_graph.clear_temporaries();
        if (row.node_closed) {
            change_triangle(1, false);
        }
        if (row.point_closed) {
            change_triangle(2, false);
        }
    }
}

TEST_F(NavigationGraphLinking, HiddenWaypointsAndFullTemporariesMakeNoEdges) {
    // Past the corner's standing point: only the points are linked.
    GraphNode* const node = make_search_node(3.9f, 2.0f);
    ASSERT_TRUE(navigation_graph.link_to_triangle_waypoints(node, true, true, false));
    EXPECT_EQ(count_temporary_entries(node, waypoints_[0]), 0);
    EXPECT_EQ(count_temporary_entries(node, waypoints_[3]), 1);
    navigation_graph.clear_temporaries();
    navigation_graph.load_graph(linked_graph_id);
    // Nearly full: the first refused edge stops the linking.
    GraphEdge* const filler = navigation_graph.make_temporary_edge(waypoints_[1], waypoints_[2], false);
    while (navigation_graph.get_temporary_instance_count() < graph_temporary_capacity - 1) {
        navigation_graph.add_temporary_instance(waypoints_[1], filler, waypoints_[2]);
    }
    EXPECT_FALSE(navigation_graph.link_to_triangle_waypoints(node, true, true, false));
    EXPECT_FALSE(navigation_graph.link_to_mesh_graph(node, true, true));
    EXPECT_EQ(node->temporary, nullptr);
    EXPECT_EQ(navigation_graph.get_temporary_edge_count(), 1u);
    // A node on no mesh has nothing to link to.
    GraphNode* const off = navigation_graph.allocate_node();
    navigation_graph.clear_temporaries();
    EXPECT_TRUE(navigation_graph.link_to_triangle_waypoints(off, true, true, false));
    EXPECT_TRUE(navigation_graph.link_to_mesh_graph(off, true, true));
    EXPECT_EQ(navigation_graph.get_temporary_edge_count(), 0u);
}

TEST_F(NavigationGraphLinking, NodesReachTheGraphLinksOfTheirMesh) {
    GraphNode* const node = make_search_node(2.2f, 0.1f);
    EXPECT_TRUE(navigation_graph.link_to_mesh_graph(node, true, true));  // no graph loaded
    EXPECT_EQ(node->temporary, nullptr);
    navigation_graph.load_graph(linked_graph_id);
    // The endpoint on this mesh: endpoint 1 of the first link, 0 of the
    // second.
    GraphNode* const into = navigation_graph.get_link_edge(0)->b;
    GraphNode* const out_of = navigation_graph.get_link_edge(1)->a;
    struct Row {
        bool towards, from;
        int to_node, from_node;
    } const rows[] = {{true, true, 1, 1}, {true, false, 1, 0}, {false, true, 0, 1}, {false, false, 0, 1}};
    for (const Row& row : rows) {
        EXPECT_TRUE(navigation_graph.link_to_mesh_graph(node, row.towards, row.from));
        for (GraphNode* endpoint : {into, out_of}) {
            EXPECT_EQ(count_temporary_entries(endpoint, node), row.to_node) << row.towards << row.from;
            EXPECT_EQ(count_temporary_entries(node, endpoint), row.from_node) << row.towards << row.from;
        }
        navigation_graph.clear_temporaries();
    }
    navigation_graph.link_to_mesh_graph(node, false, true);
    const GraphEdge* const edge = node->temporary->edge;
    EXPECT_EQ(edge->kind, edge_kind::graph_connection);
    EXPECT_EQ(edge->check_states + edge->walk_test + edge->walk_once, 0);
    EXPECT_EQ(edge->obstacle_mask, 0u);
    EXPECT_FLOAT_EQ(edge->cost, geometry::length(edge->b->position - node->position));
    navigation_graph.load_graph(0);
}

TEST_F(NavigationGraphLinking, MeshFollowsItsResourceWhenTheLoaderMovesIt) {
    core::ResourceObject* const resource =
        core::resource_server.get_loader().find_resource(get_navigation_mesh_id(linked_mesh))->data.object;
    void* const old_data = resource->get_data();
    std::vector<uint8_t> moved(static_cast<const uint8_t*>(old_data),
                               static_cast<const uint8_t*>(old_data) + resource->get_info()->unpacked_size);
    moved[mesh_layout::layer] = 9;
    resource->set_data(moved.data());
    core::notify_all_resources_moved();
    EXPECT_EQ(mesh_->get_layer(), 9);
    EXPECT_EQ(mesh_->locate({13, 1, 2}).triangle, 0u);
    resource->set_data(old_data);
    core::notify_all_resources_moved();
    EXPECT_EQ(mesh_->get_layer(), 0);
}

// Locations as other objects' saved records carry them.
TEST_F(NavigationGraphLinking, LocationsSaveByMeshHandleAndRefuseTrianglesTheMeshLacks) {
    const NavigationLocation on = mesh_->locate({13, 1, 2.5f});
    NavigationLocation standing = on;
    standing.point = 2;
    NavigationLocation gone = on;
    gone.triangle = no_triangle;
    const core::ObjectHandle handle = mesh_->get_handle();
    const core::ObjectHandle no_mesh = handle + (1u << 26);
    struct Row {
        const char* name;
        std::vector<uint32_t> words;  // written after the saved locations
        bool loads;
        NavigationalMesh* mesh;
        uint32_t triangle;
    } const rows[] = {
        {"handle of a mesh that is gone", {no_mesh, 0, 0, 0, 0, 0xFFFFFFFF}, true, nullptr, 0},
        {"triangle past the mesh's", {handle, 4, 0, 0, 0, 0xFFFFFFFF}, false, nullptr, no_triangle},
    };
    for (const Row& row : rows) {
        {
            storage::MemorySaveStream stream;
            ASSERT_TRUE(stream.open(2));
            save_location(stream, on);
            save_location(stream, standing);
            save_location(stream, gone);
            save_location(stream, NavigationLocation());
            for (uint32_t word : row.words) {
                core::write_u32(stream, word);
            }
            ASSERT_TRUE(stream.finish());
        }
        storage::MemoryLoadStream stream;
        ASSERT_TRUE(stream.open(2));
        NavigationLocation back;
        ASSERT_TRUE(load_location(stream, &back));
        EXPECT_EQ(back.mesh, mesh_);
        EXPECT_EQ(back.triangle, on.triangle);
        EXPECT_FLOAT_EQ(back.position.z, on.position.z);
        EXPECT_EQ(back.point, -1);
        ASSERT_TRUE(load_location(stream, &back));
        EXPECT_EQ(back.point, 2);
        ASSERT_TRUE(load_location(stream, &back));
        EXPECT_EQ(back.mesh, nullptr);
        EXPECT_EQ(back.triangle, no_triangle);
        ASSERT_TRUE(load_location(stream, &back));
        EXPECT_EQ(back.mesh, nullptr);
        EXPECT_EQ(load_location(stream, &back), row.loads) << row.name;
        EXPECT_EQ(back.mesh, row.mesh) << row.name;
        EXPECT_EQ(back.triangle, row.triangle) << row.name;
    }
}

}  // namespace
}  // namespace zolt::navigation
