// The navigation builtins as a script calls them: a path found around a
// box and tested ahead, locations kept on objects, and the neutral answer
// of every builtin to handles that name nothing or the wrong kind.
#include <gtest/gtest.h>

#include "support/builtin_call.h"
#include "zolt/core/builtins/builtin_dispatch.h"
#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/navigation/dynamic_obstacle.h"
#include "zolt/navigation/navigation_object_location.h"
#include "zolt/navigation/navigation_world.h"
#include "zolt/navigation/navigational_context.h"
#include "zolt/navigation/path.h"

namespace zolt::navigation {
namespace {

using test::BuiltinCall;
using test::float_word;

constexpr uint32_t builtin_mesh = 13;

class NavigationBuiltins : public ::testing::Test {
protected:
    // Sets up a mesh with waypoints 41 and 42 in opposite corners, and a box between the places
    // where the first test puts agent and target. The servers are registered before any object is
    // created from them.
    void SetUp() override {
        NavigationMeshDescription mesh = test::make_grid_navigation_mesh({12, 12, 1.0f, 0.0f, 1, false});
        mesh.points = {{{0.5f, 0.5f, 0}, 41}, {{11.5f, 11.5f, 0}, 42}};
        packs_.add_mesh(builtin_mesh, mesh);
        packs_.start();
        core::placement_server.register_server();
        dynamic_obstacle_server.register_server();
        navigational_context_server.register_server();
        path_server.register_server();
        mesh_ = navigational_mesh_server.create_mesh(builtin_mesh);
        ASSERT_NE(mesh_, nullptr);
        // Agent and target are plain dictionaries. A location is kept as properties on the object,
        // so nothing made for navigation is needed.
        agent_ = core::dictionary_server.create_dictionary(8)->get_handle();
        target_ = core::dictionary_server.create_dictionary(8)->get_handle();
        context_ = navigational_context_server.create_context()->get_handle();
        path_ = path_server.create_path()->get_handle();
        box_ = dynamic_obstacle_server.create_obstacle();
        // The box covers x 5.5 to 6.5 and y 2 to 8, right across a straight walk along y = 5.07.
        // There is room to pass it at either end.
        box_->set_extents({1, 6, 2});
        box_->set_position({6, 5, 0});
    }

    // Builtin 239 finds the mesh under a point and stores the location on the object. It answers 1
    // when found and 0 when not. Arguments are 32-bit words, so floats go in by their bits.
    uint32_t locate(uint32_t object, float x, float y) {
        return call_.call(239, {object, float_word(x), float_word(y), float_word(0.5f), 0, 0}).word();
    }

    test::NavigationPacks packs_;
    NavigationalMesh* mesh_ = nullptr;
    core::ObjectHandle agent_ = 0, target_ = 0, context_ = 0, path_ = 0;
    DynamicObstacle* box_ = nullptr;
    BuiltinCall call_;
};

TEST_F(NavigationBuiltins, AScriptFindsAPathAroundABoxAndSeesItBlockedWhenTheBoxMoves) {
    ASSERT_EQ(locate(agent_, 2.13f, 5.07f), 1u);
    ASSERT_EQ(locate(target_, 10.13f, 5.07f), 1u);
    // Context 0 ignores obstacles; with the context the box is in the way.
    EXPECT_EQ(call_.call(243, {agent_, target_, 0, 1, 0}).word(), 1u);
    // Here 0 means the box was added; a refused change answers 0xFFFFFFFF.
    EXPECT_EQ(call_.call(253, {context_, box_->get_handle()}).word(), 0u);
    EXPECT_EQ(call_.call(243, {agent_, target_, context_, 1, 0}).word(), 0u);
    EXPECT_EQ(call_.call(245, {context_, float_word(6), float_word(5), float_word(0)}).word(), 1u);
    // The context needs its start (251) and goal (252) before the search is begun by 256. From
    // then on 254 answers 1 until the search has been ended.
    EXPECT_EQ(call_.call(251, {context_, agent_}).word(), 0u);
    EXPECT_EQ(call_.call(252, {context_, target_}).word(), 0u);
    EXPECT_EQ(call_.call(256, {context_}).word(), 1u);
    EXPECT_EQ(call_.call(254).word(), 1u);
    // Busy: the context refuses changes.
    EXPECT_EQ(call_.call(251, {context_, agent_}).word(), 0xFFFFFFFFu);
    int steps = 0;
    // Each call of 257 carries the search on by a slice and answers 0 when nothing is left to do.
    // The bound on the steps turns a search that does not end into a failure instead of a hang.
    while (call_.call(257, {10}).word() != 0) {
        ASSERT_LT(++steps, 10000);
    }
    // The result is copied into the path once the loop is done and before 262. After both, 254 no
    // longer reports a search.
    call_.call(261, {path_, 0, 0});
    call_.call(262);
    EXPECT_EQ(call_.call(254).word(), 0u);
    const Path* const path = path_server.find(path_);
    // Start and goal alone would be the straight line through the box, so a way round needs at
    // least one point more. The lines below also rely on this when they follow next from the
    // second point.
    ASSERT_GE(path->get_point_count(), 3u);
    // Builtin 244 answers 1 when a box of the context blocks the path within the given distance,
    // and 0 when the way is clear. Looking 100 ahead goes far beyond a path of this size.
    EXPECT_EQ(call_.call(244, {path_, context_, float_word(100), 0}).word(), 0u);

    // The box slides onto the second leg; a short look ahead stops before it.
    const PathPoint* const second = path->get_first_point()->next;
    const geometry::Vector3 middle = (second->position + second->next->position) * 0.5f;
    // The box is shrunk first so that at the middle of the second leg it stays clear of the first.
    box_->set_extents({0.4f, 0.4f, 2});
    box_->set_position(middle);
    EXPECT_EQ(call_.call(244, {path_, context_, float_word(100), 0}).word(), 1u);
    const float first_leg = geometry::length(second->position - path->get_first_point()->position);
    // The look ahead ends at the second point, so the box farther on does not count.
    EXPECT_EQ(call_.call(244, {path_, context_, float_word(first_leg), 0}).word(), 0u);
    EXPECT_EQ(call_.call(246, {agent_}).word(), 0u);
}

// A bot asks whether it stands in a box between searches, while the crate
// the box follows is shoved about: the answer is where the crate lies now.
TEST_F(NavigationBuiltins, TheObstaclesAtAPointFollowTheirPlacementsBetweenSearches) {
    core::Placement* const crate = core::placement_server.create_placement();
    ASSERT_NE(crate, nullptr);
    crate->set_world_position({6, 5, 0});
    box_->attach_placement(crate->get_handle());
    box_->set_extents({1, 1, 2});
    ASSERT_EQ(call_.call(253, {context_, box_->get_handle()}).word(), 0u);
    const auto boxes_at = [&](float x, float y) {
        return call_.call(245, {context_, float_word(x), float_word(y), float_word(0)}).word();
    };
    EXPECT_EQ(boxes_at(6, 5), 1u);
    crate->set_world_position({3, 8, 0});
    // No search and no insert_corners() call comes between the crate's move and this question, so
    // the query itself has to bring the box up to date.
    EXPECT_EQ(boxes_at(6, 5), 0u);
    EXPECT_EQ(boxes_at(3, 8), 1u);
    // Turned an eighth about its middle: a point by its side that the square
    // left free now lies under its corner.
    crate->set_world_rotation({0, 0, 0.38268343f, 0.92387953f});
    // The point is 0.6 from the crate's middle. The square's half side is 0.5, but half its
    // diagonal is about 0.71, and an eighth of a turn points that corner along x.
    EXPECT_EQ(boxes_at(3.6f, 8), 1u);
    crate->set_world_rotation({0, 0, 0, 1});
    EXPECT_EQ(boxes_at(3.6f, 8), 0u);
}

TEST_F(NavigationBuiltins, LocationsKeptOnObjects) {
    // Never given a location: open ground.
    EXPECT_EQ(call_.call(246, {agent_}).word(), 3u);
    ASSERT_EQ(locate(agent_, 3.3f, 4.4f), 1u);
    NavigationLocation location;
    ASSERT_TRUE(get_object_navigation_location(agent_, &location));
    EXPECT_EQ(location.mesh, mesh_);
    EXPECT_FLOAT_EQ(location.position.x, 3.3f);
    // Not found: the object's location is overwritten with the empty one.
    EXPECT_EQ(locate(agent_, 30, 30), 0u);
    // The empty location is stored as mesh handle 0, which the reader below reports as no
    // location.
    core::Property mesh;
    ASSERT_TRUE(core::resolve_handle(agent_)->get_property(core::property_id::navigation_location::mesh, mesh));
    EXPECT_EQ(mesh.get_u32(), 0u);
    EXPECT_FALSE(get_object_navigation_location(agent_, &location));
    // Off every mesh: no goal, start or nearest place comes of it.
    EXPECT_EQ(call_.call(252, {context_, agent_}).word(), 0xFFFFFFFFu);
    EXPECT_EQ(call_.call(251, {context_, agent_}).word(), 0xFFFFFFFFu);
    EXPECT_EQ(call_
                  .call(240, {agent_, float_word(30), float_word(30), float_word(0.5f), 0, float_word(1), float_word(1),
                              0, 3})
                  .word(),
              0u);

    const uint32_t mesh_handle = mesh_->get_handle();
    // Waypoint 42 was listed second, so its index is 1. Builtin 264 takes that index and not the
    // 42.
    EXPECT_EQ(call_.call(263, {mesh_handle, 42}).word(), 1u);
    ASSERT_EQ(call_.call(264, {mesh_handle, agent_, 1}).word(), 1u);
    ASSERT_TRUE(get_object_navigation_location(agent_, &location));
    // Points are numbered with the mesh's corners first and the waypoints after them, so waypoint
    // 1 is the corner count plus 1.
    EXPECT_EQ(location.point, static_cast<int32_t>(mesh_->get_view().get_corner_count() + 1));
    EXPECT_FLOAT_EQ(location.position.x, 11.5f);
    // Indices 0 and 1 exist; 2 is past the last waypoint.
    EXPECT_EQ(call_.call(264, {mesh_handle, agent_, 2}).word(), 0u);
    call_.call(242, {mesh_handle, location.triangle});
    EXPECT_FLOAT_EQ(call_.lane(4), 1.0f);
    EXPECT_EQ(
        call_.call(247, {float_word(11.5f), float_word(11.5f), float_word(0), mesh_handle, location.triangle}).word(),
        1u);
    // Paths take object locations too, and read back as locations.
    call_.call(260, {path_, agent_, 4, 5});
    call_.call(260, {path_, agent_, 6, 7});
    NavigationLocation from_path;
    // The path's handle is read just as an object's is, and gives the triangle of the points added
    // to it.
    ASSERT_TRUE(get_object_navigation_location(path_, &from_path));
    EXPECT_EQ(from_path.triangle, location.triangle);
    // Builtin 259 takes one of the two points away and 258 clears what is left.
    call_.call(259, {path_});
    EXPECT_EQ(path_server.find(path_)->get_point_count(), 1u);
    call_.call(258, {path_});
    EXPECT_EQ(path_server.find(path_)->get_point_count(), 0u);
}

TEST_F(NavigationBuiltins, HandlesThatNameNothingOrTheWrongKindGetTheNeutralAnswer) {
    // The dictionary is alive, so its handle resolves, and the builtins have to notice the kind of
    // the object.
    const uint32_t wrong = agent_;  // a dictionary, not a mesh, context or path
    const uint32_t none = 0xFFFFFFFFu;
    // What is neutral depends on the builtin. A path test with a wrong path or context says
    // blocked (1), while an empty path is clear (0). Changes to a context answer 0xFFFFFFFF.
    // Carrying on a search when there is none answers 0, so a script's loop ends at once. Builtins
    // without a result must leave the register as it was, which untouched_register shows.
    const struct Row {
        uint32_t id;
        std::initializer_list<uint32_t> arguments;
        uint32_t r0;
    } rows[] = {
        {239, {0, 0, 0, 0, 0, 0}, 0},
        {240, {0, 0, 0, 0, 0, float_word(1), float_word(1), wrong, 0}, 0},
        {241, {agent_, wrong, 0, 0, 0, 0, float_word(1), 0}, 0},
        {243, {agent_, target_, wrong, 0, 0}, 0},
        {244, {wrong, context_, float_word(1), 0}, 1},
        {244, {path_, wrong, float_word(1), 0}, 1},
        {244, {path_, context_, float_word(1), 0}, 0},
        {245, {wrong, 0, 0, 0}, 0},
        {246, {wrong}, 3},
        {247, {0, 0, 0, wrong, 0}, 0},
        {247, {0, 0, 0, mesh_->get_handle(), 0xFFFF}, 0},
        {251, {wrong, agent_}, none},
        {252, {wrong, agent_}, none},
        {253, {context_, wrong}, none},
        {255, {wrong}, 0},
        {256, {wrong}, 0},
        {257, {0}, 0},
        {263, {wrong, 41}, none},
        {264, {wrong, agent_, 0}, 0},
        {276, {wrong, 1}, none},
        {277, {wrong, 1}, none},
        {278, {wrong, 1}, none},
        {248, {wrong}, test::untouched_register},
        {258, {wrong}, test::untouched_register},
        {261, {wrong, 0, 0}, test::untouched_register},
        {262, {}, test::untouched_register},
        {279, {wrong, 0, 0}, test::untouched_register},
        {284, {wrong, 0}, test::untouched_register},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(call_.call(row.id, row.arguments).word(), row.r0) << row.id;
    }
    // This builtin answers in float lanes. Lane 4 is 1 for a wrong mesh and for a triangle number
    // out of range, just as for the real triangle in the test before, so that lane alone does not
    // tell whether the triangle was found.
    call_.call(242, {wrong, 0});
    EXPECT_FLOAT_EQ(call_.lane(0), 0.0f);
    EXPECT_FLOAT_EQ(call_.lane(4), 1.0f);
    call_.call(242, {mesh_->get_handle(), 99999});
    EXPECT_FLOAT_EQ(call_.lane(4), 1.0f);
}

}  // namespace
}  // namespace zolt::navigation
