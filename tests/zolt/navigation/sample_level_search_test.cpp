// Local searches on the sample level as the content builder makes it: its
// waypoints are linked where they see each other, so a search goes from room
// A through the door to room C around the crate and the pillar, and a
// closed door stops it.
#include <gtest/gtest.h>

#include "support/builtin_call.h"
#include "zolt/core/placement/placement_server.h"
#include "zolt/navigation/dynamic_obstacle.h"
#include "zolt/navigation/navigation_world.h"
#include "zolt/navigation/navigational_context.h"
#include "zolt/navigation/path.h"
#include "zpack/lib/tool_files.h"

namespace zolt::navigation {
namespace {

// Half a unit wide, where the level puts them.
struct Box {
    float x, y;
    bool touched_by(const geometry::Vector3& a, const geometry::Vector3& b) const {
        for (int step = 0; step <= 200; ++step) {
            const float t = float(step) / 200;
            const float px = a.x + (b.x - a.x) * t, py = a.y + (b.y - a.y) * t;
            if (std::fabs(px - x) <= 0.25f && std::fabs(py - y) <= 0.25f) {
                return true;
            }
        }
        return false;
    }
};
constexpr Box pillar_in_c{2.5f, 10.5f};
constexpr Box crate{6.2f, 2.6f};

class SampleLevelSearch : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<uint8_t> level;
        std::string error;
        ASSERT_TRUE(tools::read_file(std::string(ZOLT_CONTENT_PATH) + "/level.pack", &level, &error)) << error;
        packs_.add_pack_bytes("level.pack", level);
        packs_.start();
        core::placement_server.register_server();
        dynamic_obstacle_server.register_server();
        navigational_context_server.register_server();
        path_server.register_server();
        mesh_ = navigational_mesh_server.create_mesh(1);
        ASSERT_NE(mesh_, nullptr);
        context_ = navigational_context_server.create_context();
        path_ = path_server.create_path();
    }

    // The points of the path found from one place to another, none when
    // the search finds no way.
    std::vector<geometry::Vector3> search(geometry::Vector3 from, geometry::Vector3 to) {
        path_->clear();
        context_->clear_start_locations();
        context_->clear_goal_location();
        EXPECT_EQ(context_->add_start_location(mesh_->locate(from)), 0);
        EXPECT_EQ(context_->set_goal_location(mesh_->locate(to)), 0);
        EXPECT_TRUE(navigational_context_server.start_local_path_search(context_));
        for (int calls = 0; navigational_context_server.step_path_search(50); ++calls) {
            EXPECT_LT(calls, 10000);
        }
        navigational_context_server.write_search_result_to_path(path_, 0, 0);
        navigational_context_server.finish_path_search();
        std::vector<geometry::Vector3> out;
        const PathPoint* const first = path_->get_first_point();
        for (const PathPoint* p = first; p != nullptr; p = p->next != first ? p->next : nullptr) {
            out.push_back(p->position);
        }
        return out;
    }

    test::NavigationPacks packs_;
    NavigationalMesh* mesh_ = nullptr;
    NavigationalContext* context_ = nullptr;
    Path* path_ = nullptr;
};

TEST_F(SampleLevelSearch, GoesFromRoomAThroughTheDoorToRoomCAroundCrateAndPillar) {
    const geometry::Vector3 start{7, 1, 0.5f}, goal{1.5f, 14, 0.5f};
    const std::vector<geometry::Vector3> route = search(start, goal);
    ASSERT_GE(route.size(), 3u);
    EXPECT_NEAR(route.front().x, 7, 0.01f);
    EXPECT_NEAR(route.back().x, 1.5f, 0.01f);
    EXPECT_NEAR(route.back().y, 14, 0.01f);
    for (size_t i = 0; i + 1 < route.size(); ++i) {
        const NavigationLocation a = mesh_->locate(route[i] + geometry::Vector3{0, 0, 0.5f});
        const NavigationLocation b = mesh_->locate(route[i + 1] + geometry::Vector3{0, 0, 0.5f});
        EXPECT_TRUE(mesh_->walk_straight(a, b, false)) << "leg " << i;
        EXPECT_FALSE(pillar_in_c.touched_by(route[i], route[i + 1])) << "leg " << i;
        EXPECT_FALSE(crate.touched_by(route[i], route[i + 1])) << "leg " << i;
        // Rooms A and C meet only at the door (x 3..5 at y 8).
        if ((route[i].y - 8) * (route[i + 1].y - 8) < 0) {
            const float t = (8 - route[i].y) / (route[i + 1].y - route[i].y);
            const float x = route[i].x + (route[i + 1].x - route[i].x) * t;
            EXPECT_GT(x, 3) << "leg " << i;
            EXPECT_LT(x, 5) << "leg " << i;
        }
    }
}

// The door shut as a script shuts it: its group found by id, then closed
// and opened by index; searches before the closing leave nothing behind
// that lets a later one through.
TEST_F(SampleLevelSearch, AClosedDoorStopsTheWayAndOpeningItGivesItBack) {
    const geometry::Vector3 start{2, 2, 0.5f}, goal{6, 14, 0.5f};
    test::BuiltinCall call;
    const uint32_t door = call.call(276, {mesh_->get_handle(), 2}).word();  // find_triangle_group
    ASSERT_EQ(static_cast<int32_t>(door), mesh_->find_triangle_group(2));
    ASSERT_GE(static_cast<int32_t>(door), 0);
    for (uint32_t counter = 0; counter < 3; ++counter) {
        const std::vector<geometry::Vector3> before = search(start, goal);
        ASSERT_GE(before.size(), 2u) << counter;
        EXPECT_NEAR(before.back().y, 14, 0.01f);
        call.call(279, {mesh_->get_handle(), door, counter});  // close_triangle_group
        EXPECT_TRUE(search(start, goal).empty()) << "closed on counter " << counter;
        EXPECT_TRUE(search({7, 1, 0.5f}, {1.5f, 14, 0.5f}).empty()) << "closed on counter " << counter;
        call.call(280, {mesh_->get_handle(), door, counter});  // open_triangle_group
        const std::vector<geometry::Vector3> open = search(start, goal);
        ASSERT_GE(open.size(), 2u) << counter;
        EXPECT_NEAR(open.back().y, 14, 0.01f);
    }
}

}  // namespace
}  // namespace zolt::navigation
