// Path queries end to end on a flat floor: local searches around obstacle
// boxes, the direct answer, starts inside boxes, what finishing releases,
// the refusals of a context, and a search saved mid-way.
#include "zolt/navigation/navigational_context.h"

#include <gtest/gtest.h>

#include "support/world_round_trip.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/navigation/dynamic_obstacle.h"
#include "zolt/navigation/navigation_world.h"
#include "zolt/navigation/path.h"

namespace zolt::navigation {
namespace {

constexpr uint32_t query_mesh = 12;
// Number of the band's group in the mesh. find_triangle_group turns it into the index that closing
// and opening take.
constexpr uint32_t band_group = 5;

// Fixture with one 12 by 12 floor, a context and a path. The objects are made by their servers and
// are not freed here; the destructor of packs_ unregisters the servers when the test ends.
class PathQuery : public ::testing::Test {
protected:
    void SetUp() override {
        NavigationMeshDescription mesh = test::make_grid_navigation_mesh({12, 12, 1.0f, 0.0f, 1, false});
        mesh.points = {{{0.5f, 0.5f, 0}, 1}, {{11.5f, 11.5f, 0}, 2}};
        // A band across the whole floor, to be shut like a doorway.
        NavigationGroupDescription band{band_group, {}};
        // A triangle belongs to the band when the mean y of its corners lies between 6 and 7.
        // Corners at 6, 6 and 7 give 6.33 and are taken; 5, 6 and 6 give 5.67 and are not.
        for (uint32_t t = 0; t < mesh.polygons.size(); ++t) {
            float y = 0;
            for (const uint32_t v : mesh.polygons[t].vertices) {
                y += mesh.vertices[v].y / float(mesh.polygons[t].vertices.size());
            }
            if (y > 6 && y < 7) {
                band.members.push_back(t);
            }
        }
        mesh.triangle_groups = {band};
        packs_.add_mesh(query_mesh, mesh);
        // Starting writes the pack and registers the resource server, so the mesh has to be added
        // before this and created after it.
        packs_.start();
        core::placement_server.register_server();
        dynamic_obstacle_server.register_server();
        navigational_context_server.register_server();
        path_server.register_server();
        mesh_ = navigational_mesh_server.create_mesh(query_mesh);
        ASSERT_NE(mesh_, nullptr);
        context_ = navigational_context_server.create_context();
        path_ = path_server.create_path();
    }

    // Off the grid's vertices, where straight walks are decided by rounding.
    NavigationLocation at(float x, float y) { return mesh_->locate({x + 0.13f, y + 0.07f, 0.5f}); }
    // Sizes are full widths around the position: a box at (6, 5) with sizes 1 and 6 covers x from
    // 5.5 to 6.5 and y from 2 to 8. The context answers with a slot index, and a negative one
    // means it refused the box.
    DynamicObstacle* add_box(float x, float y, float sx, float sy) {
        DynamicObstacle* const box = dynamic_obstacle_server.create_obstacle();
        box->set_extents({sx, sy, 2});
        box->set_position({x, y, 0});
        EXPECT_GE(context_->add_obstacle(box), 0);
        return box;
    }
    void query(float x0, float y0, float x1, float y1) {
        // A context keeps its start and goal from one search to the next. Without clearing, the
        // new start would not land in slot 0 and the check below would fail.
        context_->clear_start_locations();
        context_->clear_goal_location();
        ASSERT_EQ(context_->add_start_location(at(x0, y0)), 0);
        ASSERT_EQ(context_->set_goal_location(at(x1, y1)), 0);
    }
    // Runs the active search to its end with the budget and writes it.
    void run(uint32_t budget) {
        // A step returns true while work remains, and a budget of 0 finishes in one call. The call
        // limit turns a search that never ends into a failure instead of a hang.
        for (int calls = 0; navigational_context_server.step_path_search(budget); ++calls) {
            ASSERT_LT(calls, 100000);
        }
        // The result is written before finish_path_search, which the callers run themselves so
        // that they can look at the search in between. When no route was found the path gets no
        // points.
        navigational_context_server.write_search_result_to_path(path_, 0, 0);
    }
    std::vector<geometry::Vector3> points() const {
        std::vector<geometry::Vector3> out;
        const PathPoint* const first = path_->get_first_point();
        // The points form a ring in which the last one leads back to the first, so the walk stops
        // there and not at null. An empty path has no first point and yields an empty list.
        for (const PathPoint* p = first; p != nullptr; p = p->next != first ? p->next : nullptr) {
            out.push_back(p->position);
        }
        return out;
    }
    bool crosses(const DynamicObstacle& box) const {
        const std::vector<geometry::Vector3> route = points();
        // Comparing i + 1 with the size keeps an empty route from wrapping below zero. Such a
        // route answers false, so false shows a way round only together with a point count.
        for (size_t i = 0; i + 1 < route.size(); ++i) {
            if (box.segment_touches(route[i], route[i + 1])) {
                return true;
            }
        }
        return false;
    }

    test::NavigationPacks packs_;
    NavigationalMesh* mesh_ = nullptr;
    NavigationalContext* context_ = nullptr;
    Path* path_ = nullptr;
};

TEST_F(PathQuery, LocalSearchGoesAroundBoxesAndFinishingLeavesNothingBehind) {
    // Counted before the boxes are added, so the last check of this test sees what their corners
    // add to the graph.
    const uint32_t nodes_before = navigation_graph.get_used_node_count();
    // The wall covers y from 2 to 8 at x = 6, where the straight line to the goal passes at about
    // y = 6, so a direct answer is ruled out.
    DynamicObstacle* const wall = add_box(6, 5, 1, 6);
    DynamicObstacle* const crate = add_box(9, 8, 1.5f, 1.5f);
    query(2, 5, 10, 7);
    ASSERT_TRUE(navigational_context_server.start_local_path_search(context_));
    EXPECT_TRUE(context_->is_busy());
    EXPECT_FALSE(navigational_context_server.is_direct());
    // Fetched while the search is active, so that its obstacle mask can be checked once finishing
    // has cleaned up.
    GraphNode* const near_point = navigation_graph.get_node_at(mesh_->get_waypoint_node_slot(0));
    run(10);
    ASSERT_GE(path_->get_point_count(), 3u);
    EXPECT_FALSE(crosses(*wall));
    EXPECT_FALSE(crosses(*crate));
    const std::vector<geometry::Vector3> route = points();
    // The helper at() shifts x by 0.13, so the requested 2 and 10 become 2.13 and 10.13.
    EXPECT_NEAR(route.front().x, 2.13f, 1e-5f);
    EXPECT_NEAR(route.back().x, 10.13f, 1e-5f);
    // Around the end of the wall: no longer than over its top corner.
    EXPECT_LT(path_->get_length(), std::hypot(4.0f, 3.1f) + std::hypot(4.0f, 5.1f) + 0.01f);

    navigational_context_server.finish_path_search();
    EXPECT_FALSE(context_->is_busy());
    EXPECT_FALSE(navigational_context_server.is_search_active());
    EXPECT_EQ(navigation_graph.get_temporary_edge_count(), 0u);
    EXPECT_EQ(navigation_graph.get_temporary_instance_count(), 0u);
    EXPECT_EQ(near_point->obstacle_mask, 0u);
    // Only the corners, waiting for the next search, stay in the graph.
    EXPECT_EQ(navigation_graph.get_used_node_count(), nodes_before + 8);
}

// Searches before the closing must not leave anything that lets a later
// one through: edges walked once are tested again against the closed band.
TEST_F(PathQuery, AClosedBandOfTrianglesStopsLocalSearchesUntilItOpens) {
    // Both boxes lie on the line from (2.13, 2.07) to (10.13, 10.07), so there is no direct answer
    // and the search has corners on either side of the band.
    add_box(3, 3, 1, 1);
    add_box(9, 9, 1, 1);
    const int32_t band = mesh_->find_triangle_group(band_group);
    ASSERT_GE(band, 0);
    // Returns the given counter when a path was found and 99 when not, a value no counter in the
    // loop takes. The path is cleared first because writing appends, and old points would look
    // like success.
    const auto search = [&](uint32_t counter_closed) {
        path_->clear();
        query(2, 2, 10, 10);
        EXPECT_TRUE(navigational_context_server.start_local_path_search(context_));
        run(7);
        navigational_context_server.finish_path_search();
        return path_->get_point_count() != 0 ? counter_closed : 99u;
    };
    // The counters are tried one at a time: closing on one alone must shut the band, and opening
    // that same one must free it before the next takes its turn.
    for (uint32_t counter = 0; counter < 3; ++counter) {
        EXPECT_EQ(search(counter), counter) << "open before closing on counter " << counter;
        mesh_->close_triangle_group(band, counter);
        EXPECT_EQ(search(counter), 99u) << "closed on counter " << counter;
        mesh_->open_triangle_group(band, counter);
        EXPECT_EQ(search(counter), counter) << "opened again on counter " << counter;
    }
}

TEST_F(PathQuery, SlicedLocalSearchesWriteTheSamePath) {
    add_box(6, 5, 1, 6);
    add_box(4, 9, 3, 1);
    std::vector<geometry::Vector3> whole;
    // Budget 0 has to come first, as its unsliced result is the reference for the others. A budget
    // of 1 pauses as often as possible, and the largest value checks that big budgets do not
    // overflow.
    for (const uint32_t budget : {0u, 1u, 10u, 100u, 0xFFFFFFFFu}) {
        path_->clear();
        query(2, 5, 10, 9);
        ASSERT_TRUE(navigational_context_server.start_local_path_search(context_));
        run(budget);
        navigational_context_server.finish_path_search();
        if (budget == 0) {
            whole = points();
            ASSERT_GE(whole.size(), 3u);
        } else {
            EXPECT_EQ(points().size(), whole.size()) << budget;
            // Index 1 is the first turn after the start, the point that changes if slicing picks
            // another way round the wall.
            EXPECT_FLOAT_EQ(points()[1].x, whole[1].x) << budget;
        }
    }
}

TEST_F(PathQuery, AnOpenLineIsAnsweredDirectlyWithTwoPoints) {
    // The box covers y from 9.5 to 10.5, far from a line that stays between about 2 and 3, so
    // having an obstacle does not by itself prevent a direct answer.
    add_box(6, 10, 1, 1);
    query(2, 2, 10, 3);
    ASSERT_TRUE(navigational_context_server.start_local_path_search(context_));
    EXPECT_TRUE(navigational_context_server.is_direct());
    // A direct answer leaves nothing to search, so the first step already reports the end.
    EXPECT_FALSE(navigational_context_server.step_path_search(1));
    navigational_context_server.write_search_result_to_path(path_, 7, 8);
    ASSERT_EQ(path_->get_point_count(), 2u);
    // Written again onto the same path: the old last point takes the
    // junction's kind.
    navigational_context_server.write_search_result_to_path(path_, 7, 8);
    // Writing appends its own two points, without merging the old last point with the new first
    // one, even though both lie at different ends of the same line.
    ASSERT_EQ(path_->get_point_count(), 4u);
    EXPECT_EQ(path_->get_first_point()->next->link_kind, 7u);
    // The step between them is a local one.
    EXPECT_EQ(path_->get_first_point()->link_kind, edge_kind::local);
    // A point's kind describes the step that leaves it, and no step leaves the last one.
    EXPECT_EQ(path_->get_last_point()->link_kind, 0u);
    navigational_context_server.finish_path_search();
}

TEST_F(PathQuery, AStartInsideABoxLeavesItOnlyWhenTheContextAllows) {
    // The box covers 2 to 4 in both x and y, so the start at (3.13, 3.07) lies well inside it.
    add_box(3, 3, 2, 2);
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave);
        path_->clear();
        core::Property flag;
        flag.set_u32(0x4000000, leave ? 1 : 0);
        ASSERT_TRUE(context_->set_property(core::property_id::navigational_context::leave_obstacles, flag));
        query(3, 3, 10, 10);
        // The start succeeds with either setting. The flag shows up in the direct answer and in
        // the path that is written, not in this result.
        ASSERT_TRUE(navigational_context_server.start_local_path_search(context_));
        // Not even the straight line is allowed out without the flag.
        EXPECT_EQ(navigational_context_server.is_direct(), leave);
        run(0);
        EXPECT_EQ(path_->get_point_count() >= 2, leave);
        navigational_context_server.finish_path_search();
    }
}

TEST_F(PathQuery, ABoxMovedMidSearchKeepsTheSearchSoundAndMovesItsCorners) {
    DynamicObstacle* const wall = add_box(6, 5, 1, 6);
    query(2, 5, 10, 5);
    ASSERT_TRUE(navigational_context_server.start_local_path_search(context_));
    EXPECT_TRUE(navigational_context_server.step_path_search(1));
    // The search has to be unfinished at this point, which the true result of the step before
    // shows. The wall now covers y from -1 to 5 instead of 2 to 8.
    wall->set_position({6, 2, 0});
    run(0);
    navigational_context_server.finish_path_search();
    path_->clear();
    // No new query is needed, as the context kept its start and goal when the first search was
    // finished.
    ASSERT_TRUE(navigational_context_server.start_local_path_search(context_));
    EXPECT_TRUE(wall->are_corners_inserted());
    // The new centre 2 plus half of 6 gives 5. Before the move the corners lay at 2 and 8, so a 5
    // shows that they were placed again.
    EXPECT_NEAR(wall->get_corner(0).wall.y, 5.0f, 1e-5f);
    run(0);
    EXPECT_FALSE(crosses(*wall));
    navigational_context_server.finish_path_search();
}

TEST_F(PathQuery, AMeshGoingMidSearchEndsTheSearchAndTakesTheCornersOffIt) {
    DynamicObstacle* const wall = add_box(6, 5, 1, 6);
    query(2, 5, 10, 5);
    ASSERT_TRUE(navigational_context_server.start_local_path_search(context_));
    EXPECT_TRUE(navigational_context_server.step_path_search(1));
    // From here on mesh_ points at a destroyed object and must not be used.
    navigational_mesh_server.destroy_object_internal(mesh_);
    // No finish call is made: removing the mesh must itself end the search, free the context and
    // take the box corners and waypoints out of the graph.
    EXPECT_FALSE(navigational_context_server.is_search_active());
    EXPECT_FALSE(context_->is_busy());
    EXPECT_FALSE(wall->are_corners_inserted());
    EXPECT_EQ(navigation_graph.get_used_node_count(), 0u);
    EXPECT_EQ(navigation_graph.get_temporary_instance_count(), 0u);
}

TEST_F(PathQuery, RefusalsLeaveTheContextAsItWas) {
    // No goal: a graph search starts nothing; a local one keeps the context
    // busy until it is finished.
    ASSERT_EQ(context_->add_start_location(at(1, 1)), 0);
    // The call reports true although no search becomes active, so callers need is_search_active to
    // tell the two apart.
    EXPECT_TRUE(navigational_context_server.start_path_search(context_));
    EXPECT_FALSE(navigational_context_server.is_search_active());
    EXPECT_TRUE(navigational_context_server.start_local_path_search(context_));
    EXPECT_TRUE(context_->is_busy());
    // A busy context takes no new start, and until it is finished another context cannot begin a
    // local search either.
    EXPECT_EQ(context_->add_start_location(at(2, 2)), -1);
    EXPECT_FALSE(navigational_context_server.step_path_search(0));
    NavigationalContext* const other = navigational_context_server.create_context();
    EXPECT_FALSE(navigational_context_server.start_local_path_search(other));
    navigational_context_server.finish_path_search();

    // The context is free again at this point, so the refusal comes from the empty location and
    // not from being busy.
    EXPECT_EQ(context_->add_start_location(NavigationLocation()), -1);
    DynamicObstacle* const box = dynamic_obstacle_server.create_obstacle();
    EXPECT_EQ(context_->add_obstacle(box), 0);
    // Adding the same box again returns the slot it already has and uses up no other.
    EXPECT_EQ(context_->add_obstacle(box), 0);
    // Slots 1 to 31 fill the context, which makes 32 with the first box; the next one is refused.
    for (int i = 1; i < 32; ++i) {
        EXPECT_EQ(context_->add_obstacle(dynamic_obstacle_server.create_obstacle()), i);
    }
    EXPECT_EQ(context_->add_obstacle(dynamic_obstacle_server.create_obstacle()), -1);
    DynamicObstacle* const elsewhere = dynamic_obstacle_server.create_obstacle();
    elsewhere->set_layer(1);
    // The slots are emptied first, so that the refusal below comes from the box's layer and not
    // from a full context.
    context_->clear_obstacles();
    EXPECT_EQ(context_->add_obstacle(elsewhere), -1);
    core::Property layer;
    layer.set_u32(0x3000000, 1);
    EXPECT_FALSE(context_->set_property(core::property_id::navigational_context::layer, layer));
    EXPECT_EQ(context_->get_layer(), 0);
}

TEST_F(PathQuery, SearchIdsWrapToOneWithEveryStampReset) {
    add_box(6, 5, 1, 6);
    // The next search gets the largest 32-bit id, and the one after it has to wrap.
    navigational_context_server.set_next_search_id(0xFFFFFFFF);
    query(2, 5, 10, 5);
    ASSERT_TRUE(navigational_context_server.start_local_path_search(context_));
    run(0);
    navigational_context_server.finish_path_search();
    // Box corners stay in the graph after finishing, so this node carries its stamp from the first
    // search into the second.
    GraphNode* const corner = context_->get_obstacle(0)->get_corner(0).node;
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->search_stamp, 0xFFFFFFFFu);
    path_->clear();
    ASSERT_TRUE(navigational_context_server.start_local_path_search(context_));
    // The old stamp must be gone by now. If it stayed, a later search that reached the same id
    // would find its own number on a node it had not visited.
    EXPECT_NE(corner->search_stamp, 0xFFFFFFFFu);
    run(0);
    EXPECT_GE(path_->get_point_count(), 3u);
    navigational_context_server.finish_path_search();
}

TEST_F(PathQuery, ASearchSavedMidWayFinishesWithTheSamePathAfterLoading) {
    add_box(6, 5, 1, 6);
    add_box(4, 9, 3, 1);
    query(2, 5, 10, 9);
    ASSERT_TRUE(navigational_context_server.start_local_path_search(context_));
    // An unbroken run in the same world gives the reference path. The search is then started again
    // from the unchanged context and stopped after one step.
    run(0);
    const std::vector<geometry::Vector3> expected = points();
    navigational_context_server.finish_path_search();
    path_->clear();

    ASSERT_TRUE(navigational_context_server.start_local_path_search(context_));
    EXPECT_TRUE(navigational_context_server.step_path_search(1));
    // Handles are taken because the pointers do not outlast loading. Context and path are looked
    // up again below; mesh_ is not, so it must not be used after the load.
    const core::ObjectHandle context_handle = context_->get_handle();
    const core::ObjectHandle path_handle = path_->get_handle();
    ASSERT_TRUE(test::save_and_load_world(1));
    context_ = navigational_context_server.find(context_handle);
    path_ = path_server.find(path_handle);
    ASSERT_NE(context_, nullptr);
    ASSERT_NE(path_, nullptr);
    ASSERT_TRUE(navigational_context_server.is_search_active());
    EXPECT_EQ(navigational_context_server.get_active_context(), context_);
    // The rest runs with a different budget from the step before the save, so the result may
    // depend neither on the slicing nor on the pause.
    run(3);
    const std::vector<geometry::Vector3> after = points();
    ASSERT_EQ(after.size(), expected.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_NEAR(after[i].x, expected[i].x, 1e-5f);
        EXPECT_NEAR(after[i].y, expected[i].y, 1e-5f);
    }
    navigational_context_server.finish_path_search();
}

}  // namespace
}  // namespace zolt::navigation

namespace zolt::navigation {
namespace {

constexpr uint32_t west_mesh = 14, east_mesh = 15;
constexpr uint32_t bridge_graph = 0x000D0009;

// Two floors 14 units apart joined by one link of the long-range graph.
class GraphQuery : public ::testing::Test {
protected:
    void SetUp() override {
        // The floors are 6 wide and start at x = 0 and x = 20. Nothing joins them except the link
        // added below, so a route between them has to use the graph.
        for (const auto& [number, x] : {std::pair{west_mesh, 0.0f}, std::pair{east_mesh, 20.0f}}) {
            NavigationMeshDescription mesh = test::make_grid_navigation_mesh({6, 4, 1.0f, 0.0f, 1, false});
            mesh.origin = {x, 0, 0};
            packs_.add_mesh(number, mesh);
        }
        NavigationGraphDescription graph;
        GraphLinkRecord bridge;
        // The ends lie half a unit inside the facing sides of the two floors. They are 15 apart,
        // and the cost of 16 is slightly more than that length.
        bridge.endpoints[0] = {5.5f, 2.2f, 0};
        bridge.endpoints[1] = {20.5f, 2.2f, 0};
        bridge.meshes[0] = west_mesh;
        bridge.meshes[1] = east_mesh;
        bridge.points[0] = bridge.points[1] = 0xFFFFFFFF;
        bridge.cost = 16;
        // An arbitrary value that the search should carry through to the path point where the link
        // begins.
        bridge.data = 77;
        bridge.bidirectional = 1;
        graph.links = {bridge};
        // The graph goes into the same pack as the meshes, so it too must be added before start()
        // writes the pack.
        packs_.add_graph(bridge_graph, graph);
        packs_.start();
        dynamic_obstacle_server.register_server();
        navigational_context_server.register_server();
        path_server.register_server();
        west_ = navigational_mesh_server.create_mesh(west_mesh);
        east_ = navigational_mesh_server.create_mesh(east_mesh);
        navigation_graph.load_graph(bridge_graph);
        context_ = navigational_context_server.create_context();
        path_ = path_server.create_path();
    }

    test::NavigationPacks packs_;
    NavigationalMesh* west_ = nullptr;
    NavigationalMesh* east_ = nullptr;
    NavigationalContext* context_ = nullptr;
    Path* path_ = nullptr;
};

TEST_F(GraphQuery, CrossesToAnotherMeshOverTheGraphAndGoesStraightOnOne) {
    ASSERT_EQ(context_->add_start_location(west_->locate({1.3f, 1.1f, 0.5f})), 0);
    ASSERT_EQ(context_->set_goal_location(east_->locate({24.3f, 3.1f, 0.5f})), 0);
    ASSERT_TRUE(navigational_context_server.start_path_search(context_));
    EXPECT_FALSE(navigational_context_server.step_path_search(0));
    navigational_context_server.write_search_result_to_path(path_, 0, 0);
    // The four points are the start, the link's west end, its east end and the goal.
    ASSERT_EQ(path_->get_point_count(), 4u);
    const PathPoint* point = path_->get_first_point();
    // Each kind belongs to the step leaving its point: onto the link, across it, off it again, and
    // 0 at the goal, where no step follows.
    const uint32_t kinds[] = {edge_kind::graph_connection, edge_kind::graph_link, edge_kind::graph_connection, 0};
    const int32_t meshes[] = {int32_t(west_mesh), int32_t(west_mesh), int32_t(east_mesh), int32_t(east_mesh)};
    for (int i = 0; i < 4; ++i, point = point->next) {
        EXPECT_EQ(point->link_kind, kinds[i]) << i;
        EXPECT_EQ(point->mesh_number, meshes[i]) << i;
    }
    // The second point is the link's west end, so it holds the data given to the link in the
    // fixture.
    EXPECT_EQ(path_->get_first_point()->next->link_data, 77u);
    // Counted while the search still holds its nodes; finishing must bring the number down by
    // exactly the start and the goal.
    const uint32_t nodes_during = navigation_graph.get_used_node_count();
    navigational_context_server.finish_path_search();
    // The search's own start and goal nodes are gone with it.
    EXPECT_EQ(navigation_graph.get_used_node_count(), nodes_during - 2);

    path_->clear();
    context_->clear_goal_location();
    // The start is still the one on the west floor, so both ends now share a mesh. The same kind
    // of search then answers with two points and leaves the link unused.
    ASSERT_EQ(context_->set_goal_location(west_->locate({4.3f, 3.1f, 0.5f})), 0);
    ASSERT_TRUE(navigational_context_server.start_path_search(context_));
    EXPECT_FALSE(navigational_context_server.step_path_search(0));
    navigational_context_server.write_search_result_to_path(path_, 0, 0);
    EXPECT_EQ(path_->get_point_count(), 2u);
    navigational_context_server.finish_path_search();
}

}  // namespace
}  // namespace zolt::navigation
