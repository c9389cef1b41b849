// Obstacle boxes: the point and segment tests in box space, corners that
// stand on the mesh under them and go when the box moves, and the obstacle
// bits on the waypoints and links under the box.
#include "zolt/navigation/dynamic_obstacle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/core/streams/load_stream_memory.h"
#include "zolt/core/streams/save_stream_memory.h"
#include "zolt/navigation/navigation_world.h"

namespace zolt::navigation {
namespace {

// An independent clipper: the part of the segment inside [-1, 1]^3 in box
// space, in double; the interval's length or -1 when it misses.
double clip_to_unit_box(const double p[3], const double q[3]) {
    // The interval starts as the whole segment and each axis cuts it down to the part between its
    // two faces. From (-3,0,0) to (3,0,0) the x axis gives d = 6, ta = 2/6 and tb = 4/6. The y and
    // z axes leave that alone, so the result is 1/3.
    double t0 = 0, t1 = 1;
    for (int a = 0; a < 3; ++a) {
        const double d = q[a] - p[a];
        // A segment parallel to a pair of faces has no crossing to divide for. It either lies
        // outside them, which settles the miss, or between them, where this axis cuts nothing off.
        if (std::fabs(d) < 1e-12) {
            if (p[a] < -1 || p[a] > 1) {
                return -1;
            }
            continue;
        }
        double ta = (-1 - p[a]) / d, tb = (1 - p[a]) / d;
        // Going in the negative direction the segment meets the +1 face first, so the two
        // crossings are put in order before they narrow the interval.
        if (ta > tb) {
            std::swap(ta, tb);
        }
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
    }
    return t1 >= t0 ? t1 - t0 : t1 - t0;
}

// Moves the point to the box's centre, turns it back by the yaw and divides by the half extents,
// so that the faces lie at -1 and 1 whatever the box. Yaw counts whole turns: at 0.25 the cosine
// is 0 and the sine 1, so a point 1 along the world's y from the centre of a box 2 long comes out
// at 1 on the box's x axis.
void to_box_space(const geometry::Vector3& centre, double yaw, const geometry::Vector3& extents,
                  const geometry::Vector3& point, double out[3]) {
    const double c = std::cos(2 * M_PI * yaw), s = std::sin(2 * M_PI * yaw);
    const double dx = point.x - centre.x, dy = point.y - centre.y;
    out[0] = (c * dx + s * dy) / (extents.x * 0.5);
    out[1] = (c * dy - s * dx) / (extents.y * 0.5);
    out[2] = (point.z - centre.z) / (extents.z * 0.5);
}

// Compares the obstacle's float answers with the double clipper above on random boxes, segments
// and points. The seed is fixed, and a failure prints the index of its case.
TEST(ObstacleBox, SegmentAndPointTestsAgreeWithASlabClipper) {
    std::mt19937 random(5);
    // Sizes start at 0.5, which keeps the divisors in to_box_space well away from zero. Turns run
    // through both signs up to a full turn.
    std::uniform_real_distribution<float> coordinate(-4, 4), size(0.5f, 3), turn(-1, 1);
    int touching = 0, compared = 0;
    for (int i = 0; i < 20000; ++i) {
        DynamicObstacle obstacle;
        obstacle.initialize(0);
        // Centres stay within 1 of the origin while the end points reach out to 4 in x and y, so
        // the sample holds both hits and misses.
        const geometry::Vector3 centre{coordinate(random) * 0.25f, coordinate(random) * 0.25f, 0};
        const geometry::Vector3 extents{size(random), size(random), size(random)};
        const float yaw = turn(random);
        obstacle.set_position(centre);
        obstacle.set_extents(extents);
        obstacle.set_yaw(yaw);
        const geometry::Vector3 p{coordinate(random), coordinate(random), coordinate(random) * 0.5f};
        const geometry::Vector3 q{coordinate(random), coordinate(random), coordinate(random) * 0.5f};
        double bp[3], bq[3];
        to_box_space(centre, yaw, extents, p, bp);
        to_box_space(centre, yaw, extents, q, bq);
        // A miss comes back negative: the gap between the axes' intervals, or -1 for a parallel
        // miss. A value near zero of either sign therefore means a graze.
        const double inside = clip_to_unit_box(bp, bq);
        // Grazing cases are a matter of rounding either way.
        if (std::fabs(inside) > 1e-3) {
            EXPECT_EQ(obstacle.segment_touches(p, q), inside > 0) << i;
            ++compared;
            touching += inside > 0 ? 1 : 0;
        }
        const bool p_inside = std::fabs(bp[0]) <= 1 && std::fabs(bp[1]) <= 1 && std::fabs(bp[2]) <= 1;
        // How near the point comes to the plane of any face, in half extents. A coordinate of
        // 0.99995 leaves a margin of 0.00005, where float and double may disagree, so such a point
        // is not compared.
        const double margin = std::min(
            {std::fabs(std::fabs(bp[0]) - 1), std::fabs(std::fabs(bp[1]) - 1), std::fabs(std::fabs(bp[2]) - 1)});
        if (margin > 1e-4) {
            EXPECT_EQ(obstacle.contains(p), p_inside) << i;
        }
    }
    // Agreement would prove little if nearly all segments hit or nearly all missed, so each
    // outcome must make up more than about a tenth of the compared cases.
    EXPECT_GT(touching, compared / 10);
    EXPECT_LT(touching, compared - compared / 10);
}

// Takes exact cases that the random test leaves out as too close. No position or yaw is set, so
// the numbers rest on a newly initialized obstacle standing unturned at the origin, with its faces
// at x = 1, y = 2 and z = 1 and their opposites.
TEST(ObstacleBox, FacesAxisCrossingsAndPointSegments) {
    DynamicObstacle obstacle;
    obstacle.initialize(0);
    obstacle.set_extents({2, 4, 2});
    struct Case {
        geometry::Vector3 p, q;
        bool touches;
    };
    // The two slanting rows differ in where they pass the corner (1, 2). From (2,0) to (0,3) the
    // line is at y = 1.5 when x = 1, inside the box; from (3,0) to (0,4) it is at y = 2.67 there,
    // beyond it.
    const Case cases[] = {
        {{1, 0, 0}, {1, 0, 0}, true},         // a point on a face is inside
        {{-3, 0.5f, 0}, {3, 0.5f, 0}, true},  // straight through along x
        {{0, -5, 0}, {0, 5, 0}, true},        // straight through along y
        {{3, 0, 0}, {3, 0, 0}, false},        // a point outside
        {{3, 0, 0}, {3.001f, 0, 0}, false},   // a tiny segment outside
        {{2, 0, 0}, {0, 3, 0}, true},         // cuts across a corner region
        {{3, 0, 0}, {0, 4, 0}, false},        // passes the corner outside
        {{-3, -3, 0}, {-3, 3, 0}, false},     // alongside
    };
    for (const Case& c : cases) {
        EXPECT_EQ(obstacle.segment_touches(c.p, c.q), c.touches)
            << c.p.x << "," << c.p.y << " to " << c.q.x << "," << c.q.y;
    }
    // The faces belong to the box: a corner lying on three of them at once still counts as inside.
    EXPECT_TRUE(obstacle.contains({1, 2, 1}));
    EXPECT_FALSE(obstacle.contains({1.001f, 0, 0}));
}

constexpr uint32_t floor_mesh = 11;

class ObstacleOnMesh : public ::testing::Test {
protected:
    // The mesh is added before the packs start, and the servers are registered before anything is
    // created from them. A fatal failure here keeps the test body from running with a null mesh.
    void SetUp() override {
        NavigationMeshDescription mesh = test::make_grid_navigation_mesh({10, 10, 1.0f, 0.0f, 1, true});
        // The two waypoints stand far apart so that a box near the first leaves the second clear.
        mesh.points = {{{1.5f, 1.5f, 0}, 1}, {{8.5f, 8.5f, 0}, 2}};
        mesh.links = {{0, 1, 12.0f, 1, 0, 1, 0, 0, 0}};
        packs_.add_mesh(floor_mesh, mesh);
        packs_.start();
        core::placement_server.register_server();
        dynamic_obstacle_server.register_server();
        mesh_ = navigational_mesh_server.create_mesh(floor_mesh);
        ASSERT_NE(mesh_, nullptr);
        obstacle_ = dynamic_obstacle_server.create_obstacle();
        // Length and width differ so that the walls between successive corners can be told apart.
        obstacle_->set_extents({2, 1, 1});
    }

    test::NavigationPacks packs_;
    NavigationalMesh* mesh_ = nullptr;
    DynamicObstacle* obstacle_ = nullptr;
};

TEST_F(ObstacleOnMesh, CornersStandJustOffTheBoxOnTheMeshAndGoWhenItMoves) {
    // Counted with the mesh already created, so the difference later is made by the obstacle's
    // corners alone.
    const uint32_t nodes_before = navigation_graph.get_used_node_count();
    obstacle_->set_position({5, 5, 0.5f});
    obstacle_->set_yaw(0.125f);
    obstacle_->insert_corners();
    ASSERT_TRUE(obstacle_->are_corners_inserted());
    EXPECT_EQ(navigation_graph.get_used_node_count(), nodes_before + 4);
    for (uint32_t k = 0; k < obstacle_corner_count; ++k) {
        const ObstacleCorner& corner = obstacle_->get_corner(k);
        // The remainder closes the ring: corner 3 is compared with corner 0.
        const ObstacleCorner& next = obstacle_->get_corner((k + 1) % obstacle_corner_count);
        ASSERT_NE(corner.node, nullptr) << k;
        EXPECT_EQ(corner.node->kind, node_kind::corner);
        EXPECT_EQ(corner.node->location.mesh, mesh_);
        // The location names the mesh but no waypoint of it.
        EXPECT_EQ(corner.node->location.point, -1);
        // On the rolling floor, at the floor's height there.
        EXPECT_FLOAT_EQ(corner.node->position.z, mesh_->locate(corner.standing).position.z);
        EXPECT_FALSE(obstacle_->contains(corner.standing));
        // 0.02 off each of the two faces: sqrt(2) * 0.02 from the wall corner.
        EXPECT_NEAR(std::hypot(corner.standing.x - corner.wall.x, corner.standing.y - corner.wall.y),
                    0.02f * std::sqrt(2.0f), 1e-5f);
        // Cyclic order: the next corner shares a face, so the segment between
        // their wall corners runs along the box.
        EXPECT_NEAR(std::hypot(next.wall.x - corner.wall.x, next.wall.y - corner.wall.y), k % 2 == 0 ? 2.0f : 1.0f,
                    1e-5f);
        // The rectangle is min x, min y, max x, max y. It has to take in the standing points,
        // which lie outside the box itself.
        const float* const r = obstacle_->get_rectangle();
        EXPECT_TRUE(corner.standing.x >= r[0] && corner.standing.x <= r[2] && corner.standing.y >= r[1] &&
                    corner.standing.y <= r[3]);
    }
    // Moving is enough to take the four nodes out of the graph. Left in, they would offer ways
    // round a box that is no longer there.
    obstacle_->set_position({2, 7, 0.5f});
    EXPECT_FALSE(obstacle_->are_corners_inserted());
    EXPECT_EQ(navigation_graph.get_used_node_count(), nodes_before);
}

// The box reads its placement again at each insertion, so moving the placement needs no call on
// the obstacle before insert_corners().
TEST_F(ObstacleOnMesh, FollowsItsPlacementAtTheNextInsertion) {
    core::Placement* const placement = core::placement_server.create_placement();
    placement->set_world_position({3, 3, 0.5f});
    obstacle_->attach_placement(placement->get_handle());
    obstacle_->insert_corners();
    // Half the length of 2 is added to the centre's x of 3.
    EXPECT_NEAR(obstacle_->get_corner(0).wall.x, 4.0f, 1e-5f);
    placement->set_world_position({6, 4, 0.5f});
    placement->set_world_rotation(geometry::euler_to_quaternion({0.25f, 0, 0}));
    // Corner 0 is the box's (+1, +0.5) corner. A quarter turn takes (x, y) to (-y, x), so the
    // offset becomes (-0.5, 1) and the corner stands at (5.5, 5) about the new centre (6, 4).
    obstacle_->insert_corners();
    EXPECT_NEAR(obstacle_->get_yaw(), 0.25f, 1e-5f);
    // A quarter turn: the box's x axis is the world's y.
    EXPECT_NEAR(obstacle_->get_corner(0).wall.x, 5.5f, 1e-5f);
    EXPECT_NEAR(obstacle_->get_corner(0).wall.y, 5.0f, 1e-5f);
    // The point lies 0.9 from the centre along y. The unturned box reaches 0.5 that way, so this
    // holds through the turn alone.
    EXPECT_TRUE(obstacle_->contains({6, 4.9f, 0.5f}));
    // The obstacle moving its placement moves the placement too.
    obstacle_->set_position({1, 1, 0});
    EXPECT_FLOAT_EQ(placement->get_world_position().x, 1.0f);
}

TEST_F(ObstacleOnMesh, CornersOffTheMeshHaveNoNodeAndCellsMarkOnlyUnderTheBox) {
    // The box covers x from -0.8 to 1.2. Its two left corners fall beyond the edge of the mesh and
    // the two right ones stand on it.
    obstacle_->set_position({0.2f, 1.5f, 0.5f});
    obstacle_->insert_corners();
    int with_node = 0;
    for (uint32_t k = 0; k < obstacle_corner_count; ++k) {
        with_node += obstacle_->get_corner(k).node != nullptr ? 1 : 0;
        EXPECT_EQ(obstacle_->get_corner(k).node == nullptr, obstacle_->get_corner(k).triangle == no_triangle);
    }
    EXPECT_EQ(with_node, 2);
    // Waypoint 0 is at x = 1.5, outside a box that ends at x = 1.2, and still gets the bit below.
    // Marking is thus coarser than contains().
    GraphNode* const near_point = navigation_graph.get_node_at(mesh_->get_waypoint_node_slot(0));
    GraphNode* const far_point = navigation_graph.get_node_at(mesh_->get_waypoint_node_slot(1));
    GraphEdge* const link = navigation_graph.get_edge_at(mesh_->get_link_edge_slot(0));
    // The 5 is the obstacle's bit number in the masks, so the mask becomes 1 << 5. The last
    // argument sets the bit when true and clears it when false.
    obstacle_->mark_cells(*mesh_, 5, true);
    EXPECT_EQ(near_point->obstacle_mask, 1u << 5);
    EXPECT_EQ(far_point->obstacle_mask, 0u);
    EXPECT_EQ(link->obstacle_mask & (1u << 5), 1u << 5);
    obstacle_->mark_cells(*mesh_, 5, false);
    EXPECT_EQ(near_point->obstacle_mask, 0u);
    EXPECT_EQ(link->obstacle_mask, 0u);
}

TEST_F(ObstacleOnMesh, PropertiesAndSavedRecord) {
    core::Property value;
    const float position[3] = {4, 4, 0.5f};
    value.set_floats(0x30000000, position, 3);
    ASSERT_TRUE(obstacle_->set_property(core::property_id::dynamic_obstacle::position, value));
    value.set_float(0x5000000, 0.1f);
    ASSERT_TRUE(obstacle_->set_property(core::property_id::dynamic_obstacle::yaw, value));
    value.set_u32(0x3000000, 2);
    ASSERT_TRUE(obstacle_->set_property(core::property_id::dynamic_obstacle::layer, value));
    core::Property out;
    // The bare number 0x24A reads back the yaw that was set under its full id.
    ASSERT_TRUE(obstacle_->get_property(0x24A, out));
    EXPECT_FLOAT_EQ(out.get_float(), 0.1f);
    ASSERT_TRUE(obstacle_->get_property(core::property_id::dynamic_obstacle::extents, out));
    EXPECT_FLOAT_EQ(out.get_float(1), 1.0f);
    // The extents are three floats under 0x3000000E, as scripts give them;
    // the bare number reads them.
    const float extents[3] = {2, 3, 4};
    value.set_floats(0x30000000, extents, 3);
    ASSERT_TRUE(obstacle_->set_property(0x3000000E, value));
    ASSERT_TRUE(obstacle_->get_property(0xE, out));
    EXPECT_EQ(out.id, 0x30000000u);
    EXPECT_FLOAT_EQ(out.get_float(2), 4.0f);
    value.set_u32(0x3000000, 2);
    // Setters take only the full ids.
    EXPECT_FALSE(obstacle_->set_property(0x249, value));

    {
        // The block ends the save stream before the record is read back. Both streams open the
        // same number, 3.
        storage::MemorySaveStream save;
        ASSERT_TRUE(save.open(3));
        obstacle_->save(save);
        ASSERT_TRUE(save.finish());
    }
    DynamicObstacle* const copy = dynamic_obstacle_server.create_obstacle();
    storage::MemoryLoadStream load;
    ASSERT_TRUE(load.open(3));
    uint32_t handle = 0;
    // The saved record begins with a handle that load() does not read itself. Taking it off here
    // leaves the stream where load() starts.
    ASSERT_TRUE(core::read_u32(load, handle));
    ASSERT_TRUE(copy->load(load));
    EXPECT_EQ(copy->get_layer(), 2);
    EXPECT_FLOAT_EQ(copy->get_yaw(), 0.1f);
    // Turned back by a yaw of 0.1, the point is at about (0.79, -0.45) from the centre, within the
    // half extents 1 and 1.5. Lost extents or a lost yaw could change the answer.
    EXPECT_TRUE(copy->contains({4.9f, 4.1f, 0.5f}) == obstacle_->contains({4.9f, 4.1f, 0.5f}));
    EXPECT_FALSE(copy->are_corners_inserted());
}

}  // namespace
}  // namespace zolt::navigation
