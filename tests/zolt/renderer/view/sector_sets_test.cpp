// The sector sets of the light and shadow passes over the sample rooms (see
// make_sample_rooms). The frustum walk: outwards through the enabled doors
// whose corners the volume holds (and whose sphere meets planes beyond it),
// never through a closed one, and without a start every room whose box the
// volume meets. Linked sectors, sectors facing a direction, and sets filled
// from location numbers, each skipping what names nothing loaded.
#include "zolt/renderer/view/sector_sets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "zolt/navigation/room_levels.h"
#include "zolt/renderer/view/sector_collector.h"
#include "zolt/renderer/view/visibility_context.h"

namespace zolt::servers {
namespace {

using test::LevelCell;

std::string describe_set(const test::LevelWorld& world, const renderer::SectorSet& set) {
    std::string text;
    for (const auto& [cell, sector] : world.get_rooms()) {
        if (set.contains(sector_server.get_render_record_index(&sector_server.get_render_record(*sector)))) {
            text += "(" + std::to_string(cell.column) + "," + std::to_string(cell.row) + ")";
        }
    }
    return text;
}

// The rooms in the order the collector took them.
std::string describe_order(const test::LevelWorld& world, const renderer::SectorCollector& sectors) {
    std::string text;
    for (uint32_t index = 0; index < sectors.get_count(); ++index) {
        for (const auto& [cell, sector] : world.get_rooms()) {
            if (&sector_server.get_render_record(*sector) == sectors.get(index)) {
                text += "(" + std::to_string(cell.column) + "," + std::to_string(cell.row) + ")";
            }
        }
    }
    return text;
}

using Collector = renderer::FixedSectorCollector<100>;

geometry::Frustum make_volume(const geometry::Vector3& eye, float yaw, float far = 200) {
    renderer::VisibilityContext context;
    test::set_square_view(context, 64, nullptr, eye, yaw, far);
    return context.frustum;
}

TEST(SectorFrustumWalk, DoorsInTheVolumeLeadOnAndClosedOnesDoNot) {
    const test::LevelWorld world(test::make_sample_rooms(true));
    struct Row {
        const char* name;
        LevelCell start;
        geometry::Vector3 eye;
        float yaw;
        float far;
        const char* rooms;
    };
    const Row rows[] = {
        // Pillars do not count here: only the doors' corners.
        {"down the row", {0, 0}, {2, 5, 1.5f}, 0, 200, "(0,0)(1,0)(2,0)(3,0)"},
        {"the side room only", {0, 0}, {5, 2, 1.5f}, 90, 200, "(0,0)(0,1)"},
        {"a wall without doors", {0, 0}, {8, 5, 1.5f}, 180, 200, "(0,0)"},
        {"not past the far plane", {0, 0}, {2, 5, 1.5f}, 0, 12, "(0,0)(1,0)"},
    };
    for (const Row& row : rows) {
        Collector set;
        collect_sectors_in_frustum(world.get_render(row.start), set, make_volume(row.eye, row.yaw, row.far));
        EXPECT_EQ(describe_set(world, set.get_set()), row.rooms) << row.name;
    }
    core::Property off;
    off.set_u32(portal_property::enabled, 0);
    ASSERT_TRUE(world.get_portal(1)->set_property(portal_property::enabled, off));
    portal_server.update();
    Collector set;
    collect_sectors_in_frustum(world.get_render({0, 0}), set, make_volume({2, 5, 1.5f}, 0));
    EXPECT_EQ(describe_set(world, set.get_set()), "(0,0)(1,0)");
}

TEST(SectorFrustumWalk, WithoutAStartEveryRoomTheVolumeMeets) {
    const test::LevelWorld world(test::make_sample_rooms(false));
    Collector set;
    // From the side room looking away from the row: only its own box.
    collect_sectors_in_frustum(nullptr, set, make_volume({1, 15, 1.5f}, 90, 30));
    EXPECT_EQ(describe_set(world, set.get_set()), "(0,1)");
    // Turned toward the row: every room, walls or not.
    Collector whole;
    collect_sectors_in_frustum(nullptr, whole, make_volume({1, 15, 1.5f}, -30, 100));
    EXPECT_EQ(describe_set(world, whole.get_set()), "(0,0)(0,1)(1,0)(2,0)(3,0)");
}

TEST(SectorFrustumWalk, PlanesBeyondTheVolumeStopDoorsWhoseSphereLiesOutsideThem) {
    const test::LevelWorld world(test::make_sample_rooms(false));
    // Down the row, with a plane at x = 15 (outside beyond it): the door at
    // x = 10 (its sphere spans x = 8.2 to 11.8) is taken, the one at x = 20
    // not; a plane at x = 8 stops the first door as well.
    for (const auto& [limit, rooms] : {std::pair{15.0f, "(0,0)(1,0)"}, {8.0f, "(0,0)"}}) {
        const geometry::Plane planes[] = {geometry::make_plane({1, 0, 0}, {limit, 0, 0})};
        Collector set;
        collect_sectors_in_frustum(world.get_render({0, 0}), set, make_volume({2, 5, 1.5f}, 0), {planes, 1});
        EXPECT_EQ(describe_set(world, set.get_set()), rooms) << limit;
    }
}

TEST(SectorFrustumWalk, TheCollectorStopsAtItsCapacityInTheOrderRoomsWereReached) {
    const test::LevelWorld world(test::make_sample_rooms(false));
    // Breadth first down the row; three rooms fill the small collector.
    Collector all;
    collect_sectors_in_frustum(world.get_render({0, 0}), all, make_volume({5, 5, 1.5f}, 0, 200));
    renderer::FixedSectorCollector<3> three;
    collect_sectors_in_frustum(world.get_render({0, 0}), three, make_volume({5, 5, 1.5f}, 0, 200));
    ASSERT_EQ(three.get_count(), 3u);
    EXPECT_EQ(describe_order(world, three), describe_order(world, all).substr(0, 15));
    EXPECT_TRUE(three.is_full());
    EXPECT_FALSE(three.add(world.get_render({3, 0})));
}

TEST(SectorSets, LinkedSectorsAreTheLightCompanionsThatAreLoaded) {
    test::LevelDescription level = test::make_sample_rooms(false);
    // Room (0,0) names room (2,0) (record 2), a record without a sector and
    // an area not loaded; (3,0) names nothing.
    level.add_light_companion({0, 0}, make_sector_location(test::first_level_area, 2));
    level.add_light_companion({0, 0}, make_sector_location(test::first_level_area, 40));
    level.add_light_companion({0, 0}, make_sector_location(99, 1));
    const test::LevelWorld world(level);
    Collector linked;
    collect_linked_sectors(*world.get_render({0, 0}), linked);
    EXPECT_EQ(describe_order(world, linked), "(2,0)");
    Collector none;
    collect_linked_sectors(*world.get_render({3, 0}), none);
    EXPECT_EQ(none.get_count(), 0u);
}

TEST(SectorSets, SectorsFacingADirectionAreThoseItEntersThrough) {
    const test::LevelWorld world(test::make_sample_rooms(false));
    // Room (0,0) has the door to (1,0) east of it and the one to (0,1) north
    // of it; light travelling west comes in from (1,0), light travelling
    // south from (0,1). A closed door counts as well.
    core::Property off;
    off.set_u32(portal_property::enabled, 0);
    ASSERT_TRUE(world.get_portal(3)->set_property(portal_property::enabled, off));
    portal_server.update();
    struct Row {
        geometry::Vector3 direction;
        const char* rooms;
    };
    const Row rows[] = {
        {{-1, -1, -1}, "(0,1)(1,0)"},
        {{-1, 0.5f, -1}, "(1,0)"},
        {{0.2f, -1, -1}, "(0,1)"},
        {{1, 1, -1}, ""},
        // Along the doors' planes counts as facing them.
        {{0, 0, -1}, "(0,1)(1,0)"},
    };
    for (const Row& row : rows) {
        Collector facing;
        collect_sectors_facing_direction(facing, *world.get_render({0, 0}), row.direction);
        EXPECT_EQ(describe_set(world, facing.get_set()), row.rooms)
            << row.direction.x << ", " << row.direction.y << ", " << row.direction.z;
    }
    // From the far side of the door: light travelling east enters (1,0).
    Collector east;
    collect_sectors_facing_direction(east, *world.get_render({1, 0}), {1, 0, -1});
    EXPECT_EQ(describe_set(world, east.get_set()), "(0,0)");
}

TEST(SectorSets, LocationNumbersAddTheSectorsTheyName) {
    const test::LevelWorld world(test::make_sample_rooms(false));
    // Record 1 is the room (1,0); the others name nothing loaded.
    const uint32_t locations[] = {make_sector_location(test::first_level_area, 1), no_sector_location,
                                  make_sector_location(test::first_level_area, 40), make_sector_location(99, 0)};
    uint8_t words[sizeof locations];
    std::memcpy(words, locations, sizeof locations);
    renderer::SectorSet set;
    renderer::VisibilityContext::add_neighbour_sectors(set, words, 4);
    EXPECT_EQ(describe_set(world, set), "(1,0)");
    const uint32_t index = sector_server.get_render_record_index(world.get_render({1, 0}));
    EXPECT_EQ(set.lowest, index);
    EXPECT_EQ(set.highest, index);
}

}  // namespace
}  // namespace zolt::servers
