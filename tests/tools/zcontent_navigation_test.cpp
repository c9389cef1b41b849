/*
 * Compiles the sample level's navigation description into a mesh and a graph, then questions the
 * result through the engine's own views and queries. A shared helper builds the level, checks the
 * mesh bytes and sets up the surface that locating and straight walking work on. The tests probe
 * known places and ways through the rooms, then the groups and graph links. Small broken
 * descriptions are also compiled from text, and each must fail with a message that names the file
 * and the faulty place.
 */
#include <gtest/gtest.h>

#include "zcontent/lib/navigation_description.h"
#include "zolt/navigation/navigation_graph_data.h"
#include "zolt/navigation/navigation_mesh_queries.h"

namespace zolt::tools {
namespace {

// Keeps a compiled level together with everything its surface points into. The view reads the
// first resource's bytes, and states and marks are the two vectors' storage, so resizing those, or
// copying the struct and dropping the original, would leave the surface dangling.
struct BuiltLevelMesh {
    std::vector<NavigationResource> resources;
    std::vector<uint8_t> states, marks;
    navigation::MeshSurface surface;
};

// Fills the caller's struct in place, so the pointers stored in the surface stay good. It returns
// nothing because gtest's ASSERT macros can only be used in functions returning void.
void build_sample_level(BuiltLevelMesh& level) {
    std::string error;
    ASSERT_TRUE(compile_navigation_description_file(std::string(ZOLT_CONTENT_SOURCE_PATH) + "/level/navigation.json",
                                                    &level.resources, &error))
        << error;
    ASSERT_EQ(level.resources.size(), 2u);
    // The order is fixed here: the mesh comes first and the graph second, and the tests index the
    // resources accordingly.
    ASSERT_EQ(level.resources[0].id, navigation::get_navigation_mesh_id(1));
    ASSERT_EQ(level.resources[1].id, 0x000D0001u);
    const std::vector<uint8_t>& mesh = level.resources[0].data;
    // The view below takes a bare pointer without a size, so the bytes are checked before anything
    // reads through it.
    ASSERT_TRUE(navigation::check_navigation_mesh(1, mesh.data(), static_cast<uint32_t>(mesh.size()), &error)) << error;
    level.surface.view = navigation::NavigationMeshView(mesh.data());
    // One state and one mark for each triangle, all starting at zero. They are sized from the
    // view, so this has to follow its setup.
    level.states.assign(level.surface.view.get_triangle_count(), 0);
    level.marks.assign(level.surface.view.get_triangle_count(), 0);
    level.surface.states = level.states.data();
    level.surface.marks = level.marks.data();
}

// Rooms A (0..8, 0..8), B (8..16, 0..8) and C (0..8, 8..16), doors at x 8
// (y 3..5) and y 8 (x 3..5), pillars at (12.5, 4.8) and (2.5, 10.5), a unit
// wide. The crate a player shoves about room A is no part of the mesh: its
// floor stays walkable, the crate a moving obstacle of the bot's.
TEST(ZcontentNavigation, TheSampleLevelsMeshCoversItsFloors) {
    BuiltLevelMesh level;
    build_sample_level(level);
    const navigation::NavigationMeshView& view = level.surface.view;
    EXPECT_GT(view.get_triangle_count(), 10u);
    EXPECT_GT(view.get_corner_count(), 8u);  // at least the pillars' corners
    // The named points, then one at the centre of every triangle.
    EXPECT_EQ(view.get_point_count(), 3u + view.get_triangle_count());
    EXPECT_GT(view.get_link_count(), view.get_triangle_count());
    for (uint32_t t = 0; t < view.get_triangle_count(); ++t) {
        // An upward part above 0.99 of a unit normal means a slope of less than about 8 degrees,
        // so no triangle may lie on a wall or a pillar's side.
        ASSERT_GT(view.get_plane(t).z, 0.99f);
    }
    // Places to probe and whether the mesh should have floor there. The point against A's west
    // wall lies inside the room, at x 0.1, yet counts as not walkable: the mesh stops short of the
    // walls.
    struct Row {
        const char* where;
        float x, y;
        bool walkable;
    } const rows[] = {
        {"room A", 2, 2, true},
        {"room A north-east", 6.5f, 6.5f, true},
        {"room B", 10, 2, true},
        {"room B east", 15, 7, true},
        {"room C", 2, 14, true},
        {"room C east", 6.5f, 12, true},
        {"door to B", 8, 4, true},
        {"door to C", 4, 8, true},
        {"pillar in B", 12.5f, 4.8f, false},
        {"pillar in C", 2.5f, 10.5f, false},
        {"under the crate by A's wall", 6.2f, 2.6f, true},
        {"wall between A and B", 8, 6.5f, false},
        {"west of A", -1, 4, false},
        {"east of B", 17, 4, false},
        {"north of C", 4, 17, false},
        {"where no room is", 12, 12, false},
        {"against A's west wall", 0.1f, 4, false},
    };
    for (const Row& row : rows) {
        // The probe starts half a unit above the floor, and a hit must land back near z 0.
        // no_triangle means there is no floor to be found there.
        const navigation::MeshHit hit = navigation::locate(level.surface, {row.x, row.y, 0.5f});
        EXPECT_EQ(hit.triangle != navigation::no_triangle, row.walkable) << row.where;
        if (row.walkable) {
            EXPECT_NEAR(hit.position.z, 0, 0.15f) << row.where;
        }
    }
    // Through the door, but not through the wall beside it.
    const auto walk = [&](float x0, float y0, float x1, float y1) {
        // walk_straight needs the triangle as well as the position of each end, so both ends are
        // located first and the positions found on the mesh are used, not the raw ones.
        const navigation::MeshHit a = navigation::locate(level.surface, {x0, y0, 0.5f});
        const navigation::MeshHit b = navigation::locate(level.surface, {x1, y1, 0.5f});
        return navigation::walk_straight(level.surface, a.triangle, a.position, b.triangle, b.position, false);
    };
    // The wall at x 8 is crossed at y 4, inside the door's 3 to 5; the next walk crosses it at y
    // 6.5 and has to fail.
    EXPECT_TRUE(walk(5, 4, 11, 4));
    EXPECT_FALSE(walk(5, 6.5f, 11, 6.5f));
    EXPECT_TRUE(walk(4, 6, 4, 10));
    // The pillar spans x 12 to 13 and y 4.3 to 5.3, so the line at y 4.8 runs straight into it.
    EXPECT_FALSE(walk(11, 4.8f, 14, 4.8f));  // around the pillar only
}

TEST(ZcontentNavigation, GroupsAndTheGraphComeFromTheDescription) {
    BuiltLevelMesh level;
    build_sample_level(level);
    const navigation::NavigationMeshView& view = level.surface.view;
    // Groups must come out in order with ids 1 and 2, and neither may be empty.
    ASSERT_EQ(view.get_triangle_group_count(), 2u);
    for (uint32_t g = 0; g < 2; ++g) {
        const navigation::MeshGroup group = view.get_triangle_group(g);
        EXPECT_EQ(group.id, g + 1);
        EXPECT_GT(group.count, 0u);
    }
    const std::vector<uint8_t>& graph = level.resources[1].data;
    std::string error;
    // As with the mesh, the graph's bytes are checked before a view is laid over them.
    ASSERT_TRUE(
        navigation::check_navigation_graph(0x000D0001, graph.data(), static_cast<uint32_t>(graph.size()), &error))
        << error;
    const navigation::NavigationGraphView graph_view(graph.data());
    ASSERT_EQ(graph_view.get_link_count(), 2u);
    // The second link is one-way. That limits its use in the graph only: the loop below still
    // walks it in both directions, since the floor between its ends must be clear either way.
    EXPECT_EQ(graph_view.get_link(1).bidirectional, 0);
    EXPECT_EQ(graph_view.get_mesh_entry(1).count, 2u);
    EXPECT_EQ(graph_view.get_group(0).id, 1u);
    // Each link is walked straight, both ways, through doorways only.
    for (uint32_t l = 0; l < graph_view.get_link_count(); ++l) {
        const navigation::GraphLinkRecord link = graph_view.get_link(l);
        // The endpoints are positions in the level, so locating them on the mesh also links the
        // graph to the mesh it was compiled with.
        const navigation::MeshHit a = navigation::locate(level.surface, link.endpoints[0]);
        const navigation::MeshHit b = navigation::locate(level.surface, link.endpoints[1]);
        EXPECT_TRUE(navigation::walk_straight(level.surface, a.triangle, a.position, b.triangle, b.position, true))
            << "link " << l;
        EXPECT_TRUE(navigation::walk_straight(level.surface, b.triangle, b.position, a.triangle, a.position, true))
            << "link " << l;
    }
}

TEST(ZcontentNavigation, BadDescriptionsAreRefusedNamingThePlace) {
    // Each text has one fault, and the expected part of the message is the key or index where it
    // lies. The box from 50 to 51 is well outside the rooms, so its group catches nothing. In the
    // last text the first link passes the door at x 4 and only the second, at x 1.5, meets the
    // wall, so the message must say links[1].
    struct Row {
        const char* text;
        const char* expected;
    } const rows[] = {
        {R"({"meshes": [{"number": 1}]})", "meshes[0].geometry"},
        {R"({"meshes": [{"number": 300, "geometry": []}]})", "meshes[0].number"},
        {R"({"meshes": [{"number": 1, "agent": {"slope": 95}, "geometry": [{"source": "room_a.gltf"}]}]})",
         "meshes[0].agent.slope"},
        {R"({"meshes": [{"number": 1, "geometry": [{"source": "missing.gltf"}]}]})", "meshes[0].geometry[0]"},
        {R"({"meshes": [], "extra": 1})", "extra"},
        {R"({"meshes": [{"number": 1, "geometry": [{"source": "room_a.gltf"}],
             "groups": [{"id": 1, "box": [[50, 50, 0], [51, 51, 1]]}]}]})",
         "holds no walkable triangle"},
        {R"({"meshes": [], "graph": {"id": 5, "links": [{"from": {"mesh": 1, "position": [0, 0, 0]},
             "to": {"mesh": 1, "position": [1, 1, 0]}}]}})",
         "graph.links[0].from"},
        // From room A to room C west of the door, through the wall between.
        {R"({"meshes": [{"number": 1, "geometry": [{"source": "room_a.gltf"}, {"source": "room_c.gltf"}]}],
             "graph": {"id": 5, "links": [{"from": {"mesh": 1, "position": [4, 6, 0]},
             "to": {"mesh": 1, "position": [4, 10, 0]}}, {"from": {"mesh": 1, "position": [1.5, 6, 0]},
             "to": {"mesh": 1, "position": [1.5, 10, 0]}}]}})",
         "graph.links[1]: the straight way between its ends leaves mesh 1"},
    };
    for (const Row& row : rows) {
        std::vector<NavigationResource> resources;
        std::string error;
        // The description comes from the row's text. The path serves to find the room files beside
        // it and to name the file in errors.
        EXPECT_FALSE(compile_navigation_description(
            row.text, std::string(ZOLT_CONTENT_SOURCE_PATH) + "/level/navigation.json", &resources, &error))
            << row.text;
        EXPECT_NE(error.find(row.expected), std::string::npos) << error;
        EXPECT_NE(error.find("navigation.json"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace zolt::tools
