/*
 * Exercises the navigation mesh server and the graph it shares with its meshes, using small floors
 * whose answers can be worked out by hand. The fixture packs three meshes and two graph resources,
 * starts the packs, then creates the meshes, which put their own waypoints and links into the
 * global navigation_graph. Loading a graph resource adds further nodes and edges between meshes.
 * The tests then query, close, save, reload and destroy these through the global server and check
 * what remains in the graph. The last two tests build their own packs, one from a built level and
 * one from damaged bytes.
 */
#include "zolt/navigation/navigational_mesh.h"

#include <gtest/gtest.h>

#include "support/builtin_call.h"
#include "support/child_process.h"
#include "support/world_round_trip.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/navigation/navigation_graph_builtins.h"
#include "zolt/navigation/navigation_world.h"
#include "zolt/renderer/debug_draw/debug_draw_server.h"
#include "zpack/lib/tool_files.h"

namespace zolt::navigation {
namespace {

// The fixture packs the first three numbers; 6 is kept for the test that feeds damaged bytes, so
// that its error message can be told apart from the others.
constexpr uint32_t left_mesh = 3, right_mesh = 4, upper_mesh = 5, broken_mesh = 6;
constexpr uint32_t graph_id = 0x000D0001, other_graph_id = 0x000D0002;

// Left: a flat 6 x 4 floor from x 0 with two points and a link between
// them, groups of triangles, nodes and links. Right: the same shape from
// x 4 (overlapping the left one over x 4..6), layer 0 too, with a group id
// the left one also has. Upper: layer 1 over both.
NavigationMeshDescription make_floor(float x, int32_t layer, bool with_waypoints) {
    // Each of the 24 cells gives two triangles, 48 in all, so the triangle numbers 0 to 2 used by
    // the groups below exist on every floor.
    NavigationMeshDescription mesh = test::make_grid_navigation_mesh({6, 4, 1.0f, 0.0f, 1, false});
    // Vertices and waypoints are given relative to this origin. With x 4 the floor covers x 4 to
    // 10 in the world.
    mesh.origin = {x, 0, 0};
    mesh.layer = layer;
    // The ids are deliberately out of order. The server sorts groups by id, so 20 gets index 0 and
    // 40 gets index 1, whatever their place in this list.
    mesh.triangle_groups = {{40, {0, 1}}, {20, {2}}};
    if (with_waypoints) {
        mesh.points = {{{0.5f, 0.5f, 0}, 70}, {{5.5f, 3.5f, 0}, 71}};
        // Waypoints are numbered corners first, then points: this corner is waypoint 0, and points
        // 70 and 71 are waypoints 1 and 2. Links and node groups refer to these numbers.
        mesh.corners = {{{1.2f, 2.2f, 0}, {1, 2, 0}, {-1, 0}, {0, -1}}};
        // The link joins waypoints 1 and 2, the two points, at cost 6 with user data 99. It can be
        // walked both ways, so it takes two adjacency entries in the graph.
        mesh.links = {{1, 2, 6.0f, 4, 99, 1, 0, 1, 0}};
        mesh.node_groups = {{8, {1, 2}}};
        mesh.link_groups = {{9, {0}}};
    }
    return mesh;
}

NavigationGraphDescription make_bridge_graph() {
    NavigationGraphDescription graph;
    GraphLinkRecord bridge;
    bridge.endpoints[0] = {1, 1, 0};
    // x 9 lies beyond the left floor's edge at 6, so this end can only be on the right one.
    bridge.endpoints[1] = {9, 1, 0};
    bridge.meshes[0] = left_mesh;
    bridge.meshes[1] = right_mesh;
    bridge.triangles[0] = 0;
    bridge.triangles[1] = 0;
    // Neither end is tied to a point of its mesh, so the graph makes a node of its own for each
    // end: four for the two links, although both links start at the same place.
    bridge.points[0] = bridge.points[1] = 0xFFFFFFFF;
    bridge.cost = 8;
    bridge.bidirectional = 1;
    GraphLinkRecord one_way = bridge;
    one_way.bidirectional = 0;
    // No mesh 150 is ever created, so the far end of this link has no live mesh. The link must
    // still load, and must survive when the right mesh goes.
    one_way.meshes[1] = 150;
    graph.links = {bridge, one_way};
    graph.connections = {{{0, 1}, 2.0f, 1, {1, 0}}};
    // Group 77 holds only link 1, the one-way link, so closing the group must leave the bridge
    // alone.
    graph.groups = {{77, {1}}};
    return graph;
}

class NavigationalMeshServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        packs_.add_mesh(left_mesh, make_floor(0, 0, true));
        packs_.add_mesh(right_mesh, make_floor(4, 0, false));
        packs_.add_mesh(upper_mesh, make_floor(0, 1, false));
        packs_.add_graph(graph_id, make_bridge_graph());
        packs_.add_graph(other_graph_id, {});
        packs_.start();
        // Creation order matters: where floors of one layer overlap and no hint decides, the mesh
        // created first is the one found.
        left_ = navigational_mesh_server.create_mesh(left_mesh);
        right_ = navigational_mesh_server.create_mesh(right_mesh);
        upper_ = navigational_mesh_server.create_mesh(upper_mesh);
    }

    test::NavigationPacks packs_;
    NavigationalMesh* left_ = nullptr;
    NavigationalMesh* right_ = nullptr;
    NavigationalMesh* upper_ = nullptr;
};

// What the debug draw shows of a mesh, as the running server describes it:
// every cell in the world (origin applied), its edges, and a node at each
// corner and point; handle 0 is not the server's.
TEST_F(NavigationalMeshServerTest, DescribesItsMeshesToTheDebugDrawInTheWorld) {
    const renderer::NavigationDebugSource source = renderer::debug_draw_hooks.get_navigation_mesh_geometry;
    ASSERT_NE(source, nullptr);
    renderer::NavigationDebugGeometry geometry;
    EXPECT_FALSE(source(0, &geometry));

    ASSERT_TRUE(source(right_->get_handle(), &geometry));
    EXPECT_EQ(geometry.triangle_count, 6u * 4u * 2u);
    EXPECT_EQ(geometry.edge_count, right_->get_view().get_edge_count());
    EXPECT_EQ(geometry.node_count, 0u);
    // The origin is already in the vertices, so the position stays at zero; a renderer adding both
    // would otherwise shift the mesh twice.
    EXPECT_EQ(geometry.position.x, 0.0f);
    for (uint32_t index = 0; index < geometry.triangle_count * 3; ++index) {
        EXPECT_GE(geometry.triangles[index].x, 4.0f);
        EXPECT_LE(geometry.triangles[index].x, 10.0f);
    }

    ASSERT_TRUE(source(left_->get_handle(), &geometry));
    // One corner and two points, in waypoint order: x 1.2 is the corner, 0.5 the first point, and
    // y 3.5 the second point.
    ASSERT_EQ(geometry.node_count, 3u);
    EXPECT_EQ(geometry.nodes[0].x, 1.2f);
    EXPECT_EQ(geometry.nodes[1].x, 0.5f);
    EXPECT_EQ(geometry.nodes[2].y, 3.5f);

    // The hook has to go with the server, or the debug draw would call into a server that is no
    // longer registered.
    navigational_mesh_server.unregister_server();
    EXPECT_EQ(renderer::debug_draw_hooks.get_navigation_mesh_geometry, nullptr);
}

TEST_F(NavigationalMeshServerTest, LocatesByHintLayerAndLiveOrder) {
    // x 5 is inside both the left floor (0 to 6) and the right one (4 to 10), so only the hint or
    // the order can settle which mesh answers.
    const geometry::Vector3 shared{5, 1, 0};
    struct Row {
        NavigationalMesh* hint;
        int32_t layer;
        geometry::Vector3 point;
        NavigationalMesh* expected;
    } const rows[] = {
        {nullptr, 0, shared, left_},       {right_, 0, shared, right_},   {upper_, 0, shared, left_},
        {nullptr, 0, {8, 1, 0}, right_},   {left_, 0, {8, 1, 0}, right_}, {nullptr, 1, shared, upper_},
        {nullptr, 0, {20, 1, 0}, nullptr}, {nullptr, 2, shared, nullptr}, {left_, 0, {NAN, 1, 0}, nullptr},
    };
    for (const Row& row : rows) {
        const NavigationLocation location = navigational_mesh_server.locate_point(row.hint, row.layer, row.point);
        EXPECT_EQ(location.mesh, row.expected) << row.point.x << " layer " << row.layer;
        EXPECT_EQ(location.triangle == no_triangle, row.expected == nullptr);
        EXPECT_EQ(location.point, -1);
    }
    EXPECT_EQ(navigational_mesh_server.get_mesh(right_mesh), right_);
    EXPECT_EQ(navigational_mesh_server.get_mesh(199), nullptr);
    // A number far beyond the mesh table must be answered with null too, not used as an index.
    EXPECT_EQ(navigational_mesh_server.get_mesh(100000), nullptr);
}

TEST_F(NavigationalMeshServerTest, NearestLocationAcrossMeshesKeepsTheNearer) {
    // Left of both floors: the left one is 1 away, the right one 5.
    NavigationLocation near = navigational_mesh_server.find_nearest_location({-1, 1, 0}, 0, 6, 10, 255);
    EXPECT_EQ(near.mesh, left_);
    EXPECT_NEAR(near.position.x, 0, 1e-5);
    // Right of both: only the right floor is within reach.
    near = navigational_mesh_server.find_nearest_location({11, 2, 0}, 0, 2, 10, 255);
    EXPECT_EQ(near.mesh, right_);
    EXPECT_NEAR(near.position.x, 10, 1e-5);
    near = navigational_mesh_server.find_nearest_location({30, 2, 0}, 0, 2, 10, 255);
    EXPECT_EQ(near.mesh, nullptr);
    EXPECT_EQ(near.triangle, no_triangle);
}

TEST_F(NavigationalMeshServerTest, TriangleGroupsStackTheirClosures) {
    const int32_t group = left_->find_triangle_group(40);
    ASSERT_EQ(group, 1);  // sorted: 20 before 40
    EXPECT_EQ(left_->find_triangle_group(30), -1);
    // Each group has several counters, and the state shows the strongest one rather than their
    // sum: one closure on counter 1 gives 1, and adding one on counter 2 gives 2, not 3.
    left_->close_triangle_group(group, 1);
    EXPECT_EQ(left_->get_triangle_state(0), 1u);
    left_->close_triangle_group(group, 2);
    EXPECT_EQ(left_->get_triangle_state(0), 2u);
    // Closures on counter 0 count up: three of them give state 3, which outranks the 2 from
    // counter 2 and stays after counters 1 and 2 are opened again.
    left_->close_triangle_group(group, 0);
    left_->close_triangle_group(group, 0);
    left_->close_triangle_group(group, 0);
    EXPECT_EQ(left_->get_triangle_state(1), 3u);
    left_->open_triangle_group(group, 2);
    left_->open_triangle_group(group, 1);
    EXPECT_EQ(left_->get_triangle_state(1), 3u);
    left_->close_triangle_group(group, 7);  // no such counter
    // Index -1 is what a failed group lookup returns, so it must be ignored. Triangle 2 belongs to
    // group index 0 and shows that -1 did not spill over to it.
    left_->close_triangle_group(-1, 1);
    EXPECT_EQ(left_->get_triangle_state(2), 0u);
    // Everywhere: only meshes that have the id.
    navigational_mesh_server.close_triangle_group_everywhere(20, 2);
    EXPECT_EQ(left_->get_triangle_state(2), 2u);
    EXPECT_EQ(right_->get_triangle_state(2), 2u);
    navigational_mesh_server.close_node_group_everywhere(8);
    EXPECT_EQ(navigation_graph.get_node_at(left_->get_waypoint_node_slot(1))->closure, 1);
    navigational_mesh_server.close_link_group_everywhere(9);
    EXPECT_EQ(navigation_graph.get_edge_at(left_->get_link_edge_slot(0))->closure, 1);
    // A mesh made again from the same resource starts as the resource says.
    navigational_mesh_server.destroy_object_internal(left_);
    NavigationalMesh* const again = navigational_mesh_server.create_mesh(left_mesh);
    EXPECT_EQ(again->get_triangle_state(0), 0u);
    // Triangle 2 had counter 2 raised through group 20 above, so a zero here shows that counters
    // do not outlive their mesh.
    EXPECT_EQ(again->get_triangle_counter(2, 2), 0);
}

TEST_F(NavigationalMeshServerTest, MeshWaypointsAndLinksBecomeGraphNodesAndEdges) {
    EXPECT_EQ(navigation_graph.get_used_node_count(), 3u);
    EXPECT_EQ(navigation_graph.get_used_edge_count(), 1u);
    // This index counts points only, so id 71 is point 1 while its waypoint number is 2.
    EXPECT_EQ(left_->find_point_index(71), 1);
    EXPECT_EQ(left_->find_point_index(5), -1);
    const GraphNode* const corner = navigation_graph.get_node_at(left_->get_waypoint_node_slot(0));
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->kind, node_kind::corner);
    EXPECT_EQ(corner->location.mesh, left_);
    EXPECT_EQ(corner->location.point, 0);
    const GraphEdge* const link = navigation_graph.get_edge_at(left_->get_link_edge_slot(0));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->a->location.point, 1);
    EXPECT_EQ(link->b->location.point, 2);
    EXPECT_FLOAT_EQ(link->cost, 6.0f);
    EXPECT_EQ(link->data, 99u);
    // A second entry, from b to a, exists only for links that can be walked both ways.
    EXPECT_NE(link->b_to_a, nullptr);
    EXPECT_EQ(link->a->adjacency->target, link->b);
    // A mesh number outside the table holds nothing and answers nothing.
    NavigationalMesh* const outside = navigational_mesh_server.create_mesh(250);
    EXPECT_EQ(outside->get_number(), -1);
    EXPECT_EQ(outside->locate({1, 1, 0}).triangle, no_triangle);
    navigational_mesh_server.destroy_object_internal(left_);
    // Only the left mesh has waypoints, so destroying it must empty the graph: nodes, edges and
    // adjacency entries alike.
    EXPECT_EQ(navigation_graph.get_used_node_count(), 0u);
    EXPECT_EQ(navigation_graph.get_used_edge_count(), 0u);
    EXPECT_EQ(navigation_graph.get_used_instance_count(), 0u);
}

TEST_F(NavigationalMeshServerTest, GraphResourceLinksGroupsAndMeshLists) {
    EXPECT_EQ(find_graph_group(77), -1);  // no graph yet
    close_graph_group(0);
    load_navigation_graph(graph_id);
    // Three waypoints of the left mesh plus two ends for each of the two graph links.
    EXPECT_EQ(navigation_graph.get_used_node_count(), 3u + 4u);
    const GraphEdge* const bridge = navigation_graph.get_link_edge(0);
    const GraphEdge* const one_way = navigation_graph.get_link_edge(1);
    ASSERT_NE(bridge, nullptr);
    ASSERT_NE(one_way, nullptr);
    EXPECT_EQ(bridge->a->location.mesh, left_);
    EXPECT_EQ(bridge->b->location.mesh, right_);
    EXPECT_EQ(one_way->b_to_a, nullptr);
    EXPECT_EQ(find_graph_group(77), 0);
    EXPECT_EQ(find_graph_group(78), -1);
    close_graph_group(0);
    EXPECT_EQ(one_way->closure, 1);
    EXPECT_EQ(bridge->closure, 0);
    // Only the bridge touches the right mesh. The one-way link keeps the single closure it got
    // from its group.
    close_mesh_graph_links(static_cast<int32_t>(right_mesh));
    EXPECT_EQ(bridge->closure, 1);
    EXPECT_EQ(one_way->closure, 1);
    // Opening with -1 must do nothing; the bridge's closure is still 1 below.
    open_mesh_graph_links(-1);
    open_graph_group(-1);
    // The same graph again changes nothing.
    load_navigation_graph(graph_id);
    // The same edge with its closure intact shows that loading the current graph again does not
    // rebuild it, which would lose closures made during play.
    EXPECT_EQ(navigation_graph.get_link_edge(0), bridge);
    EXPECT_EQ(bridge->closure, 1);
    // A mesh going takes the graph's edges and nodes on it.
    navigational_mesh_server.destroy_object_internal(right_);
    EXPECT_EQ(navigation_graph.get_link_edge(0), nullptr);
    EXPECT_NE(navigation_graph.get_link_edge(1), nullptr);
    // Graph id 0 unloads the graph, leaving just the left mesh's three nodes and one link.
    load_navigation_graph(0);
    EXPECT_EQ(navigation_graph.get_used_node_count(), 3u);
    EXPECT_EQ(navigation_graph.get_used_edge_count(), 1u);
    EXPECT_EQ(find_graph_group(77), -1);
}

// The graph's builtins as scripts reach them, through the dispatcher.
TEST_F(NavigationalMeshServerTest, GraphBuiltinsThroughTheDispatcher) {
    test::BuiltinCall call;
    // Scripts see results as unsigned words, so the -1 of a failed lookup arrives as 0xFFFFFFFF.
    EXPECT_EQ(call.call(265, {77}).word(), 0xFFFFFFFFu);
    call.call(238, {graph_id});
    EXPECT_EQ(navigation_graph.get_loaded_graph_id(), graph_id);
    EXPECT_EQ(call.call(265, {77}).word(), 0u);
    call.call(266, {0});
    EXPECT_EQ(navigation_graph.get_link_edge(1)->closure, 1);
    call.call(267, {0});
    // Both graph links start on the left mesh, so closing by that mesh reaches both, whereas
    // closing group 0 above reached only link 1.
    call.call(268, {left_mesh});
    EXPECT_EQ(navigation_graph.get_link_edge(0)->closure, 1);
    EXPECT_EQ(navigation_graph.get_link_edge(1)->closure, 1);
    call.call(269, {left_mesh});
    // 0xFFFFFFFF is -1 as an index, so nothing is closed, and both links stay at the 0 that the
    // opening call left.
    call.call(266, {0xFFFFFFFF});
    EXPECT_EQ(navigation_graph.get_link_edge(0)->closure, 0);
    EXPECT_EQ(navigation_graph.get_link_edge(1)->closure, 0);
    call.call(238, {0});
    EXPECT_EQ(navigation_graph.get_loaded_graph_id(), 0u);
    EXPECT_EQ(call.call(265, {77}).word(), 0xFFFFFFFFu);
}

TEST_F(NavigationalMeshServerTest, SavedWorldKeepsCountersCostsSlotsAndTheGraph) {
    load_navigation_graph(graph_id);
    left_->close_triangle_group(left_->find_triangle_group(40), 0);
    left_->close_triangle_group(left_->find_triangle_group(20), 2);
    left_->close_node_group(left_->find_node_group(8));
    GraphEdge* const link = navigation_graph.get_edge_at(left_->get_link_edge_slot(0));
    // The cost is changed without closing the edge, so a save that only recorded closed edges
    // would lose it.
    link->cost = 11.5f;  // edited cost, closure 0
    close_graph_group(find_graph_group(77));
    // Slots and the handle are kept as plain values because the objects are looked up afresh after
    // the load and must come back in the same places.
    const uint32_t node_slot = left_->get_waypoint_node_slot(2);
    const uint32_t edge_slot = left_->get_link_edge_slot(0);
    const core::ObjectHandle left_handle = left_->get_handle();

    ASSERT_TRUE(test::save_and_load_world(3));
    NavigationalMesh* const left = navigational_mesh_server.get_mesh(left_mesh);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->get_handle(), left_handle);
    EXPECT_EQ(left->get_triangle_state(0), 1u);
    EXPECT_EQ(left->get_triangle_counter(0, 0), 1);
    EXPECT_EQ(left->get_triangle_state(2), 2u);
    // Triangle 3 is in no group and must stay open.
    EXPECT_EQ(left->get_triangle_state(3), 0u);
    EXPECT_EQ(left->get_waypoint_node_slot(2), node_slot);
    EXPECT_EQ(navigation_graph.get_node_at(node_slot)->closure, 1);
    EXPECT_EQ(navigation_graph.get_node_at(node_slot)->location.mesh, left);
    ASSERT_EQ(left->get_link_edge_slot(0), edge_slot);
    EXPECT_FLOAT_EQ(navigation_graph.get_edge_at(edge_slot)->cost, 11.5f);
    EXPECT_EQ(navigation_graph.get_edge_at(edge_slot)->closure, 0);
    EXPECT_EQ(navigation_graph.get_loaded_graph_id(), graph_id);
    ASSERT_NE(navigation_graph.get_link_edge(1), nullptr);
    EXPECT_EQ(navigation_graph.get_link_edge(1)->closure, 1);
    // Node locations must point at the reloaded meshes, not at the ones from before the save.
    EXPECT_EQ(navigation_graph.get_link_edge(0)->b->location.mesh, navigational_mesh_server.get_mesh(right_mesh));
    EXPECT_EQ(navigation_graph.get_used_node_count(), 3u + 4u);
    // Adjacency entries: two for the mesh's own link, two for the bridge, one for the one-way link
    // and two for the connection between the graph links.
    EXPECT_EQ(navigation_graph.get_used_instance_count(), 2u + 2u + 1u + 2u);
}

// Saved records that cannot be this server's are refused, and leave no
// graph content behind.
TEST_F(NavigationalMeshServerTest, BrokenSavedRecordsAreRefused) {
    // This word ends each list in the saved data: nodes, then edges, then adjacency entries. The
    // loaded graph's id and the mesh records follow, so a row starting with end skips straight to
    // a later part.
    constexpr uint32_t end = 0xFFFFFFFF;
    const uint32_t type = core::server_type::navigational_mesh;
    struct Row {
        const char* name;
        std::vector<uint32_t> words;
    } const rows[] = {
        {"node slot past the pool", {graph_node_capacity, 0}},
        {"node slot twice", {5, 0, 5, 0}},
        {"edge between missing nodes", {end, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"entry of a missing edge", {end, end, 0, 1, 77, 1, 3}},
        {"graph resource that is not open", {end, end, end, 0x00312345}},
        {"cut short", {5}},
        // A mesh of slot 0 whose resource is not open.
        {"mesh without its resource", {end, end, end, 0, type, 0, (1u << 26) | (type << 20), 0, left_mesh, 0}},
    };
    for (const Row& row : rows) {
        {
            storage::MemorySaveStream stream;
            ASSERT_TRUE(stream.open(3));
            for (uint32_t word : row.words) {
                core::write_u32(stream, word);
            }
            ASSERT_TRUE(stream.finish());
        }
        // Each row starts from freshly registered servers with no pack opened, so no resource can
        // be found and nothing from the previous row or the fixture can affect the result.
        test::unregister_all_servers();
        core::alias_server.register_server();
        core::resource_server.register_server();
        core::dictionary_server.register_server();
        navigational_mesh_server.register_server();
        storage::MemoryLoadStream stream;
        ASSERT_TRUE(stream.open(3));
        EXPECT_FALSE(navigational_mesh_server.load(stream)) << row.name;
        EXPECT_EQ(navigation_graph.get_used_node_count(), 0u) << row.name;
        EXPECT_EQ(navigation_graph.get_used_edge_count(), 0u) << row.name;
    }
}

// The sample level's pack as the build made it carries its navigation mesh
// and graph, and the server opens them.
TEST(NavigationalMeshServer, TheBuiltSampleLevelHasItsMeshAndGraph) {
    std::vector<uint8_t> level;
    std::string error;
    // The level is read from the content directory, so it has to be built before this test runs.
    ASSERT_TRUE(tools::read_file(std::string(ZOLT_CONTENT_PATH) + "/level.pack", &level, &error)) << error;
    test::NavigationPacks packs;
    packs.add_pack_bytes("level.pack", level);
    packs.start();
    NavigationalMesh* const mesh = navigational_mesh_server.create_mesh(1);
    ASSERT_EQ(mesh->get_number(), 1);
    EXPECT_EQ(navigational_mesh_server.locate_point(nullptr, 0, {12, 2, 0.5f}).mesh, mesh);
    // This spot lies off the walkable surface, which shows that the mesh has real gaps and does
    // not simply accept any point.
    EXPECT_EQ(navigational_mesh_server.locate_point(nullptr, 0, {12.5f, 4.8f, 0.5f}).mesh, nullptr);
    EXPECT_EQ(mesh->find_point_index(2), 1);
    EXPECT_EQ(mesh->find_triangle_group(2), 1);
    load_navigation_graph(0x000D0001);
    ASSERT_NE(navigation_graph.get_link_edge(0), nullptr);
    EXPECT_EQ(navigation_graph.get_link_edge(0)->a->location.mesh, mesh);
}

TEST(NavigationalMeshServer, MeshOverBrokenDataIsAnErrorNamingIt) {
    // Creating the mesh is expected to end the process, so it runs in a child whose exit code and
    // error output can be inspected.
    const test::ChildResult result = test::run_in_child([] {
        test::NavigationPacks packs;
        std::vector<uint8_t> bytes = test::build_mesh_bytes(broken_mesh, make_floor(0, 0, false));
        // The first triangle's plane turned upside down.
        const uint32_t triangles = read_field<uint32_t>(bytes.data(), mesh_layout::triangle_offset);
        // The plane opens the triangle record, and its third float, 8 bytes in, is the normal's z.
        // On a flat floor that is 1, so -1 makes the normal point down.
        write_field(bytes, triangles + 8, -1.0f);
        // The bytes go in directly, because add_mesh would build an intact mesh from a
        // description.
        packs.add_resource(get_navigation_mesh_id(broken_mesh), bytes);
        packs.start();
        navigational_mesh_server.create_mesh(broken_mesh);
    });
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.standard_error.find("navigation mesh 6 (resource 0x000c0006): triangle 0"), std::string::npos)
        << result.standard_error;
}

}  // namespace
}  // namespace zolt::navigation
